#pragma once
// Small builders for the applier's tests: timelines from a few segments and items,
// words, and checks on one operation's outcome.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Json.h"
#include "model/edit/EditApplier.h"
#include "support/Timelines.h"

namespace brevanto::applier_testing {

using testing::seg;
using testing::timelineOf;
using testing::track;
using testing::word;

// Three plain segments: s1 0–10 s, s2 20–30 s, s3 40–50 s of a 60 s recording,
// playing at edit 0, 10 000 and 20 000.
inline Timeline threeSegments() {
  return timelineOf({seg("s1", 0, 10000), seg("s2", 20000, 30000), seg("s3", 40000, 50000)});
}

inline TrackItem item(std::string id, TrackItem::Kind kind, Anchor anchor, double durationMs) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = "media/" + i.id;
  i.anchor = anchor;
  i.durationMs = durationMs;
  return i;
}

// The timeline an operation gives; fails the test on a refusal.
inline Timeline applied(const EditOp& op, const Timeline& t, std::span<const Word> words = {},
                        std::optional<std::string_view> locale = std::nullopt) {
  auto outcome = EditApplier::applyOne(op, t, words, locale);
  if (auto* reason = std::get_if<EditApplier::Reason>(&outcome)) {
    ADD_FAILURE() << op.toJson().dump() << " was refused: " << reason->message;
    return t;
  }
  return std::get<Timeline>(outcome);
}

// The refusal phrase, or "(applied)". A list applies its operations to its own
// timeline in place, so the same refusal there must leave that timeline untouched.
inline std::string refusal(const EditOp& op, const Timeline& t, std::span<const Word> words = {},
                           std::optional<std::string_view> locale = std::nullopt) {
  auto outcome = EditApplier::applyOne(op, t, words, locale);
  auto* reason = std::get_if<EditApplier::Reason>(&outcome);
  if (!reason) return "(applied)";
  const ApplyResult listed = EditApplier::apply({op}, t, words, locale);
  EXPECT_EQ(listed.timeline, t) << op.toJson().dump() << " changed the timeline it refused";
  EXPECT_EQ(listed.skipped, (std::vector<ApplyResult::Skipped>{{0, std::string(op.name()), reason->message}}));
  return reason->message;
}

inline std::vector<std::string> ids(const Timeline& t) {
  std::vector<std::string> out;
  for (const auto& s : t.segments) out.push_back(s.id);
  return out;
}

struct Span {
  double from;
  double to;
  bool operator==(const Span&) const = default;
};

inline std::vector<Span> spans(const Timeline& t) {
  std::vector<Span> out;
  for (const auto& s : t.segments) out.push_back({s.sourceStartMs, s.sourceEndMs});
  return out;
}

inline void PrintTo(const Span& s, std::ostream* os) { *os << "[" << s.from << ", " << s.to << "]"; }

}  // namespace brevanto::applier_testing
