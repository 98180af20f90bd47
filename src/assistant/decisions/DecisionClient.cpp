/*
 * Sends questions about a JSON state, optionally with images, to one of three decision providers
 * and gathers the answers by question key. `configured` turns settings and secrets into a client,
 * or nothing when something needed is absent. `ask` checks the questions, builds the shared body
 * once, splits the questions into chunks and starts a request for each through a `Batch`. The
 * chunks run side by side, merge their answers into the batch and end it together; the first
 * failure ends it early and is rethrown to the caller.
 */
#include "assistant/decisions/DecisionClient.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHostAddress>
#include <QPromise>

#include <QCoro/QCoroTimer>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/OutsideJson.h"
#include "log/Log.h"
#include "platform/net/Web.h"

namespace brevanto {

// ---- providers ----------------------------------------------------------------------

namespace decision_provider {

// These strings are what `select` stores and `fromRaw` looks up, so changing one makes an already
// stored choice unrecognised and `selected` falls back to ozi.
std::string_view rawValue(DecisionProvider provider) {
  switch (provider) {
    case DecisionProvider::ozi:
      return "ozi";
    case DecisionProvider::mirn:
      return "mirn";
    case DecisionProvider::teyo:
      return "teyo";
  }
  return "ozi";
}

std::string_view label(DecisionProvider provider) {
  switch (provider) {
    case DecisionProvider::ozi:
      return "Varnex Ozi";
    case DecisionProvider::mirn:
      return "Cloudflare Mirn";
    case DecisionProvider::teyo:
      return "Teyo on this computer";
  }
  return "Varnex Ozi";
}

std::optional<DecisionProvider> fromRaw(std::string_view raw) {
  for (const auto provider : all)
    if (rawValue(provider) == raw) return provider;
  return std::nullopt;
}

DecisionProvider selected(const Settings& settings) {
  return fromRaw(settings.text(decision_settings::provider, {})).value_or(DecisionProvider::ozi);
}

void select(Settings& settings, DecisionProvider provider) {
  // The size is passed along because a string_view need not end in a zero byte.
  settings.set(decision_settings::provider, QString::fromUtf8(rawValue(provider).data(), rawValue(provider).size()));
}

}  // namespace decision_provider

// ---- errors -------------------------------------------------------------------------

DecisionError::DecisionError(Kind kind, std::string description, int status, std::string body)
    : std::runtime_error(std::move(description)), kind_(kind), status_(status), body_(std::move(body)) {}

// A refused key gets a fixed text, while other statuses quote the start of the answer. The
// complete body is kept in the error either way.
DecisionError DecisionError::http(int status, std::string body) {
  std::string description;
  if (status == 401 || status == 403) {
    description = std::string(kDecisionKeyRefused);
  } else {
    // The first 200 characters, never cutting a character in two.
    std::size_t cut = 0;
    // Counts UTF-8 characters, not bytes: each round takes one lead byte and then its continuation
    // bytes, those of the form 10xxxxxx. A body of two-byte letters is therefore cut at 400 bytes,
    // not 200.
    for (int characters = 0; cut < body.size() && characters < 200; ++characters) {
      ++cut;
      while (cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) ++cut;
    }
    description = "The decision model answered " + std::to_string(status) + ": " + body.substr(0, cut);
  }
  return DecisionError(Kind::http, std::move(description), status, std::move(body));
}

DecisionError DecisionError::unsupported(std::string message) {
  std::string description = message;
  return DecisionError(Kind::unsupported, std::move(description), 0, {});
}

DecisionError DecisionError::malformed() {
  return DecisionError(Kind::malformed, std::string(kDecisionMalformed), 0, {});
}

// ---- configuration ------------------------------------------------------------------

int DecisionClient::maxImages() const {
  switch (provider) {
    case DecisionProvider::ozi:
      return 8;
    case DecisionProvider::mirn:
      return 4;
    case DecisionProvider::teyo:
      return 0;
  }
  return 0;
}

namespace {

// The account id is pasted into a URL path, so a slash, dot or percent sign in it could change
// which address is called. Empty text passes, which is why the caller tests for that separately.
bool lettersAndDigitsOnly(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Trailing slashes are dropped because callers append a path that starts with one; a host ending
// in "//" would otherwise give "///v1".
std::string hostSetting(const Settings& settings, std::string_view key, std::string_view fallback) {
  std::string host = settings.text(key, {});
  if (host.empty()) host = fallback;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

// An empty URL is the sign of failure, and `configured` tests for it after each call. QUrl
// lowercases the scheme, so the comparison also accepts "HTTPS".
QUrl webUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme();
  if (scheme != "http" && scheme != "https") return {};
  return url;
}

}  // namespace

// Each branch returns nothing as soon as a needed piece is missing or unusable, so a client that
// comes back has an endpoint, a model and a non-empty key.
std::optional<DecisionClient> DecisionClient::configured(DecisionProvider provider, const Settings& settings,
                                                         SecretStore& secrets) {
  DecisionClient client;
  client.provider = provider;
  client.maxQuestions = kQuestionsPerRequest;
  switch (provider) {
    case DecisionProvider::ozi: {
      const auto key = secrets.string(secret_keys::varnexApiKey);
      if (!key || key->empty()) return std::nullopt;
      client.apiKey = *key;
      client.model = "ozi-latest";
      client.endpoint = webUrl(
          hostSetting(settings, decision_settings::varnexHost, decision_settings::defaultVarnexHost) + "/v1/firstkeel");
      if (client.endpoint.isEmpty()) return std::nullopt;
      return client;
    }
    case DecisionProvider::mirn: {
      const auto token = secrets.string(secret_keys::cloudflareWorkersAiToken);
      if (!token || token->empty()) return std::nullopt;
      const std::string account = settings.text(decision_settings::mirnAccount, {});
      if (account.empty() || !lettersAndDigitsOnly(account)) return std::nullopt;
      // Anything but the exact text "mirn", an unset value included, selects "mirn-flash". The
      // name also ends the URL, so it has to be settled before the endpoint is built.
      client.model = settings.text(decision_settings::mirnModel, {}) == "mirn" ? "mirn" : "mirn-flash";
      client.endpoint =
          webUrl(hostSetting(settings, decision_settings::cloudflareHost, decision_settings::defaultCloudflareHost) +
                 "/client/v4/accounts/" + account + "/ai/run/@cf/cloudflare/" + client.model);
      if (client.endpoint.isEmpty()) return std::nullopt;
      client.apiKey = *token;
      return client;
    }
    case DecisionProvider::teyo: {
      // This setting holds the full URL with its path, whereas the other two providers store only
      // a host.
      std::string endpoint = settings.text(decision_settings::endpoint, {});
      if (endpoint.empty()) endpoint = "http://127.0.0.1:8000/v1/firstkeel";
      client.endpoint = webUrl(endpoint);
      if (client.endpoint.isEmpty()) return std::nullopt;
      client.model = settings.text(decision_settings::model, {});
      if (client.model.empty()) client.model = "varnex-decisions";
      // No secret is read for this provider; a fixed word fills the key.
      client.apiKey = "local";
      return client;
    }
  }
  return std::nullopt;
}

// ---- the request body -------------------------------------------------------------

namespace {

// Every string value equal to one of the names becomes that name's replacement;
// keys and longer strings holding a name stay as they are.
void replaceNames(Json& value, const std::map<std::string, std::string>& replacements) {
  if (value.is_string()) {
    if (const auto it = replacements.find(value.get_ref<const std::string&>()); it != replacements.end())
      value = it->second;
  } else if (value.is_object() || value.is_array()) {
    // Walks nested objects and arrays to any depth; for an object the loop visits its values, so
    // keys are never altered.
    for (auto& member : value) replaceNames(member, replacements);
  }
}

std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// dump() throws when a string isn't valid UTF-8; the rethrow says which step failed.
std::string compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("The decision request could not be written as JSON: ") + e.what());
  }
}

}  // namespace

