// The plug-in's editor: made once by the effect at construction (null when the patch shows none).
#pragma once

namespace px {

class AEffEditor;
class PxVst;

AEffEditor* CreateEditor(PxVst* effect);

}  // namespace px
