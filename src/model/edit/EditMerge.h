#pragma once
// Thread: any. The three-way merge of edit documents in their JSON form, used by
// EditDocument::merged and by saving a change (DocumentMerge.h). Keys one side
// changed take that side's value. Where both changed one key differently, lists
// of things with identifiers (markers, zooms, tracks and their items) are merged
// thing by thing, new things of both sides kept (the later side's renamed when
// both made up one identifier), and segments that both sides only cut are cut by
// both; anything else both changed takes the later side's value, and the merge
// says that it overrode the other side.

#include "foundation/Json.h"

namespace brevanto {

struct EditJsonMerge {
  Json value;
  // Some change of `theirs` does not survive in `value`.
  bool overridesTheirs = false;
  // Segments were cut by both sides: split edits may no longer fit.
  bool segmentsCombined = false;
};

// `base` is what both sides started from, `mine` the change being saved, `theirs`
// what was saved meanwhile. All three are edit documents' JSON objects; anything
// else is merged key by key as far as it goes.
EditJsonMerge mergeEditJson(const Json& base, const Json& mine, const Json& theirs);

}  // namespace brevanto
