/*
 * Rents one GPU pod at a time through a PodAPI, follows its set-up over HTTP and deletes it on
 * request, after a failed set-up, at the spending cap or after idling. start() runs createPod(),
 * which ends in recordStartedPod(): that saves the record, starts the clock and launches
 * followSetup(). From then on tick() asks stopReason() whether deletePod() is due, and
 * dropRecord() ends the record. These coroutines share phase_, record_ and two guards: alive_,
 * read after a suspension before members are touched, and followGeneration_, which retires an
 * older status loop. The saved record lets a later launch find a pod that still costs money.
 */
#include "generate/PodManager.h"

#include "generate/ComfyUIBridge.h"
#include "generate/FlowImportModel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QCoro/QCoroTimer>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Base64.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "generate/ComfyServer.h"
#include "log/Log.h"
#include "platform/net/Web.h"

namespace brevanto {

// The client is built for this one call, so the environment is asked for anew, and it lives in the
// coroutine frame until the awaited request ends. A body that doesn't parse throws inside the
// coroutine, so the error reaches whoever awaits the task.
QCoro::Task<RunPod::Pod> LiveRunPodAPI::create(QByteArray body) {
  const RunPod client(environment_());
  co_return co_await client.createPod(
      parseJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))));
}

QCoro::Task<std::vector<RunPod::Pod>> LiveRunPodAPI::listPods() {
  const RunPod client(environment_());
  co_return co_await client.listPods();
}

QCoro::Task<> LiveRunPodAPI::deletePod(std::string podID) {
  const RunPod client(environment_());
  co_await client.deletePod(std::move(podID));
}

// The pod's id becomes part of a host or path, so it is checked before the address is put
// together. A bad id, an unusable address and one the token may not go to all give none, which
// status() passes on as no answer.
std::optional<QUrl> LiveRunPodAPI::statusAddress(std::string_view podID) const {
  try {
    RunPod::checkPodID(podID);
  } catch (const Error&) {
    return std::nullopt;
  }
  // However many slashes the configured form ends in, they are stripped, so the path added below
  // starts with exactly one.
  std::string address = ComfyServer::podAddress(
      podAddressForm_ ? podAddressForm_() : std::string(comfy_settings::kDefaultPodAddress), podID, kStatusPort);
  while (address.ends_with('/')) address.pop_back();
  const QUrl url(QString::fromStdString(address + "/status.txt"), QUrl::StrictMode);
  // The pod's token goes along: never where a listener between could read it.
  if (!url.isValid() || url.host().isEmpty() || !tokenMayGoTo(url)) return std::nullopt;
  return url;
}

// Reads one line of set-up progress from the pod. None covers a missing address, a failed request,
// an answer over the size limit and any status but 200; followSetup() takes all of these as a pod
// that is still booting.
QCoro::Task<std::optional<std::string>> LiveRunPodAPI::status(std::string podID, std::string token) {
  const std::optional<QUrl> url = statusAddress(podID);
  if (!url) co_return std::nullopt;
  QNetworkRequest q(*url);
  q.setTransferTimeout(static_cast<int>(kStatusTimeout.count()));
  // A cached answer would repeat an old step and could hide "ready" or an error.
  q.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // The bearer token set below goes along with a followed redirect, so redirects may not leave the
  // scheme, host and port first asked.
  q.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  q.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(RunPod::kUserAgent.data(), RunPod::kUserAgent.size()));
  if (!token.empty()) q.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(token));
  const WebAnswer answer = co_await getFromWeb(q, kLargestStatus);
  if (answer.tooLarge || answer.status.value_or(0) != 200) co_return std::nullopt;
  // Trimming matters because followSetup() compares the whole line: "ready" with a newline after
  // it would not equal "ready".
  co_return printable(QString::fromUtf8(answer.body).trimmed().toStdString(), kLargestStatus);
}

// Reads the script from the Qt resources built into the program. A read error or an empty file
// gives none, so that createPod() refuses before anything is rented.
std::optional<std::string> PodManager::bundledSetupScript() {
  QFile file(":/generate/pod-setup.sh");
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError || bytes.isEmpty()) return std::nullopt;
  return bytes.toStdString();
}

// The prefix plus the first eight characters of a random UUID. The name has to differ from one
// start to the next, because findCreatedPod() recognises the pod of a failed create call by it
// alone.
std::string PodManager::newPodName() { return std::string(kNamePrefix) + lowercased(randomUUID()).substr(0, 8); }

// Draws 32 characters from 62, about 190 bits, from the system's random source rather than a
// seeded generator. Letters and digits alone pass through an environment variable and an
// Authorization header without quoting. bounded() excludes its upper limit, so the index runs from
// 0 to 61.
std::string PodManager::newPodToken() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string token;
  for (int i = 0; i < 32; ++i)
    token += kLetters[QRandomGenerator::system()->bounded(static_cast<quint32>(kLetters.size()))];
  return token;
}

// The larger disk is for "ltx25" together with at least one of the other two: {"ltx25", "scail"}
// gives 140, while {"scail", "wan-animate"} gives 80, as does "ltx25" by itself.
int PodManager::containerDiskGB(const std::vector<std::string>& sets) {
  const auto has = [&](std::string_view name) { return std::ranges::find(sets, name) != sets.end(); };
  return has("ltx25") && (has("scail") || has("wan-animate")) ? 140 : 80;
}

// One gated model in any chosen set is enough. A set the catalog doesn't know is passed over, and
// a model that says nothing about gating counts as open.
bool PodManager::needsHuggingFace(const std::vector<std::string>& sets, const FlowCatalog::Document& document) {
  for (const std::string& set : sets)
    if (const auto models = document.modelSets.find(set); models != document.modelSets.end())
      for (const FlowCatalog::Model& m : models->second)
        if (m.gated.value_or(false)) return true;
  return false;
}