// Takes the state by value because the mirn branch rewrites it. Images travel differently by
// provider: mirn gets a plain list and has names in the state replaced by positions, while ozi
// gets them under their own names and leaves the state as it was.
Json DecisionClient::body(Json state, const std::map<std::string, QByteArray>& images) const {
  // The state must be writable before anything is sent.
  (void)compact(state);
  Json out = Json::object();
  if (!images.empty() && provider == DecisionProvider::mirn) {
    std::map<std::string, std::string> replacements;
    Json list = Json::array();
    int index = 1;
    for (const auto& [name, data] : images) {  // names ascending
      // The number has to match the place in `list`, and both advance in this one loop. Images
      // "after" and "before" become "image 1" and "image 2", first and second in the list.
      replacements[name] = "image " + std::to_string(index++);
      list.push_back("data:image/jpeg;base64," + base64(data));
    }
    replaceNames(state, replacements);
    out["state"] = std::move(state);
    out["images"] = std::move(list);
    return out;
  }
  out["state"] = std::move(state);
  if (!images.empty() && provider == DecisionProvider::ozi) {
    Json assets = Json::object();
    for (const auto& [name, data] : images)
      assets[name] = {{"type", "image"}, {"format", "jpg"}, {"data_base64", base64(data)}};
    out["assets"] = std::move(assets);
  }
  return out;
}

