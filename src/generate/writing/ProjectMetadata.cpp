/*
 * Turns publishing metadata into JSON and back, and its chapters into description lines. Saving
 * goes from toJson through slash escaping to an atomic file write; loading goes from a
 * size-bounded parse to fromJson, which throws on the first key that is missing or of the wrong
 * type.
 */
#include "generate/writing/ProjectMetadata.h"

#include <cmath>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"

namespace brevanto {

namespace {

constexpr std::uintmax_t kLargestFile = 4 * 1024 * 1024;

}  // namespace

ProjectMetadata ProjectMetadata::fromJson(const Json& j) {
  requireObject(j);
  ProjectMetadata m;
  m.title = readRequired<std::string>(j, "title");
  m.description = readRequired<std::string>(j, "description");
  m.hashtags = readRequired<std::vector<std::string>>(j, "hashtags");
  m.thumbnailText = readRequired<std::string>(j, "thumbnailText");
  const Json* chapters = findKey(j, "chapters");
  if (chapters == nullptr || !chapters->is_array()) {
    // A missing list and a value of another type are told apart here, and both errors get the key
    // before they leave, so the message can say where decoding failed.
    auto e = chapters == nullptr ? DecodingError::missing() : DecodingError::typeMismatch("an array");
    e.prependKey("chapters");
    throw e;
  }
  try {
    forEachPosition(chapters->size(), [&](std::size_t i) {
      const Json& c = (*chapters)[i];
      requireObject(c);
      m.chapters.push_back({readRequired<double>(c, "startMs"), readRequired<std::string>(c, "title")});
    });
  } catch (JsonError& e) {
    // The error is caught by reference and passed on with a bare throw, so the caller gets the
    // same object with its type kept and "chapters" in front of its path.
    e.prependKey("chapters");
    throw;
  }
  return m;
}

Json ProjectMetadata::toJson() const {
  Json chapterList = Json::array();
  for (const Chapter& c : chapters) chapterList.push_back({{"startMs", encodeReal(c.startMs)}, {"title", c.title}});
  return {{"title", title},
          {"description", description},
          {"hashtags", hashtags},
          {"thumbnailText", thumbnailText},
          {"chapters", std::move(chapterList)}};
}

void ProjectMetadata::write(const std::filesystem::path& folder) const {
  // Json objects keep their keys sorted, so the file reads chapters, description,
  // hashtags, thumbnailText, title.
  // A slash in a string is written escaped ("\/"); outside strings JSON holds none.
  std::string text = toJson().dump(2) + "\n";
  // The insert moves the slash from at to at + 1, so the search resumes at at + 2; from at + 1 it
  // would find the same slash forever. In "a/b" the slash at 1 moves to 2 and the search goes on
  // at 3.
  for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2)) text.insert(at, 1, '\\');
  writeFileAtomically(folder / kFileName, text);
}

ProjectMetadata ProjectMetadata::read(const std::filesystem::path& folder) {
  return fromJson(parseJsonFile(folder / kFileName, ReadBounds(kLargestFile)));
}

std::string ProjectMetadata::chapterStart(double ms) {
  // NaN and infinities count as 0, and the cap at 9.0e15 keeps the cast to long long in range. For
  // 3723000 ms, s is 3723: 3723 / 3600 = 1, 3723 / 60 % 60 = 2 and 3723 % 60 = 3, shown as
  // "1:02:03".
  const double seconds = std::isfinite(ms) ? std::trunc(std::trunc(ms) / 1000) : 0;
  const auto s = seconds > 0 ? static_cast<long long>(std::min(seconds, 9.0e15)) : 0LL;
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string ProjectMetadata::chaptersText() const {
  std::string out;
  for (const Chapter& c : chapters) {
    if (!out.empty()) out += '\n';
    out += chapterStart(c.startMs) + " " + c.title;
  }
  return out;
}

}  // namespace brevanto
