#pragma once
// Thread: main (each call suspends only in its fetches and the node catalogue). The
// workflow service that the import screens and the assistant share: JSON answers
// fetched through the community fetcher, the community search over the three sources,
// the node packs of unknown classes pinned to commits and the model files completed,
// the assistant's finding, importing, composing and editing of flows, and the
// readiness report and approval of the person's flows. The searches and lookups never
// fail as a whole: a source that fails becomes one note.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "foundation/Json.h"
#include "generate/ComfyNodeInfo.h"
#include "generate/CommunityFetcher.h"
#include "generate/CommunityItem.h"
#include "generate/ServiceHosts.h"
#include "generate/UserFlow.h"

namespace brevanto {
class UserFlowStore;
}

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

// A commit of the pack's GitHub repository: the one its release tag "v<version>" or
// "<version>" names (a lightweight tag only), else the newest one no later than
// `publishedAt`. At most three GET requests to the GitHub API, without any
// authorization; none for a link that isn't a repository on GitHub. None when nothing
// answers with a commit id (7 to 40 of 0-9 and a-f). Never fails, never retries.
QCoro::Task<std::optional<std::string>> pinnedCommit(std::string repository, std::optional<std::string> version,
                                                     std::optional<std::string> publishedAt, CommunityFetching& fetcher,
                                                     ServiceHosts hosts = ServiceHosts::builtIn());

// The model files completed, in their order: a link (and a folder and size when the
// file has none) from ComfyUI-Manager's model list for each file without one (the list
// fetched once, only then), and for each Hugging Face file its size from a HEAD of its
// link when unknown (a 2xx answer's "x-linked-size", else "content-length", never
// below 0) and its repository's licence and gating from the model API. A source that
// doesn't answer leaves the files as they were; never fails.
QCoro::Task<std::vector<ModelFile>> completeModelFiles(std::vector<ModelFile> models, CommunityFetching& fetcher,
                                                       ServiceHosts hosts = ServiceHosts::builtIn());

struct Dependencies {
  std::vector<PackRef> packs;           // the flow's packs with the ones found, by repository
  std::vector<std::string> unresolved;  // the classes no pack was found for, in the order met
  std::vector<ModelFile> models;        // the flow's model files, completed
  std::vector<std::string> notes;       // for the person: packs that can't be pinned, classes without a pack
};
// The node pack of each class that none of the flow's packs lists: the Comfy
// Registry's, else ComfyUI-Manager's node map's (fetched at most once); a new pack is
// pinned to a commit, a class of a repository already listed joins its pack. Then
// the model files are completed. One request at a time; never fails: what doesn't
// answer leaves a class unresolved or a pack unpinned, with a note.
QCoro::Task<Dependencies> resolveDependencies(UserFlow flow, std::vector<std::string> classes,
                                              CommunityFetching& fetcher, ServiceHosts hosts = ServiceHosts::builtIn());

// What one workflow tool call works with: the person's flows, the Library, the
// fetcher and the two tokens (only ever handed to the outside calls that need them).
// Built per call, owning nothing.
struct Bindings {
  UserFlowStore* store = nullptr;
  CommunityFetching* fetcher = nullptr;
  std::function<std::vector<ComfyFlow>()> library;
  std::function<std::optional<std::string>()> hfToken;
  std::function<std::optional<std::string>()> civitaiToken;
  // The node catalogue: the pod's server's when one runs; the built-in snapshot when unset.
  std::function<QCoro::Task<ComfyNodeInfo>()> info;
  // The person's "yours.extraHosts".
  std::vector<std::string> extraHosts;
  ServiceHosts hosts = ServiceHosts::builtIn();
};

// The words the sources are searched with: lower-cased, split at spaces and commas,
// the pieces of three or more characters that aren't stop words, the first three.
std::string keywords(std::string_view request);
// Library flows (not the person's), Yours flows and community items matching the
// request's keywords, at most 10, 10 and 12, with the search's notes and `next`.
// Never fails.
QCoro::Task<Json> findWorkflows(Bindings service, std::string request, std::vector<CommunityItem::Source> sources);
// What a model link holds, and the Library and community workflows for its base
// model when it names one. Throws the inspection's errors.
QCoro::Task<Json> inspectModelLink(Bindings service, std::string link);

