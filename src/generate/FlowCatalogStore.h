#pragma once
// Thread: main. The one place the program learns which flows exist and which of them
// can run here: the catalog document (a copy among the resources, a newer one
// downloaded at most once a day and cached as "comfy-flows.json"), the person's own
// flows, and whether a Hugging Face token is saved. Also the record of accepted model
// licences and the recent results of each flow, both in the settings.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include "generate/ComfyFlow.h"
#include "generate/UserFlowStore.h"

namespace brevanto {

class Settings;

namespace FlowCatalog {
// The document with one flow per user flow after the catalog's, each its own model
// set (named by its id) with the models and packs that pass the checks; a user flow
// whose id a catalog flow has is left out, and one that isn't yet safe to run on a
// pod goes in switched off. extraHosts: the person's "yours.extraHosts".
Document addingUserFlows(const Document& document, const std::vector<UserFlow>& flows,
                         const std::vector<std::string>& extraHosts);
// Whether a user flow can run on a pod: nothing unresolved, packs and models
// confirmed when there are any, every model with a folder and a link, every link on
// an allowed host, and the record's checks passed.
bool isReady(const UserFlow& flow, const std::vector<std::string>& allowedHosts);
}  // namespace FlowCatalog

namespace flow_settings {
inline constexpr std::string_view fetchedAt = "flowCatalog.fetchedAt";
inline constexpr std::string_view acceptedLicences = "flows.acceptedLicences";
// Hosts the person lets the model downloads of their own flows come from.
inline constexpr std::string_view yoursExtraHosts = "yours.extraHosts";
}  // namespace flow_settings

class FlowCatalogStore : public QObject {
  Q_OBJECT
 public:
  static constexpr std::string_view kNeedsToken = "Needs a Hugging Face token";
  static constexpr std::string_view kNeedsNewer = "Needs a newer Brevanto";
  static constexpr std::string_view kNotReady =
      "Not ready to run: its node packs or model files wait for your approval, or it needs a node pack or download "
      "that isn't known or allowed";
  static constexpr std::string_view kCacheFile = "comfy-flows.json";
  static constexpr std::string_view kPath = "/comfy-flows";
  static constexpr std::chrono::seconds kRefreshAge{86400};
  static constexpr long long kLargestCatalog = 16LL * 1024 * 1024;

  struct Environment {
    std::filesystem::path applicationSupport{};  // the cache and "Flows/Yours" live below it
    Settings* settings = nullptr;                // the person's settings when none
    std::function<std::chrono::system_clock::time_point()> now{};
    std::string appVersion{};  // the program's own when empty
    // The built-in copy (the resource when empty).
    std::optional<QByteArray> builtIn{};
  };

  // What a pod's set-up installs for some model sets: the ComfyUI tag, each model file
  // once, each node pack repository once (the first pin wins) and, for the person's
  // own flows, the hosts beyond the catalog's allowed ones that downloads may use.
  struct InstallPlan {
    std::optional<std::string> comfyTag;
    std::vector<FlowCatalog::Model> models;
    std::vector<FlowCatalog::Pack> packs;
    std::optional<std::vector<std::string>> extraHosts;
    bool operator==(const InstallPlan&) const = default;
    // "models" and "packs" are required and always written; the others only when present.
    static InstallPlan fromJson(const Json& j);
    Json toJson() const;
  };
  // The hosts a pod downloads models from: Hugging Face, GitHub, GitHub's raw content
  // and Civitai.
  static const std::vector<std::string>& downloadHosts();
  static constexpr std::string_view kCivitaiHost = "civitai.com";
  static constexpr std::string_view kYoursPrefix = "yours-";
  // The plan for these sets, in this order, from the document (the catalog with the
  // person's flows added) and the person's extra hosts. Never fails.
  static InstallPlan installPlan(const std::vector<std::string>& sets, const FlowCatalog::Document& document,
                                 const std::vector<std::string>& yoursExtraHosts);
  // The extra hosts as the settings hold them; absent: none.
  static std::vector<std::string> yoursExtraHosts(Settings& settings);
  // The same from the store's settings.
  std::vector<std::string> yoursExtraHosts() const;
  // Whether one of the person's flows can run on a pod now (FlowCatalog::isReady with
  // the default hosts and the person's extra ones).
  bool isReady(const UserFlow& flow) const;

