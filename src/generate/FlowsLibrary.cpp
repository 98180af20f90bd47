/*
 * Turns a catalogue snapshot, or a list handed in whole, into the lists a library page shows.
 * libraryFlows() settles which flows exist, and the sections, season flows, chips and sound check
 * start from it, so they agree on one set. The query reaches both the sections and the remix
 * banner through words() and matches(). The two functions at the end put a price on a run,
 * independently of the lists.
 */
#include "generate/FlowsLibrary.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/PodManager.h"

namespace brevanto {

namespace {

using Category = ComfyFlow::Category;

bool isRemix(const ComfyFlow& f) { return f.category == Category::remix; }
bool hasSound(const ComfyFlow& f) { return f.sound.value_or(false); }
bool isFeatured(const ComfyFlow& f) { return f.featured.value_or(false); }

}  // namespace

// Remix has no place in this list, so sections() and chipCategories(), which walk it, can't give
// remix a section or a chip. A category missing here would drop its flows from the page without an
// error.
const std::vector<Category>& FlowsLibrary::sectionOrder() {
  static const std::vector<Category> order{
      Category::seasonal, Category::scenes, Category::effects,    Category::product, Category::voice,
      Category::camera,   Category::look,   Category::transition, Category::reframe, Category::cleanUp,
      Category::angle,    Category::music,  Category::sound,      Category::finish,  Category::other};
  return order;
}

FlowsLibrary::Catalogue FlowsLibrary::read(const FlowCatalogStore& store) {
  Catalogue c;
  c.runnable = store.flows();
  for (auto& u : store.unavailableFlows()) c.unavailable.emplace_back(u.flow, u.reason);
  c.merged = store.combined().flows;
  return c;
}

// With a list handed in, only lockedIDs decides, and without it nothing is locked. Otherwise the
// reason text is compared exactly with kTokenReason, so the catalogue's wording and that constant
// must stay the same.
std::vector<ComfyFlow> FlowsLibrary::lockedFlows() const {
  std::vector<ComfyFlow> out;
  if (flows) {
    if (!lockedIDs) return out;
    for (const auto& f : *flows)
      if (lockedIDs->count(f.id)) out.push_back(f);
    return out;
  }
  for (const auto& [flow, reason] : catalogue.unavailable)
    if (reason == kTokenReason) out.push_back(flow);
  return out;
}

std::set<std::string> FlowsLibrary::lockedFlowIDs() const {
  std::set<std::string> ids;
  for (const auto& f : lockedFlows()) ids.insert(f.id);
  return ids;
}

// Without a handed-in list, a flow must be runnable or locked to count. The result is filtered
// from the merged list, so it keeps that list's order.
std::vector<ComfyFlow> FlowsLibrary::libraryFlows() const {
  if (flows) return *flows;
  std::set<std::string> allowed = lockedFlowIDs();
  for (const auto& f : catalogue.runnable) allowed.insert(f.id);
  std::vector<ComfyFlow> out;
  for (const auto& f : catalogue.merged)
    if (allowed.count(f.id) && !f.id.starts_with(kYoursPrefix)) out.push_back(f);
  return out;
}

std::vector<std::pair<ComfyFlow, std::string>> FlowsLibrary::comingFlows() const {
  std::vector<std::pair<ComfyFlow, std::string>> out;
  if (flows) return out;
  for (const auto& entry : catalogue.unavailable)
    if (entry.second != kTokenReason) out.push_back(entry);
  return out;
}

bool FlowsLibrary::showsFilters() const {
  const auto all = libraryFlows();
  // The threshold must be exceeded: nine flows besides the remix ones give false, ten give true.
  return std::size_t(std::count_if(all.begin(), all.end(), [](const ComfyFlow& f) { return !isRemix(f); })) >
         kFilterThreshold;
}

bool FlowsLibrary::isFiltering() const {
  return category.has_value() || soundOnly || !trimHorizontalWhitespace(query).empty();
}

std::vector<std::string> FlowsLibrary::words(std::string_view query) {
  std::vector<std::string> out;
  std::string current;
  const auto* bytes = reinterpret_cast<const uint8_t*>(query.data());
  const auto length = int32_t(query.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // A malformed UTF-8 sequence makes c negative; its bytes then join the current word rather
    // than split it.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(query.substr(std::size_t(start), std::size_t(i - start)));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string FlowsLibrary::searchText(const ComfyFlow& flow) {
  std::string kind;
  if (hasSound(flow)) {
    // Holds both kind words, so a search for either "video" or "audio" finds a flow with sound.
    kind = "video with sound audio";
  } else {
    switch (flow.output) {
      case ComfyFlow::Output::video:
        kind = "video";
        break;
      case ComfyFlow::Output::image:
        kind = "image";
        break;
      case ComfyFlow::Output::audio:
        kind = "audio";
        break;
    }
  }
  return flow.title + " " + flow.summary + " " + flow.badge.value_or("") + " " +
         std::string(categoryTitle(flow.category)) + " " + kind;
}

// Words match as substrings in any order, so "vid" finds "video". An empty word list matches every
// text, which lets a category or sound filter work without a query.
bool FlowsLibrary::matches(std::string_view text, const std::vector<std::string>& words) {
  const std::string folded = foldedForSearch(text);
  return std::all_of(words.begin(), words.end(),
                     [&folded](const std::string& w) { return folded.find(foldedForSearch(w)) != std::string::npos; });
}

std::vector<FlowSection> FlowsLibrary::sections() const {
  const bool filtering = isFiltering();
  const auto queryWords = words(query);
  std::vector<ComfyFlow> kept;
  for (const auto& f : libraryFlows()) {
    if (isRemix(f)) continue;
    if (!filtering) {
      // Featured flows are left out only while no filter is active, since seasonFlows() lists
      // them; under a filter they compete like the others.
      if (!isFeatured(f)) kept.push_back(f);
      continue;
    }
    if (category && *category != f.category) continue;
    if (soundOnly && !hasSound(f)) continue;
    if (matches(searchText(f), queryWords)) kept.push_back(f);
  }
  std::vector<FlowSection> out;
  for (const Category c : sectionOrder()) {
    FlowSection section{c, {}};
    // The inner loop keeps the library's order within a section.
    for (const auto& f : kept)
      if (f.category == c) section.flows.push_back(f);
    if (!section.flows.empty()) out.push_back(std::move(section));
  }
  return out;
}

std::vector<ComfyFlow> FlowsLibrary::seasonFlows() const {
  std::vector<ComfyFlow> out;
  for (const auto& f : libraryFlows())
    if (isFeatured(f) && !isRemix(f)) out.push_back(f);
  return out;
}

std::vector<Category> FlowsLibrary::chipCategories() const {
  const auto all = libraryFlows();
  std::vector<Category> out;
  for (const Category c : sectionOrder())
    if (std::any_of(all.begin(), all.end(), [c](const ComfyFlow& f) { return f.category == c; })) out.push_back(c);
  return out;
}

bool FlowsLibrary::hasSoundFlows() const {
  const auto all = libraryFlows();
  return std::any_of(all.begin(), all.end(), hasSound);
}

// Needs a query and no other filter.
bool FlowsLibrary::matchesRemixHero() const {
  return isFiltering() && !category && !soundOnly && matches(kRemixPhrase, words(query));
}

double podRate(std::optional<double> livePodRate, bool secureCloud) {
  const double fallback = secureCloud ? PodManager::kSecureRate : PodManager::kCommunityRate;
  if (!livePodRate) return fallback;
  // Zero is a valid rate and is kept; NaN, infinity and negative values take the fallback.
  return std::isfinite(*livePodRate) && *livePodRate >= 0 ? *livePodRate : fallback;
}

double podRate(const PodManager& pods) {
  return podRate(pods.record() ? std::optional<double>(pods.record()->ratePerHour) : std::nullopt, pods.secureCloud());
}

std::optional<std::string> estimateText(double seconds, double ratePerHour) {
  const double minutes = std::round(seconds / 60);
  // The bound keeps the cast to long long within its range.
  if (!std::isfinite(minutes) || std::abs(minutes) > 9e15) return std::nullopt;
  const auto shown = static_cast<long long>(minutes);
  // The cost uses the unrounded seconds: 90 seconds at 0.69 an hour shows 2 minutes and 0.01725,
  // printed as 0.02.
  const double cost = seconds / 3600 * ratePerHour;
  return fmt::format("{} min \u00B7 ~${:.2f}", shown < 2 ? 1 : shown, std::isfinite(cost) ? cost : 0.0);
}

}  // namespace brevanto
