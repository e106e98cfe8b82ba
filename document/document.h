// The patch document: the root container and the plug-in settings read from the patch stream.
#pragma once

namespace px {

class CPatchoriaDocBase {
 public:
  virtual ~CPatchoriaDocBase() = default;
};

class CPatchoriaDocVST : public CPatchoriaDocBase {};

}  // namespace px
