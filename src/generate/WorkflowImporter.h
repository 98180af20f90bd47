#pragma once
// Thread: any. Workflow bytes (a file or pasted text) turned into an unsaved draft of
// one of the person's own flows. A shared flow package (".bvflow") comes in whole,
// with its packs to be confirmed again by the person who imports it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <set>
#include <vector>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "generate/ComfyNodeInfo.h"
#include "generate/CommunityFetcher.h"
#include "generate/UserFlow.h"
#include "generate/WorkflowConverter.h"
#include "generate/WorkflowFile.h"

namespace brevanto::WorkflowImporter {

// A workflow turned into an unsaved user flow, with the original file to keep beside it.
struct Draft {
  UserFlow flow;
  std::optional<std::string> original;
  WorkflowConverter::Result converted;
};

// The hosts a workflow link may name by default (lowercase, exact): the code host, its
// raw-file hosts, the model hub, the ComfyUI project's sites, Civitai and the node
// registry. The settings may name others (CommunityHosts).
const std::vector<std::string>& allowedHosts();
// The address to download for a workflow link: trimmed, https on an allowed host,
// code-host "blob" and "raw" pages turned into raw files and the model hub's
// "blob" into "resolve". Throws ImportError badURL or hostNotAllowed.
QUrl workflowURL(std::string_view link);
QUrl workflowURL(std::string_view link, const std::vector<std::string>& hosts);
// Who made a workflow, as far as its link tells: author, title and commit on the
// code host and the model hub, the link and the channel always.
UserFlow::Credit credit(const QUrl& link, const std::optional<std::string>& via);

// A found workflow (UI or API format) made into a draft: converted, analysed, with
// the node packs its nodes name, an id not in `takenIDs` and the title given (else
// the credit's, else the workflow's own or "My image flow"). Throws ImportError
// notWorkflow when the conversion leaves no node to run.
Draft draftFrom(const Json& workflow, WorkflowConverter::Format format, const ComfyNodeInfo& info,
                const UserFlow::Credit& credit, const std::set<std::string>& takenIDs,
                const std::optional<std::string>& title);
std::vector<PackRef> packs(const ApiGraph& prompt,
                           const std::map<std::string, std::vector<std::string>>& unknownClasses,
                           const std::map<std::string, WorkflowConverter::PackHint>& hints);
std::string defaultSummary(const std::vector<ComfyFlow::Input>& inputs, ComfyFlow::Output output);

// A downloaded workflow: what was found in it, the address that finally answered and
// the bytes downloaded.
struct Fetched {
  WorkflowFile::Found found;
  QUrl url;
  long long bytes = 0;
};
// Downloads a workflow link (checked and rewritten by workflowURL) with the
// fetcher's workflow hosts and redirect rules, at most 20 MiB, in at most 30 s. Throws
// ImportError: the link's, tooLarge, badURL "the link redirected away from https",
// fetchFailed "HTTP n" or the web-page sentence, and what WorkflowFile::find throws.
QCoro::Task<Fetched> fetch(std::string link, LiveFetcher& fetcher);
// The first bytes of a body, decoded for the web-page test: a character cut at the
// end is dropped first; none when they aren't UTF-8.
std::optional<std::string> leadingText(std::string_view body, std::size_t limit = 512);

// The draft a file makes: a shared package (".bvflow", in any letter case), or the
// workflow in a JSON file, a PNG, a WebP or a video. Throws ImportError or FileError.
Draft draftFromFile(const std::filesystem::path& file);
// The same for bytes (pasted text or a download): a package, or what
// WorkflowFile::find finds in them. Throws ImportError.
Draft draft(std::string_view bytes);

}  // namespace brevanto::WorkflowImporter
