#pragma once
// Thread: main (asks run on the caller's event loop). The client of the decision
// model: a fast model that answers a batch of typed questions about one piece of
// state. Built from the settings at every use, so a change of provider, key or
// endpoint counts from the next call; it keeps no connection and no cache.
//
// Questions go 48 to a request and every request of a batch is sent at once, so a
// few hundred questions cost about one exchange.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>

#include "assistant/decisions/DecisionQuestion.h"
#include "foundation/Json.h"

namespace brevanto {

class Settings;
class SecretStore;

enum class DecisionProvider { ozi, mirn, teyo };

namespace decision_settings {
inline constexpr std::string_view provider = "decisions.provider";
inline constexpr std::string_view mirnAccount = "decisions.mirn.account";
inline constexpr std::string_view mirnModel = "decisions.mirn.model";
inline constexpr std::string_view endpoint = "decisions.endpoint";
inline constexpr std::string_view model = "decisions.model";
// Where the hosted services are reached; tests point them at this computer.
inline constexpr std::string_view varnexHost = "decisions.varnexHost";
inline constexpr std::string_view cloudflareHost = "decisions.cloudflareHost";
inline constexpr std::string_view defaultVarnexHost = "https://api.varnex.com";
inline constexpr std::string_view defaultCloudflareHost = "https://api.cloudflare.com";
}  // namespace decision_settings

namespace decision_provider {
inline constexpr DecisionProvider all[] = {DecisionProvider::ozi, DecisionProvider::mirn, DecisionProvider::teyo};
std::string_view rawValue(DecisionProvider provider);
// "Varnex Ozi", "Cloudflare Mirn", "Teyo on this computer".
std::string_view label(DecisionProvider provider);
std::optional<DecisionProvider> fromRaw(std::string_view raw);
// The stored choice; missing or unknown text is ozi.
DecisionProvider selected(const Settings& settings);
void select(Settings& settings, DecisionProvider provider);
}  // namespace decision_provider

// Why a decision call failed; what() is the sentence for the person.
class DecisionError : public std::runtime_error {
 public:
  enum class Kind { http, unsupported, malformed };

  static DecisionError http(int status, std::string body);
  static DecisionError unsupported(std::string message);
  static DecisionError malformed();

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  DecisionError(Kind kind, std::string description, int status, std::string body);
  Kind kind_;
  int status_ = 0;
  std::string body_;
};

inline constexpr std::string_view kDecisionKeyRefused =
    "The decision model refused the key or token. Check it in Settings \u203A AI.";
inline constexpr std::string_view kDecisionMalformed = "The decision model sent an answer Brevanto couldn't read.";

struct DecisionClient {
  using Question = DecisionQuestion;
  using Answer = DecisionAnswer;

  static constexpr int kQuestionsPerRequest = 48;
  static constexpr int kTimeoutMs = 30'000;

  std::string apiKey;
  std::string model;
  QUrl endpoint;
  DecisionProvider provider = DecisionProvider::ozi;
  int maxQuestions = kQuestionsPerRequest;
  // How long one request may wait for its answer (tests shorten it; the sentence
  // of a time-out names the usual limit).
  int timeoutMs = kTimeoutMs;

  // How many images one call may carry: ozi 8, mirn 4, teyo none.
  int maxImages() const;

  // The client for that provider, or nothing when it is not set up.
  static std::optional<DecisionClient> configured(DecisionProvider provider, const Settings& settings,
                                                  SecretStore& secrets);

  // The answers by question key; a question whose answer is missing or unreadable
  // is absent. Throws DecisionError (or the transport's failure as a
  // std::runtime_error); nothing is sent when the questions, images or state
  // cannot go.
  QCoro::Task<std::map<std::string, Answer>> ask(Json state, std::map<std::string, Question> questions,
                                                 std::map<std::string, QByteArray> images = {}) const;

  // The body shared by every chunk (without "model" and "questions"): exposed for
  // tests of how images travel.
  Json body(Json state, const std::map<std::string, QByteArray>& images) const;
};

// Whether the key may travel to that address: over https, or over plain http only
// to this computer (a server on the person's network gets no Bearer header).
bool decisionKeyMayGo(const QUrl& endpoint);

// The wait a 429 answer asks for, in seconds, held to 0.2...5 (1 when unreadable).
double decisionRetryWait(std::optional<std::string_view> retryAfter);

}  // namespace brevanto