// Compares the parsed host as a whole, so an address that merely has the name in its path or query
// doesn't count. createPod() looks up the Civitai token only when this is true.
bool PodManager::downloadsFromCivitai(const FlowCatalogStore::InstallPlan& plan) {
  for (const FlowCatalog::Model& m : plan.models) {
    const QUrl url(QString::fromStdString(m.url), QUrl::StrictMode);
    if (url.isValid() && url.host().toStdString() == FlowCatalogStore::kCivitaiHost) return true;
  }
  return false;
}

// Builds the JSON for RunPod's create call. The script and the plan travel as Base64 inside
// environment variables, so their line breaks and quotes arrive unchanged; the set names are
// joined with commas, {"a", "b"} becoming "a,b".
Json PodManager::requestBody(const PodRequest& r) {
  std::string sets;
  for (const std::string& set : r.sets) sets += (sets.empty() ? "" : ",") + set;
  std::string plan;
  try {
    plan = base64Encode(r.plan.toJson().dump());
  } catch (const std::exception&) {
    // A plan that can't be written sends none; the set-up then installs ComfyUI alone.
  }
  // The Civitai and pod tokens are left out when empty rather than sent as empty variables. An
  // empty Hugging Face token isn't filtered here: createPod() has already refused it where one is
  // needed.
  Json env = {{"SETUP_B64", base64Encode(r.setupScript)}, {"MODEL_SETS", sets}, {"MODELS_B64", plan}};
  if (r.huggingFace) env["HF_TOKEN"] = *r.huggingFace;
  if (r.civitai && !r.civitai->empty()) env["CIVITAI_TOKEN"] = *r.civitai;
  if (!r.podToken.empty()) env["POD_TOKEN"] = r.podToken;
  // No pod volume is asked for, so without a network volume the models have to fit on the
  // container disk, which is why its size depends on the sets. The custom priority makes the order
  // of the GPU list count.
  Json body = {{"name", r.name},
               {"imageName", kImage},
               {"gpuTypeIds", {"NVIDIA A40", "NVIDIA RTX A6000", "NVIDIA L40S", "NVIDIA RTX 6000 Ada Generation"}},
               {"gpuTypePriority", "custom"},
               {"gpuCount", 1},
               {"cloudType", r.secure ? "SECURE" : "COMMUNITY"},
               {"containerDiskInGb", containerDiskGB(r.sets)},
               {"volumeInGb", 0},
               {"ports", {"8188/http", "8080/http"}},
               {"allowedCudaVersions", {"12.8", "12.9", "13.0"}},
               {"env", std::move(env)},
               {"dockerStartCmd", {"bash", "-c", kStartCommand}}};
  std::string volume = r.networkVolume;
  // A volume id typed with spaces or tabs around it is cut down to the id, and one made of blanks
  // alone counts as no volume, so neither volume key is sent.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!volume.empty() && blank(volume.back())) volume.pop_back();
  while (!volume.empty() && blank(volume.front())) volume.erase(volume.begin());
  if (!volume.empty()) {
    body["networkVolumeId"] = volume;
    body["volumeMountPath"] = "/workspace";
  }
  return body;
}