// Decides whether the key may be sent to this endpoint: over https to any host, over plain http
// only to this computer, where it doesn't cross a network unencrypted. `Batch::request` still
// sends the request when the answer is no, just without the key.
bool decisionKeyMayGo(const QUrl& endpoint) {
  const QString scheme = endpoint.scheme().toLower();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const QString host = endpoint.host();
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  // Parses a literal address and looks nothing up, so a host name other than localhost gives a
  // null address and is refused.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Seconds to wait before the second try. "3" gives 3, "0" is raised to 0.2, "120" is lowered to 5,
// and a missing header or one holding a date gives 1.
double decisionRetryWait(std::optional<std::string_view> retryAfter) {
  double wait = 1;
  if (retryAfter && !retryAfter->empty()) {
    double parsed = 0;
    const auto* first = retryAfter->data();
    const auto* last = first + retryAfter->size();
    // Reads only the leading number, so text after it is ignored. A number too large for a double,
    // such as "1e999", takes the longest wait.
    const auto [end, problem] = std::from_chars(first, last, parsed);
    if (problem == std::errc() && end != first)
      wait = parsed;
    else if (problem == std::errc::result_out_of_range)
      wait = 5;
  }
  // from_chars accepts "nan", and std::clamp would pass it straight through.
  if (std::isnan(wait)) wait = 1;
  return std::clamp(wait, 0.2, 5.0);
}

// ---- asking -----------------------------------------------------------------------

namespace {

// A connection pool keeps at most six connections to one host and queues the rest,
// so a batch of more chunks spreads them over several: the n-th chunk of a batch goes
// through pool n / 6.
constexpr std::size_t kConnectionsPerPool = 6;

// The most of one chunk's answer read: far above 48 answers, far below what a
// hostile or broken server could send.
constexpr long long kLargestAnswer = 4LL * 1000 * 1000;

// One batch in flight: the chunks' requests, their merged answers and the first
// failure. Ends (its promise finished) when every chunk answered or one failed.
struct Batch : std::enable_shared_from_this<Batch> {
  DecisionClient client;
  std::vector<std::vector<std::string>> chunks;  // question keys
  std::vector<QByteArray> requestBodies;
  std::vector<bool> needsImageHeader;
  std::map<std::string, DecisionAnswer> answers;
  std::exception_ptr error;
  // Chunks whose answers haven't been read yet; the one that brings it to zero finishes the batch.
  std::size_t remaining = 0;
  bool done = false;
  std::stop_source stopping;  // stops every chunk still in flight once one failed
  std::vector<QCoro::Task<void>> running;
  // Only signals the end. The outcome is in `answers` and `error`, which `ask` reads after waking.
  QPromise<void> promise;

  WebRequest request(std::size_t chunk) const {
    WebRequest r;
    r.method = "POST";
    r.url = client.endpoint;
    // A server on the person's network is asked too, without the key.
    r.reach = WebRequest::Reach::anyWebAddress;
    r.idleTimeout = std::chrono::milliseconds(client.timeoutMs);
    r.largestAnswer = kLargestAnswer;
    // All chunks share this token, so one stop request reaches every request still in flight.
    r.stop = stopping.get_token();
    r.pool = chunk / kConnectionsPerPool;
    if (decisionKeyMayGo(client.endpoint)) r.bearer(client.apiKey);
    r.header("Content-Type", "application/json");
    // The flag is set for a chunk when the body carries images or the chunk holds a box question.
    if (client.provider == DecisionProvider::ozi && needsImageHeader[chunk])
      r.header("Varnex-Danger-Zone-Images", "true");
    r.body = requestBodies[chunk];
    return r;
  }

  void start(std::size_t chunk) { running.push_back(ask(shared_from_this(), chunk)); }

  // A static function taking the shared pointer by value, so the coroutine itself keeps the batch
  // alive while suspended. It makes at most two attempts: a first 429 waits and repeats, a second
  // falls through to the status check and fails like any other error.
  static QCoro::Task<void> ask(std::shared_ptr<Batch> self, std::size_t chunk) {
    for (int attempt = 0;; ++attempt) {
      // Another chunk may have failed during the retry wait, in which case a second request would
      // be wasted.
      if (self->done) co_return;
      const WebAnswer answer = co_await sendWebRequest(self->request(chunk));
      // The batch may also have ended while this request was out; its result, often just the stop
      // itself, no longer matters.
      if (self->done) co_return;
      if (answer.tooLarge) {
        self->fail(std::make_exception_ptr(DecisionError::malformed()));
        co_return;
      }
      // No status means no HTTP answer arrived at all, so the cause comes from `failure`.
      if (!answer.status) {
        self->fail(std::make_exception_ptr(std::runtime_error(
            answer.failure == WebFailure::timedOut
                ? "The decision model didn't answer within 30 s."
                : "The decision model couldn't be reached: " + webFailureText(answer.failure) + ".")));
        co_return;
      }
      const int status = *answer.status;
      if (status == 429 && attempt == 0) {
        std::optional<std::string> retryAfter;
        if (const auto header = answer.header("retry-after")) retryAfter = header->toStdString();
        const double wait = decisionRetryWait(retryAfter);
        co_await QCoro::sleepFor(std::chrono::milliseconds(std::lround(wait * 1000)));
        continue;
      }
      if (status != 200) {
        self->fail(std::make_exception_ptr(DecisionError::http(status, QString::fromUtf8(answer.body).toStdString())));
        co_return;
      }
      try {
        self->read(answer.body, chunk);
      } catch (...) {
        self->fail(std::current_exception());
        co_return;
      }
      // Counted down only after the answers are stored, so a finished batch without an error has
      // read every chunk.
      if (--self->remaining == 0) self->finish();
      co_return;
    }
  }

  void read(const QByteArray& bytes, std::size_t chunk) {
    const Json top = tryParseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))).value_or(Json());
    if (!top.is_object()) throw DecisionError::malformed();
    const Json* holder = &top;
    // The answers may sit at the top level or inside a "result" object; the usage figures are then
    // looked for in the same place.
    if (!top.contains("answers")) {
      if (const auto result = top.find("result"); result != top.end() && result->is_object()) holder = &*result;
    }
    const auto list = holder->find("answers");
    if (list == holder->end() || !list->is_object()) throw DecisionError::malformed();
    // Checks every entry before storing one, so a malformed chunk adds nothing to the merged
    // answers.
    for (const auto& [key, value] : list->items())
      if (!value.is_object()) throw DecisionError::malformed();
    if (const auto usage = holder->find("usage"); usage != holder->end() && usage->is_object()) {
      if (const auto tokens = usage->find("input_tokens"); tokens != usage->end() && tokens->is_number_integer())
        qCDebug(Log::ai(), "Decision request: %ld questions, %ld input tokens", static_cast<long>(chunks[chunk].size()),
                static_cast<long>(tokens->get<std::int64_t>()));
    }
    // Goes by the keys that were asked, so extra entries are ignored. A missing or unreadable
    // answer is skipped without an error, and callers must expect gaps in the map.
    for (const auto& key : chunks[chunk]) {
      const auto it = list->find(key);
      if (it == list->end()) continue;
      if (auto answer = DecisionAnswer::fromJson(*it)) answers[key] = std::move(*answer);
    }
  }

  // Only the first failure is kept. The error is set before finishing, because the waiting `ask`
  // reads it once the promise ends, and the stop comes last, so that chunks woken by it find
  // `done` set and leave quietly.
  void fail(std::exception_ptr failure) {
    if (done) return;
    error = std::move(failure);
    finish();
    stopping.request_stop();
  }

  void finish() {
    if (done) return;
    done = true;
    promise.finish();
  }
};

}  // namespace

