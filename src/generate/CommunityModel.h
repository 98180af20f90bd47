#pragma once
// Thread: main. The community search as the flows window shows it: the request typed,
// the sources chosen (the templates at first), and the last search's items and notes.
// A search never fails; each one stores its own answer when it ends, so the one that
// ends last wins.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>

#include "generate/CommunityFetcher.h"
#include "generate/CommunityItem.h"
#include "generate/ServiceHosts.h"

namespace brevanto {

class CommunityModel : public QObject {
  Q_OBJECT
 public:
  struct Environment {
    std::shared_ptr<CommunityFetching> fetcher;  // a LiveFetcher of its own when none
    // The person's Civitai key ("civitai.token"; the secret store's when none).
    std::function<std::optional<std::string>()> civitaiToken;
    ServiceHosts hosts = ServiceHosts::builtIn();
  };
  CommunityModel();
  explicit CommunityModel(Environment environment, QObject* parent = nullptr);
  ~CommunityModel() override;

  const std::string& query() const { return query_; }
  void setQuery(std::string query);
  const std::set<CommunityItem::Source>& sources() const { return sources_; }
  void setSources(std::set<CommunityItem::Source> sources);
  // Turning a source off keeps at least one chosen.
  void setSource(CommunityItem::Source source, bool on);
  const std::vector<CommunityItem>& items() const { return items_; }
  const std::vector<std::string>& notes() const { return notes_; }
  bool searching() const { return searching_; }
  bool searched() const { return searched_; }

  QCoro::Task<> search();

 signals:
  void changed();

 private:
  Environment environment_;
  std::string query_;
  std::set<CommunityItem::Source> sources_{CommunityItem::Source::templates};
  std::vector<CommunityItem> items_;
  std::vector<std::string> notes_;
  bool searching_ = false;
  bool searched_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
