#include "assistant/llm/LLMModelCatalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "assistant/llm/LLMError.h"
#include "assistant/llm/LLMProviderSettings.h"
#include "assistant/llm/LLMStream.h"
#include "assistant/llm/StreamedAnswer.h"
#include "foundation/Json.h"
#include "foundation/JsonFields.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

const auto kOptionFields = std::tuple{
    field("id", &LLMModelOption::id),
    field("label", &LLMModelOption::label),
};

constexpr std::array<std::string_view, 13> kNonChatWords{"embed",  "whisper",    "tts",   "dall-e", "moderation",
                                                         "rerank", "transcribe", "image", "audio",  "realtime",
                                                         "veo",    "imagen",     "sora"};
constexpr std::array<std::string_view, 8> kQuickMarkers{"haiku", "mini",  "nano",  "flash",
                                                        "lite",  "small", "turbo", "fast"};

struct Cache {
  std::mutex lock;
  std::map<std::string, std::vector<LLMModelOption>> lists;
};

Cache& cache() {
  static Cache* made = new Cache;  // lives for the process: any thread may use it at exit
  return *made;
}

std::vector<LLMModelOption> optionsOf(const LLMModelCatalog::Pairs& pairs) {
  std::vector<LLMModelOption> out;
  for (const auto& pair : pairs) out.push_back({std::string(pair.id), std::string(pair.label)});
  return out;
}

// One whole answer: its status and its body (lines joined by line feeds, which a
// JSON reader takes as white space).
struct Answer {
  int status = 0;
  std::string body;
  bool tooLarge = false;
};

class WholeAnswer final : public HttpLineTransport::Receiver {
 public:
  explicit WholeAnswer(LLMStream<Answer>::Feed feed) : feed_(std::move(feed)) {}
  bool head(const HttpLineTransport::Head& head) override {
    answer_.status = head.status;
    return !feed_.ended();
  }
  bool line(std::string_view text) override {
    if (feed_.ended()) return false;
    if (answer_.body.size() + text.size() + 1 > LLMModelCatalog::kLargestList) {
      answer_.tooLarge = true;
      deliver();
      return false;
    }
    if (!answer_.body.empty()) answer_.body += '\n';
    answer_.body += text;
    return true;
  }
  void end(std::exception_ptr error, bool) override {
    if (error) {
      feed_.fail(std::move(error));
      return;
    }
    deliver();
  }

 private:
  void deliver() {
    feed_.push(std::move(answer_));
    feed_.finish();
  }
  LLMStream<Answer>::Feed feed_;
  Answer answer_;
};

QCoro::Task<Answer> send(HttpLineTransport& transport, HttpLineTransport::Request request) {
  auto stream = streamAnswer<Answer>(transport, std::move(request),
                                     [](LLMStream<Answer>::Feed feed) { return std::make_shared<WholeAnswer>(feed); });
  auto answer = co_await stream.next();
  if (!answer) throw TransportError(std::string(streamed::kCutOff));
  if (answer->tooLarge) throw LLMError::decoding("the provider's model list is too large.");
  co_return std::move(*answer);
}

// A failing status ends the load with its body, the key masked.
void requireSuccess(const Answer& answer, const std::string& key) {
  if (answer.status >= 200 && answer.status <= 299) return;
  throw LLMError::http(answer.status, streamed::masked(answer.body, key));
}

HttpLineTransport::Request getRequest(std::string url, std::chrono::milliseconds timeout) {
  HttpLineTransport::Request out;
  out.url = std::move(url);
  out.method = "GET";
  out.idleTimeout = timeout;
  out.headers.emplace_back("Accept", "application/json");
  return out;
}

void requireHeaderSafe(std::string_view key) {
  if (streamed::holdsLineBreakOrNul(key)) throw LLMError::notConfigured(std::string(streamed::kKeyLineBreak));
}

const Json* arrayOfObjects(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  if (value == nullptr || !value->is_array()) return nullptr;
  for (const auto& item : *value)
    if (!item.is_object()) return nullptr;
  return value;
}