  struct Unavailable {
    ComfyFlow flow;
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };

  FlowCatalogStore(Environment environment, bool hasHuggingFaceToken, QObject* parent = nullptr);

  // One pass: downloads "/comfy-flows" of the catalogue service (ModelCatalog's host
  // setting) when the last download is more than a day old, and
  // takes it into use when it is newer and its downloads pass the host check. Never throws.
  QCoro::Task<> refresh();

  const FlowCatalog::Document& catalogDocument() const { return document_; }
  // The catalog with the person's flows added (FlowCatalog::addingUserFlows).
  FlowCatalog::Document combined() const;
  void setCatalogDocument(FlowCatalog::Document document);
  UserFlowStore& yours() { return yours_; }
  const UserFlowStore& yours() const { return yours_; }
  bool hasHuggingFaceToken() const { return hasHuggingFaceToken_; }
  // Tells the observers only when the value changes.
  void setHasHuggingFaceToken(bool has);

  std::vector<ComfyFlow> flows() const;
  std::vector<Unavailable> unavailableFlows() const;
  std::optional<ComfyFlow> flow(const std::string& id) const;
  std::optional<ComfyFlow> flowNeedingToken(const std::string& id) const;
  std::optional<ComfyFlow> stepFlow(const std::string& id) const;
  std::string appVersion() const;
  std::filesystem::path cacheFile() const { return environment_.applicationSupport / kCacheFile; }

  static std::vector<ComfyFlow> usableFlows(const FlowCatalog::Document& document, const std::string& appVersion,
                                            const std::vector<std::string>& builders, bool hasToken);
  static bool isVersion(std::string_view a, std::string_view olderThan);

 signals:
  void catalogDocumentChanged();
  void hasHuggingFaceTokenChanged(bool has);

 private:
  std::vector<ComfyFlow> usable(bool hasToken) const;
  Environment environment_;
  UserFlowStore yours_;
  FlowCatalog::Document document_;
  bool hasHuggingFaceToken_ = false;
};

// The model licences the person has accepted, by name.
struct FlowLicences {
  Settings& settings;
  void accept(const std::string& name) const;
  std::vector<std::string> accepted() const;
  // Whether a flow under this licence needs the person's acceptance first.
  bool needsAcceptance(const ComfyFlow::Licence& licence) const;
  // The page of the licence's text: a known licence's, or the flow's source.
  static std::optional<QUrl> link(const ComfyFlow& flow);
};

// The newest results of each flow, per project: at most 8, newest first.
struct FlowResultHistory {
  struct Entry {
    std::string path;
    double created = 0;  // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const Entry&) const = default;
    static Entry fromJson(const Json& j);
    Json toJson() const;
  };
  static constexpr std::size_t kKept = 8;

  Settings& settings;
  // "flows.history.", the flow id, "." and the project's path, or "none".
  static std::string key(const std::string& flowID, const std::optional<std::filesystem::path>& project);
  // The entries whose files still exist, in stored order.
  std::vector<Entry> entries(const std::string& flowID, const std::optional<std::filesystem::path>& project) const;
  std::vector<Entry> add(const std::vector<std::filesystem::path>& files, const std::string& flowID,
                         const std::optional<std::filesystem::path>& project,
                         std::chrono::system_clock::time_point at) const;
};

// Settings keys may hold "/" (a project's path), which the settings file would take
// for groups: the key as stored, with "%" and "/" written as "%25" and "%2F".
std::string storedSettingsKey(std::string_view key);

}  // namespace brevanto
