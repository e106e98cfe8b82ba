#include "plugin/editor_bridge.h"

namespace px {

// The panel editor arrives with the drawing layer; until then the effect reports no editor.
AEffEditor* CreateEditor(PxVst*) { return nullptr; }

}  // namespace px
