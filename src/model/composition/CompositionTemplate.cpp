/*
 * Builds the sorted list of composition templates from a folder of paired files. catalogue() reads
 * each JSON description, finds the page named after its id, and has CompositionCheck::lint read
 * the variables that page declares. An entry whose description or page cannot be read is left out
 * without an error, so an unreadable folder gives an empty list. named() and categories() work on
 * a list the caller holds.
 */
#include "model/composition/CompositionTemplate.h"

#include <algorithm>
#include <array>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 27> kOrder{
    "title-card",  "lower-third", "callout",         "chapter-card",  "end-card",      "progress-bar",   "big-number",
    "bullets",     "bar-chart",   "line-chart",      "code-reveal",   "keystrokes",    "accent-title",   "steps",
    "icon-row",    "doc-outline", "line-diagram",    "platform-card", "comment-cta",   "kinetic-type",   "flat-scene",
    "board-scene", "head-text",   "drone-telemetry", "backed-lockup", "problem-frame", "feature-callout"};

// A description or page larger than this is not one of ours.
constexpr std::uintmax_t kLargestResource = 4'000'000;

// Composed form makes an accented letter compare equal whether it was written as one code point or
// two. Comparing whole code points avoids the order of UTF-16 surrogates. Case still counts: Z
// sorts before a.
std::u32string normalised(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  if (U_SUCCESS(status)) {
    icu::UnicodeString n = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = n;
  }
  std::u32string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

std::optional<std::string> readSmall(const fs::path& file) {
  try {
    return readFile(file, ReadBounds{kLargestResource});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The variables are not read from the description; they stay empty until catalogue() takes them
// from the page.
CompositionTemplate CompositionTemplate::fromJson(const Json& j) {
  requireObject(j);
  CompositionTemplate t;
  t.id = readRequired<std::string>(j, "id");
  t.name = readRequired<std::string>(j, "name");
  t.summary = readRequired<std::string>(j, "summary");
  t.category = readRequired<std::string>(j, "category");
  t.defaultDurationMs = readRequired<double>(j, "defaultDurationMs");
  t.credit = readOptional<std::string>(j, "credit");
  return t;
}

Json CompositionTemplate::toJson() const {
  Json j = {{"id", id},
            {"name", name},
            {"summary", summary},
            {"category", category},
            {"defaultDurationMs", encodeReal(defaultDurationMs)}};
  if (credit) j["credit"] = *credit;
  return j;
}

// An id outside kOrder gets 99, which sorts it after the listed ones as long as that array stays
// shorter than 99.
int CompositionTemplate::position(std::string_view id) {
  const auto it = std::ranges::find(kOrder, id);
  return it == kOrder.end() ? 99 : static_cast<int>(it - kOrder.begin());
}

std::vector<CompositionTemplate> CompositionTemplate::catalogue(const fs::path& folder) {
  std::vector<fs::path> descriptions;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) descriptions.push_back(it->path());
  // The folder's listing order is the file system's; sorting makes it one order.
  std::ranges::sort(descriptions);
  std::vector<CompositionTemplate> list;
  for (const auto& file : descriptions) {
    const auto bytes = readSmall(file);
    if (!bytes) continue;
    CompositionTemplate t;
    try {
      t = fromJson(parseJson(*bytes));
    } catch (const std::exception&) {
      continue;  // other JSON resources lie beside the descriptions
    }
    // The id becomes a file name, title-card giving title-card.html, so an empty id or one with a
    // slash is skipped.
    if (t.id.empty() || t.id.find('/') != std::string::npos || t.id == "." || t.id == "..") continue;
    const fs::path page = folder / (t.id + ".html");
    if (!fs::is_regular_file(page, ec)) continue;
    const auto html = readSmall(page);
    if (!html || !wellFormedUtf8(*html)) continue;
    // Only the variables are kept. The verdict and findings are dropped, so a page with errors is
    // still listed.
    t.variables = CompositionCheck::lint(*html).variables;
    list.push_back(std::move(t));
  }
  // callout, at 2, comes before any unlisted id at 99. Unlisted ones sort by name, and equal names
  // keep the path order from above.
  std::ranges::stable_sort(list, [](const CompositionTemplate& a, const CompositionTemplate& b) {
    const int pa = position(a.id), pb = position(b.id);
    if (pa != pb) return pa < pb;
    return normalised(a.name) < normalised(b.name);
  });
  return list;
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. With
// duplicate ids the first wins.
const CompositionTemplate* CompositionTemplate::named(const std::vector<CompositionTemplate>& list,
                                                      std::string_view id) {
  for (const auto& t : list)
    if (t.id == id) return &t;
  return nullptr;
}

// Categories come out in order of first appearance, so they follow the catalogue's sorting.
std::vector<std::string> CompositionTemplate::categories(const std::vector<CompositionTemplate>& list) {
  std::vector<std::string> out;
  for (const auto& t : list)
    if (std::ranges::find(out, t.category) == out.end()) out.push_back(t.category);
  return out;
}

}  // namespace brevanto
