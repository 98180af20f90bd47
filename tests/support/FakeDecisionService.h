#pragma once
// A scripted decision service on 127.0.0.1, on a thread of its own (a test may wait
// on a child process while it answers). Every request is recorded with its parsed
// body; the script decides each answer from the request and its arrival index: a
// status, headers, a body and a delay. The default script answers every question
// it is asked with the answer of `answerFor`, or leaves it out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevanto::testing {

struct DecisionRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  nlohmann::json body;                                       // null when unreadable
  std::optional<std::string> header(const std::string& lowerName) const;
  // The question keys of the request, ascending.
  std::vector<std::string> questionKeys() const;
};

struct DecisionReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};
};

class FakeDecisionService {
 public:
  using Script = std::function<DecisionReply(const DecisionRequest& request, int index)>;

  FakeDecisionService();
  ~FakeDecisionService();
  FakeDecisionService(const FakeDecisionService&) = delete;
  FakeDecisionService& operator=(const FakeDecisionService&) = delete;

  // Set before the requests it answers are made.
  void script(Script script);
  // The default script: 200 with {"answers": {key: answerFor(key, question)}} for
  // every question whose answer is not null, after `delay`.
  static Script answering(
      std::function<nlohmann::json(const std::string& key, const nlohmann::json& question)> answerFor,
      std::chrono::milliseconds delay = {});

  int port() const;
  std::string address(const std::string& path = "/v1/firstkeel") const;  // http://127.0.0.1:PORT + path
  std::vector<DecisionRequest> requests() const;
  // The most requests that were waiting for their answer at one time.
  int mostAtOnce() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::testing
