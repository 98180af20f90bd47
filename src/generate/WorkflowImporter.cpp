/*
 * Turns a link, a local file or raw bytes into a draft flow that can be shown and stored. A link
 * goes through workflowURL, which checks it and rewrites web page addresses to the raw file, and
 * fetch, which downloads it and lets WorkflowFile find the workflow. Files and bytes branch early:
 * a shared package already holds a finished flow and is taken as it is, while anything else
 * reaches draftFrom. There the workflow is converted, then analysed, and the flow is filled from
 * both results. Refusals are thrown as ImportError; doubts about a usable workflow are collected
 * in the flow's issues instead.
 */
#include "generate/WorkflowImporter.h"

#include <cerrno>

#include <QString>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "generate/ImportError.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowAnalysis.h"
#include "generate/WorkflowFile.h"

namespace brevanto::WorkflowImporter {

namespace {
constexpr std::string_view kCodeHost = UserFlow::kCodeHost;
constexpr std::string_view kRawHost = "raw.githubusercontent.com";
constexpr std::string_view kModelHub = "huggingface.co";
}  // namespace

namespace {

// Splits the path while it is still percent-encoded, so an encoded slash stays inside its
// component. Callers that show a part decode it themselves; empty parts from doubled slashes
// vanish.
std::vector<std::string> pathComponents(const QUrl& url) {
  std::vector<std::string> out;
  for (const QString& part : url.path(QUrl::FullyEncoded).split('/', Qt::SkipEmptyParts))
    out.push_back(part.toStdString());
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Accepts exactly "owner/name": one slash with 1 to 100 permitted characters on either side, so
// "a" and "a/b/c" both fail. "." and ".." are refused by name because packs() pastes the text into
// an address, where they would change the path.
bool isRepoName(std::string_view id) {
  const std::size_t slash = id.find('/');
  if (slash == std::string_view::npos || id.find('/', slash + 1) != std::string_view::npos) return false;
  for (const std::string_view part : {id.substr(0, slash), id.substr(slash + 1)})
    if (part.empty() || part.size() > 100 || part == "." || part == ".." || !UserFlow::hasOnlyRepoCharacters(part))
      return false;
  return true;
}

std::string outputWord(ComfyFlow::Output output) {
  return output == ComfyFlow::Output::video ? "video" : output == ComfyFlow::Output::audio ? "audio" : "image";
}

}  // namespace

const std::vector<std::string>& allowedHosts() { return CommunityHosts::builtIn().workflow; }

QUrl workflowURL(std::string_view link) { return workflowURL(link, allowedHosts()); }

// Validates before it rewrites: https only, and the host must equal a list entry, so a subdomain
// of a listed host is not enough. Throws badURL or hostNotAllowed.
QUrl workflowURL(std::string_view link, const std::vector<std::string>& hosts) {
  const QString text = QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())).trimmed();
  const QUrl url(text, QUrl::StrictMode);
  const std::string host = url.host(QUrl::FullyEncoded).toLower().toStdString();
  if (!url.isValid() || host.empty()) throw ImportError::badURL("not a link");
  if (url.scheme() != QStringLiteral("https")) throw ImportError::badURL("only https links");
  if (std::ranges::find(hosts, host) == hosts.end()) throw ImportError::hostNotAllowed(host);
  std::vector<std::string> parts = pathComponents(url);
  // A file page has at least five parts: owner, repository, "blob", ref and file. Dropping the
  // third turns /a/b/blob/main/f.json into /a/b/main/f.json on the raw host. The address is
  // rebuilt from the path alone, so a query or fragment is lost.
  if (host == kCodeHost && parts.size() > 4 && (parts[2] == "blob" || parts[2] == "raw")) {
    parts.erase(parts.begin() + 2);
    return QUrl(QString::fromStdString("https://" + std::string(kRawHost) + "/" + joined(parts)));
  }
  // On the model hub the same path serves the file itself once "blob" reads "resolve". Only the
  // first such component is changed.
  if (host == kModelHub)
    if (const auto blob = std::ranges::find(parts, "blob"); blob != parts.end()) {
      *blob = "resolve";
      return QUrl(QString::fromStdString("https://" + std::string(kModelHub) + "/" + joined(parts)));
    }
  return url;
}