namespace {

// The order is part of the meaning: setupProgress() turns a step's index into a fraction by
// dividing by 5, the index of "ready". Adding or removing a step means changing that divisor too.
constexpr std::array<std::string_view, 6> kSteps{
    "booting", "installing ComfyUI", "installing node packs", "downloading models", "starting ComfyUI", "ready"};

// A value of the wrong type reads the same as a missing one, so decode() has one case to check
// instead of handling a JSON exception.
std::optional<std::string> textIn(const Json& j, const char* key) {
  const Json* v = findKey(j, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// One entry that isn't text voids the whole list instead of being skipped. An empty array is a
// valid, empty list, which is different from none.
std::optional<std::vector<std::string>> textsIn(const Json& j, const char* key) {
  const Json* v = findKey(j, key);
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& e : *v) {
    if (!e.is_string()) return std::nullopt;
    texts.push_back(e.get<std::string>());
  }
  return texts;
}

// Dates are stored as seconds since 2001, the counterpart of what toJson() writes.
std::optional<std::chrono::system_clock::time_point> dateIn(const Json& j, const char* key) {
  const Json* v = findKey(j, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return timeFromSecondsSince2001(v->get<double>());
}

// The text with every non-empty secret in it written as "***".
std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  // The search goes on behind the three asterisks just written. Otherwise a secret that itself
  // occurs in "***" would be found again without end, and an empty secret, which matches at every
  // position, would keep the loop going too.
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return printable(text);
}

}  // namespace

// "error: no space left" → "No space left."
std::string PodManager::setupErrorMessage(std::string_view line) {
  // Cuts off the first six characters without looking at them; followSetup() has already seen that
  // the line starts with "error:". The min keeps substr from throwing on a shorter line.
  std::string_view rest = line.substr(std::min(line.size(), std::string_view("error:").size()));
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
  QString message = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
  // The first character, not the first byte: a sentence may begin with a letter outside ASCII.
  if (!message.isEmpty()) {
    // A character outside the basic plane takes two UTF-16 units. Both go to toUpper() together,
    // since half a pair has no upper case.
    const qsizetype first = message.front().isHighSurrogate() && message.size() > 1 ? 2 : 1;
    message = message.left(first).toUpper() + message.mid(first);
  }
  // setupFailed() appends another sentence to this text, so it has to end in a full stop, but not
  // in two.
  if (!message.endsWith('.')) message += '.';
  return message.toStdString();
}

// The token isn't written: it belongs in the secret store under tokenKey(), while this file holds
// only what is needed to find the pod again and count its cost.
Json PodManager::Record::toJson() const {
  Json j = {{"id", id},
            {"ratePerHour", ratePerHour},
            {"createdAt", secondsSince2001(createdAt)},
            {"lastActivity", secondsSince2001(lastActivity)},
            {"sets", sets},
            {"secure", secure},
            {"loaded", loaded}};
  if (gpu) j["gpu"] = *gpu;
  return j;
}

// The pod's id is part of the key, so tokens of different pods don't overwrite each other and
// dropRecord() can name exactly the one to clear.
std::string PodManager::Record::tokenKey(std::string_view podID) {
  return std::string(secret_keys::runpodPodTokenPrefix) + std::string(podID);
}

// All or nothing for the required fields: one that is missing or of the wrong type rejects the
// record, and the constructor then starts as if there were no pod. Only "gpu" and "token" may be
// absent, the token because toJson() leaves it out.
std::optional<PodManager::Record> PodManager::Record::decode(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Record r;
  const auto id = textIn(j, "id");
  const Json* rate = findKey(j, "ratePerHour");
  const auto created = dateIn(j, "createdAt");
  const auto active = dateIn(j, "lastActivity");
  const auto sets = textsIn(j, "sets");
  const Json* secure = findKey(j, "secure");
  const auto loaded = textsIn(j, "loaded");
  if (!id || id->empty() || rate == nullptr || !rate->is_number() || !created || !active || !sets ||
      secure == nullptr || !secure->is_boolean() || !loaded)
    return std::nullopt;
  r.id = *id;
  r.createdAt = *created;
  r.lastActivity = *active;
  r.sets = *sets;
  r.secure = secure->get<bool>();
  // A rate that is no price (0, below it, not finite) reads as the fallback: the pod
  // is never counted as free.
  const double stored = rate->get<double>();
  // The fallback depends on the kind of cloud, so r.secure has to be set before this line.
  r.ratePerHour = std::isfinite(stored) && stored > 0 ? stored : (r.secure ? kSecureRate : kCommunityRate);
  r.gpu = textIn(j, "gpu");
  r.loaded = *loaded;
  r.token = textIn(j, "token").value_or("");
  return r;
}

PodManager::PodError PodManager::PodError::failed(std::string message) { return {Case::failed, std::move(message)}; }
PodManager::PodError PodManager::PodError::alreadyRunning() {
  return {Case::alreadyRunning, "A Remix pod is already running; use it or delete it first."};
}
PodManager::PodError PodManager::PodError::noSetupScript() {
  return {Case::noSetupScript, "The pod setup script is missing from the app."};
}
PodManager::PodError PodManager::PodError::needsHuggingFaceToken() {
  return {Case::needsHuggingFaceToken,
          "These flows download gated models: add your Hugging Face token in Settings \u203A AI."};
}

// Delegates without settings, secrets, timing or an address form. settings() then opens the
// standard settings on first use, and the function given here decides about deletion on quit in
// place of the stored setting.
PodManager::PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
                       std::vector<std::chrono::seconds> orphanChecks, std::shared_ptr<PodAPI> api,
                       std::function<bool()> deleteOnQuit, QObject* parent)
    : PodManager(std::move(stateURL), std::move(setupScript), std::move(orphanChecks), std::move(api), nullptr, {}, {},
                 {}, parent) {
  deleteOnQuit_ = std::move(deleteOnQuit);
}

// Takes up the pod of an earlier run, if its state file decodes. The phase then becomes found, not
// ready: set-up isn't followed and server() offers nothing, but the clock runs, so the cap and the
// idle limit apply from the first tick without anyone acting.
PodManager::PodManager(std::filesystem::path stateURL, std::function<std::optional<std::string>()> setupScript,
                       std::vector<std::chrono::seconds> orphanChecks, std::shared_ptr<PodAPI> api, Settings* settings,
                       Secrets secrets, Timing timing, std::function<std::string()> podAddressForm, QObject* parent)
    : QObject(parent),
      stateURL_(std::move(stateURL)),
      setupScript_(std::move(setupScript)),
      orphanChecks_(std::move(orphanChecks)),
      api_(std::move(api)),
      settings_(settings),
      secrets_(std::move(secrets)),
      timing_(std::move(timing)),
      podAddressForm_(std::move(podAddressForm)) {
  now_ = currentTime();
  clock_.setInterval(static_cast<int>(timing_.tick.count()));
  connect(&clock_, &QTimer::timeout, this, &PodManager::tick);
  std::error_code ec;
  if (stateURL_.empty() || !std::filesystem::exists(stateURL_, ec)) return;
  try {
    record_ = Record::decode(parseJsonFile(stateURL_));
  } catch (const Error& e) {
    qCWarning(Log::ai(), "The pod's state file didn't read: %s", e.what());
  }
  if (!record_) return;
  if (!record_->token.empty()) {
    // A file of an earlier version holds the token: it moves to the secret store, and
    // stays in the file until the store has it.
    if (keepToken(record_->id, record_->token)) save();
  } else if (secrets_.podTokens != nullptr) {
    const auto token = secrets_.podTokens->string(Record::tokenKey(record_->id));
    if (!token) qCWarning(Log::ai(), "No token is kept for pod %s: its set-up can't be read", record_->id.c_str());
    record_->token = token.value_or("");
  }
  // A pod of an earlier run may still be running, and costing.
  phase_ = {Phase::Kind::found, {}};
  startClock();
}

