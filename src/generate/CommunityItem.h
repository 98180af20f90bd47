#pragma once
// Thread: any. One community workflow, whichever of the three places it comes from:
// the ComfyUI project's workflow templates (their index at a pinned commit), Civitai's
// models of the workflow type and the Comfy Hub's sitemap. Here each source's answer,
// already fetched, becomes items; the items are ranked for a query, carry their credit
// into an import and get a cost estimate for a rented GPU machine. Pure computation:
// a value of an unexpected shape gives fewer items, a default, or none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "generate/ComfyFlow.h"
#include "generate/ServiceHosts.h"
#include "generate/UserFlow.h"

namespace brevanto {

struct CommunityItem {
  enum class Source { templates, civitai, hub };

  std::string id;
  Source source = Source::templates;
  std::string title;
  std::string summary;
  std::string author;
  std::optional<std::string> licence;
  std::string pageURL;
  std::optional<std::string> workflowURL;
  std::optional<std::string> thumbnail;
  std::vector<std::string> tags;
  std::vector<std::string> models;
  std::vector<std::string> packs;
  std::optional<std::int64_t> sizeBytes;
  ComfyFlow::Output output = ComfyFlow::Output::image;
  std::optional<std::string> commit;
  std::optional<std::string> note;
  bool operator==(const CommunityItem&) const = default;

  // The three sources in their fixed order.
  static const std::vector<Source>& allSources();
  static std::string_view rawValue(Source source);
  static std::optional<Source> sourceNamed(std::string_view rawValue);
  // "Templates", "Civitai", "Comfy Hub".
  static std::string_view label(Source source);

  // The templates' index as parsed JSON, read at `commit`; in index order.
  static std::vector<CommunityItem> templates(const Json& index, const std::string& commit,
                                              const ServiceHosts& hosts = ServiceHosts::builtIn());
  // Civitai's search answer; in answer order.
  static std::vector<CommunityItem> civitaiItems(const Json& answer,
                                                 const ServiceHosts& hosts = ServiceHosts::builtIn());
  // One Civitai model; none when it has no number or name, or is marked nsfw.
  static std::optional<CommunityItem> civitai(const Json& model, const ServiceHosts& hosts = ServiceHosts::builtIn());
  // The hub's sitemap text; in sitemap order.
  static std::vector<CommunityItem> hubItems(std::string_view sitemap,
                                             const ServiceHosts& hosts = ServiceHosts::builtIn());

  // For each word: 3 when the title holds it, 2 more when a tag does, 2 more when a
  // model name does (case ignored).
  int score(const std::vector<std::string>& words) const;
  // Whether the title, summary, author, tags and models together hold every word,
  // ignoring case and accents; true for no words.
  bool matches(const std::vector<std::string>& words) const;
  UserFlow::Credit credit() const;

  struct Estimate {
    double setup = 0;  // dollars
    double run = 0;    // dollars
  };
  static Estimate estimate(std::optional<std::int64_t> sizeBytes, ComfyFlow::Output output, double ratePerHour);
};

// "https://", the raw-file host, "/Comfy-Org/workflow_templates/", the commit,
// "/templates/index.json".
std::string communityTemplatesIndexURL(const std::string& commit, const ServiceHosts& hosts = ServiceHosts::builtIn());

}  // namespace brevanto
