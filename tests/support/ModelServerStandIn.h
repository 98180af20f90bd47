#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download's tests: each route answers
// as its handler says, including answers that stop early or lie about their length.
// One connection at a time, closed after each answer; requests are recorded.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QUrl>

namespace brevanto::testing {

class TestServer {
 public:
  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string header(const std::string& name) const;
  };
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Response {
    int status = 200;
    std::string body;
    Headers headers;
    bool announceLength = true;           // send Content-Length for the whole body
    std::optional<std::size_t> sendOnly;  // close after this many bytes of the body
    // The body a byte at a time, this far apart (until the client goes away).
    std::optional<std::chrono::milliseconds> trickle;
    // With a trickle: this many bytes of the body go at once first (a transfer
    // that stalls mid-file).
    std::size_t trickleFrom = 0;

    Response(int code, std::string content, Headers extra = {})
        : status(code), body(std::move(content)), headers(std::move(extra)) {}
    Response withoutLength() const {
      Response r = *this;
      r.announceLength = false;
      return r;
    }
    Response cutAfter(std::size_t bytes) const {
      Response r = *this;
      r.sendOnly = bytes;
      return r;
    }
    Response trickled(std::chrono::milliseconds gap, std::size_t from = 0) const {
      Response r = *this;
      r.trickle = gap;
      r.trickleFrom = from;
      return r;
    }
  };
  using Handler = std::function<Response(const Request&)>;

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void handle(const std::string& path, Handler handler);
  // A file with range support: "bytes=N-" gives 206 with the rest, or 416 past the end.
  void serve(const std::string& path, const std::string& body);
  QUrl url(const std::string& path) const;
  std::vector<Request> requests() const;
  // Requests for one path.
  std::vector<Request> requests(const std::string& path) const;

  // A ranged answer the way serve() gives it.
  static Response ranged(const Request& request, const std::string& body);

 private:
  void run();
  void answer(int connection);
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A small Indian-language model on the server under /models/: the five asset files
// and a model file of `modelBytes` random bytes, with their manifest. While `slow`
// holds, the model file's first 1.2 MB go at once and the rest a byte now and then:
// a download that stalls mid-file. Returns the manifest's address.
inline const std::string kSmallIndicModelFile = "IndicConformerCTC-pal8.mlpackage/Data/model.onnx";
QUrl publishSmallIndicModel(TestServer& server, const std::atomic<bool>& slow, std::size_t modelBytes = 1'500'000);

}  // namespace brevanto::testing