// Coroutines hold their own shared_ptr to this flag, so it outlives the manager and tells them,
// when they resume, that the members are gone.
PodManager::~PodManager() { *alive_ = false; }

// False means the token wasn't stored, also when there is no store at all. dropRecord() passes no
// token once the pod is gone.
bool PodManager::keepToken(const std::string& podID, const std::optional<std::string>& token) {
  return secrets_.podTokens != nullptr && secrets_.podTokens->set(token, Record::tokenKey(podID));
}

std::chrono::system_clock::time_point PodManager::currentTime() const {
  return timing_.clock ? timing_.clock() : std::chrono::system_clock::now();
}

// With no settings handed in, the standard ones are opened on first use and then kept, so the
// returned reference stays valid as long as the manager. The const_cast is there because const
// getters reach this too.
Settings& PodManager::settings() const {
  if (settings_ != nullptr) return *settings_;
  auto& self = const_cast<PodManager&>(*this);
  if (!self.ownSettings_) self.ownSettings_ = Settings::standard();
  return *self.ownSettings_;
}

// A wait of zero or less finishes without going through a timer.
QCoro::Task<> PodManager::sleep(std::chrono::milliseconds ms) {
  if (ms.count() > 0) co_await QCoro::sleepFor(ms);
}

// Settings. A NaN or infinite value reads as the default (Settings::real); out of
// range values are clamped so that the cap always holds and no date overflows.
double PodManager::sessionCap() const { return std::min(settings().real(kSessionCapKey, 3), kLargestCap); }
double PodManager::idleMinutes() const { return std::min(settings().real(kIdleMinutesKey, 10), kLargestIdleMinutes); }
bool PodManager::secureCloud() const { return settings().boolean(kSecureCloudKey, true); }
bool PodManager::deleteOnQuit() const {
  return deleteOnQuit_ ? deleteOnQuit_() : settings().boolean(kDeleteOnQuitKey, true);
}
std::string PodManager::networkVolume() const { return settings().text(kNetworkVolumeKey, ""); }
void PodManager::setSessionCap(double dollars) {
  settings().set(kSessionCapKey, dollars);
  emit settingsChanged();
}
void PodManager::setIdleMinutes(double minutes) {
  settings().set(kIdleMinutesKey, minutes);
  emit settingsChanged();
}
void PodManager::setSecureCloud(bool secure) {
  settings().set(kSecureCloudKey, secure);
  emit settingsChanged();
}
void PodManager::setDeleteOnQuit(bool on) {
  settings().set(kDeleteOnQuitKey, on);
  emit settingsChanged();
}
void PodManager::setNetworkVolume(const std::string& id) {
  settings().set(kNetworkVolumeKey, QString::fromStdString(id));
}

// An equal phase sends no signal, so a repeated status line causes no refresh. The member changes
// before the signal goes out, so a slot that asks statusText() sees the new phase. setRecord() and
// setBusy() follow the same pattern.
void PodManager::setPhase(Phase phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  emit phaseChanged();
}

void PodManager::setRecord(std::optional<Record> record) {
  if (record == record_) return;
  record_ = std::move(record);
  emit recordChanged();
}

void PodManager::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

// Fractions of a minute are cut, not rounded: 12.9 gives "12 idle minutes". Other reasons, such as
// "quit" or "setup", have no sentence of their own and read as "No pod".
std::string PodManager::stopMessage(std::string_view reason, double idleMinutes) {
  if (reason == "idle")
    return "Pod deleted after " + std::to_string(static_cast<long long>(std::max(0.0, idleMinutes))) + " idle minutes";
  if (reason == "cap") return "Pod deleted at your spending cap";
  return "No pod";
}

std::string PodManager::statusText() const {
  std::string text;
  switch (phase_.kind) {
    case Phase::Kind::settingUp:
      text = "Setting up: " + phase_.text;
      break;
    case Phase::Kind::failed:
      text = phase_.text;
      break;
    case Phase::Kind::found:
      text = "A pod from last time is still running";
      break;
    case Phase::Kind::creating:
      text = "Starting a pod\u2026";
      break;
    case Phase::Kind::ready:
      text = "Ready";
      break;
    case Phase::Kind::deleting:
      text = "Deleting the pod\u2026";
      break;
    case Phase::Kind::none:
      text = lastStopReason_ ? stopMessage(*lastStopReason_, idleMinutes()) : "No pod";
      break;
  }
  // A failed save is shown beside whatever phase is current, since the pod itself runs on.
  if (saveProblem_) text += " (" + *saveProblem_ + ")";
  return text;
}

