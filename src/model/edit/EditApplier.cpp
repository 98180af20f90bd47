// Applying lists of edit operations: the order, the steps between and after the
// operations, and the dispatch of one operation to its case.

#include "model/edit/EditApplier.h"

#include <utility>

#include "model/edit/DraftRetime.h"
#include "model/edit/EditCases.h"

namespace brevanto::EditApplier {

namespace {

// Applies the operation to the timeline in place; on a refusal it is untouched.
// Every kind has its own overload of cases::edit, so a kind without one does not
// compile.
cases::Refusal applyInPlace(const EditOp& op, Timeline& timeline, const cases::Context& context) {
  return std::visit([&](const auto& kind) { return cases::edit(kind, timeline, context); }, op.kind);
}

// A copy for operations to change in place, with room for the segments they add:
// a plain copy has none, and the first split would move every segment into a
// larger buffer. Copy-assigning into the reserved vector keeps its buffer.
Timeline workingCopy(const Timeline& timeline) {
  constexpr std::size_t room = 16;
  Timeline copy;
  copy.segments.reserve(timeline.segments.size() + room);
  copy = timeline;
  return copy;
}

// Clears every split edit that is zero or no longer allowed, in order, each test
// seeing the clears made before it: the pass of Timeline::dropInvalidSplits, done
// in place rather than on a copy.
void clearUnfitSplits(Timeline& timeline) {
  for (std::size_t k = 0; k < timeline.segments.size(); ++k) {
    auto& offset = timeline.segments[k].pictureOffsetMs;
    if (!offset) continue;
    if (*offset == 0 || timeline.splitEditProblem(static_cast<std::ptrdiff_t>(k), *offset)) offset.reset();
  }
}

// The list without the re-pinning of items on words.
ApplyResult applyList(const std::vector<EditOp>& ops, const Timeline& timeline, const cases::Context& context) {
  ApplyResult result;
  // The list's own copy: each operation changes it in place, or leaves it as it was.
  result.timeline = workingCopy(timeline);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (auto reason = applyInPlace(ops[i], result.timeline, context)) {
      result.skipped.push_back({i, std::string(ops[i].name()), std::move(reason->message)});
      continue;
    }
    clearUnfitSplits(result.timeline);
    ++result.applied;
  }
  return result;
}

}  // namespace

Outcome applyOne(const EditOp& op, const Timeline& timeline, std::span<const Word> words,
                 std::optional<std::string_view> locale) {
  Timeline out = workingCopy(timeline);
  if (auto reason = applyInPlace(op, out, {words, locale})) return std::move(*reason);
  return out;
}

ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline, std::span<const Word> words,
                  std::optional<std::string_view> locale) {
  ApplyResult result = applyList(ops, timeline, {words, locale});
  if (result.applied > 0 && !words.empty())
    result.timeline = DraftRetime::repinWords(std::move(result.timeline), words);
  return result;
}

ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline,
                  const std::optional<Transcript>& transcript) {
  if (!transcript) return apply(ops, timeline);
  std::optional<std::string_view> locale;
  if (!transcript->locale.empty()) locale = transcript->locale;
  return apply(ops, timeline, transcript->words, locale);
}

ApplyResult apply(const std::vector<EditOp>& ops, const Timeline& timeline, const WordLookup& words,
                  std::optional<std::string_view> locale) {
  ApplyResult result = applyList(ops, timeline, {words.words(), locale});
  if (result.applied > 0 && !words.words().empty()) DraftRetime::repinWords(result.timeline, words);
  return result;
}

}  // namespace brevanto::EditApplier
