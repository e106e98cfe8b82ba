// Turns a patch document into the runtime graph the audio master runs: one runtime module per
// unmuted document module, constant sources for unwired inputs, wires (summed where several meet one
// input), containers spliced out of the signal path, voices, and a run order without feedback.
#pragma once

namespace px {

class CContainer;
class CUG;
class PxAudioMaster;
class ug_container;

// The document modules between which the run order found a feedback path (a signal from `from`
// reaches `to`, and `to` feeds `from` again), for tools that name the loop's wires.
struct FeedbackModules {
  CUG* from = nullptr;
  CUG* to = nullptr;
};

// Builds the graph of `root` for `master`. On a feedback path the wires of the loop are marked in
// the document (CLine2::flag), `feedback` (when given) gets the two modules, the partly built graph
// is deleted, the document's runtime links are cleared, and PxException{kFeedback, nullptr, nullptr}
// is thrown.
ug_container* BuildRuntime(CContainer* root, PxAudioMaster* master, FeedbackModules* feedback = nullptr);

}  // namespace px