// Only a ready pod is offered as a server. An empty token is passed as none, so that no empty
// credential is sent, and an address that can't be built also gives none.
std::optional<ComfyServer> PodManager::server() const {
  if (!record_ || phase_.kind != Phase::Kind::ready) return std::nullopt;
  try {
    return ComfyServer::runPod(record_->id, record_->token.empty() ? std::nullopt : std::optional(record_->token),
                               podAddressForm_ ? podAddressForm_() : ComfyServer::podAddressForm(settings()));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Unlike server(), this answers in whatever phase the pod is, as long as there is a record. The
// token is left out because only the addresses are compared, and they must be equal exactly.
bool PodManager::isPodServer(const QUrl& url) const {
  if (!record_) return false;
  try {
    return ComfyServer::runPod(record_->id, std::nullopt,
                               podAddressForm_ ? podAddressForm_() : ComfyServer::podAddressForm(settings()))
               .url == url;
  } catch (const Error&) {
    return false;
  }
}

// Counts up to now_, so the figure moves with the ticks and not between them. A pod created 90
// minutes ago at 0.40 an hour gives 1.5 × 0.40 = 0.60; a system clock set back to before the
// creation gives 0, not a negative sum.
double PodManager::spentSoFar() const {
  if (!record_) return 0;
  const double hours = std::max(0.0, std::chrono::duration<double>(now_ - record_->createdAt).count()) / 3600;
  return hours * record_->ratePerHour;
}

double PodManager::setupProgress() const {
  if (phase_.kind == Phase::Kind::ready) return 1;
  if (phase_.kind != Phase::Kind::settingUp) return 0;
  // Compares beginnings, so a status with details behind the step's name still counts.
  // "downloading models" has index 3 and gives 3 / 5 = 0.6; a text that matches no step gives 0.
  for (std::size_t i = 0; i < kSteps.size(); ++i)
    if (phase_.text.starts_with(kSteps[i])) return static_cast<double>(i) / 5;
  return 0;
}

// The moment stopReason() would answer "idle" for a ready pod: with 10 minutes, 600 seconds after
// the last activity. There is none while a job runs or when the idle limit is off.
std::optional<std::chrono::system_clock::time_point> PodManager::idleDeadline() const {
  const double minutes = idleMinutes();
  if (!record_ || phase_.kind != Phase::Kind::ready || busy_ || !(minutes > 0)) return std::nullopt;
  return record_->lastActivity +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(minutes * 60));
}

// Changes a copy, so that setRecord() can compare it with the old record and send its signal. A
// flow already listed isn't added twice. The save makes the new time survive a restart, where a
// found pod is measured against it.
void PodManager::markActivity(const std::optional<std::string>& loadedFlow) {
  if (!record_) return;
  Record r = *record_;
  r.lastActivity = currentTime();
  if (loadedFlow && std::ranges::find(r.loaded, *loadedFlow) == r.loaded.end()) r.loaded.push_back(*loadedFlow);
  setRecord(std::move(r));
  save();
}

// The atomic write keeps a crash from leaving half a record, which would lose sight of a running
// pod. A failed write doesn't throw: it is logged and kept for statusText().
void PodManager::save() {
  if (!record_ || stateURL_.empty()) return;
  try {
    // Errors from creating the folder or setting permissions are ignored here; a folder that is
    // really missing shows up as a failed write.
    std::error_code ec;
    std::filesystem::create_directories(stateURL_.parent_path(), ec);
    writeFileAtomically(stateURL_, record_->toJson().dump());
    // What the person rents and spends: for this account alone.
    std::filesystem::permissions(stateURL_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ec);
    // The phase itself hasn't changed, but statusText() includes the save problem, so its
    // listeners have to be told when the problem comes or goes.
    if (saveProblem_) {
      saveProblem_.reset();
      emit phaseChanged();
    }
  } catch (const std::exception& e) {
    qCWarning(Log::ai(), "The pod's state file couldn't be written: %s", e.what());
    saveProblem_ = "the pod's record couldn't be saved: " + printable(e.what());
    emit phaseChanged();
  }
}

// Decides whether a failed create call may have made a pod after all. Without a key nothing could
// be rented, and a status below 500, such as 401, is a refusal. A 502, a lost connection or an
// unreadable answer leaves it open, so the pod is looked for.
bool PodManager::shouldAdopt(const std::exception& e) {
  if (const auto* r = dynamic_cast<const RunPod::RunPodError*>(&e)) {
    if (r->which() == RunPod::RunPodError::Case::noKey) return false;
    if (r->which() == RunPod::RunPodError::Case::http) return r->status() >= 500;
    return true;
  }
  return true;
}

// Lets one start run at a time. A caller who comes during it waits, checking every 10 ms, and gets
// the same outcome: a normal return, or the first start's error text thrown again. starts_ tells
// the joined start from a later one, so a waiter doesn't slide over into the next.
QCoro::Task<> PodManager::start(std::vector<std::string> sets, FlowCatalog::Document catalog,
                                std::optional<bool> secure) {
  if (starting_) {
    // A second start joins the first.
    const std::uint64_t joined = starts_;
    const auto alive = alive_;
    while (*alive && starting_ && starts_ == joined) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (*alive && startError_) throw PodError::failed(*startError_);
    co_return;
  }
  if (record_) throw PodError::alreadyRunning();
  const bool cloud = secure.value_or(secureCloud());
  // Set before the first suspension. Were it set after a co_await, a second call could pass both
  // checks above and rent a second pod.
  starting_ = true;
  ++starts_;
  startError_.reset();
  const auto alive = alive_;
  try {
    co_await createPod(std::move(sets), std::move(catalog), cloud);
  } catch (const std::exception& e) {
    if (*alive) {
      startError_ = e.what();
      starting_ = false;
    }
    // The direct caller gets the original exception, while callers who joined read its text from
    // startError_.
    throw;
  }
  if (*alive) starting_ = false;
}

// Checks what can be checked locally first: a missing script or Hugging Face token throws before
// the phase changes and before anything costs money. Then it sends the request, looks for a pod if
// the call failed in an unclear way, and hands the result to recordStartedPod().
QCoro::Task<> PodManager::createPod(std::vector<std::string> sets, FlowCatalog::Document catalog, bool secure) {
  const std::optional<std::string> script = setupScript_ ? setupScript_() : std::nullopt;
  if (!script || script->empty()) throw PodError::noSetupScript();
  PodRequest request;
  request.plan = FlowCatalogStore::installPlan(sets, catalog, FlowCatalogStore::yoursExtraHosts(settings()));
  if (needsHuggingFace(sets, catalog)) {
    request.huggingFace = secrets_.huggingFace ? secrets_.huggingFace() : std::nullopt;
    if (!request.huggingFace || request.huggingFace->empty()) throw PodError::needsHuggingFaceToken();
  }
  // Unlike the Hugging Face token, a missing Civitai token doesn't stop the start; the request
  // just goes without it.
  if (downloadsFromCivitai(request.plan)) request.civitai = secrets_.civitai ? secrets_.civitai() : std::nullopt;
  request.name = newPodName();
  request.sets = sets;
  request.secure = secure;
  request.setupScript = *script;
  request.networkVolume = networkVolume();
  request.podToken = newPodToken();
  setPhase({Phase::Kind::creating, {}});
  setBusy(false);
  const QByteArray body = QByteArray::fromStdString(requestBody(request).dump());
  const auto alive = alive_;
  // A copy of the pointer keeps the API object alive through the awaits, even if the manager is
  // destroyed meanwhile.
  const auto api = api_;
  if (!api) {
    setPhase({Phase::Kind::failed, "This program can't reach RunPod."});
    throw PodError::failed("This program can't reach RunPod.");
  }
  // The name is the one way to find a pod RunPod made although the call failed.
  std::optional<RunPod::Pod> pod;
  // The failure is carried out of the handler because C++ allows no co_await inside a catch block,
  // and the search for the pod below needs one.
  std::optional<std::string> failure;
  bool adopt = false;
  try {
    pod = co_await api->create(body);
  } catch (const std::exception& e) {
    // An error may quote the request, which holds the tokens, and this text ends up in the log,
    // the phase and the thrown error.
    failure = scrubbed(e.what(), {request.huggingFace.value_or(""), request.civitai.value_or(""), request.podToken});
    adopt = shouldAdopt(e);
  }
  if (!*alive) co_return;
  if (!pod && adopt) {
    pod = co_await findCreatedPod(request.name);
    if (!*alive) co_return;
    if (pod)
      qCInfo(Log::ai(), "Remix pod create failed (%s) but RunPod made %s: adopted", failure->c_str(), pod->id.c_str());
  }
  if (!pod) {
    // failure has a value here: pod is empty only if create() threw, and the handler set it.
    setPhase({Phase::Kind::failed, *failure});
    throw PodError::failed(*failure);
  }
  recordStartedPod(*pod, sets, secure, request.podToken);
}

// Looks for the pod by name, once after each wait in orphanChecks_, since it may not be listed
// right after the failed call. A listing that fails uses up its turn and the next wait follows;
// none means the waits ran out without a match.
QCoro::Task<std::optional<RunPod::Pod>> PodManager::findCreatedPod(std::string name) {
  const auto alive = alive_;
  const auto api = api_;
  for (const std::chrono::seconds wait : orphanChecks_) {
    // The waits scale with the clock's tick: at 1000 ms a wait of 5 seconds is 5 seconds, at 10 ms
    // it is 5000 × 10 / 1000 = 50 ms.
    co_await sleep(std::chrono::duration_cast<std::chrono::milliseconds>(wait) * timing_.tick.count() / 1000);
    if (!*alive) co_return std::nullopt;
    std::vector<RunPod::Pod> pods;
    try {
      pods = co_await api->listPods();
    } catch (const std::exception&) {
      continue;
    }
    std::vector<RunPod::Pod> matches;
    for (const RunPod::Pod& p : pods)
      if (p.name == name && !p.id.empty()) matches.push_back(p);
    if (matches.empty()) continue;
    // Should several pods carry the name, the first is kept and the others are deleted, because
    // only one can be recorded and the rest would cost unseen. A failed deletion doesn't keep the
    // first from being adopted.
    for (std::size_t i = 1; i < matches.size(); ++i) {
      try {
        co_await api->deletePod(matches[i].id);
      } catch (const std::exception&) {
      }
    }
    co_return matches.front();
  }
  co_return std::nullopt;
}

// The order matters: the record is set and saved first, so that a crash from here on still leaves
// a trace of the paid pod, and startFollowing() reads the id and token from it.
void PodManager::recordStartedPod(const RunPod::Pod& pod, const std::vector<std::string>& sets, bool secure,
                                  std::string token) {
  Record r;
  r.id = pod.id;
  // A price of 0 is none named, not a free pod: the cap and the budget count the fallback.
  r.ratePerHour = pod.costPerHour && std::isfinite(*pod.costPerHour) && *pod.costPerHour > 0
                      ? *pod.costPerHour
                      : (secure ? kSecureRate : kCommunityRate);
  // Both times start equal, so spending and idling are counted from the same moment until
  // markActivity() moves the second.
  r.createdAt = r.lastActivity = currentTime();
  r.sets = sets;
  r.secure = secure;
  r.gpu = pod.gpu;
  // Not being able to store the token doesn't stop the start: the record in memory still has it
  // for this run.
  if (!token.empty() && !keepToken(pod.id, token))
    qCWarning(Log::ai(), "Pod %s's token couldn't be kept: after a relaunch its set-up can't be read", pod.id.c_str());
  r.token = std::move(token);
  setRecord(std::move(r));
  save();
  qCInfo(Log::ai(), "Remix pod %s started at %f/h", pod.id.c_str(), pod.costPerHour.value_or(0));
  startClock();
  startFollowing();
}

// Raising the generation makes an earlier loop stop at its next check, so two loops never set the
// phase in turn. The time noted here restarts the set-up limit. The task isn't awaited; the loop
// runs on by itself.
void PodManager::startFollowing() {
  if (!record_) return;
  const std::uint64_t generation = ++followGeneration_;
  setPhase({Phase::Kind::settingUp, "booting"});
  followingSince_ = currentTime();
  followSetup(generation, record_->id, record_->token);
}

// Asks for the status until the pod is ready, reports an error or the generation moves on. The id
// and token are copies, because record_ may be cleared while a request is under way.
QCoro::Task<> PodManager::followSetup(std::uint64_t generation, std::string podID, std::string token) {
  const auto alive = alive_;
  const auto api = api_;
  if (!api) co_return;
  std::optional<std::string> last;
  for (;;) {
    const std::optional<std::string> read = co_await api->status(podID, token);
    if (!*alive || generation != followGeneration_) co_return;
    // No answer is not an error: the pod may not have its status server up yet. A pod that never
    // answers is ended by the set-up limit in stopReason(), not here.
    const std::string line = read && !read->empty() ? *read : "booting";
    if (line == "ready") {
      setPhase({Phase::Kind::ready, {}});
      // Restarts the idle time, so that the minutes spent on set-up don't count as idling.
      markActivity();
      co_return;
    }
    if (line.starts_with("error:")) {
      const std::string message = setupErrorMessage(line);
      qCCritical(Log::ai(), "Pod setup failed: %s", message.c_str());
      // deletePod() raises followGeneration_, so this loop's number is out of date when the await
      // returns, and it leaves at once.
      co_await setupFailed(message);
      co_return;
    }
    if (line != last) setPhase({Phase::Kind::settingUp, line});
    last = line;
    co_await sleep(timing_.statusEvery);
    // Checked again after the pause, so that no request goes out for a pod deleted or replaced
    // during it.
    if (!*alive || generation != followGeneration_) co_return;
  }
}

// A successful deletion ends in phase none, which would hide why the pod went, so the set-up error
// is put in its place. If the deletion failed, record_ is still there and deletePod()'s own
// message stays, together with the retries of the clock.
QCoro::Task<> PodManager::setupFailed(std::string message) {
  const auto alive = alive_;
  co_await deletePod(std::string("setup"));
  if (*alive && !record_) setPhase({Phase::Kind::failed, message + " The pod was deleted."});
}

void PodManager::watchJobs(FlowRunner& runner) {
  // A job that ran on the pod has ended: the pod is idle again, and its flow's models
  // are on it.
  connect(&runner, &FlowRunner::jobChanged, this, [this, &runner] {
    // When the pod isn't marked busy, the job that changed didn't run on it and mustn't restart
    // its idle time.
    if (!busy_) return;
    const auto& job = runner.job();
    if (job && job->underWay()) return;
    setBusy(false);
    // Only a job that finished adds its flow to the loaded list; one that failed or was stopped
    // still counts as activity.
    markActivity(job && job->phase == FlowRunner::Job::Phase::done ? std::optional(job->flowID) : std::nullopt);
  });
}

void PodManager::startClock() {
  clock_.setInterval(static_cast<int>(timing_.tick.count()));
  clock_.start();
}

// Moves the time on and deletes the pod when stopReason() gives a reason. now_ is updated first
// because stopReason() and spentSoFar() read it.
void PodManager::tick() {
  if (!record_) {
    clock_.stop();
    return;
  }
  // A deletion can last longer than a tick; without this flag the following ticks could start
  // another one beside it.
  if (clockDeleting_) return;
  const auto at = currentTime();
  if (at != now_) {
    now_ = at;
    emit nowChanged();
  }
  const std::optional<std::string> reason = stopReason();
  if (!reason) return;
  clockDeleting_ = true;
  const auto alive = alive_;
  // The lambda captures nothing and takes parameters instead: parameters are copied into the
  // coroutine frame, whereas captures would vanish with the temporary lambda at the first
  // suspension. The shared flag is read before self is touched again.
  [](PodManager* self, std::string why, std::shared_ptr<bool> living) -> QCoro::Task<> {
    co_await self->deletePod(why);
    if (*living) self->clockDeleting_ = false;
  }(this, *reason, alive);
}

// Says why the pod should go now, or none. Time is measured at the last tick unless the caller
// names another moment. tick() passes the answer to deletePod(), and stopMessage() later puts it
// into words.
std::optional<std::string> PodManager::stopReason(std::optional<std::chrono::system_clock::time_point> at) const {
  if (!record_) return std::nullopt;
  const auto t = at.value_or(now_);
  const auto seconds = [&](std::chrono::system_clock::time_point from) {
    return std::chrono::duration<double>(t - from).count();
  };
  const auto cap = [&]() -> std::optional<std::string> {
    const double limit = sessionCap();
    // A rate that isn't a number above 0 is the fallback rate: the cap holds.
    double rate = record_->ratePerHour;
    if (!std::isfinite(rate) || rate <= 0) rate = record_->secure ? kSecureRate : kCommunityRate;
    // With a cap of 3 and a rate of 0.50 the answer is "cap" from 6 hours on, since 6 × 0.50 = 3.
    // A creation time in the future counts as no time spent.
    if (limit > 0 && std::max(0.0, seconds(record_->createdAt)) / 3600 * rate >= limit) return "cap";
    return std::nullopt;
  };
  const auto idle = [&]() -> std::optional<std::string> {
    const double minutes = idleMinutes();
    if (minutes > 0 && seconds(record_->lastActivity) >= minutes * 60) return "idle";
    return std::nullopt;
  };
  switch (phase_.kind) {
    case Phase::Kind::none:
    case Phase::Kind::deleting:
      return std::nullopt;
    case Phase::Kind::failed:
      // A failed phase with a record means the pod may still be running and costing, so deletion
      // is tried again, but not more often than kRetryAfter. With no attempt made yet it is due at
      // once.
      if (!lastDeleteAttempt_ || seconds(*lastDeleteAttempt_) >= static_cast<double>(kRetryAfter.count()))
        return "retry";
      return std::nullopt;
    case Phase::Kind::settingUp:
    case Phase::Kind::creating: {
      // The later of the two times counts, so a pod whose set-up is followed anew gets the full
      // limit again. Below the limit the cap still applies.
      const auto from = followingSince_ ? std::max(record_->createdAt, *followingSince_) : record_->createdAt;
      if (seconds(from) >= static_cast<double>(kSetupLimit.count())) return "setup";
      return cap();
    }
    case Phase::Kind::found:
      // The idle time goes on from the stored last activity: with a 10-minute limit, a pod last
      // used 8 hours ago is deleted at the first tick after launch.
      if (auto c = cap()) return c;
      return idle();
    case Phase::Kind::ready:
      // The cap is checked before busy_, so a running job holds off idle deletion but not the
      // spending limit.
      if (auto c = cap()) return c;
      if (busy_) return std::nullopt;
      return idle();
  }
  return std::nullopt;
}

// Works on a copy of the record, which may change during the request. The phase goes to deleting
// before the await, and stopReason() gives nothing in that phase. Success ends in dropRecord(); a
// failure keeps the record, so that the clock can try again.
QCoro::Task<> PodManager::deletePod(std::optional<std::string> reason) {
  if (!record_) co_return;
  const Record copy = *record_;
  setPhase({Phase::Kind::deleting, {}});
  // Noted before the call, so the pause before a retry runs from the start of this attempt.
  lastDeleteAttempt_ = currentTime();
  ++followGeneration_;  // no status read moves the phase any more
  const auto alive = alive_;
  const auto api = api_;
  std::optional<std::string> failure;
  try {
    if (!api) throw Error("this program can't reach RunPod");
    co_await api->deletePod(copy.id);
  } catch (const RunPod::RunPodError& e) {
    // A 404 means that the pod no longer exists, which is the aim, so it counts as deleted.
    if (!(e.which() == RunPod::RunPodError::Case::http && e.status() == 404)) failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!*alive) co_return;
  // Told meanwhile that the pod is gone: nothing is left to do.
  if (!record_ || record_->id != copy.id) co_return;
  if (failure) {
    // The text goes on with a full stop of its own, so those at the end of the error are removed
    // first.
    std::string message = *failure;
    while (!message.empty() && message.back() == '.') message.pop_back();
    setPhase({Phase::Kind::failed, "Couldn't delete pod " + copy.id + ": " + message + ". Delete it on " +
                                       settings().text(kConsoleKey, std::string(kDefaultConsole)) + "."});
    co_return;
  }
  // Logged before the record is dropped, because spentSoFar() gives 0 without one.
  qCInfo(Log::ai(), "Remix pod %s deleted (%s), about $%f", copy.id.c_str(), reason.value_or("asked").c_str(),
         spentSoFar());
  dropRecord(copy.id, std::move(reason));
}

// For a pod that ended without deletePod(). An id other than the recorded one is ignored, so late
// news about an old pod can't drop the current one.
void PodManager::podStoppedElsewhere(std::string_view podID) {
  if (!record_ || record_->id != podID) return;
  // A copy, because dropRecord() takes the id by reference and clears record_ before its last use
  // of it.
  const std::string id = record_->id;
  qCInfo(Log::ai(), "Remix pod %s was stopped or deleted by another tool, about $%f", id.c_str(), spentSoFar());
  ++followGeneration_;  // no status read moves the phase any more
  dropRecord(id, std::nullopt);
}

// Forgets the pod in memory, on disk and in the secret store. The reason is set first and the
// phase last, so that a listener to phaseChanged who asks statusText() gets the finished state.
// Removing the file keeps the next launch from reporting a pod that is gone.
void PodManager::dropRecord(const std::string& podID, std::optional<std::string> reason) {
  lastStopReason_ = std::move(reason);
  setRecord(std::nullopt);
  setBusy(false);
  followingSince_.reset();
  std::error_code ec;
  std::filesystem::remove(stateURL_, ec);
  keepToken(podID, std::nullopt);
  clock_.stop();
  setPhase({Phase::Kind::none, {}});
}

// Also covers a start still under way, which could otherwise leave a fresh pod behind: it is
// awaited first, then its pod is deleted. Both waits share one limit, measured on the steady
// clock, so a change of the system time can't stretch the quit.
QCoro::Task<> PodManager::deleteAtQuitIfAsked() {
  if (!deleteOnQuit()) co_return;
  if (!record_ && !starting_) co_return;
  const auto alive = alive_;
  const auto until = std::chrono::steady_clock::now() + timing_.quitBound;
  // The deletion runs on; the quit waits for it no longer than the bound. A pod it
  // didn't get to keeps its record and file, and the next launch finds it.
  auto done = std::make_shared<bool>(false);
  [](PodManager* self, std::shared_ptr<bool> finished, std::shared_ptr<bool> living,
     std::chrono::steady_clock::time_point limit) -> QCoro::Task<> {
    while (*living && self->starting_ && std::chrono::steady_clock::now() < limit)
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // If the start is still running at the limit, nothing is deleted here. If it ended without a
    // pod, deletePod() finds no record and returns at once.
    if (*living && !self->starting_) co_await self->deletePod(std::string("quit"));
    *finished = true;
  }(this, done, alive, until);
  while (!*done && std::chrono::steady_clock::now() < until) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

}  // namespace brevanto
