/*
 * Turns pasted text, a file, a link or a community item into a draft flow that is reviewed and
 * then saved among the person's own flows. An import goes through begin, which raises generation_
 * and starts the work under run; the work finds a workflow and passes it to present, which builds
 * the draft, shows it and then looks up dependencies. A package file and edit skip present, as
 * they bring a finished flow. Work that has waited compares its number with generation_ before
 * storing results, and a stale one ends by throwing Replaced or leaves the draft alone.
 */
#include "generate/FlowImportModel.h"

#include <algorithm>
#include <fstream>

#include <QFileInfo>

#include "config/SecretStore.h"
#include "generate/ComfyServer.h"
#include "generate/FlowCatalogStore.h"
#include "generate/ImportError.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowImporter.h"

namespace brevanto {

namespace {

// The import was replaced by a newer one (or a reset, an edit, a save).
struct Replaced {};

std::string trimmed(const std::string& text, bool lineBreaks) {
  QString s = QString::fromStdString(text);
  if (lineBreaks) return s.trimmed().toStdString();
  while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t')) s.remove(0, 1);
  while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t')) s.chop(1);
  return s.toStdString();
}

// A file read whole, refused above the limit by its size or the bytes read.
std::string readBounded(const std::filesystem::path& file, std::uint64_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw ImportError::badURL("not a file on this computer");
  // The size is asked first so that a huge file is refused unread. If it can't be had, the read
  // below still holds the limit.
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > limit) throw ImportError::tooLarge();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ImportError::badURL("the file can't be read");
  // One byte more than the limit is asked for, to tell a file that just fits from a longer one:
  // with a limit of 10, a file of 10 bytes gives 10 and a file of 50 gives 11, which is refused.
  std::string data(limit + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > limit) throw ImportError::tooLarge();
  return data;
}

}  // namespace

FlowImportModel::FlowImportModel(GenerateCenter& center, Environment environment, QObject* parent)
    : QObject(parent), center_(center), environment_(std::move(environment)) {
  if (!environment_.fetcher) environment_.fetcher = std::make_shared<LiveFetcher>();
  // A function rather than a value: the key is read at the time of an import, so one stored later
  // is picked up too.
  if (!environment_.civitaiToken)
    environment_.civitaiToken = [] { return SecretStore::shared().string("civitai.token"); };
}

FlowImportModel::FlowImportModel(GenerateCenter& center) : FlowImportModel(center, Environment{}) {}

// Coroutines may outlive the model; run, present, nodeInfo and resolveDependencies hold a copy of
// this pointer and test the flag after waiting, before they touch a member.
FlowImportModel::~FlowImportModel() { *alive_ = false; }

void FlowImportModel::setStage(Stage stage) { assign(stage_, std::move(stage)); }
void FlowImportModel::setHidden(std::set<std::string> hidden) { assign(hidden_, std::move(hidden)); }

// Nothing is interrupted: work under way runs on to its next check and finds its number out of
// date.
void FlowImportModel::cancel() { ++generation_; }

// The number is raised before run receives it, which makes earlier work stale. The draft stays in
// place, so that run can go back to it if the work fails.
void FlowImportModel::begin(std::string message, Work work) {
  cancel();
  assign(error_, std::optional<std::string>());
  setStage({Stage::Kind::loading, std::move(message)});
  run(generation_, std::move(work));
}

// The work is taken by value because a lambda coroutine reaches its captures through the lambda
// object, which has to live in this frame until the wait is over. Replaced isn't a std::exception
// and has its own catch, so an overtaken import ends without a message.
QCoro::Task<> FlowImportModel::run(std::uint64_t generation, Work work) {
  const auto alive = alive_;
  running_ = true;
  try {
    co_await work(generation);
  } catch (const Replaced&) {
  } catch (const std::exception& e) {
    // alive comes first, since generation_ can't be read once the model is gone. An overtaken run
    // must not put its error over the newer one's state.
    if (*alive && generation == generation_) {
      assign(error_, std::optional<std::string>(e.what()));
      setStage({draft_ ? Stage::Kind::review : Stage::Kind::idle, {}});
    }
  }
  if (*alive && generation == generation_) running_ = false;
}

