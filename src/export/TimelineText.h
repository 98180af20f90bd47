#pragma once
// Thread: any (pure functions). What the two timeline writers share: the skipped
// tally, time conversion that never overflows, XML text that an XML 1.0 reader
// accepts, and file URLs percent-encoded the same way on every system.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "model/edit/EditDocument.h"

namespace brevanto {

// A written timeline: its text and what the format could not carry, by category
// ("captions", "graphics", "masks", "missing files", "layouts and backgrounds",
// "colour and effects"), each with a count.
struct TimelineDocument {
  std::string text;
  std::map<std::string, std::int64_t> skipped;
  bool operator==(const TimelineDocument&) const = default;
};

namespace TimelineText {

// A frame rate from a manifest: below 1 becomes 1.
std::int64_t timebase(std::int64_t framesPerSecond);

// ms / 1000 × timebase, rounded with halves away from zero. A hand-edited file can
// hold times no frame count can represent: not a number counts 0, and anything
// beyond the 64-bit range is pinned to its end, so a document is always written.
std::int64_t frames(double ms, std::int64_t timebase);

// "&", "<", ">" and the double quote replaced by their entities, in that order;
// characters XML 1.0 cannot carry (most control characters, unpaired surrogates,
// U+FFFE and U+FFFF) and bytes that are not UTF-8 are dropped first.
std::string escaped(std::string_view text);

// The text with only the characters XML 1.0 can carry.
std::string xmlCharacters(std::string_view text);

// An absolute path percent-encoded for a URL's path: unreserved characters, the
// sub-delimiters, ":", "@" and "/" stay; every other byte becomes %XX (upper case).
std::string encodedPath(std::string_view path);

// A segment's speed as the written clip plays it: a speed that is not a positive
// finite number (only a hand-edited file holds one) plays at normal speed.
double playedSpeed(const Timeline::Segment& segment);
// Its length in edit time at that speed (a reversed range lasts 0).
double editLengthMs(const Timeline::Segment& segment);

// The counts every writer adds after the tracks: captions, layouts and
// backgrounds, colour and effects.
void tallyLooks(const EditDocument& document, std::map<std::string, std::int64_t>& skipped);

// The project folder as an absolute path without "." or ".." (file URLs carry only
// absolute paths); as given when the working folder cannot be read.
std::filesystem::path absoluteFolder(const std::filesystem::path& folder);

// A timeline item's media file: absolute as written when it begins with "/", else
// inside the project folder.
std::filesystem::path itemFile(const std::filesystem::path& bundleFolder, const std::string& file);

// "Saved NAME." or, with something left out, "Saved NAME. Not included: A, B."
std::string savedSentence(std::string_view fileName, const std::map<std::string, std::int64_t>& skipped);

}  // namespace TimelineText
}  // namespace brevanto