QCoro::Task<std::map<std::string, DecisionAnswer>> DecisionClient::ask(Json state,
                                                                       std::map<std::string, Question> questions,
                                                                       std::map<std::string, QByteArray> images) const {
  // Without this there would be no chunks, nothing would bring `remaining` to zero, and the wait
  // below would never end.
  if (questions.empty()) co_return {};
  // Answers name an option by its key, so two options sharing one couldn't be told apart. All
  // these checks run before anything is sent.
  for (const auto& [key, question] : questions)
    if (const auto repeated = question.repeatedOption())
      throw DecisionError::unsupported("The question " + key + " offers the option " + *repeated +
                                       " twice; each option needs its own key.");
  if (!images.empty() && provider == DecisionProvider::teyo)
    throw DecisionError::unsupported(std::string(decision_provider::label(provider)) + " can't look at images.");
  if (!images.empty() && provider == DecisionProvider::mirn && static_cast<int>(images.size()) > maxImages())
    throw DecisionError::unsupported("Mirn takes at most " + std::to_string(maxImages()) + " images a request.");
  // State, images and model are the same for every chunk, so they are built once and only
  // "questions" is replaced below.
  Json shared = body(std::move(state), images);
  const bool hasAssets = shared.contains("assets");
  shared["model"] = model;

  auto batch = std::make_shared<Batch>();
  batch->client = *this;
  // At least one question goes into a chunk even if the limit is zero or negative. With a limit of
  // 48, 100 questions make chunks of 48, 48 and 4.
  const std::size_t perChunk = static_cast<std::size_t>(std::max(1, maxQuestions));
  for (const auto& [key, question] : questions) {  // keys ascending
    if (batch->chunks.empty() || batch->chunks.back().size() == perChunk) {
      batch->chunks.emplace_back();
      batch->needsImageHeader.push_back(hasAssets);
    }
    batch->chunks.back().push_back(key);
    // Marks just the chunk holding the box question; the others keep the value set from the
    // images.
    if (question.kind == Question::Kind::box) batch->needsImageHeader.back() = true;
  }
  for (const auto& chunk : batch->chunks) {
    Json payloads = Json::object();
    for (const auto& key : chunk) payloads[key] = questions.at(key).payload();
    shared["questions"] = std::move(payloads);
    // Writing the JSON can throw, so all bodies are made before the first request starts.
    batch->requestBodies.push_back(QByteArray::fromStdString(compact(shared)));
  }
  // The count, the started promise and its future must be in place before the loop, since a chunk
  // may run as soon as it is started and `finish` relies on them.
  batch->remaining = batch->chunks.size();
  batch->promise.start();
  QFuture<void> ended = batch->promise.future();
  for (std::size_t chunk = 0; chunk < batch->chunks.size(); ++chunk) batch->start(chunk);
  co_await ended;
  // One failed chunk discards the answers of the others: the caller gets the merged result of all
  // chunks or an exception.
  if (batch->error) std::rethrow_exception(batch->error);
  co_return std::move(batch->answers);
}

}  // namespace brevanto
