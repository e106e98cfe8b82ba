// Turns a patch document into the runtime graph the audio master runs: one runtime module per
// unmuted document module, constant sources for unwired inputs, wires (summed where several meet one
// input), containers spliced out of the signal path, voices, and a run order without feedback.
#pragma once

namespace px {

class CContainer;
class PxAudioMaster;
class ug_container;

// Builds the graph of `root` for `master`. On a feedback path the wires of the loop are marked in
// the document (CLine2::flag), the partly built graph is deleted, the document's runtime links are
// cleared, and PxException{kFeedback, nullptr, nullptr} is thrown.
ug_container* BuildRuntime(CContainer* root, PxAudioMaster* master);

}  // namespace px
