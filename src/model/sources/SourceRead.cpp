/*
 * Converts a source read and its look to and from JSON, with one field table per type driving both
 * directions.
 */
#include "model/sources/SourceRead.h"

#include <tuple>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

// A member added to Look needs a row here. Without one it is neither written nor read, yet
// equality still compares it, so a stored look could come back unequal.
const auto kLookFields = std::tuple{
    field("background", &SourceRead::Look::background),   field("text", &SourceRead::Look::text),
    field("accent", &SourceRead::Look::accent),           field("link", &SourceRead::Look::link),
    field("headingFont", &SourceRead::Look::headingFont), field("bodyFont", &SourceRead::Look::bodyFont),
};

// The strings are the keys in stored data, so renaming one cuts off values saved under the old
// key.
const auto kReadFields = std::tuple{
    field("source", &SourceRead::source), field("title", &SourceRead::title), field("site", &SourceRead::site),
    field("author", &SourceRead::author), field("hook", &SourceRead::hook),   field("facts", &SourceRead::facts),
    field("asks", &SourceRead::asks),     field("look", &SourceRead::look),   field("frames", &SourceRead::frames),
    field("text", &SourceRead::text),
};

}  // namespace

SourceRead::Look SourceRead::Look::fromJson(const Json& j) { return decodeFields<Look>(j, kLookFields); }
Json SourceRead::Look::toJson() const { return encodeFields(*this, kLookFields); }

SourceRead SourceRead::fromJson(const Json& j) { return decodeFields<SourceRead>(j, kReadFields); }
Json SourceRead::toJson() const { return encodeFields(*this, kReadFields); }

}  // namespace brevanto