void FlowImportModel::importPasted(const std::string& text) {
  const std::string t = trimmed(text, true);
  if (t.starts_with("https://") || t.starts_with("http://")) return fetch(t);
  begin("Reading the pasted workflow…", [this, t](std::uint64_t generation) -> QCoro::Task<> {
    WorkflowFile::Found found = WorkflowFile::find(t);
    UserFlow::Credit credit;
    credit.via = "paste";
    co_await present(generation, std::move(found), std::move(credit));
  });
}

void FlowImportModel::read(const QUrl& file) {
  if (!file.isLocalFile()) return fetch(file.toString(QUrl::FullyEncoded).toStdString());
  const std::filesystem::path path = file.toLocalFile().toStdString();
  // The suffix has no dot and is lower-cased, so "A.PNG" gives png, and kPackageExtension has to
  // be written that way to match.
  const std::string extension = QFileInfo(file.toLocalFile()).suffix().toLower().toStdString();
  const std::string via = extension == "png" || extension == "webp" ? extension : "file";
  begin("Reading " + path.filename().string() + "…",
        [this, path, extension, via](std::uint64_t generation) -> QCoro::Task<> {
          if (extension == UserFlowStore::kPackageExtension) {
            const auto package = UserFlowStore::readPackage(readBounded(path, ImportError::kLargestWorkflowBytes));
            UserFlow flow = package.flow;
            if (generation != generation_) throw Replaced{};
            // The package's own id may already be in use here, so uniqueID is given the ids taken,
            // and modelSets must then name the resulting id.
            flow.flow.id = center_.catalog().yours().uniqueID(flow.flow.id, takenIDs());
            flow.flow.modelSets = {flow.flow.id};
            assign(draft_, std::optional<UserFlow>(flow));
            assign(original_, package.original);
            assign(unknownClasses_, flow.unresolved);
            setStage({Stage::Kind::review, {}});
            co_return;
          }
          WorkflowFile::Found found = WorkflowFile::read(path);
          UserFlow::Credit credit;
          credit.title = QString::fromStdString(path.stem().string()).replace(u'_', u' ').toStdString();
          credit.via = via;
          co_await present(generation, std::move(found), std::move(credit));
        });
}

void FlowImportModel::fetch(const std::string& link) {
  const QString text = QString::fromStdString(link);
  const QUrl url(text);
  QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
  // The host as the person wrote it: the parser lower-cases it.
  if (const qsizetype at = text.indexOf(host, 0, Qt::CaseInsensitive); !host.isEmpty() && at >= 0)
    host = text.mid(at, host.size());
  if (host.isEmpty()) host = QStringLiteral("the link");
  begin("Fetching " + host.toStdString() + "…", [this, link](std::uint64_t generation) -> QCoro::Task<> {
    // This copy keeps the fetcher alive through the wait.
    const auto fetcher = environment_.fetcher;
    WorkflowImporter::Fetched fetched = co_await WorkflowImporter::fetch(link, *fetcher);
    if (generation != generation_) throw Replaced{};
    assign(fetchedFrom_, std::optional<std::string>(fetched.url.toString(QUrl::FullyEncoded).toStdString()));
    assign(fetchedBytes_, std::optional<long long>(fetched.bytes));
    co_await present(generation, std::move(fetched.found), WorkflowImporter::credit(fetched.url, std::string("link")));
  });
}

