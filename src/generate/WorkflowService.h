#pragma once
// Thread: main (each call suspends only in its fetches). The workflow service's network
// side that the import screens and the assistant share: JSON answers fetched through
// the community fetcher, the community search over the three sources, and the lookup
// of a flow's node packs and model-file details. The searches never fail as a whole:
// a source that fails becomes one note.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Json.h"
#include "generate/CommunityFetcher.h"
#include "generate/CommunityItem.h"
#include "generate/ServiceHosts.h"
#include "generate/UserFlow.h"

namespace brevanto::WorkflowService {

// The commit the templates' index is read at.
inline constexpr std::string_view kTemplatesCommit = "abb9cf6477b59c52dbe234c67f82318dadd872b2";

// A GET through the fetcher; the parsed JSON of a 200 answer. Another status throws
// ImportError fetchFailed "<host> answered <status>"; the fetcher's and parser's
// errors pass through.
QCoro::Task<Json> fetchJSON(QUrl url, std::map<std::string, std::string> headers, CommunityFetching& fetcher);

struct Search {
  std::vector<CommunityItem> items;
  std::vector<std::string> notes;
};
// Asks the sources in the order given; the items of those that answered, source after
// source, and one note for each that failed or was left out.
QCoro::Task<Search> searchCommunity(std::string query, std::vector<CommunityItem::Source> sources,
                                    CommunityFetching& fetcher, std::optional<std::string> civitaiToken,
                                    ServiceHosts hosts = ServiceHosts::builtIn());

struct Dependencies {
  std::vector<PackRef> packs;
  std::vector<std::string> stillUnknown;
  std::vector<ModelFile> models;
  std::vector<std::string> notes;
};
// Node packs for the classes no pack of the flow lists (ComfyUI-Manager's map, then
// the registry), and details for the flow's model files from ComfyUI-Manager's model
// list. Never fails: a list that doesn't load becomes a note.
QCoro::Task<Dependencies> lookUpDependencies(UserFlow flow, std::vector<std::string> unknownClasses,
                                             CommunityFetching& fetcher, ServiceHosts hosts = ServiceHosts::builtIn());

}  // namespace brevanto::WorkflowService