// Brings a workflow into Yours as a draft the person still has to approve: from a
// link ("https://" or "http://"), JSON text (beginning with "{") or a file path ("~"
// for the home folder), trimmed first. Its node packs and model files are looked up,
// it is saved with its original bytes under an id no flow holds at that moment, and
// the answer is its readiness report with `next`. Throws the link reader's, the
// fetcher's (ImportError fetchFailed "<host> answered <status>" for another status
// than 200), the workflow readers' and the store's errors; nothing is saved then.
QCoro::Task<Json> importWorkflow(Bindings service, std::string source, std::optional<std::string> title,
                                 std::optional<UserFlow::Credit> credit);

// Creates a flow or edits one of Yours by the composer's edits (`ops`) against the
// node catalogue, and saves it only when valid: the compose report (errors, warnings,
// packsFound and noPackFor for classes the catalogue lacks, saved, flow, next, and id
// of a flow that failed to change). A new flow starts empty or from `base` (one of
// Yours, or a Library flow with a graph). A new flow whose id was taken meanwhile gets
// another at save; an edit of a flow that changed meanwhile is refused (ImportError
// badURL), as is a base that isn't there. The store's errors pass through.
QCoro::Task<Json> composeFlow(Bindings service, std::optional<std::string> id, std::optional<std::string> base,
                              std::optional<std::string> title, std::vector<Json> ops);
// Edits a Yours flow's title, summary, category, symbol, inputs (label, advanced,
// default, hidden) and model links (`model_urls`, withdrawing the model approval),
// leaving its graph and original alone: the readiness report with `next`. Throws
// ImportError badURL for an id Yours doesn't hold; the store's errors pass through.
Json saveFlow(Bindings service, const std::string& id, const Json& arguments);

// ---- report fragments ------------------------------------------------------------------
// The records the workflow tools answer with. Optional keys are left out, never null.

// key, label, kind, advanced (unset: true only for "seed") and default when there is one.
Json inputJSON(const ComfyFlow::Input& input);
// repo, commit ("unpinned" when none), classes, licence ("unknown" when none).
Json packJSON(const PackRef& pack);
// name, folder and url ("unknown" when none), sizeBytes and licence when known, and
// gated only when true.
Json modelJSON(const ModelFile& model);
// "<node id>: <class_type>", "?" for a node without a text class.
std::string nodeLabel(const std::string& nodeID, const ApiGraph& graph);
// id, title, output, runnable, credit (with the title), needsPersonApproval.
Json flowSummary(const UserFlow& flow);
// id, title, author, source, page, output, the first 200 characters of the summary,
// and workflowURL, licence, models, packs, sizeBytes and note when there are any.
Json communityJSON(const CommunityItem& item);

// ---- readiness and approval --------------------------------------------------------------

// The built-in download hosts followed by the person's "yours.extraHosts", lower-cased.
std::vector<std::string> allowedHosts(const std::vector<std::string>& extraHosts);
// The flow's model links and pack repositories that aren't https on an allowed host:
// their hosts (or the whole text when it names none), once each, sorted.
std::vector<std::string> refusedHosts(const UserFlow& flow, const std::vector<std::string>& extraHosts);
// The flow's state for the assistant: id, title, output, credit, inputs, packs, models,
// runnable and needsPersonApproval, then unresolvedNodes, issues, hostsNotAllowed and
// nodes (in node-id order) when there are any.
Json readinessReport(const UserFlow& flow, const std::vector<std::string>& extraHosts);
// The one line naming what the flow needs next: packs, downloads, the person's
// approval, or the Ready line with the flow's id.
std::string nextStep(const UserFlow& flow);
// Records the person's approval of the flow's packs and downloads once nothing stops
// it: the readiness report with `next`. Throws ImportError badURL (no such flow,
// unresolved classes, a model without download, a pack without commit) or
// hostNotAllowed; nothing is written then. The store's errors pass through.
Json approveInstall(UserFlowStore& store, const std::string& id, const std::vector<std::string>& extraHosts);

}  // namespace brevanto::WorkflowService
