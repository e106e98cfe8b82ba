// Placeholder so that an empty source folder still makes an object library.
