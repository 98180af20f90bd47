// The three-way merge of edit documents in their JSON form. Keys one side changed
// take that side's value. Where both changed one key differently, lists of things
// with identifiers (markers, zooms, tracks and their items) are merged thing by
// thing, new things of both sides kept (the later side's renamed when both made up
// one identifier), and segments that both sides only cut are cut by both; anything
// else both changed takes the later side's value, and the merge says that it
// overrode the other side.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Ids.h"
#include "foundation/Json.h"
#include "model/edit/DocumentMerge.h"
#include "model/timeline/Timeline.h"

namespace brevanto {

namespace {

struct EditJsonMerge {
  Json value;
  // Some change of `theirs` does not survive in `value`.
  bool overridesTheirs = false;
  // Segments were cut by both sides: split edits may no longer fit.
  bool segmentsCombined = false;
};

const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool same(const Json* a, const Json* b) { return sameJSONValue(a, b); }

// What to make of one key that both sides changed to different values (all three
// present); nothing leaves it to the later side.
using Conflict =
    std::function<std::optional<Json>(const std::string& key, const Json& base, const Json& mine, const Json& theirs)>;

Json mergeKeys(const Json& base, const Json& mine, const Json& theirs, bool& overridden,
               const Conflict& conflict = {}) {
  std::set<std::string> keys;
  for (const Json* object : {&base, &mine, &theirs})
    if (object->is_object())
      for (auto it = object->begin(); it != object->end(); ++it) keys.insert(it.key());

  Json out = Json::object();
  for (const auto& key : keys) {
    const Json* b = member(base, key);
    const Json* m = member(mine, key);
    const Json* t = member(theirs, key);
    if (same(m, b)) {
      if (t) out[key] = *t;
      continue;
    }
    if (same(t, b) || same(m, t)) {
      if (m) out[key] = *m;
      continue;
    }
    if (conflict && b && m && t)
      if (auto made = conflict(key, *b, *m, *t)) {
        out[key] = std::move(*made);
        continue;
      }
    overridden = true;
    if (m) out[key] = *m;
  }
  return out;
}

// ---- things with identifiers --------------------------------------------------------

const std::string kId = "id";

std::optional<std::string> idOf(const Json& thing) {
  const Json* id = member(thing, kId);
  if (!id || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Identifier to element of a list whose elements all have distinct identifiers.
std::optional<std::map<std::string, const Json*>> byId(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::map<std::string, const Json*> out;
  for (const auto& thing : list) {
    auto id = idOf(thing);
    if (!id || !out.emplace(*id, &thing).second) return std::nullopt;
  }
  return out;
}

// Identifiers in use, and new ones in the same style ("m3" after "m2").
class IdPool {
 public:
  void add(const std::string& id) { used_.insert(id); }
  void addAll(const Json& list) {
    if (!list.is_array()) return;
    for (const auto& thing : list)
      if (auto id = idOf(thing)) add(*id);
  }
  bool uses(const std::string& id) const { return used_.contains(id); }
  std::string fresh(const std::string& like) {
    // The prefix is the first character (a whole UTF-8 sequence), as the counters make them.
    std::size_t length = 1;
    if (!like.empty()) {
      const auto lead = static_cast<unsigned char>(like[0]);
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    const std::string prefix = like.empty() ? "x" : like.substr(0, std::min(length, like.size()));
    std::vector<std::int64_t> numbers;
    for (const auto& id : used_)
      if (id.starts_with(prefix))
        if (auto n = identifierNumber(id)) numbers.push_back(*n);
    std::string id = nextIdentifier(prefix, std::move(numbers));
    while (uses(id)) id += "-2";  // only for identifiers of another style
    add(id);
    return id;
  }

 private:
  std::set<std::string> used_;
};

// Mine's new things that share an identifier with a different new thing of theirs
// take a fresh one. `lists` picks the lists of things in a side (one list, or the
// item lists of every track), so that identifiers stay unique across all of them.
void renameClashes(const std::vector<const Json*>& base, const std::vector<Json*>& mine,
                   const std::vector<const Json*>& theirs, IdPool& pool) {
  std::set<std::string> inBase;
  std::map<std::string, const Json*> newOfTheirs;
  for (const Json* list : base)
    if (list->is_array())
      for (const auto& thing : *list)
        if (auto id = idOf(thing)) inBase.insert(*id);
  for (const Json* list : theirs)
    if (list->is_array())
      for (const auto& thing : *list)
        if (auto id = idOf(thing); id && !inBase.contains(*id)) newOfTheirs.emplace(*id, &thing);
  for (Json* list : mine)
    if (list->is_array())
      for (auto& thing : *list) {
        auto id = idOf(thing);
        if (!id || inBase.contains(*id)) continue;
        auto other = newOfTheirs.find(*id);
        if (other != newOfTheirs.end() && *other->second != thing) thing[kId] = pool.fresh(*id);
      }
}

using ElementMerge = std::function<Json(const Json& base, const Json& mine, const Json& theirs, bool& overridden)>;

Json mergeElement(const Json& base, const Json& mine, const Json& theirs, bool& overridden) {
  return mergeKeys(base, mine, theirs, overridden);
}

// Thing by thing, in theirs' order with mine's new things placed after the thing
// before them in mine's list. A thing one side removed is gone unless the other
// changed it. Nothing when a list holds things without distinct identifiers.
std::optional<Json> mergeById(const Json& base, const Json& mine, const Json& theirs, bool& overridden,
                              const ElementMerge& element = mergeElement) {
  auto b = byId(base), m = byId(mine), t = byId(theirs);
  if (!b || !m || !t) return std::nullopt;

  Json out = Json::array();
  for (const auto& thing : theirs) {
    const std::string id = *idOf(thing);
    const auto inBase = b->find(id);
    if (inBase == b->end()) {
      out.push_back(thing);  // theirs' own new thing (or the same new thing as mine's)
      continue;
    }
    const auto inMine = m->find(id);
    if (inMine == m->end()) {
      if (thing != *inBase->second) overridden = true;  // mine removed what theirs changed
      continue;
    }
    out.push_back(element(*inBase->second, *inMine->second, thing, overridden));
  }

  const auto position = [&out](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < out.size(); ++i)
      if (idOf(out[i]) == id) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> after;  // where the last of mine's things stands in `out`
  for (const auto& thing : mine) {
    const std::string id = *idOf(thing);
    const auto inBase = b->find(id);
    const bool isNew = inBase == b->end();
    // Theirs removed it, mine changed it: mine's change stands.
    const bool revived = !isNew && !t->contains(id) && thing != *inBase->second;
    if ((isNew && !t->contains(id)) || revived) {
      if (revived) overridden = true;
      const std::size_t at = after ? *after + 1 : 0;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), thing);
      after = at;
    } else if (auto found = position(id)) {
      after = found;
    }
  }
  return out;
}

// ---- segments ------------------------------------------------------------------------

using Segment = Timeline::Segment;

std::optional<std::vector<Segment>> decodeSegments(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<Segment> out;
  try {
    for (const auto& thing : list) out.push_back(Segment::fromJson(thing));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

bool plain(const Segment& s) { return !s.isFreeze() && s.sourceStartMs < s.sourceEndMs; }

// For a list that keeps only parts of the base's segments, in the base's order,
// which base segment each of its segments lies in; nothing when it does anything
// else (adds time back, reorders, turns a segment round, freezes).
std::optional<std::vector<std::size_t>> cutOf(const std::vector<Segment>& base, const std::vector<Segment>& side) {
  for (const auto& s : base)
    if (!plain(s)) return std::nullopt;
  std::vector<std::size_t> within;
  std::size_t j = 0;
  const Segment* previous = nullptr;  // the piece before in the same base segment
  for (const auto& piece : side) {
    if (!plain(piece)) return std::nullopt;
    const auto fits = [&](std::size_t k) {
      const Segment& of = base[k];
      if (piece.isReversed() != of.isReversed()) return false;
      if (piece.sourceStartMs < of.sourceStartMs || piece.sourceEndMs > of.sourceEndMs) return false;
      if (k != j || !previous) return true;
      // Pieces of one segment in play order, apart.
      return of.isReversed() ? piece.sourceEndMs <= previous->sourceStartMs
                             : piece.sourceStartMs >= previous->sourceEndMs;
    };
    while (j < base.size() && !fits(j)) {
      ++j;
      previous = nullptr;
    }
    if (j == base.size()) return std::nullopt;
    within.push_back(j);
    previous = &piece;
  }
  return within;
}

// A segment's JSON without what the cut decides.
Json attributes(const Segment& s) {
  Json j = s.toJson();
  j.erase("id");
  j.erase("sourceStartMs");
  j.erase("sourceEndMs");
  return j;
}

// Both sides only cut (and maybe restyled) the base's segments: what is left is
// what both kept, each part styled as merged from the two pieces it lies in.
std::optional<Json> combineCuts(const Json& baseList, const Json& mineList, const Json& theirsList, bool& overridden) {
  auto base = decodeSegments(baseList), mine = decodeSegments(mineList), theirs = decodeSegments(theirsList);
  if (!base || !mine || !theirs) return std::nullopt;
  auto mineWithin = cutOf(*base, *mine), theirsWithin = cutOf(*base, *theirs);
  if (!mineWithin || !theirsWithin) return std::nullopt;

  IdPool pool;
  std::set<std::string> theirsIds;
  for (const auto* list : {&*base, &*mine, &*theirs})
    for (const auto& s : *list) pool.add(s.id);
  for (const auto& s : *theirs) theirsIds.insert(s.id);

  struct Part {
    Json segment;
    std::size_t mine = 0, theirs = 0;  // the pieces it lies in
  };
  std::vector<Part> parts;
  bool conflicts = false;
  std::vector<bool> theirsKept(theirs->size(), false);
  // Both lists follow the base's order, so each side's pieces of segment j come next.
  std::size_t nextMine = 0, nextTheirs = 0;
  for (std::size_t j = 0; j < base->size(); ++j) {
    std::vector<std::size_t> mp, tp;  // pieces within segment j, in play order
    while (nextMine < mine->size() && (*mineWithin)[nextMine] == j) mp.push_back(nextMine++);
    while (nextTheirs < theirs->size() && (*theirsWithin)[nextTheirs] == j) tp.push_back(nextTheirs++);
    const bool reversed = (*base)[j].isReversed();
    if (reversed) {  // walked in ascending source order below
      std::reverse(mp.begin(), mp.end());
      std::reverse(tp.begin(), tp.end());
    }
    const Json baseStyle = attributes((*base)[j]);
    std::vector<Part> group;
    for (std::size_t a = 0, c = 0; a < mp.size() && c < tp.size();) {
      const Segment& m = (*mine)[mp[a]];
      const Segment& t = (*theirs)[tp[c]];
      const double from = std::max(m.sourceStartMs, t.sourceStartMs);
      const double to = std::min(m.sourceEndMs, t.sourceEndMs);
      if (from < to) {
        theirsKept[tp[c]] = true;
        Json piece = mergeKeys(baseStyle, attributes(m), attributes(t), conflicts);
        piece["sourceStartMs"] = from;
        piece["sourceEndMs"] = to;
        group.push_back({std::move(piece), mp[a], tp[c]});
      }
      // Past whichever piece ends first.
      if (m.sourceEndMs < t.sourceEndMs)
        ++a;
      else
        ++c;
    }
    if (reversed) std::reverse(group.begin(), group.end());
    for (auto& part : group) parts.push_back(std::move(part));
  }
  if (parts.empty()) return std::nullopt;  // together they cut everything

  // Names in play order: the first part heard of each of theirs' pieces keeps its
  // name, then mine's where theirs have no such name, else a fresh one.
  std::set<std::string> taken;
  Json out = Json::array();
  for (auto& part : parts) {
    const std::string& theirsId = (*theirs)[part.theirs].id;
    const std::string& mineId = (*mine)[part.mine].id;
    std::string id = !taken.contains(theirsId)                                ? theirsId
                     : !taken.contains(mineId) && !theirsIds.contains(mineId) ? mineId
                                                                              : pool.fresh("s");
    taken.insert(id);
    part.segment[kId] = std::move(id);
    out.push_back(std::move(part.segment));
  }

  // A piece of theirs restyled and then cut away whole by mine loses its style.
  for (std::size_t i = 0; i < theirs->size(); ++i)
    if (!theirsKept[i] && attributes((*theirs)[i]) != attributes((*base)[(*theirsWithin)[i]])) conflicts = true;
  if (conflicts) overridden = true;
  return out;
}

// ---- the document and its timeline --------------------------------------------------------

std::optional<Json> mergeTracks(const Json& base, const Json& mine, const Json& theirs, bool& overridden) {
  // Item identifiers are unique over all tracks: clashes are found over all of them.
  const auto itemLists = [](const Json& tracks) {
    std::vector<const Json*> lists;
    if (tracks.is_array())
      for (const auto& track : tracks)
        if (const Json* items = member(track, "items")) lists.push_back(items);
    return lists;
  };
  Json mineRenamed = mine;
  std::vector<Json*> mineItems;
  if (mineRenamed.is_array())
    for (auto& track : mineRenamed)
      if (track.is_object() && track.contains("items")) mineItems.push_back(&track["items"]);
  IdPool items;
  for (const auto* side : {&base, &mine, &theirs})
    for (const Json* list : itemLists(*side)) items.addAll(*list);
  renameClashes(itemLists(base), mineItems, itemLists(theirs), items);

  IdPool tracks;
  for (const auto* side : {&base, &mine, &theirs}) tracks.addAll(*side);
  renameClashes({&base}, {&mineRenamed}, {&theirs}, tracks);

  const ElementMerge track = [](const Json& b, const Json& m, const Json& t, bool& over) {
    return mergeKeys(b, m, t, over, [&over](const std::string& key, const Json& bi, const Json& mi, const Json& ti) {
      return key == "items" ? mergeById(bi, mi, ti, over) : std::nullopt;
    });
  };
  return mergeById(base, mineRenamed, theirs, overridden, track);
}

std::optional<Json> mergeFlatList(const Json& base, const Json& mine, const Json& theirs, bool& overridden) {
  IdPool pool;
  for (const auto* side : {&base, &mine, &theirs}) pool.addAll(*side);
  Json mineRenamed = mine;
  renameClashes({&base}, {&mineRenamed}, {&theirs}, pool);
  return mergeById(base, mineRenamed, theirs, overridden);
}

// `base` is what both sides started from, `mine` the change being saved, `theirs`
// what was saved meanwhile.
EditJsonMerge mergeEditJson(const Json& base, const Json& mine, const Json& theirs) {
  EditJsonMerge result;
  bool& overridden = result.overridesTheirs;
  const Conflict timeline = [&](const std::string& key, const Json& b, const Json& m, const Json& t) {
    if (key == "segments") {
      auto combined = combineCuts(b, m, t, overridden);
      if (combined) result.segmentsCombined = true;
      return combined;
    }
    if (key == "tracks") return mergeTracks(b, m, t, overridden);
    if (key == "markers" || key == "zooms") return mergeFlatList(b, m, t, overridden);
    return std::optional<Json>{};
  };
  result.value = mergeKeys(base, mine, theirs, overridden,
                           [&](const std::string& key, const Json& b, const Json& m, const Json& t) {
                             if (key != "timeline" || !b.is_object() || !m.is_object() || !t.is_object())
                               return std::optional<Json>{};
                             return std::optional<Json>(mergeKeys(b, m, t, overridden, timeline));
                           });
  return result;
}

}  // namespace

std::optional<MergedEdit> mergeEdits(const EditDocument& base, const EditDocument& mine, const EditDocument& theirs) {
  try {
    const Json b = base.toJson();
    const Json m = mine.toJson();
    const Json t = theirs.toJson();
    if (!b.is_object() || !m.is_object() || !t.is_object()) return std::nullopt;
    EditJsonMerge merged = mergeEditJson(b, m, t);
    MergedEdit out{EditDocument::fromJson(merged.value), merged.overridesTheirs};
    if (merged.segmentsCombined) out.document.timeline = out.document.timeline.dropInvalidSplits();
    return out;
  } catch (const Error&) {
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

std::optional<EditDocument> EditDocument::merged(const EditDocument& base, const EditDocument& mine,
                                                 const EditDocument& theirs) {
  auto merged = mergeEdits(base, mine, theirs);
  if (!merged) return std::nullopt;
  return std::move(merged->document);
}

}  // namespace brevanto