// Guesses author, title and commit from the path alone, and only for the three hosts whose layout
// is known; for others just the link and `via` are kept.
UserFlow::Credit credit(const QUrl& link, const std::optional<std::string>& via) {
  UserFlow::Credit c;
  c.url = link.toString(QUrl::FullyEncoded).toStdString();
  c.via = via;
  const std::string host = link.host(QUrl::FullyEncoded).toLower().toStdString();
  if (host != kCodeHost && host != kRawHost && host != kModelHub) return c;
  const std::vector<std::string> parts = pathComponents(link);
  if (parts.empty()) return c;
  c.author = QUrl::fromPercentEncoding(QByteArray::fromStdString(parts.front())).toStdString();
  std::string last = QUrl::fromPercentEncoding(QByteArray::fromStdString(parts.back())).toStdString();
  // Cuts the last extension only, and not a dot in first place: "my_flow.v2.json" becomes "my
  // flow.v2", while ".json" stays whole.
  if (const std::size_t dot = last.rfind('.'); dot != std::string::npos && dot > 0) last.erase(dot);
  std::ranges::replace(last, '_', ' ');
  c.title = last;
  // The ref is the fourth part on a code host's file page (/a/b/blob/REF/f) but the third on the
  // raw host (/a/b/REF/f). It is kept only if it is a commit hash, since a branch name doesn't pin
  // anything.
  if (host != kModelHub && parts.size() >= 3) {
    const std::string& candidate = host == kCodeHost && parts.size() > 3 ? parts[3] : parts[2];
    if (UserFlow::isCommitHash(candidate)) c.commit = candidate;
  }
  return c;
}

// Lists the packs worth installing: those hinted at by nodes that are still in the prompt and
// whose class the catalogue doesn't know. Hints come in text order of node id, "10" before "9",
// which decides whose version is used.
std::vector<PackRef> packs(const ApiGraph& prompt,
                           const std::map<std::string, std::vector<std::string>>& unknownClasses,
                           const std::map<std::string, WorkflowConverter::PackHint>& hints) {
  std::map<std::string, PackRef> byID;
  for (const auto& [id, hint] : hints) {
    const auto node = prompt.find(id);
    if (node == prompt.end() || !node->second.is_object()) continue;
    const Json* classType = findKey(node->second, "class_type");
    if (classType == nullptr || !classType->is_string() || !unknownClasses.contains(classType->get<std::string>()))
      continue;
    if (!isRepoName(hint.id)) continue;
    const std::string className = classType->get<std::string>();
    // Further nodes of a pack add only their class, once each; the commit or version of the first
    // node stands, even if a later one names another.
    if (auto known = byID.find(hint.id); known != byID.end()) {
      if (std::ranges::find(known->second.classes, className) == known->second.classes.end())
        known->second.classes.push_back(className);
      continue;
    }
    PackRef ref;
    ref.repo = "https://" + std::string(UserFlow::kCodeHost) + "/" + hint.id;
    // A hash goes to `commit`, other acceptable text to `version`; anything else leaves both
    // unset, and the pack is listed without either.
    if (hint.version && UserFlow::isCommitHash(*hint.version))
      ref.commit = hint.version;
    else if (hint.version && UserFlow::isSafeModelPath(*hint.version))
      ref.version = hint.version;
    ref.classes = {className};
    byID.emplace(hint.id, std::move(ref));
  }
  std::vector<PackRef> out;
  for (auto& [_, ref] : byID) out.push_back(std::move(ref));
  std::ranges::sort(out, [](const PackRef& a, const PackRef& b) { return a.repo < b.repo; });
  return out;
}

// Names only the media inputs, by their lower-cased labels: an image and a mask with a video
// output give "Makes a video from your image and mask."
std::string defaultSummary(const std::vector<ComfyFlow::Input>& inputs, ComfyFlow::Output output) {
  using K = ComfyFlow::Kind;
  std::vector<std::string> labels;
  for (const ComfyFlow::Input& in : inputs)
    if (in.kind == K::video || in.kind == K::image || in.kind == K::audio || in.kind == K::mask)
      labels.push_back(QString::fromStdString(in.label).toLower().toStdString());
  const std::string phrase = output == ComfyFlow::Output::image   ? "an image"
                             : output == ComfyFlow::Output::video ? "a video"
                                                                  : "an audio";
  if (labels.empty()) return "Makes " + phrase + " from a prompt.";
  std::string joinedLabels;
  for (std::size_t i = 0; i < labels.size(); ++i) joinedLabels += (i ? " and " : "") + labels[i];
  return "Makes " + phrase + " from your " + joinedLabels + ".";
}