void FlowImportModel::importCommunity(const CommunityItem& item) {
  if (!item.workflowURL) {
    assign(error_, std::optional<std::string>(item.note.value_or("This one can't be imported directly.")));
    return;
  }
  begin("Fetching “" + item.title + "”…", [this, item](std::uint64_t generation) -> QCoro::Task<> {
    const auto fetcher = environment_.fetcher;
    std::optional<std::string> token = environment_.civitaiToken();
    if (token && token->empty()) token.reset();
    const QUrl url(QString::fromStdString(*item.workflowURL), QUrl::StrictMode);
    // The key goes only to Civitai itself, and only over https.
    const bool toCivitai = item.source == CommunityItem::Source::civitai && token && url.isValid() &&
                           url.scheme() == u"https" && url.host().toLower().toStdString() == environment_.hosts.civitai;
    WorkflowFile::Found found;
    // The Authorization header needs a request of its own, so this branch checks the status, finds
    // the workflow and records address and size itself.
    if (toCivitai) {
      std::map<std::string, std::string> headers;
      headers["Authorization"] = "Bearer " + *token;
      const FetchResponse response = co_await fetcher->fetch(url, std::string("GET"), std::move(headers));
      if (response.status != 200) throw ImportError::fetchFailed("Civitai answered " + std::to_string(response.status));
      found = WorkflowFile::find(
          std::string_view(response.data.constData(), static_cast<std::size_t>(response.data.size())));
      if (generation != generation_) throw Replaced{};
      assign(fetchedFrom_, std::optional<std::string>(response.url.toString(QUrl::FullyEncoded).toStdString()));
      assign(fetchedBytes_, std::optional<long long>(response.data.size()));
    } else {
      WorkflowImporter::Fetched fetched = co_await WorkflowImporter::fetch(*item.workflowURL, *fetcher);
      if (generation != generation_) throw Replaced{};
      assign(fetchedFrom_, std::optional<std::string>(fetched.url.toString(QUrl::FullyEncoded).toStdString()));
      assign(fetchedBytes_, std::optional<long long>(fetched.bytes));
      found = std::move(fetched.found);
    }
    co_await present(generation, std::move(found), item.credit());
  });
}

std::set<std::string> FlowImportModel::takenIDs() const {
  std::set<std::string> taken;
  for (const UserFlow& f : center_.catalog().yours().flows()) taken.insert(f.flow.id);
  for (const ComfyFlow& f : center_.catalog().catalogDocument().flows) taken.insert(f.id);
  return taken;
}

// The number is checked once, after the wait for node definitions; from there to the review stage
// nothing suspends, so draft_, original_ and unknownClasses_ change together. The review is shown
// before the lookup, which fills in the draft later.
QCoro::Task<> FlowImportModel::present(std::uint64_t generation, WorkflowFile::Found found, UserFlow::Credit credit) {
  const auto alive = alive_;
  const ComfyNodeInfo info = co_await nodeInfo();
  if (!*alive || generation != generation_) throw Replaced{};
  WorkflowImporter::Draft made =
      WorkflowImporter::draftFrom(found.json, found.format, info, credit, takenIDs(), std::nullopt);
  std::vector<std::string> unknown;
  for (const auto& entry : made.converted.unknownClasses) unknown.push_back(entry.first);
  std::ranges::sort(unknown);
  assign(draft_, std::optional<UserFlow>(made.flow));
  assign(original_, made.original);
  assign(unknownClasses_, unknown);
  setStage({Stage::Kind::review, {}});
  co_await resolveDependencies(generation);
}

// Definitions from the running server are preferred and kept for its address, so a second import
// on the same server doesn't ask again. Without a server, or when the request fails, the snapshot
// serves; it isn't stored in podInfo_, so the next import tries the server again.
QCoro::Task<ComfyNodeInfo> FlowImportModel::nodeInfo() {
  const std::optional<ComfyServer> server = center_.pods().server();
  if (!server) co_return ComfyNodeInfo::snapshot();
  if (podInfo_ && podInfo_->first == server->url) co_return podInfo_->second;
  const auto alive = alive_;
  try {
    const Json objectInfo = co_await server->objectInfo();
    ComfyNodeInfo info = ComfyNodeInfo::fromObjectInfo(objectInfo, "pod");
    if (*alive) podInfo_ = std::make_pair(server->url, info);
    co_return info;
  } catch (const std::exception&) {
    co_return ComfyNodeInfo::snapshot();
  }
}

