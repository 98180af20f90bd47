#include "generate/WorkflowService.h"

#include <algorithm>
#include <array>
#include <set>

#include <filesystem>

#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>
#include <QtGlobal>

#include "foundation/Text.h"
#include "generate/ComfyServer.h"
#include "generate/FlowDependencies.h"
#include "generate/FlowImportModel.h"
#include "generate/ImportError.h"
#include "generate/ModelLink.h"
#include "generate/UserFlowStore.h"
#include "generate/WorkflowFile.h"
#include "generate/WorkflowImporter.h"

namespace brevanto::WorkflowService {

namespace {

std::vector<std::string> wordsOf(const std::string& query) {
  std::vector<std::string> words;
  for (const QString& w :
       QString::fromStdString(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    words.push_back(w.toStdString());
  return words;
}

// The items holding every word, best score first, equal scores in their order.
std::vector<CommunityItem> ranked(std::vector<CommunityItem> items, const std::vector<std::string>& words) {
  std::erase_if(items, [&words](const CommunityItem& i) { return !i.matches(words); });
  std::ranges::stable_sort(
      items, [&words](const CommunityItem& a, const CommunityItem& b) { return a.score(words) > b.score(words); });
  return items;
}

std::string nameOnly(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

constexpr std::array<std::string_view, 16> kStopWords = {"with", "and", "the", "for", "from", "into", "make", "me",
                                                         "a",    "an",  "to",  "of",  "my",   "that", "this", "using"};

std::string trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool holdsEvery(const std::string& text, const std::vector<std::string>& words) {
  const std::string haystack = foldedForSearch(text);
  return std::ranges::all_of(
      words, [&](const std::string& w) { return haystack.find(foldedForSearch(w)) != std::string::npos; });
}

std::string librarySearchText(const ComfyFlow& f) {
  const std::string outputWords = f.sound.value_or(false) ? "video with sound audio" : std::string(toText(f.output));
  return f.title + " " + f.summary + " " + f.badge.value_or("") + " " + std::string(categoryTitle(f.category)) + " " +
         outputWords;
}

// The key as saved, trimmed; none when empty or holding a control character.
std::optional<std::string> usableKey(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  std::string trimmed(trimWhitespace(*key));
  if (trimmed.empty() ||
      std::ranges::any_of(trimmed, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  return trimmed;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

}  // namespace

std::string keywords(std::string_view request) {
  const std::string lower =
      QString::fromUtf8(request.data(), static_cast<qsizetype>(request.size())).toLower().toStdString();
  std::vector<std::string> kept;
  std::string piece;
  const auto take = [&] {
    const bool stop = std::ranges::find(kStopWords, std::string_view(piece)) != kStopWords.end();
    if (!piece.empty() && !stop && QString::fromStdString(piece).toUcs4().size() >= 3 && kept.size() < 3)
      kept.push_back(piece);
    piece.clear();
  };
  for (const char c : lower) {
    if (c == ' ' || c == ',')
      take();
    else
      piece += c;
  }
  take();
  return joined(kept, " ");
}

QCoro::Task<Json> findWorkflows(Bindings service, std::string request, std::vector<CommunityItem::Source> sources) {
  const std::string words = keywords(trimmedSpacesAndTabs(request));
  const std::vector<std::string> split = wordsOf(words);
  // Read before the community search, so flows that change meanwhile don't count.
  Json library = Json::array();
  if (service.library)
    for (const ComfyFlow& f : service.library()) {
      if (library.size() >= 10) break;
      if (f.id.starts_with(UserFlow::kIDPrefix) || !holdsEvery(librarySearchText(f), split)) continue;
      library.push_back({{"id", f.id},
                         {"title", f.title},
                         {"summary", f.summary},
                         {"output", std::string(toText(f.output))},
                         {"licence", f.licence.name}});
    }
  Json yours = Json::array();
  if (service.store)
    for (const UserFlow& f : service.store->flows()) {
      if (yours.size() >= 10) break;
      const std::string credit = f.credit.summary(true);
      if (!holdsEvery(f.flow.title + " " + f.flow.summary + " " + credit, split)) continue;
      yours.push_back({{"id", f.flow.id}, {"title", f.flow.title}, {"runnable", f.isRunnable()}, {"credit", credit}});
    }
  Json community = Json::array();
  std::vector<std::string> notes;
  if (service.fetcher) {
    std::optional<std::string> key;
    if (service.civitaiToken) key = service.civitaiToken();
    const Search found = co_await searchCommunity(words, sources, *service.fetcher, std::move(key), service.hosts);
    for (std::size_t i = 0; i < found.items.size() && i < 12; ++i) community.push_back(communityJSON(found.items[i]));
    notes = found.notes;
  }
  const bool local = !library.empty() || !yours.empty();
  Json report = {{"library", std::move(library)}, {"yours", std::move(yours)}, {"community", std::move(community)}};
  if (!notes.empty()) report["notes"] = notes;
  report["next"] = local ? "A Library or Yours flow runs as is with generate_run; prefer it over importing."
                         : "Import a community workflow with import_workflow(url: its workflowURL), then review what "
                           "it needs.";
  co_return report;
}

QCoro::Task<Json> inspectModelLink(Bindings service, std::string link) {
  if (!service.fetcher) throw ImportError::badURL("there's no network here");
  std::optional<std::string> hf, civitai;
  if (service.hfToken) hf = usableKey(service.hfToken());
  if (service.civitaiToken) civitai = usableKey(service.civitaiToken());
  const ModelLink::Info info =
      co_await ModelLink::inspect(std::move(link), *service.fetcher, std::move(hf), std::move(civitai), service.hosts);
  Json report = info.dictionary();
  if (const auto keys = info.baseModelKeys(); !keys.empty()) {
    std::vector<CommunityItem::Source> templatesOnly{CommunityItem::Source::templates};
    const Json found = co_await findWorkflows(service, keys.front(), std::move(templatesOnly));
    report["workflowsForThisBase"] = {{"library", found.at("library")}, {"community", found.at("community")}};
  }
  report["next"] =
      "Find a workflow for this base (find_workflows), import it, then point its loaders at these files with "
      "compose_flow set_model.";
  co_return report;
}

QCoro::Task<Json> importWorkflow(Bindings service, std::string source, std::optional<std::string> title,
                                 std::optional<UserFlow::Credit> credit) {
  if (!service.store) throw ImportError::badURL("there's no flow store here");
  const std::string text(trimWhitespace(source));
  if (!credit) {
    credit.emplace();
    credit->via = "agent";
  }
  WorkflowFile::Found found;
  std::optional<std::string> original;
  if (text.starts_with("https://") || text.starts_with("http://")) {
    const QUrl address = WorkflowImporter::workflowURL(text);
    if (!service.fetcher) throw ImportError::badURL("there's no network here");
    const FetchResponse answer = co_await service.fetcher->fetch(address, std::string("GET"), {});
    if (answer.status != 200)
      throw ImportError::fetchFailed(address.host().toStdString() + " answered " + std::to_string(answer.status));
    const std::string bytes(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
    found = WorkflowFile::find(bytes);
    original = bytes;
    if (credit->via == "agent" && !credit->title && !credit->author && !credit->url)
      credit = WorkflowImporter::credit(answer.url.isEmpty() ? address : answer.url, std::string("agent"));
  } else if (text.starts_with("{")) {
    found = WorkflowFile::find(text);
    original = text;
  } else {
    std::string path = text;
    if (path.starts_with("~")) path = qEnvironmentVariable("HOME").toStdString() + path.substr(1);
    const std::filesystem::path file(path);
    found = WorkflowFile::read(file);
    if (!title) title = file.stem().string();
  }
  if (found.container != "json") original.reset();
  if (!original && found.container != "bvflow") original = found.json.dump();

  std::set<std::string> taken;
  for (const UserFlow& f : service.store->flows()) taken.insert(f.flow.id);
  if (service.library)
    for (const ComfyFlow& f : service.library()) taken.insert(f.id);
  ComfyNodeInfo info;
  if (service.info)
    info = co_await service.info();
  else
    info = ComfyNodeInfo::snapshot();
  WorkflowImporter::Draft draft = WorkflowImporter::draftFrom(found.json, found.format, info, *credit, taken, title);
  std::vector<std::string> unknown;
  for (const auto& entry : draft.converted.unknownClasses) unknown.push_back(entry.first);
  UserFlow flow = draft.flow;
  if (service.fetcher) {
    const Dependencies deps = co_await lookUpDependencies(flow, unknown, *service.fetcher, service.hosts);
    flow = FlowImportModel::merge(deps, std::move(flow));
  }
  // Another call may have saved a flow under this id while the lookups ran.
  if (service.store->flow(flow.flow.id)) {
    std::set<std::string> avoiding;
    if (service.library)
      for (const ComfyFlow& f : service.library()) avoiding.insert(f.id);
    flow.flow.id = service.store->uniqueID(flow.flow.title, avoiding);
  }
  const UserFlow saved = service.store->save(flow, draft.original ? draft.original : original);
  Json report = readinessReport(saved, service.extraHosts);
  report["next"] = nextStep(saved);
  co_return report;
}

Json inputJSON(const ComfyFlow::Input& input) {
  Json j = {{"key", input.key},
            {"label", input.label},
            {"kind", std::string(toText(input.kind))},
            {"advanced", input.advanced.value_or(input.key == "seed")}};
  if (input.defaultValue) j["default"] = *input.defaultValue;
  return j;
}

Json packJSON(const PackRef& pack) {
  return {{"repo", pack.repo},
          {"commit", pack.commit.value_or("unpinned")},
          {"classes", pack.classes},
          {"licence", pack.licence.value_or("unknown")}};
}

Json modelJSON(const ModelFile& model) {
  Json j = {{"name", model.name}, {"folder", model.folder.value_or("unknown")}, {"url", model.url.value_or("unknown")}};
  if (model.sizeBytes) j["sizeBytes"] = *model.sizeBytes;
  if (model.licence) j["licence"] = *model.licence;
  if (model.gated.value_or(false)) j["gated"] = true;
  return j;
}

std::string nodeLabel(const std::string& nodeID, const ApiGraph& graph) {
  std::string type = "?";
  if (const auto it = graph.find(nodeID); it != graph.end() && it->second.is_object())
    if (const auto c = it->second.find("class_type"); c != it->second.end() && c->is_string())
      type = c->get<std::string>();
  return nodeID + ": " + type;
}

Json flowSummary(const UserFlow& flow) {
  return {{"id", flow.flow.id},
          {"title", flow.flow.title},
          {"output", std::string(toText(flow.flow.output))},
          {"runnable", flow.isRunnable()},
          {"credit", flow.credit.summary(true)},
          {"needsPersonApproval", flow.needsPersonApproval()}};
}

Json communityJSON(const CommunityItem& item) {
  Json j = {{"id", item.id},
            {"title", item.title},
            {"author", item.author},
            {"source", std::string(CommunityItem::rawValue(item.source))},
            {"page", item.pageURL},
            {"output", std::string(toText(item.output))},
            {"summary", std::string(firstCharacters(item.summary, 200))}};
  if (item.workflowURL) j["workflowURL"] = *item.workflowURL;
  if (item.licence) j["licence"] = *item.licence;
  if (!item.models.empty()) j["models"] = item.models;
  if (!item.packs.empty()) j["packs"] = item.packs;
  if (item.sizeBytes) j["sizeBytes"] = *item.sizeBytes;
  if (item.note) j["note"] = *item.note;
  return j;
}

std::vector<std::string> allowedHosts(const std::vector<std::string>& extraHosts) {
  std::vector<std::string> hosts = UserFlow::defaultHosts();
  hosts.insert(hosts.end(), extraHosts.begin(), extraHosts.end());
  for (std::string& h : hosts) h = QString::fromStdString(h).toLower().toStdString();
  return hosts;
}

std::vector<std::string> refusedHosts(const UserFlow& flow, const std::vector<std::string>& extraHosts) {
  std::vector<std::string> refused = flow.disallowedHosts(allowedHosts(extraHosts));
  std::ranges::sort(refused);
  refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
  return refused;
}

Json readinessReport(const UserFlow& flow, const std::vector<std::string>& extraHosts) {
  Json inputs = Json::array();
  for (const ComfyFlow::Input& in : flow.flow.inputs) inputs.push_back(inputJSON(in));
  Json packs = Json::array();
  for (const PackRef& p : flow.packs) packs.push_back(packJSON(p));
  Json models = Json::array();
  for (const ModelFile& m : flow.models) models.push_back(modelJSON(m));
  Json j = {{"id", flow.flow.id},
            {"title", flow.flow.title},
            {"output", std::string(toText(flow.flow.output))},
            {"credit", flow.credit.summary(true)},
            {"inputs", std::move(inputs)},
            {"packs", std::move(packs)},
            {"models", std::move(models)},
            {"runnable", flow.isRunnable()},
            {"needsPersonApproval", flow.needsPersonApproval()}};
  if (!flow.unresolved.empty()) j["unresolvedNodes"] = flow.unresolved;
  if (!flow.issues.empty()) j["issues"] = flow.issues;
  if (const auto refused = refusedHosts(flow, extraHosts); !refused.empty()) j["hostsNotAllowed"] = refused;
  if (flow.flow.graph) {
    std::vector<std::string> ids;
    for (const auto& entry : *flow.flow.graph) ids.push_back(entry.first);
    std::ranges::sort(ids, nodeIDOrder);
    Json nodes = Json::array();
    for (const std::string& id : ids) nodes.push_back(nodeLabel(id, *flow.flow.graph));
    j["nodes"] = std::move(nodes);
  }
  return j;
}

std::string nextStep(const UserFlow& flow) {
  if (!flow.unresolved.empty())
    return "Some nodes have no pack: swap them for core nodes with compose_flow, or ask the person for the pack.";
  if (std::ranges::any_of(flow.models, [](const ModelFile& m) { return !m.url; }))
    return "Some model files have no download: give each a URL with compose_flow set_model (inspect_model_link "
           "helps).";
  if (flow.needsPersonApproval())
    return "Show the person the packs (they run on the pod only), the downloads and licences, then "
           "approve_flow_install.";
  return "Ready: test_flow for a cheap check, then generate_run with flow " + flow.flow.id + ".";
}

Json approveInstall(UserFlowStore& store, const std::string& id, const std::vector<std::string>& extraHosts) {
  std::optional<UserFlow> flow = store.flow(id);
  if (!flow) throw ImportError::badURL("no flow " + id + " in Yours");
  if (!flow->unresolved.empty())
    throw ImportError::badURL(id + " still has nodes with no pack: " + joined(flow->unresolved, ", "));
  if (std::ranges::any_of(flow->models, [](const ModelFile& m) { return !m.url; }))
    throw ImportError::badURL(id + " has model files with no download yet");
  if (const auto refused = refusedHosts(*flow, extraHosts); !refused.empty())
    throw ImportError::hostNotAllowed(joined(refused, ", "));
  if (std::ranges::any_of(flow->packs, [](const PackRef& p) { return !p.commit; }))
    throw ImportError::badURL("every pack needs a pinned commit");
  flow->packsConfirmed = true;
  flow->modelsConfirmed = true;
  const UserFlow saved = store.save(*flow);
  Json report = readinessReport(saved, extraHosts);
  report["next"] = nextStep(saved);
  return report;
}

QCoro::Task<Json> fetchJSON(QUrl url, std::map<std::string, std::string> headers, CommunityFetching& fetcher) {
  const FetchResponse response = co_await fetcher.fetch(url, std::string("GET"), std::move(headers));
  if (response.status != 200)
    throw ImportError::fetchFailed(url.host().toStdString() + " answered " + std::to_string(response.status));
  co_return parseJson(std::string_view(response.data.constData(), static_cast<std::size_t>(response.data.size())));
}

namespace {

// Each source's items; a failure throws. Every argument of a co_await is a named
// local, which keeps the coroutine frames simple.
QCoro::Task<std::vector<CommunityItem>> templatesFound(std::vector<std::string> words, CommunityFetching& fetcher,
                                                       ServiceHosts hosts) {
  const std::string commit(kTemplatesCommit);
  const QUrl url(QString::fromStdString(communityTemplatesIndexURL(commit, hosts)));
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  const FetchResponse answer = co_await fetcher.fetch(url, std::move(method), std::move(headers));
  if (answer.status != 200) throw ImportError::fetchFailed("templates");
  const Json index = parseJson(std::string_view(answer.data.constData(), static_cast<std::size_t>(answer.data.size())));
  co_return ranked(CommunityItem::templates(index, commit, hosts), words);
}

QCoro::Task<std::vector<CommunityItem>> civitaiFound(std::string query, std::string token, CommunityFetching& fetcher,
                                                     ServiceHosts hosts) {
  QUrl url(QString::fromStdString(ServiceHosts::base(hosts.civitai) + "/api/v1/models"));
  QUrlQuery items;
  items.addQueryItem(QString::fromLatin1("types"), QString::fromLatin1("Workflows"));
  // Encoded here, so that "&", "=", "+" or "#" in the query stay part of it.
  items.addQueryItem(QString::fromLatin1("query"),
                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(query))));
  items.addQueryItem(QString::fromLatin1("limit"), QString::fromLatin1("20"));
  items.addQueryItem(QString::fromLatin1("nsfw"), QString::fromLatin1("false"));
  url.setQuery(items);
  std::map<std::string, std::string> key;
  key["Authorization"] = "Bearer " + token;
  const Json answer = co_await fetchJSON(url, std::move(key), fetcher);
  co_return CommunityItem::civitaiItems(answer, hosts);
}

QCoro::Task<std::vector<CommunityItem>> hubFound(std::vector<std::string> words, CommunityFetching& fetcher,
                                                 ServiceHosts hosts) {
  const QUrl url(QString::fromStdString(ServiceHosts::base(hosts.comfySite) + "/sitemap-hub.xml"));
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  const FetchResponse answer = co_await fetcher.fetch(url, std::move(method), std::move(headers));
  if (answer.status != 200) throw ImportError::fetchFailed("hub");
  const std::string text(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
  co_return ranked(CommunityItem::hubItems(text, hosts), words);
}

}  // namespace

QCoro::Task<Search> searchCommunity(std::string query, std::vector<CommunityItem::Source> sources,
                                    CommunityFetching& fetcher, std::optional<std::string> civitaiToken,
                                    ServiceHosts hosts) {
  civitaiToken = usableKey(civitaiToken);
  const std::vector<std::string> words = wordsOf(query);
  Search search;
  for (const CommunityItem::Source source : sources) {
    if (source == CommunityItem::Source::civitai && !civitaiToken) {
      search.notes.push_back(
          "Civitai search needs your Civitai API key (Settings in the review, or the Keychain item "
          "\u201Ccivitai.token\u201D).");
      continue;
    }
    std::vector<CommunityItem> found;
    try {
      if (source == CommunityItem::Source::templates)
        found = co_await templatesFound(words, fetcher, hosts);
      else if (source == CommunityItem::Source::civitai)
        found = co_await civitaiFound(query, *civitaiToken, fetcher, hosts);
      else
        found = co_await hubFound(words, fetcher, hosts);
    } catch (const std::exception&) {
      search.notes.push_back(source == CommunityItem::Source::templates ? "Comfy-Org templates didn't load."
                             : source == CommunityItem::Source::civitai ? "Civitai didn't answer."
                                                                        : "The Comfy Hub didn't answer.");
    }
    for (CommunityItem& item : found) search.items.push_back(std::move(item));
  }
  co_return search;
}

QCoro::Task<Dependencies> lookUpDependencies(UserFlow flow, std::vector<std::string> unknownClasses,
                                             CommunityFetching& fetcher, ServiceHosts hosts) {
  Dependencies found;
  std::set<std::string> listed;
  for (const PackRef& pack : flow.packs) listed.insert(pack.classes.begin(), pack.classes.end());
  std::vector<std::string> wanted;
  for (const std::string& c : unknownClasses)
    if (!listed.contains(c) && std::ranges::find(wanted, c) == wanted.end()) wanted.push_back(c);

  if (!wanted.empty()) {
    std::map<std::string, std::string> nodeMap;
    try {
      nodeMap = FlowDependencies::extensionNodeMap(
          co_await fetchJSON(QUrl(QString::fromStdString(FlowDependencies::extensionNodeMapURL(hosts))), {}, fetcher),
          hosts);
    } catch (const std::exception&) {
      found.notes.push_back(
          "ComfyUI-Manager's node list didn't load, so node packs were looked up in the registry only.");
    }
    std::map<std::string, PackRef> byRepo;
    for (const std::string& c : wanted) {
      std::optional<std::string> repo;
      std::optional<std::string> registryID, version, licence;
      if (const auto it = nodeMap.find(c); it != nodeMap.end()) {
        repo = FlowDependencies::normalizedRepository(it->second);
      } else {
        try {
          if (const auto pack = co_await FlowDependencies::registryPack(c, fetcher, hosts)) {
            repo = pack->repository;
            registryID = pack->id;
            version = pack->version;
            licence = pack->licence;
          }
        } catch (const std::exception&) {
          found.notes.push_back("The node registry didn't answer for " + c + ".");
        }
      }
      if (!repo) {
        found.stillUnknown.push_back(c);
        continue;
      }
      PackRef& pack = byRepo[*repo];
      pack.repo = *repo;
      if (!pack.registryID) pack.registryID = registryID;
      if (!pack.version) pack.version = version;
      if (!pack.licence) pack.licence = licence;
      pack.classes.push_back(c);
    }
    for (auto& entry : byRepo) found.packs.push_back(std::move(entry.second));
  }

  if (!flow.models.empty()) {
    try {
      const auto known = FlowDependencies::modelFiles(
          co_await fetchJSON(QUrl(QString::fromStdString(FlowDependencies::modelListURL(hosts))), {}, fetcher));
      for (const ModelFile& model : flow.models) {
        const auto it = known.find(nameOnly(model.name));
        if (it == known.end()) continue;
        ModelFile detail;
        detail.name = model.name;
        detail.url = it->second.url;
        detail.folder = it->second.folder;
        detail.sizeBytes = it->second.sizeBytes;
        detail.source = "ComfyUI-Manager";
        found.models.push_back(std::move(detail));
      }
    } catch (const std::exception&) {
      found.notes.push_back("ComfyUI-Manager's model list didn't load, so model links weren't looked up.");
    }
  }
  co_return found;
}

}  // namespace brevanto::WorkflowService
