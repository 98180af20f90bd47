/*
 * Keeps the search's settings and its last answer, and emits changed() when they change. search()
 * gathers sources and key, waits for the service, then stores items and notes together, so a
 * listener sees both from the same answer. A flag shared with running searches tells them whether
 * the model still exists.
 */
#include "generate/CommunityModel.h"

#include "config/SecretStore.h"
#include "generate/WorkflowService.h"

namespace brevanto {

CommunityModel::CommunityModel() : CommunityModel(Environment{}) {}

CommunityModel::CommunityModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
  if (!environment_.fetcher) environment_.fetcher = std::make_shared<LiveFetcher>();
  if (!environment_.civitaiToken)
    environment_.civitaiToken = [] { return SecretStore::shared().string("civitai.token"); };
}

CommunityModel::~CommunityModel() { *alive_ = false; }

void CommunityModel::setQuery(std::string query) {
  if (query_ == query) return;
  query_ = std::move(query);
  emit changed();
}

void CommunityModel::setSources(std::set<CommunityItem::Source> sources) {
  if (sources_ == sources) return;
  sources_ = std::move(sources);
  emit changed();
}

void CommunityModel::setSource(CommunityItem::Source source, bool on) {
  std::set<CommunityItem::Source> next = sources_;
  if (on)
    next.insert(source);
  else if (next.size() >= 2)
    next.erase(source);
  setSources(std::move(next));
}

QCoro::Task<> CommunityModel::search() {
  // A copy of the pointer, because the model may be destroyed during the wait; no member may be
  // touched after it until the flag is checked.
  const auto alive = alive_;
  if (!searching_) {
    searching_ = true;
    emit changed();
  }
  std::vector<CommunityItem::Source> chosen;
  for (const auto source : CommunityItem::allSources())
    if (sources_.contains(source)) chosen.push_back(source);
  std::optional<std::string> key = environment_.civitaiToken();
  if (key && key->empty()) key.reset();
  // Holding a share keeps the fetcher alive for the whole search, which only gets a reference.
  const auto fetcher = environment_.fetcher;
  WorkflowService::Search found =
      co_await WorkflowService::searchCommunity(query_, std::move(chosen), *fetcher, key, environment_.hosts);
  if (!*alive) co_return;
  items_ = std::move(found.items);
  notes_ = std::move(found.notes);
  searching_ = false;
  searched_ = true;
  emit changed();
}

}  // namespace brevanto
