#pragma once
// Thread: main. Importing a ComfyUI workflow into the person's own flows: pasted text
// or a link, a dropped file (JSON, picture, video or shared package), a community item,
// a workflow brought back from ComfyUI, or a stored flow opened again. The workflow
// becomes a draft for review, its node packs and model details are looked up, the
// person gives missing model links and hides inputs, and the flow is saved into Yours.
// One import runs at a time: a newer one, a reset, an edit or a save makes the older
// one's result and failure count for nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include "generate/ComfyNodeInfo.h"
#include "generate/CommunityFetcher.h"
#include "generate/CommunityItem.h"
#include "generate/UserFlow.h"
#include "generate/WorkflowFile.h"
#include "generate/WorkflowService.h"

namespace brevanto {

class GenerateCenter;
class Settings;

class FlowImportModel : public QObject {
  Q_OBJECT
 public:
  struct Stage {
    enum class Kind { idle, loading, review, editing };
    Kind kind = Kind::idle;
    std::string message;  // loading only
    bool operator==(const Stage&) const = default;
  };

  struct Environment {
    // The door for community downloads and lookups (a LiveFetcher of its own when none).
    std::shared_ptr<LiveFetcher> fetcher;
    // The person's Civitai key ("civitai.token"; the secret store's when none).
    std::function<std::optional<std::string>()> civitaiToken;
    // The person's settings ("yours.extraHosts"; the program's when none).
    Settings* settings = nullptr;
    ServiceHosts hosts = ServiceHosts::builtIn();
  };

  explicit FlowImportModel(GenerateCenter& center);
  FlowImportModel(GenerateCenter& center, Environment environment, QObject* parent = nullptr);
  ~FlowImportModel() override;

  const Stage& stage() const { return stage_; }
  // The fetcher, key and settings the model was given (the defaults filled in).
  const Environment& environment() const { return environment_; }
  void setStage(Stage stage);
  const std::optional<UserFlow>& draft() const { return draft_; }
  // Replaces the draft under review (its confirmations, say); the store is written
  // only by save().
  void setDraft(UserFlow draft);
  const std::optional<std::string>& original() const { return original_; }
  const std::optional<std::string>& fetchedFrom() const { return fetchedFrom_; }
  std::optional<long long> fetchedBytes() const { return fetchedBytes_; }
  const std::vector<std::string>& unknownClasses() const { return unknownClasses_; }
  bool resolving() const { return resolving_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::set<std::string>& hidden() const { return hidden_; }
  void setHidden(std::set<std::string> hidden);

  void importPasted(const std::string& text);
  void read(const QUrl& file);
  void fetch(const std::string& link);
  void importCommunity(const CommunityItem& item);
  void edit(const std::string& id);
  void setLink(const std::string& model, const std::string& url, const std::string& folder);
  std::vector<std::string> problems() const;
  std::optional<UserFlow> save();
  void reset();

  // A lookup's answer merged into a flow.
  static UserFlow merge(const WorkflowService::Dependencies& found, UserFlow flow);
  // The draft's flow as it is saved: hidden inputs removed, their defaults kept as params.
  std::optional<UserFlow> flowWithoutHidden() const;

  // Whether an import runs now (its dependency lookup included).
  bool busy() const { return running_; }

  // The node catalogue: the pod's ComfyUI server's when one runs, else the built-in one.
  QCoro::Task<ComfyNodeInfo> nodeInfo();

 signals:
  void changed();

 private:
  using Work = std::function<QCoro::Task<>(std::uint64_t generation)>;
  void begin(std::string message, Work work);
  QCoro::Task<> run(std::uint64_t generation, Work work);
  QCoro::Task<> present(std::uint64_t generation, WorkflowFile::Found found, UserFlow::Credit credit);
  QCoro::Task<> resolveDependencies(std::uint64_t generation);
  std::set<std::string> takenIDs() const;
  void cancel();
  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
  }

  GenerateCenter& center_;
  Environment environment_;
  Stage stage_;
  std::optional<UserFlow> draft_;
  std::optional<std::string> original_;
  std::optional<std::string> fetchedFrom_;
  std::optional<long long> fetchedBytes_;
  std::vector<std::string> unknownClasses_;
  bool resolving_ = false;
  std::optional<std::string> error_;
  std::set<std::string> hidden_;
  std::optional<std::pair<QUrl, ComfyNodeInfo>> podInfo_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brevanto
