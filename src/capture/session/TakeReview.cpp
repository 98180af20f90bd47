/*
 * Turns a speaker's note into JSON and back, keeps it in a take's bundle and compares the latest
 * notes. Reading is strict: load passes the file's bytes to decoded, which gives a whole record or
 * none, so recent returns only records that passed every type check. It puts them oldest first,
 * the order trend needs to show change from left to right. No state is held between calls.
 */
#include "capture/session/TakeReview.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

using nlohmann::json;

constexpr std::pair<TakeReview::TakeTwo, const char*> kTakeTwoWords[] = {
    {TakeReview::TakeTwo::yes, "yes"}, {TakeReview::TakeTwo::maybe, "maybe"}, {TakeReview::TakeTwo::no, "no"}};

// An integer that JSON holds as one (not 3.5, not "3").
std::optional<int> integer(const json& value) {
  // 3.0 is refused as well, since the parser stores it as a floating-point number.
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(n);
}

// Only dates as this file writes them: whole seconds in UTC with a trailing Z.
std::optional<TakeReview::Date> date(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  // "2024-05-01T12:30:00Z" has exactly 20 characters, so fractional seconds or an offset such as
  // +00:00 fail here before any decoding.
  if (text.size() != 20 || text.back() != 'Z') return std::nullopt;
  const auto decoded = decodeInternetDate(text);
  if (!decoded) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::seconds>(*decoded);
}

}  // namespace

const char* takeTwoWord(TakeReview::TakeTwo choice) {
  for (const auto& [c, word] : kTakeTwoWords)
    if (c == choice) return word;
  // Reached only by a value outside the enum, as the table covers all three choices.
  return "no";
}

int TakeReview::Delivery::wordsPerMinute() const {
  const auto& j = report.get();
  // The key must be tested before j[...]: on a const object, looking up a missing key that way is
  // undefined. 0 therefore stands for "no usable value", which trend relies on for the pace.
  return j.is_object() && j.contains("wordsPerMinute") ? integer(j["wordsPerMinute"]).value_or(0) : 0;
}

int TakeReview::Delivery::fillers() const {
  const auto& j = report.get();
  return j.is_object() && j.contains("fillers") ? integer(j["fillers"]).value_or(0) : 0;
}

std::string TakeReview::encoded() const {
  json j = json::object();
  if (confidence) j["confidence"] = *confidence;
  j["createdAt"] = encodeInternetDate(createdAt);
  if (delivery) j["delivery"] = delivery->report.get();
  j["feelings"] = feelings;
  if (takeTwo) j["takeTwo"] = takeTwoWord(*takeTwo);
  j["text"] = text;
  return j.dump(2);
}

std::optional<TakeReview> TakeReview::decoded(std::string_view bytes) {
  // Text that does not parse becomes a JSON null, so the object check below refuses it together
  // with arrays and bare values.
  const json j = tryParseJson(bytes).value_or(json());
  if (!j.is_object()) return std::nullopt;
  const auto member = [&j](const char* key) -> const json* {
    // A key holding null counts as absent: a null "confidence" just leaves the field empty, while
    // a null "text" refuses the whole record.
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
  };
  TakeReview review;
  const json* created = member("createdAt");
  const json* text = member("text");
  const json* feelings = member("feelings");
  if (!created || !text || !feelings || !text->is_string() || !feelings->is_array()) return std::nullopt;
  const auto when = date(*created);
  if (!when) return std::nullopt;
  review.createdAt = *when;
  review.text = text->get<std::string>();
  for (const auto& feeling : *feelings) {
    if (!feeling.is_string()) return std::nullopt;
    review.feelings.push_back(feeling.get<std::string>());
  }
  if (const json* c = member("confidence")) {
    review.confidence = integer(*c);
    if (!review.confidence) return std::nullopt;
  }
  if (const json* t = member("takeTwo")) {
    if (!t->is_string()) return std::nullopt;
    // An unknown word matches no entry and leaves takeTwo empty, which the check after the loop
    // turns into a refusal.
    for (const auto& [choice, word] : kTakeTwoWords)
      if (t->get_ref<const std::string&>() == word) review.takeTwo = choice;
    if (!review.takeTwo) return std::nullopt;
  }
  if (const json* d = member("delivery")) {
    if (!d->is_object()) return std::nullopt;
    // Only these two keys are checked; the rest of the report is carried along as it is. After
    // this, a 0 from a decoded delivery's accessors is a stored 0, not a fallback.
    for (const char* key : {"wordsPerMinute", "fillers"})
      if (!d->contains(key) || !integer((*d)[key])) return std::nullopt;
    review.delivery = Delivery{StoredJson(*d)};
  }
  return review;
}