const std::string* stringAt(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace

LLMModelOption LLMModelOption::fromJson(const Json& j) { return decodeFields<LLMModelOption>(j, kOptionFields); }
Json LLMModelOption::toJson() const { return encodeFields(*this, kOptionFields); }

bool LLMModelCatalog::hasModelCatalog(LLMProviderPreset preset) { return preset != LLMProviderPreset::onDevice; }

HttpLineTransport::Request LLMModelCatalog::modelListRequest(LLMProviderPreset preset, std::string_view baseURL,
                                                             const std::string& apiKey, bool retry) {
  const bool anthropic = preset == LLMProviderPreset::anthropic;
  auto out = getRequest(streamed::endpoint(baseURL, anthropic ? "/models?limit=100" : "/models"), kTimeout);
  requireHeaderSafe(apiKey);
  if (!anthropic) {
    // A server that runs without a key is asked without one.
    if (!apiKey.empty()) out.headers.emplace_back("Authorization", "Bearer " + apiKey);
    return out;
  }
  out.headers.emplace_back("anthropic-version", "2023-06-01");
  // The key's shape picks the first form; the retry after a 401 tries the other.
  if (apiKey.starts_with("sk-ant-oat") != retry) {
    out.headers.emplace_back("Authorization", "Bearer " + apiKey);
    out.headers.emplace_back("anthropic-beta", "oauth-2025-04-20");
  } else {
    out.headers.emplace_back("x-api-key", apiKey);
  }
  return out;
}

QCoro::Task<std::vector<LLMModelOption>> LLMModelCatalog::fetch(LLMProviderPreset preset, std::string baseURL,
                                                                std::string apiKey, Transport transport) {
  if (!hasModelCatalog(preset)) throw LLMError::unavailable(std::string(preset.title()) + std::string(kNoCatalog));
  LLMProviderSettings asked;
  asked.preset = preset;
  asked.baseURL = baseURL;
  if (apiKey.empty() && asked.needsAPIKey()) throw LLMError::missingAPIKey(std::string(preset.name()));
  Answer answer = co_await send(*transport, modelListRequest(preset, baseURL, apiKey, false));
  if (preset == LLMProviderPreset::anthropic && answer.status == 401)
    answer = co_await send(*transport, modelListRequest(preset, baseURL, apiKey, true));
  requireSuccess(answer, apiKey);
  auto models = parseModels(answer.body);
  if (models.empty()) throw LLMError::decoding(std::string(kNoChatModels));
  co_return models;
}

QCoro::Task<std::vector<LLMModelOption>> LLMModelCatalog::fetchCursorModels(std::string apiKey, Transport transport) {
  const std::string key(trimWhitespace(apiKey));
  if (key.empty()) throw LLMError::missingAPIKey();
  auto request = getRequest(std::string(kCursorModelsURL), kOtherServiceTimeout);
  const QByteArray credential = QByteArray::fromStdString(key + ":").toBase64();
  request.headers.emplace_back("Authorization", "Basic " + credential.toStdString());
  const Answer answer = co_await send(*transport, std::move(request));
  requireSuccess(answer, key);
  co_return parseCursorModels(answer.body);
}

QCoro::Task<std::vector<LLMModelOption>> LLMModelCatalog::fetchDeepSeekModels(std::string apiKey, Transport transport) {
  const std::string key(trimWhitespace(apiKey));
  if (key.empty()) throw LLMError::missingAPIKey();
  requireHeaderSafe(key);
  auto request = getRequest(std::string(kDeepSeekModelsURL), kOtherServiceTimeout);
  request.headers.emplace_back("Authorization", "Bearer " + key);
  const Answer answer = co_await send(*transport, std::move(request));
  requireSuccess(answer, key);
  co_return parseModels(answer.body);
}

bool LLMModelCatalog::isChatModel(std::string_view id) {
  const std::string lower = lowercased(id);
  return std::none_of(kNonChatWords.begin(), kNonChatWords.end(),
                      [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

double LLMModelCatalog::createdTime(const Json& item) {
  if (const Json* created = findKey(item, "created"); created != nullptr && created->is_number()) {
    const double seconds = created->get<double>();
    return std::isfinite(seconds) ? seconds : 0;
  }
  if (const std::string* text = stringAt(item, "created_at")) {
    const QString date = QString::fromStdString(*text);
    for (const auto format : {Qt::ISODateWithMs, Qt::ISODate}) {
      const QDateTime parsed = QDateTime::fromString(date, format);
      if (parsed.isValid()) return double(parsed.toMSecsSinceEpoch()) / 1000.0;
    }
  }
  return 0;
}

std::vector<LLMModelOption> LLMModelCatalog::parseModels(std::string_view body) {
  const auto answer = streamed::object(body);
  if (!answer) return {};
  const Json* items = arrayOfObjects(*answer, "data");
  if (items == nullptr) items = arrayOfObjects(*answer, "models");
  if (items == nullptr) return {};
  struct Taken {
    LLMModelOption option;
    double created;
  };
  std::vector<Taken> taken;
  std::unordered_set<std::string> ids;
  for (const auto& item : *items) {
    const std::string* raw = stringAt(item, "id");
    if (raw == nullptr) raw = stringAt(item, "name");
    if (raw == nullptr) continue;
    std::string_view id = trimWhitespace(*raw);
    if (id.starts_with("models/")) id.remove_prefix(7);
    if (id.empty() || !isChatModel(id) || !ids.emplace(id).second) continue;
    const std::string* label = stringAt(item, "display_name");
    if (label == nullptr) label = stringAt(item, "displayName");
    taken.push_back({{std::string(id), label != nullptr ? *label : std::string(id)}, createdTime(item)});
  }
  if (std::any_of(taken.begin(), taken.end(), [](const Taken& t) { return t.created > 0; }))
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.created > b.created; });
  std::vector<LLMModelOption> out;
  out.reserve(taken.size());
  for (auto& t : taken) out.push_back(std::move(t.option));
  return out;
}

std::vector<LLMModelOption> LLMModelCatalog::parseCursorModels(std::string_view body) {
  const auto answer = streamed::object(body);
  if (!answer) return {};
  const Json* items = arrayOfObjects(*answer, "items");
  if (items == nullptr) return {};
  std::vector<LLMModelOption> out;
  std::unordered_set<std::string> ids;
  for (const auto& item : *items) {
    const std::string* raw = stringAt(item, "id");
    if (raw == nullptr) continue;
    const std::string id(trimWhitespace(*raw));
    if (id.empty() || !isChatModel(id) || !ids.insert(id).second) continue;
    const std::string* label = stringAt(item, "displayName");
    const std::string_view trimmedLabel = label != nullptr ? trimWhitespace(*label) : std::string_view();
    out.push_back({id, trimmedLabel.empty() ? id : std::string(trimmedLabel)});
  }
  return out;
}

std::vector<LLMModelOption> LLMModelCatalog::options(LLMProviderPreset preset,
                                                     const std::vector<LLMModelOption>& fetched) {
  return options(fetched, std::string(preset.rawValue()), preset.entry());
}

std::vector<LLMModelOption> LLMModelCatalog::quickFirst(LLMProviderPreset preset,
                                                        const std::vector<LLMModelOption>& fetched) {
  const auto all = options(preset, fetched);
  std::vector<LLMModelOption> quick, rest;
  for (const auto& option : all) {
    const std::string lower = lowercased(option.id);
    const bool isQuick = std::any_of(kQuickMarkers.begin(), kQuickMarkers.end(),
                                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
    (isQuick ? quick : rest).push_back(option);
  }
  quick.insert(quick.end(), rest.begin(), rest.end());
  return quick;
}

std::vector<LLMModelOption> LLMModelCatalog::options(const std::string& key, const Pairs& fallback) {
  auto cached = cachedModels(key);
  if (!cached.empty()) return cached;
  return optionsOf(fallback);
}

std::vector<LLMModelOption> LLMModelCatalog::options(const std::vector<LLMModelOption>& fetched, const std::string& key,
                                                     const Pairs& fallback) {
  if (!fetched.empty()) return fetched;
  return options(key, fallback);
}

void LLMModelCatalog::store(const std::map<std::string, std::vector<LLMModelOption>>& lists) {
  auto& c = cache();
  const std::lock_guard guard(c.lock);
  for (const auto& [key, list] : lists)
    if (!list.empty()) c.lists[key] = list;
}

void LLMModelCatalog::clearCache() {
  auto& c = cache();
  const std::lock_guard guard(c.lock);
  c.lists.clear();
}

bool LLMModelCatalog::hasCachedModels(LLMProviderPreset preset) {
  return !cachedModels(std::string(preset.rawValue())).empty();
}

std::vector<LLMModelOption> LLMModelCatalog::cachedModels(const std::string& key) {
  auto& c = cache();
  const std::lock_guard guard(c.lock);
  const auto found = c.lists.find(key);
  return found == c.lists.end() ? std::vector<LLMModelOption>{} : found->second;
}

}  // namespace brevanto
