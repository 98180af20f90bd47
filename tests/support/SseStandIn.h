#pragma once
// A scripted stand-in for a streaming model server, on 127.0.0.1 on a thread of its
// own (so a test may wait on a child process while it answers). Each request gets
// the script's fixture for its index (the last one repeats): a status, headers and
// body bytes written by a plan (chunk size, delays, a stall, chunked, sized or
// closed framing, a close in the middle), or a body that never ends. Every request is recorded; one whose Host
// is not this server's address is a test failure.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::testing {

struct SseFixture {
  enum class Framing { chunked, sized, close };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/event-stream"}};
  std::string body;
  Framing framing = Framing::chunked;
  std::size_t chunkBytes = 0;          // 0: the whole body in one write
  std::chrono::milliseconds delay{0};  // between chunks
  std::optional<std::size_t> stallAt;  // pause once this many body bytes are out
  std::chrono::milliseconds stall{0};
  std::optional<std::size_t> closeAt;  // close the connection once this many body bytes are out
  // After the body, these bytes again and again (`delay` between), until the
  // client closes the connection; the body is then chunked or closed.
  std::string endless;

  // A fixture whose body is the named file of tests/fixtures/llm.
  static SseFixture named(const std::string& name);
  static std::string fixtureText(const std::string& name);
  // A chat-completions stream whose one text chunk is `content`, then its end.
  static SseFixture chatAnswer(const std::string& content);
  // A plain file answer: the body whole, sized, of that type.
  static SseFixture file(std::string body, int status = 200, std::string type = "application/octet-stream");
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::optional<std::string> header(const std::string& lowerName) const;
};

class SseStandIn {
 public:
  SseStandIn();
  ~SseStandIn();
  SseStandIn(const SseStandIn&) = delete;
  SseStandIn& operator=(const SseStandIn&) = delete;

  void script(std::vector<SseFixture> fixtures);
  int port() const;
  // "http://127.0.0.1:PORT" followed by the path.
  std::string address(const std::string& path = "/v1") const;

  std::vector<RecordedRequest> requests() const;
  // Connections the client closed before their answer was complete.
  int earlyCloses() const;
  // Waits (without blocking this thread's event loop) until the predicate holds.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::testing