void TakeReview::write(const std::filesystem::path& bundleFolder) const {
  writeFileAtomically(bundleFolder / kFileName, encoded());
}

std::optional<TakeReview> TakeReview::load(const std::filesystem::path& bundleFolder) {
  try {
    return decoded(readFile(bundleFolder / kFileName, ReadBounds(kLargestBytes, bundleFolder)));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::vector<std::pair<std::filesystem::path, TakeReview>> TakeReview::recent(
    const std::vector<std::filesystem::path>& bundles, std::size_t limit) {
  std::vector<std::pair<std::filesystem::path, TakeReview>> found;
  std::set<std::filesystem::path> seen;
  for (const auto& bundle : bundles) {
    auto standard = bundle.lexically_normal();
    // A trailing slash survives normalising: "takes/a/" has an empty file name, and its parent
    // path is "takes/a". Without this step the two spellings would count as two bundles. The
    // comparison is purely textual, so symbolic links are not resolved.
    if (!standard.has_filename() && standard.has_parent_path()) standard = standard.parent_path();
    // Checked before load, so a repeated bundle costs no second read, even if its first read found
    // no review.
    if (!seen.insert(standard).second) continue;
    if (auto review = load(bundle)) found.emplace_back(bundle, std::move(*review));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
  // Cuts from the old end: with 7 found and a limit of 4, the 3 oldest go. This depends on the
  // sort above.
  if (found.size() > limit) found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(limit));
  return found;
}

std::optional<std::string> TakeReview::trend(const std::vector<TakeReview>& reviews) {
  // With 6 reviews, first is 2 and entries 2 to 5 are compared; with 4 or fewer, all are.
  const std::size_t first = reviews.size() > 4 ? reviews.size() - 4 : 0;
  if (reviews.size() - first < 2) return std::nullopt;
  std::vector<int> confidences, paces, fillers;
  for (std::size_t i = first; i < reviews.size(); ++i) {
    const auto& review = reviews[i];
    if (review.confidence) confidences.push_back(*review.confidence);
    if (review.delivery) {
      // A pace of 0 means none is known and is skipped, whereas 0 fillers is a real result and is
      // kept. The lists can thus differ in length, and a skipped review leaves no gap in the line.
      if (const int pace = review.delivery->wordsPerMinute(); pace > 0) paces.push_back(pace);
      fillers.push_back(review.delivery->fillers());
    }
  }
  const auto joined = [](const std::vector<int>& values) {
    std::string line;
    for (const int v : values) line += (line.empty() ? "" : " → ") + std::to_string(v);
    return line;
  };
  std::vector<std::string> parts;
  if (confidences.size() >= 2) parts.push_back("Confidence " + joined(confidences));
  if (paces.size() >= 2) parts.push_back("pace " + joined(paces) + " wpm");
  if (fillers.size() >= 2) parts.push_back("fillers " + joined(fillers));
  if (parts.empty()) return std::nullopt;
  std::string line;
  // The separator goes only between parts, for example "Confidence 3 → 4 · fillers 6 → 2".
  for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
  return line;
}

}  // namespace brevanto