// Builds the whole flow from a workflow of either format. Throws notWorkflow if the conversion
// leaves no nodes; other problems end up in `issues`.
Draft draftFrom(const Json& workflow, WorkflowConverter::Format format, const ComfyNodeInfo& info,
                const UserFlow::Credit& credit, const std::set<std::string>& takenIDs,
                const std::optional<std::string>& title) {
  using Format = WorkflowConverter::Format;
  WorkflowConverter::Result converted = format == Format::ui ? WorkflowConverter::convertUI(workflow, info)
                                                             : WorkflowConverter::convertAPI(workflow, info.nodes);
  if (converted.prompt.empty()) throw ImportError::notWorkflow();
  // Runs on the converted prompt, never on the editor's graph, so both formats share one path from
  // here.
  WorkflowAnalysis::Result analysed =
      WorkflowAnalysis::analyze(converted.prompt, info.nodes, converted.models, converted.titles);
  // The first name available wins: the caller's title, the one credit() read from the link, the
  // workflow's own extra.title, then "My video flow" or its like. An empty title from the caller
  // or from `extra` counts as none.
  std::string name;
  if (title && !title->empty())
    name = *title;
  else if (credit.title)
    name = *credit.title;
  else if (const Json* extra = workflow.is_object() ? findKey(workflow, "extra") : nullptr;
           extra != nullptr && extra->is_object() && findKey(*extra, "title") != nullptr &&
           findKey(*extra, "title")->is_string() && !findKey(*extra, "title")->get<std::string>().empty())
    name = findKey(*extra, "title")->get<std::string>();
  else
    name = "My " + outputWord(analysed.output) + " flow";
  const std::string base = UserFlow::slugID(name);
  // Numbers start at 2: with "portrait" and "portrait-2" taken, the id becomes "portrait-3". It
  // must be settled here, as the flow's model set below carries the same id.
  std::string id = base;
  for (int n = 2; takenIDs.contains(id); ++n) id = base + "-" + std::to_string(n);

  UserFlow u;
  ComfyFlow& f = u.flow;
  f.id = id;
  f.title = name;
  f.summary = defaultSummary(analysed.inputs, analysed.output);
  f.category = ComfyFlow::Category::other;
  f.symbol = analysed.output == ComfyFlow::Output::video   ? "film"
             : analysed.output == ComfyFlow::Output::audio ? "waveform"
                                                           : "photo";
  f.licence = {credit.licence.value_or("Your own"), false,
               "Your own workflow: its licence and the models' licences are yours to check."};
  f.modelSets = {id};
  f.inputs = analysed.inputs;
  f.output = analysed.output;
  f.estimatedSeconds = analysed.output == ComfyFlow::Output::video ? 300 : 60;
  f.source = credit.summary(true);
  f.graph = analysed.graph;
  u.models = analysed.models;
  u.packs = packs(converted.prompt, converted.unknownClasses, converted.packHints);
  // A class the catalogue doesn't know and that no listed pack claims goes to `unresolved`, so
  // each unknown class is accounted for in one place or the other.
  for (const auto& unknown : converted.unknownClasses) {
    const std::string& className = unknown.first;
    if (std::ranges::none_of(
            u.packs, [&](const PackRef& p) { return std::ranges::find(p.classes, className) != p.classes.end(); }))
      u.unresolved.push_back(className);
  }
  // Set before validate() below, like the models and packs, so the check sees them filled in.
  u.credit = credit;
  u.issues = converted.notes;
  u.issues.insert(u.issues.end(), analysed.notes.begin(), analysed.notes.end());
  // A name or folder the pod won't take (a folder "..") keeps the flow from running.
  for (std::string& problem : u.validate())
    if (std::ranges::find(u.issues, problem) == u.issues.end()) u.issues.push_back(std::move(problem));
  u.createdAt = UserFlow::now();
  u.originalFormat = std::string(WorkflowConverter::formatName(format));
  // The original is kept as re-serialised JSON, not as the bytes that came in. `converted` is
  // moved last because packs and notes were read from it above.
  return {std::move(u), workflow.dump(), std::move(converted)};
}

namespace {

bool isPackageName(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
      .endsWith(QStringLiteral(".") + QString::fromLatin1(UserFlowStore::kPackageExtension.data()),
                Qt::CaseInsensitive);
}

// The flow's id, title and credit come from the package unchanged; the conversion result stays
// empty as nothing was converted.
Draft fromPackage(std::string_view bytes) {
  UserFlowStore::Package package = UserFlowStore::readPackage(bytes);
  return {std::move(package.flow), std::move(package.original), {}};
}

// No credit, no title and no taken ids are known here, so the id is the bare slug and may equal
// that of a flow already stored.
Draft fromFound(const WorkflowFile::Found& found) {
  return draftFrom(found.json, found.format, ComfyNodeInfo::snapshot(), {}, {}, std::nullopt);
}

}  // namespace

