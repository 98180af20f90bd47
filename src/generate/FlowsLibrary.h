#pragma once
// Thread: main. The list logic of the flows home's library: which flows it holds,
// which wait for a Hugging Face token or a newer program, when a filter is active,
// how words, a category and the sound filter pick flows, the category sections in
// their fixed order, the "This season" flows, the chips, and whether a search also
// matches the remix banner. Pure: computed afresh from the catalogue and the filters.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generate/ComfyFlow.h"

namespace brevanto {

class FlowCatalogStore;
class PodManager;

struct FlowSection {
  ComfyFlow::Category category;
  std::vector<ComfyFlow> flows;
};

struct FlowsLibrary {
  static constexpr std::string_view kTokenReason = "Needs a Hugging Face token";
  static constexpr std::string_view kRemixPhrase = "Remix swap yourself character";
  static constexpr std::string_view kYoursPrefix = "yours-";
  static constexpr std::size_t kFilterThreshold = 9;
  static const std::vector<ComfyFlow::Category>& sectionOrder();

  // What the catalogue holds: the flows that can run, those that can't with why, and
  // the catalogue merged with the person's flows (catalogue flows first).
  struct Catalogue {
    std::vector<ComfyFlow> runnable;
    std::vector<std::pair<ComfyFlow, std::string>> unavailable;
    std::vector<ComfyFlow> merged;
  };
  static Catalogue read(const FlowCatalogStore& store);

  Catalogue catalogue;
  // When given, the library's flows in place of the catalogue's, with which are locked.
  std::optional<std::vector<ComfyFlow>> flows;
  std::optional<std::set<std::string>> lockedIDs;
  std::string query;
  std::optional<ComfyFlow::Category> category;
  bool soundOnly = false;

  std::vector<ComfyFlow> lockedFlows() const;
  std::set<std::string> lockedFlowIDs() const;
  std::vector<ComfyFlow> libraryFlows() const;
  std::vector<std::pair<ComfyFlow, std::string>> comingFlows() const;
  bool showsFilters() const;
  bool isFiltering() const;
  std::vector<FlowSection> sections() const;
  std::vector<ComfyFlow> seasonFlows() const;
  std::vector<ComfyFlow::Category> chipCategories() const;
  bool hasSoundFlows() const;
  bool matchesRemixHero() const;

  // The query split at every white space, line breaks included; no empty words.
  static std::vector<std::string> words(std::string_view query);
  // Title, summary, badge, category title and the kind words, one space apart.
  static std::string searchText(const ComfyFlow& flow);
  // Every word occurs in the text, ignoring case and diacritics.
  static bool matches(std::string_view text, const std::vector<std::string>& words);
};

// The dollars an hour a run costs: the live pod's rate, else the cloud's default; a
// rate that is not a finite, non-negative number counts as the default.
double podRate(const PodManager& pods);
double podRate(std::optional<double> livePodRate, bool secureCloud);
// "2 min · ~$0.02": the minutes (halves away from zero, at least 1) and the cost at
// that rate; nothing for a duration that is not a finite number of whole minutes.
std::optional<std::string> estimateText(double seconds, double ratePerHour);

}  // namespace brevanto