QCoro::Task<> FlowImportModel::resolveDependencies(std::uint64_t generation) {
  if (!draft_) co_return;
  const auto alive = alive_;
  const UserFlow looked = *draft_;
  assign(resolving_, true);
  const auto fetcher = environment_.fetcher;
  const WorkflowService::Dependencies found =
      co_await WorkflowService::resolveDependencies(looked, unknownClasses_, *fetcher, environment_.hosts);
  if (!*alive) co_return;
  // setDraft doesn't raise generation_, so the id is compared too. The result is merged into the
  // draft as it is now, not into the copy, which keeps edits made meanwhile.
  if (generation == generation_ && draft_ && draft_->flow.id == looked.flow.id)
    assign(draft_, std::optional<UserFlow>(merge(found, *draft_)));
  assign(resolving_, false);
}

UserFlow FlowImportModel::merge(const WorkflowService::Dependencies& found, UserFlow flow) {
  // What the flow already holds wins: the lookup fills only what is empty, so a link,
  // folder or pin given meanwhile stays.
  for (const PackRef& answered : found.packs) {
    const auto match = std::ranges::find_if(flow.packs, [&](const PackRef& p) { return p.repo == answered.repo; });
    if (match == flow.packs.end()) {
      // push_back may move the vector's storage and leave match dangling, hence the continue.
      flow.packs.push_back(answered);
      continue;
    }
    if (!match->registryID) match->registryID = answered.registryID;
    if (!match->commit) match->commit = answered.commit;
    if (!match->version) match->version = answered.version;
    if (!match->licence) match->licence = answered.licence;
    for (const std::string& c : answered.classes)
      if (std::ranges::find(match->classes, c) == match->classes.end()) match->classes.push_back(c);
  }
  std::ranges::stable_sort(flow.packs, {}, &PackRef::repo);
  // The list is rebuilt from the lookup, less the classes a pack now claims: if A and B came back
  // unresolved and a pack in the flow lists B, just A stays.
  flow.unresolved.clear();
  for (const std::string& c : found.unresolved)
    if (std::ranges::none_of(flow.packs,
                             [&c](const PackRef& p) { return std::ranges::find(p.classes, c) != p.classes.end(); }))
      flow.unresolved.push_back(c);
  // Unlike a missing pack, a model the flow doesn't have is ignored.
  for (const ModelFile& answered : found.models) {
    const auto match = std::ranges::find_if(flow.models, [&](const ModelFile& m) { return m.name == answered.name; });
    if (match == flow.models.end()) continue;
    // Link and source move as a pair, so a link from setLink keeps its source "person".
    if (!match->url && answered.url) {
      match->url = answered.url;
      match->source = answered.source;
    }
    if (!match->folder) match->folder = answered.folder;
    if (!match->sizeBytes) match->sizeBytes = answered.sizeBytes;
    if (!match->licence) match->licence = answered.licence;
    if (!match->gated) match->gated = answered.gated;
  }
  flow.issues.insert(flow.issues.end(), found.notes.begin(), found.notes.end());
  // unique removes adjacent duplicates, so the sort comes first; a note that a second lookup
  // brings back thus appears once.
  std::ranges::sort(flow.issues);
  flow.issues.erase(std::unique(flow.issues.begin(), flow.issues.end()), flow.issues.end());
  return flow;
}

void FlowImportModel::setLink(const std::string& model, const std::string& url, const std::string& folder) {
  if (!draft_) return;
  UserFlow flow = *draft_;
  const auto match = std::ranges::find_if(flow.models, [&](const ModelFile& m) { return m.name == model; });
  if (match == flow.models.end()) return;
  match->url = trimmed(url, false);
  if (!folder.empty()) match->folder = folder;
  match->source = "person";
  // A confirmation given for the earlier link doesn't carry over to the new one.
  flow.modelsConfirmed = false;
  assign(draft_, std::optional<UserFlow>(std::move(flow)));
}