// The first `limit` bytes as text, or none when they aren't UTF-8, which is how fetch() tells text
// from a picture or video.
std::optional<std::string> leadingText(std::string_view body, std::size_t limit) {
  std::string_view lead = body.substr(0, std::min(limit, body.size()));
  // A multi-byte character the limit cut in two is dropped, not counted as not UTF-8.
  if (lead.size() < body.size()) {
    // Steps back over at most three continuation bytes to the character's first byte, whose high
    // bits tell its length. With E2 82 AC cut after 82, the first byte is E2, three bytes are
    // needed and two are there, so both are dropped. A complete last character stays.
    std::size_t start = lead.size();
    int back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(lead[start - 1]) & 0xC0) == 0x80) --start, ++back;
    if (start > 0) {
      const auto first = static_cast<unsigned char>(lead[start - 1]);
      const std::size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      if (need > 1 && lead.size() - (start - 1) < need) lead = lead.substr(0, start - 1);
    }
  }
  if (!wellFormedUtf8(lead)) return std::nullopt;
  return std::string(lead);
}

// The link is taken by value because a coroutine may outlive the caller's string; the fetcher is a
// reference and must last until the task ends.
QCoro::Task<Fetched> fetch(std::string link, LiveFetcher& fetcher) {
  const std::vector<std::string>& allowed = fetcher.hosts().workflow;
  const QUrl url = workflowURL(link, allowed);
  const std::set<std::string> hosts(allowed.begin(), allowed.end());
  const FetchResponse response =
      co_await fetcher.send(url, "GET", {}, hosts, ImportError::kLargestWorkflowBytes, std::chrono::seconds(30));
  const auto location = response.headers.find("location");
  // Catches a redirect that was not followed. The location is resolved against the current address
  // first, so a relative one such as "/x.json" keeps https and isn't mistaken for plain http.
  const bool toPlain = response.status >= 300 && response.status <= 399 && location != response.headers.end() &&
                       response.url.resolved(QUrl(QString::fromStdString(location->second))).scheme() != "https";
  if (response.url.scheme() != QStringLiteral("https") || toPlain)
    throw ImportError::badURL("the link redirected away from https");
  if (response.status != 200) throw ImportError::fetchFailed("HTTP " + std::to_string(response.status));
  if (response.data.size() > ImportError::kLargestWorkflowBytes) throw ImportError::tooLarge();
  const std::string_view body(response.data.constData(), static_cast<std::size_t>(response.data.size()));
  // Sites often answer a wrong link with a page and status 200. This is tested before the search
  // so that the person learns the reason rather than that no workflow was found.
  if (const auto lead = leadingText(body)) {
    const std::string lowered = QString::fromStdString(*lead).toLower().toStdString();
    if (lowered.find("<html") != std::string::npos || lowered.find("<!doctype") != std::string::npos)
      throw ImportError::fetchFailed("that's a web page, not a workflow file; link the .json (or the picture) itself");
  }
  // The view points into `response`, which lives in the coroutine until this line is done; the
  // result holds its own JSON.
  co_return Fetched{WorkflowFile::find(body), response.url, static_cast<long long>(body.size())};
}

Draft draftFromFile(const std::filesystem::path& file) {
  if (isPackageName(file.filename().string())) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(file, failed)) throw ImportError::badURL("not a file on this computer");
    try {
      return fromPackage(brevanto::readFile(file, ReadBounds(WorkflowFile::kLargestJson)));
    } catch (const FileError& e) {
      // Gives a package over the limit the same error as any other oversized file; other read
      // errors pass through unchanged.
      if (e.code() == EFBIG) throw ImportError::tooLarge();
      throw;
    }
  }
  return fromFound(WorkflowFile::read(file));
}

Draft draft(std::string_view bytes) {
  // Parsing a bounded prefix keeps the package test cheap for a large video. Both keys are
  // required: JSON with "bvflow" but no "flow" goes to find(), which can still use its "original".
  if (const auto value =
          tryParseJsonDocument(bytes.substr(0, std::min<std::size_t>(bytes.size(), WorkflowFile::kLargestJson + 1)));
      value && value->is_object() && value->contains("bvflow") && value->contains("flow"))
    return fromPackage(bytes);
  return fromFound(WorkflowFile::find(bytes));
}

}  // namespace brevanto::WorkflowImporter
