#pragma once
// Thread: any; combine and pieces are pure functions of values, combineSaved blocks
// the calling thread on file work. One new edit out of stretches of several saved
// versions of one recording's edit: the stretches play one after the other, each
// with the segments, zooms and items its own version had there.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"
#include "model/timeline/Timeline.h"

namespace brevanto::VersionCombine {

// What the combination is when no stretch holds anything.
inline constexpr std::string_view coversNothing = "Those parts don't cover any of their versions.";

struct Part {
  EditDocument document;  // the saved version's whole edit
  double fromMs = 0;      // the stretch, in that version's edit time
  double toMs = 0;
};

// The segments cut down to the stretch (fromMs, toMs) of their edit time, in their
// order, each keeping its identifier; a piece keeps its transition only when the
// stretch starts at or before the segment's own start. Overlaps under 1 ms give no
// piece.
std::vector<Timeline::Segment> pieces(std::span<const Timeline::Segment> of, double fromMs, double toMs);

// The parts joined in order: segments renumbered s1, s2, … in play order; zooms over
// the kept source named "p<part>-<old id>"; items that start within their part moved
// to their place in the combination onto the track of the same kind and rank. The
// base gives every other field, the source length and the items that fill the edit;
// the result has no markers. Nothing when no part covers any segment.
std::optional<EditDocument> combine(const std::vector<Part>& parts, const EditDocument& base);

// A stretch of a saved version, as a person or agent names it.
struct Stretch {
  std::string version;         // id, else name (ignoring case)
  double fromMs = 0;           // raised to 0
  std::optional<double> toMs;  // lowered to the version's length; its end when absent
};

struct Saved {
  EditVersion version;              // the combination, saved
  std::vector<std::string> labels;  // "Long cut 0–40 s", one per stretch
};

// Looks the versions up, combines the stretches (the look and the music bed from
// the first stretch's version) and saves the result as a new version under `name`,
// or "Combined · " and the labels joined by " + " when it is blank. Throws Error
// with one sentence before anything is written: a version not found, a stretch
// shorter than 100 ms, nothing covered (coversNothing); FileError or EncodingError
// when the version cannot be saved.
Saved combineSaved(const std::vector<Stretch>& stretches, std::string_view name,
                   const std::filesystem::path& bundleFolder,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace brevanto::VersionCombine
