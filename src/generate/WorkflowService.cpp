#include "generate/WorkflowService.h"

#include <algorithm>
#include <set>

#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>

#include "generate/FlowDependencies.h"
#include "generate/ImportError.h"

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

}  // namespace

QCoro::Task<Json> fetchJSON(QUrl url, std::map<std::string, std::string> headers, CommunityFetching& fetcher) {
  const FetchResponse response = co_await fetcher.fetch(url, std::string("GET"), std::move(headers));
  if (response.status != 200)
    throw ImportError::fetchFailed(url.host().toStdString() + " answered " + std::to_string(response.status));
  co_return parseJson(std::string_view(response.data.constData(), static_cast<std::size_t>(response.data.size())));
}

QCoro::Task<Search> searchCommunity(std::string query, std::vector<CommunityItem::Source> sources,
                                    CommunityFetching& fetcher, std::optional<std::string> civitaiToken,
                                    ServiceHosts hosts) {
  if (civitaiToken && civitaiToken->empty()) civitaiToken.reset();
  const std::vector<std::string> words = wordsOf(query);
  Search search;
  for (const CommunityItem::Source source : sources) {
    switch (source) {
      case CommunityItem::Source::templates: {
        try {
          const std::string commit(kTemplatesCommit);
          const FetchResponse answer = co_await fetcher.fetch(
              QUrl(QString::fromStdString(communityTemplatesIndexURL(commit, hosts))), std::string("GET"), {});
          if (answer.status != 200) throw ImportError::fetchFailed("templates");
          const Json index =
              parseJson(std::string_view(answer.data.constData(), static_cast<std::size_t>(answer.data.size())));
          for (auto& item : ranked(CommunityItem::templates(index, commit, hosts), words))
            search.items.push_back(std::move(item));
        } catch (const std::exception&) {
          search.notes.push_back("Comfy-Org templates didn't load.");
        }
        break;
      }
      case CommunityItem::Source::civitai: {
        if (!civitaiToken) {
          search.notes.push_back(
              "Civitai search needs your Civitai API key (Settings in the review, or the Keychain item "
              "“civitai.token”).");
          break;
        }
        try {
          QUrl url(QString::fromStdString(ServiceHosts::base(hosts.civitai) + "/api/v1/models"));
          QUrlQuery items;
          items.addQueryItem(QString::fromLatin1("types"), QString::fromLatin1("Workflows"));
          // Encoded here, so that "&", "=" or "+" in the query stay part of it.
          items.addQueryItem(QString::fromLatin1("query"),
                             QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(query))));
          items.addQueryItem(QString::fromLatin1("limit"), QString::fromLatin1("20"));
          items.addQueryItem(QString::fromLatin1("nsfw"), QString::fromLatin1("false"));
          url.setQuery(items);
          std::map<std::string, std::string> key;
          key["Authorization"] = "Bearer " + *civitaiToken;
          const Json answer = co_await fetchJSON(url, std::move(key), fetcher);
          for (auto& item : CommunityItem::civitaiItems(answer, hosts)) search.items.push_back(std::move(item));
        } catch (const std::exception&) {
          search.notes.push_back("Civitai didn't answer.");
        }
        break;
      }
      case CommunityItem::Source::hub: {
        try {
          const FetchResponse answer = co_await fetcher.fetch(
              QUrl(QString::fromStdString(ServiceHosts::base(hosts.comfySite) + "/sitemap-hub.xml")),
              std::string("GET"), {});
          if (answer.status != 200) throw ImportError::fetchFailed("hub");
          const std::string text(answer.data.constData(), static_cast<std::size_t>(answer.data.size()));
          for (auto& item : ranked(CommunityItem::hubItems(text, hosts), words))
            search.items.push_back(std::move(item));
        } catch (const std::exception&) {
          search.notes.push_back("The Comfy Hub didn't answer.");
        }
        break;
      }
    }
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
