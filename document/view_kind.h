// The kinds of view a document object appears in. Document objects keep a rectangle per kind and
// containers record which kinds are open (openViews); a registry type shows in a view when the
// view's bit is among its type flags (MTF_PANEL_VIEW, MTF_STRUCTURE_VIEW have the same values).
#pragma once

namespace px {

enum ViewKind : int {
  VIEW_PANEL = 128,       // the panel: controls and panel objects, what the plug-in's editor shows
  VIEW_STRUCTURE = 256,   // the structure: modules and wires
  VIEW_PROPERTIES = 512,  // the properties list of a selection
};

}  // namespace px
