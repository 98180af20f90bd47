/*
 * Holds the flow catalog in use, merges the person's own flows into it on each read and filters
 * the result by version, builder and token. The constructor picks between the built-in and the
 * cached copy; refresh() may later put a newer download in place and write it to the cache for the
 * next launch. The flow lists are computed from the current document each time, so none of them
 * can go stale. The licence and history helpers at the end keep their data in the settings alone.
 */
#include "generate/FlowCatalogStore.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

#include "config/Settings.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Version.h"
#include "generate/ComfyServer.h"
#include "generate/ModelCatalog.h"
#include "log/Log.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

// A document that doesn't parse or has the wrong shape becomes none, so callers treat a damaged
// file like an absent one.
std::optional<FlowCatalog::Document> decodedDocument(const QByteArray& bytes) {
  try {
    return FlowCatalog::Document::fromJson(
        parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A regular file (a resource too) of at most `limit` bytes; a pipe or a device is
// never opened, so a reader can't be held up by one.
std::optional<QByteArray> readWhole(const QString& path, long long limit) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  // The size is checked before reading, so a file that is too large is never loaded into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > limit) return std::nullopt;
  QByteArray bytes = file.readAll();
  // readAll() reports a failure only through error(); without this check a partly read file would
  // pass as whole.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

std::vector<std::string> builderNames() {
  std::vector<std::string> names;
  for (const auto& [name, _] : ComfyFlow::builders()) names.push_back(name);
  return names;
}

// The whole piece must be a number, otherwise it counts as 0: "12" and "+12" give 12, while "12b"
// and a number too large for the type give 0. The plus sign is removed by hand because from_chars
// doesn't accept one.
long long versionPiece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size() || piece.empty()) return 0;
  return value;
}

// Empty pieces are dropped, not counted as 0, so "1..2" gives 1 and 2, and an empty text gives no
// pieces.
std::vector<long long> versionPieces(std::string_view text) {
  std::vector<long long> out;
  std::size_t start = 0;
  // The start may equal the size after a trailing dot; substr() allows that and returns an empty
  // piece.
  while (start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (!piece.empty()) out.push_back(versionPiece(piece));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

namespace FlowCatalog {

// A flow is ready only when nothing is left to resolve or confirm, each model has a folder and an
// address, its hosts are all in the given list and it validates. Confirmation is asked only for
// lists that aren't empty.
bool isReady(const UserFlow& user, const std::vector<std::string>& allowedHosts) {
  if (!user.unresolved.empty()) return false;
  if (!user.packs.empty() && !user.packsConfirmed) return false;
  if (!user.models.empty() && !user.modelsConfirmed) return false;
  if (std::ranges::any_of(user.models, [](const ModelFile& m) { return !m.folder || !m.url; })) return false;
  if (!user.disallowedHosts(allowedHosts).empty()) return false;
  return user.validate().empty();
}

Document addingUserFlows(const Document& document, const std::vector<UserFlow>& flows,
                         const std::vector<std::string>& extraHosts) {
  if (flows.empty()) return document;
  Document out = document;
  // The document's packs are optional; the map must exist before the loop writes into it.
  if (!out.packs) out.packs.emplace();
  std::set<std::string> catalogIDs;
  for (const ComfyFlow& f : document.flows) catalogIDs.insert(f.id);
  std::vector<std::string> allowed = UserFlow::defaultHosts();
  allowed.insert(allowed.end(), extraHosts.begin(), extraHosts.end());
  for (const UserFlow& user : flows) {
    const std::string& id = user.flow.id;
    // On an equal id the catalog's flow wins and the person's is left out.
    if (catalogIDs.contains(id)) continue;
    // Judged on the flow as it was stored, so that removing models or packs below can't make an
    // unready flow look ready.
    const bool ready = isReady(user, allowed);
    UserFlow kept = user;
    // Model entries with an unsafe name or folder never get into the model sets, which is where
    // installPlan() takes its models from.
    std::erase_if(kept.models, [](const ModelFile& m) {
      return !UserFlow::isSafeModelPath(m.name) || (m.folder && !UserFlow::isSafeModelPath(*m.folder));
    });
    std::erase_if(kept.packs, [](const PackRef& p) { return !UserFlow::isPinnedPack(p); });
    out.modelSets[id] = kept.catalogModels();
    (*out.packs)[id] = kept.catalogPacks();
    ComfyFlow f = user.flow;
    // The flow's own id names its model set and its pack set, so a plan for that one id finds
    // both.
    f.modelSets = {id};
    // An unready flow is still added, switched off: usableFlows() skips it and unavailableFlows()
    // can list it with a reason.
    f.enabled = ready;
    out.flows.push_back(std::move(f));
  }
  return out;
}

}  // namespace FlowCatalog

// The store of the person's flows takes its folder from the member environment_, not from the
// moved-from parameter, so environment_ must stay declared before it.
FlowCatalogStore::FlowCatalogStore(Environment environment, bool hasHuggingFaceToken, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      yours_(environment_.applicationSupport / "Flows" / "Yours"),
      hasHuggingFaceToken_(hasHuggingFaceToken) {
  // The flows list is recomputed on every read: a change of the person's flows is one of the catalog's.
  connect(&yours_, &UserFlowStore::flowsChanged, this, &FlowCatalogStore::catalogDocumentChanged);
  // Bytes given in the environment replace the resource. If neither decodes, the store starts with
  // an empty document and doesn't fail.
  const std::optional<QByteArray> builtInBytes =
      environment_.builtIn ? environment_.builtIn : readWhole(":/generate/comfy-flows.json", kLargestCatalog);
  std::optional<FlowCatalog::Document> builtIn = builtInBytes ? decodedDocument(*builtInBytes) : std::nullopt;
  FlowCatalog::Document base = builtIn ? *builtIn : FlowCatalog::Document{};
  std::optional<FlowCatalog::Document> cached;
  // Without a support folder there is no cache to read.
  if (!environment_.applicationSupport.empty())
    if (const auto bytes = readWhole(QString::fromStdString(cacheFile().string()), kLargestCatalog))
      cached = decodedDocument(*bytes);
  document_ = std::move(base);
  // The cache must be strictly newer: with version 7 built in, a cached 7 is ignored and a cached
  // 8 is taken. An app update that brings a newer catalog thus beats an old cache.
  if (cached && document_.version < cached->version) {
    try {
      cached->checkHosts();
      document_ = std::move(*cached);
    } catch (const FlowError&) {
      // A cache that points anywhere else is not used; the built-in copy stays.
    }
  }
}

// The lists of models and packs are required, even if empty; the tag and the extra hosts may be
// missing.
FlowCatalogStore::InstallPlan FlowCatalogStore::InstallPlan::fromJson(const Json& j) {
  requireObject(j);
  InstallPlan plan;
  plan.comfyTag = readOptional<std::string>(j, "comfyTag");
  plan.models = readRequired<std::vector<FlowCatalog::Model>>(j, "models");
  plan.packs = readRequired<std::vector<FlowCatalog::Pack>>(j, "packs");
  plan.extraHosts = readOptional<std::vector<std::string>>(j, "extraHosts");
  return plan;
}

Json FlowCatalogStore::InstallPlan::toJson() const {
  Json j = Json::object();
  putOptional(j, "comfyTag", comfyTag);
  put(j, "models", models);
  put(j, "packs", packs);
  putOptional(j, "extraHosts", extraHosts);
  return j;
}

// The catalog's hosts plus Civitai's, built once on first use.
const std::vector<std::string>& FlowCatalogStore::downloadHosts() {
  static const std::vector<std::string> hosts = [] {
    std::vector<std::string> h = FlowCatalog::allowedHosts();
    h.emplace_back(kCivitaiHost);
    return h;
  }();
  return hosts;
}

// Merges the named sets into one list of models and one of packs, in the order of the names. A
// name the document doesn't know adds nothing.
FlowCatalogStore::InstallPlan FlowCatalogStore::installPlan(const std::vector<std::string>& sets,
                                                            const FlowCatalog::Document& document,
                                                            const std::vector<std::string>& yoursExtraHosts) {
  InstallPlan plan;
  plan.comfyTag = document.comfyTag;
  for (const std::string& set : sets) {
    // Models are dropped as duplicates only when equal in every compared field, packs already when
    // the repo is the same. If two sets name one repo differently, the entry of the earlier set
    // stays.
    if (const auto models = document.modelSets.find(set); models != document.modelSets.end())
      for (const FlowCatalog::Model& m : models->second)
        if (std::ranges::find(plan.models, m) == plan.models.end()) plan.models.push_back(m);
    if (!document.packs) continue;
    if (const auto packs = document.packs->find(set); packs != document.packs->end())
      for (const FlowCatalog::Pack& p : packs->second)
        if (std::ranges::none_of(plan.packs, [&](const FlowCatalog::Pack& q) { return q.repo == p.repo; }))
          plan.packs.push_back(p);
  }
  // A plan without any of the person's own sets carries no extra hosts, so the field stays unset.
  if (std::ranges::none_of(sets, [](const std::string& s) { return s.starts_with(kYoursPrefix); })) return plan;
  std::vector<std::string> candidates = yoursExtraHosts;
  candidates.insert(candidates.end(), downloadHosts().begin(), downloadHosts().end());
  std::vector<std::string> kept;
  // Hosts the catalog already allows are filtered out, so of downloadHosts() only Civitai's can
  // remain here, after the person's own.
  const auto& allowed = FlowCatalog::allowedHosts();
  for (std::string& host : candidates)
    if (std::ranges::find(allowed, host) == allowed.end()) kept.push_back(std::move(host));
  if (!kept.empty()) plan.extraHosts = std::move(kept);
  return plan;
}

std::vector<std::string> FlowCatalogStore::yoursExtraHosts(Settings& settings) {
  std::vector<std::string> hosts;
  const QVariant stored = settings.value(flow_settings::yoursExtraHosts);
  if (!stored.isValid()) return hosts;
  for (const QString& host : stored.toStringList()) hosts.push_back(host.toStdString());
  return hosts;
}

// An equal document is dropped without a signal, which spares listeners a needless recomputation.
void FlowCatalogStore::setCatalogDocument(FlowCatalog::Document document) {
  if (document == document_) return;
  document_ = std::move(document);
  emit catalogDocumentChanged();
}

void FlowCatalogStore::setHasHuggingFaceToken(bool has) {
  if (has == hasHuggingFaceToken_) return;
  hasHuggingFaceToken_ = has;
  emit hasHuggingFaceTokenChanged(has);
}

std::string FlowCatalogStore::appVersion() const {
  return environment_.appVersion.empty() ? std::string(programVersion()) : environment_.appVersion;
}

// Tells whether a is lower than b, comparing piece by piece as numbers. "1.9" is lower than
// "1.10"; "1.2" and "1.2.0" are equal, since missing pieces count as 0, and give false both ways.
bool FlowCatalogStore::isVersion(std::string_view a, std::string_view b) {
  const auto pa = versionPieces(a);
  const auto pb = versionPieces(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const long long x = i < pa.size() ? pa[i] : 0;
    const long long y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::vector<ComfyFlow> FlowCatalogStore::usableFlows(const FlowCatalog::Document& document,
                                                     const std::string& appVersion,
                                                     const std::vector<std::string>& builders, bool hasToken) {
  std::vector<ComfyFlow> out;
  for (const ComfyFlow& f : document.flows) {
    if (f.enabled == false) continue;
    // Without a token, one gated model in any of the flow's sets rules the flow out. Sets the
    // document doesn't have are ignored here.
    if (!hasToken) {
      bool gated = false;
      for (const std::string& set : f.modelSets)
        if (const auto found = document.modelSets.find(set); found != document.modelSets.end())
          for (const FlowCatalog::Model& m : found->second) gated = gated || m.gated == true;
      if (gated) continue;
    }
    // An app of exactly the required version passes: 2.3 against a minimum of 2.3 stays, against
    // 2.10 it is skipped.
    if (f.minAppVersion && isVersion(appVersion, *f.minAppVersion)) continue;
    // A flow that names a builder needs one this program has; a flow without a builder must bring
    // its own graph.
    if (f.builder ? std::find(builders.begin(), builders.end(), *f.builder) == builders.end() : !f.graph) continue;
    out.push_back(f);
  }
  return out;
}

// Without settings in the environment the standard ones are opened just for this read.
std::vector<std::string> FlowCatalogStore::yoursExtraHosts() const {
  if (environment_.settings != nullptr) return yoursExtraHosts(*environment_.settings);
  const std::unique_ptr<Settings> own = Settings::standard();
  return yoursExtraHosts(*own);
}

// Uses the same hosts as addingUserFlows(), so the answer agrees with the enabled flag in
// combined().
bool FlowCatalogStore::isReady(const UserFlow& flow) const {
  std::vector<std::string> allowed = UserFlow::defaultHosts();
  const std::vector<std::string> extra = yoursExtraHosts();
  allowed.insert(allowed.end(), extra.begin(), extra.end());
  return FlowCatalog::isReady(flow, allowed);
}

FlowCatalog::Document FlowCatalogStore::combined() const {
  // The person's extra hosts are read afresh each time, so a change counts at once.
  return FlowCatalog::addingUserFlows(document_, yours_.flows(), yoursExtraHosts());
}

std::vector<ComfyFlow> FlowCatalogStore::usable(bool hasToken) const {
  return usableFlows(combined(), appVersion(), builderNames(), hasToken);
}

// Steps that run after another flow are left out here; stepFlow() finds those.
std::vector<ComfyFlow> FlowCatalogStore::flows() const {
  std::vector<ComfyFlow> out = usable(hasHuggingFaceToken_);
  std::erase_if(out, [](const ComfyFlow& f) { return f.postStep == true; });
  return out;
}

// Compares the flows usable now with those usable if there were a token; the difference gives the
// reason.
std::vector<FlowCatalogStore::Unavailable> FlowCatalogStore::unavailableFlows() const {
  std::set<std::string> usableIDs, withToken;
  for (const ComfyFlow& f : flows()) usableIDs.insert(f.id);
  for (const ComfyFlow& f : usable(true)) withToken.insert(f.id);
  std::vector<Unavailable> out;
  for (const ComfyFlow& f : combined().flows) {
    if (usableIDs.contains(f.id) || f.postStep == true) continue;
    if (f.enabled == false) {
      // The person's own flows stay listed while they can't run yet; the catalog's are hidden.
      if (f.id.starts_with(UserFlow::kIDPrefix)) out.push_back({f, std::string(kNotReady)});
      continue;
    }
    // A flow that a token would bring back needs the token. Otherwise the version is too low, the
    // builder is unknown or the graph is missing, and the reason is a newer app.
    out.push_back({f, std::string(withToken.contains(f.id) ? kNeedsToken : kNeedsNewer)});
  }
  return out;
}

// The list is a temporary that lives as long as the loop, so moving a flow out of it changes
// nothing stored.
std::optional<ComfyFlow> FlowCatalogStore::flow(const std::string& id) const {
  for (ComfyFlow& f : flows())
    if (f.id == id) return std::move(f);
  return std::nullopt;
}

std::optional<ComfyFlow> FlowCatalogStore::flowNeedingToken(const std::string& id) const {
  for (Unavailable& u : unavailableFlows())
    if (u.flow.id == id && u.reason == kNeedsToken) return std::move(u.flow);
  return std::nullopt;
}

std::optional<ComfyFlow> FlowCatalogStore::stepFlow(const std::string& id) const {
  for (ComfyFlow& f : usable(hasHuggingFaceToken_))
    if (f.id == id && f.postStep == true) return std::move(f);
  return std::nullopt;
}

QCoro::Task<> FlowCatalogStore::refresh() {
  // Must live as long as the coroutine, since the plain pointer below is used again after the
  // wait.
  std::unique_ptr<Settings> own;
  Settings* settings = environment_.settings;
  if (settings == nullptr) {
    own = Settings::standard();
    settings = own.get();
  }
  // Taken before the request, so the stored time is the start of the refresh and not its end.
  const auto now = environment_.now ? environment_.now() : std::chrono::system_clock::now();
  const QVariant stamp = settings->value(flow_settings::fetchedAt);
  // A value of another type, or an invalid date, counts as never fetched.
  if (stamp.typeId() == QMetaType::QDateTime && stamp.toDateTime().isValid()) {
    const auto last =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(stamp.toDateTime().toMSecsSinceEpoch()));
    // A day old or less, or a date in the future: nothing to fetch.
    if (now - last <= kRefreshAge) co_return;
  }
  // Trailing slashes are removed so that the path is joined to a bare host.
  std::string host = settings->text(ModelCatalog::kHostKey, "");
  if (host.empty()) host = ModelCatalog::kDefaultHost;
  while (host.ends_with('/')) host.pop_back();
  QNetworkRequest request(QUrl(QString::fromStdString(host + std::string(kPath))));
  request.setTransferTimeout(15'000);
  // A redirect is not followed, so the catalog comes from the configured host or not at all.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const auto agent = ComfyServer::kUserAgent;
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(agent.data(), agent.size()));
  const WebAnswer answer = co_await getFromWeb(request, kLargestCatalog);
  // The time stays unchanged here, so the next refresh tries again at once.
  if (answer.status != 200) co_return;
  // Set before the answer is decoded: a damaged, outdated or refused catalog isn't downloaded
  // again until the stamp is old enough.
  settings->set(flow_settings::fetchedAt,
                QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC));
  const std::optional<FlowCatalog::Document> downloaded = answer.tooLarge ? std::nullopt : decodedDocument(answer.body);
  if (!downloaded) {
    qCCritical(Log::ai(), "Flow catalog didn't decode; keeping version %lld", document_.version);
    co_return;
  }
  // Compared after the wait, with the document in use at that moment. An equal version is ignored
  // as well.
  if (downloaded->version <= document_.version) co_return;
  try {
    // The constructor's check on the cache, made here before the bytes are written, so a refused
    // document never reaches the file.
    downloaded->checkHosts();
  } catch (const FlowError&) {
    co_return;
  }
  std::error_code ignored;
  // A failure here shows up in the write that follows, where it is caught.
  std::filesystem::create_directories(environment_.applicationSupport, ignored);
  try {
    // The bytes are stored as received, so the next launch decodes exactly what was checked here.
    writeFileAtomically(cacheFile(),
                        std::string_view(answer.body.constData(), static_cast<std::size_t>(answer.body.size())));
  } catch (const std::exception&) {
    // The catalog is still taken into use; the next launch downloads it again.
  }
  setCatalogDocument(*downloaded);
  qCInfo(Log::ai(), "Flow catalog updated to version %lld", document_.version);
}

// ---- licences -----------------------------------------------------------------------------

std::vector<std::string> FlowLicences::accepted() const {
  std::vector<std::string> names;
  for (const QString& name : settings.value(flow_settings::acceptedLicences).toStringList())
    names.push_back(name.toStdString());
  return names;
}

// Sorting brings equal names together for unique(), so accepting a licence twice stores it once.
void FlowLicences::accept(const std::string& name) const {
  std::vector<std::string> names = accepted();
  names.push_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  QStringList list;
  for (const std::string& n : names) list << QString::fromStdString(n);
  settings.set(flow_settings::acceptedLicences, list);
}

// Only a licence marked as opt-in needs consent. It is matched by its exact name, so one
// acceptance covers all flows under that name.
bool FlowLicences::needsAcceptance(const ComfyFlow::Licence& licence) const {
  if (!licence.optIn) return false;
  const auto names = accepted();
  return std::find(names.begin(), names.end(), licence.name) == names.end();
}

std::optional<QUrl> FlowLicences::link(const ComfyFlow& flow) {
  if (flow.licence.name == "Apache-2.0") return QUrl("https://www.apache.org/licenses/LICENSE-2.0");
  if (flow.licence.name == "MIT") return QUrl("https://opensource.org/license/mit");
  if (!flow.source) return std::nullopt;
  std::string address = *flow.source;
  if (address.starts_with("huggingface.co/") || address.starts_with("github.com/"))
    address = "https://" + address;
  else if (!address.starts_with("https://"))
    return std::nullopt;
  // Strict mode rejects a malformed address instead of repairing it.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

// ---- result history -----------------------------------------------------------------------

std::string storedSettingsKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    // The percent sign is escaped too, so different keys stay different: "a/b" becomes "a%2Fb",
    // while "a%2Fb" becomes "a%252Fb".
    if (c == '%')
      out += "%25";
    else if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return out;
}

FlowResultHistory::Entry FlowResultHistory::Entry::fromJson(const Json& j) {
  requireObject(j);
  return {readRequired<std::string>(j, "path"), readRequired<double>(j, "created")};
}

Json FlowResultHistory::Entry::toJson() const {
  Json j = Json::object();
  put(j, "path", path);
  put(j, "created", created);
  return j;
}

// The project's path is made absolute and normalised, so "b" and "a/../b" share one history. The
// flow "demo" without a project gives "flows.history.demo.none".
std::string FlowResultHistory::key(const std::string& flowID, const std::optional<std::filesystem::path>& project) {
  return "flows.history." + flowID + "." +
         (project ? std::filesystem::absolute(*project).lexically_normal().string() : std::string("none"));
}

std::vector<FlowResultHistory::Entry> FlowResultHistory::entries(
    const std::string& flowID, const std::optional<std::filesystem::path>& project) const {
  const QVariant value = settings.value(storedSettingsKey(key(flowID, project)));
  // Only raw bytes are a list; text or a number stored under the key is none.
  if (value.typeId() != QMetaType::QByteArray) return {};
  const QByteArray stored = value.toByteArray();
  std::vector<Entry> list;
  try {
    list = decodeJson<std::vector<Entry>>(
        parseJson(std::string_view(stored.constData(), static_cast<std::size_t>(stored.size()))));
  } catch (const std::exception&) {
    return {};
  }
  // Results whose file is gone, or can't be checked, are left out of the answer; the stored list
  // itself changes only with the next add().
  std::erase_if(list, [](const Entry& e) {
    std::error_code ignored;
    return !std::filesystem::exists(e.path, ignored);
  });
  return list;
}

std::vector<FlowResultHistory::Entry> FlowResultHistory::add(const std::vector<std::filesystem::path>& files,
                                                             const std::string& flowID,
                                                             const std::optional<std::filesystem::path>& project,
                                                             std::chrono::system_clock::time_point at) const {
  std::vector<Entry> list = entries(flowID, project);
  // Going backwards while inserting at the front keeps the files in their given order: a and b
  // added to c give a, b, c. A path already listed is removed first, so it moves to the front
  // instead of appearing twice.
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string path = it->string();
    std::erase_if(list, [&](const Entry& e) { return e.path == path; });
    list.insert(list.begin(), Entry{path, secondsSince2001(at)});
  }
  // New entries stand at the front, so the cut takes the oldest.
  if (list.size() > kKept) list.resize(kKept);
  try {
    // Stored as raw bytes because entries() accepts no other type. Encoding can throw, for example
    // on a path that isn't valid UTF-8; the caller then still gets the new list while the stored
    // one stays as it was.
    settings.set(storedSettingsKey(key(flowID, project)), QByteArray::fromStdString(encodeJson(list).dump()));
  } catch (const std::exception&) {
  }
  return list;
}

}  // namespace brevanto