std::vector<std::string> FlowImportModel::problems() const {
  if (!draft_) return {};
  std::vector<std::string> allowed = environment_.settings ? FlowCatalogStore::yoursExtraHosts(*environment_.settings)
                                                           : center_.catalog().yoursExtraHosts();
  const auto& defaults = UserFlow::defaultHosts();
  allowed.insert(allowed.end(), defaults.begin(), defaults.end());
  std::vector<std::string> hosts = draft_->disallowedHosts(allowed);
  std::ranges::sort(hosts);
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

// Hiding works on a copy; draft_ keeps its inputs, so a hidden one can be brought back through
// setHidden.
std::optional<UserFlow> FlowImportModel::flowWithoutHidden() const {
  if (!draft_) return std::nullopt;
  UserFlow flow = *draft_;
  flow.flow = flow.flow.hidingInputs(hidden_);
  return flow;
}

std::optional<UserFlow> FlowImportModel::save() {
  const auto flow = flowWithoutHidden();
  if (!flow) return std::nullopt;
  try {
    UserFlowStore& yours = center_.catalog().yours();
    // A flow of Yours reviewed again is that flow, approved; a new one may find its
    // id taken by another program since it was drawn.
    const std::optional<UserFlow> kept = yours.flow(flow->flow.id);
    // An equal id isn't enough, as another flow may have taken it; the creation time tells them
    // apart. saveNew is given the ids in use, so callers should go by the flow returned here
    // rather than the draft's id.
    const bool reviewed = kept && kept->createdAt == flow->createdAt;
    UserFlow stored = reviewed ? yours.save(*flow, original_) : yours.saveNew(*flow, original_, takenIDs());
    // This has to follow the storing: reset empties original_, and a failed save leaves the draft
    // for another try.
    reset();
    return stored;
  } catch (const std::exception& e) {
    assign(error_, std::optional<std::string>(e.what()));
    return std::nullopt;
  }
}

// Leaves generation_ alone, so a lookup under way still fills in the edited draft.
void FlowImportModel::setDraft(UserFlow draft) {
  if (draft_ == draft) {
    emit changed();  // what depends on the allowed hosts is worked out again
    return;
  }
  draft_ = std::move(draft);
  emit changed();
}

// running_ is cleared here because the run just made stale won't do it.
void FlowImportModel::reset() {
  cancel();
  running_ = false;
  setStage({});
  assign(draft_, std::optional<UserFlow>());
  assign(original_, std::optional<std::string>());
  assign(fetchedFrom_, std::optional<std::string>());
  assign(fetchedBytes_, std::optional<long long>());
  assign(error_, std::optional<std::string>());
  assign(unknownClasses_, std::vector<std::string>());
  assign(hidden_, std::set<std::string>());
}

void FlowImportModel::edit(const std::string& id) {
  const UserFlowStore& yours = center_.catalog().yours();
  // The id names a folder: only one that can be a flow's own is looked up.
  if (!UserFlow::isFolderSafeID(id)) return;
  // Read before reset, so an unknown id leaves the current draft untouched.
  const auto flow = yours.flow(id);
  if (!flow) return;
  reset();
  std::optional<std::string> original;
  try {
    // A missing or oversized original isn't an error; the flow is then edited without one.
    original = readBounded(yours.folder() / id / UserFlowStore::kOriginalFile, ImportError::kLargestWorkflowBytes);
  } catch (const std::exception&) {
  }
  assign(draft_, flow);
  assign(original_, original);
  assign(unknownClasses_, flow->unresolved);
  setStage({Stage::Kind::review, {}});
}

}  // namespace brevanto
