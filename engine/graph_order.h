// Run order of a runtime graph (with feedback detection), voice-list ordering and voice cloning.
#pragma once

namespace px {

class ug_container;

// Assigns every module's sortOrder (consumers get lower orders than their sources; the running list
// runs the highest first); throws PxException{kFeedback, a, b} when the graph has a feedback path
// from a to b.
void AssignSortOrders(ug_container* top);
// Sorts each voice list by ascending order, recursively.
void ReorderVoiceLists(ug_container* box);
// Makes voices 1..polyphony-1 of every container whose note source runs several voices.
void MakeVoices(ug_container* box);
// The three above, in order: what a built graph needs before it can be opened.
void FinishGraph(ug_container* top);

}  // namespace px
