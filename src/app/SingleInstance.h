#pragma once
// Thread: main. One program for the person: the first launch listens on a local
// socket, and a later launch hands what it was asked to open to it and ends, so
// there is one main window, one tray item, one set of global shortcuts and one
// editor per project. The socket lies in the login's runtime folder (private to
// the user) and is named for the person's data folder: launches that keep their
// data elsewhere (the tests', each in its own folder) never meet.
//
// The request is one line of JSON, {"project": PATH} or {}, answered by "ok". A
// launch may instead ask a question, {"ask": QUESTION}, which the running program
// answers with one line of JSON (`brevanto agents` asks for the agent server's
// addresses, so that it prints the passcode the program serves).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace brevanto {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  struct Request {
    std::optional<std::filesystem::path> project;  // absolute; none: show the main window
    bool operator==(const Request&) const = default;
  };

  // What a launch that asked a question heard.
  struct Reply {
    bool running = false;               // a program listens on the socket
    std::optional<std::string> answer;  // its line of JSON, when it gave one in time
  };

  enum class Claim {
    first,       // no program was running: this one listens now (or cannot, and runs alone)
    handedOver,  // the running program took the request
    unanswered,  // a program is running but did not take the request in time
  };

  static constexpr std::string_view kReply = "ok";
  static constexpr std::size_t kLargestRequest = 64 * 1024;
  static constexpr std::string_view kUnansweredText =
      "Brevanto is already running but did not answer. Try again in a moment.";

  // The socket for a data folder in a runtime folder; empty when there is no
  // runtime folder.
  static std::filesystem::path socketPath(const std::filesystem::path& runtimeFolder,
                                          const std::filesystem::path& dataFolder);

  explicit SingleInstance(std::filesystem::path socket, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Hands `request` to the program listening on the socket, or, when none listens,
  // listens itself. Two launches at once agree through a lock beside the socket.
  // `limit` bounds the wait for the running program's answer.
  Claim claim(const Request& request, std::chrono::milliseconds limit = std::chrono::seconds(30));

  bool listening() const;

  // Answers `question` with what `answer` gives (one line of JSON) when a later
  // launch asks it; a question without an answer here (or an empty one) is refused.
  void answer(std::string question, std::function<std::string()> answer);
  // Asks the program listening on `socket`; never listens itself. `limit` bounds the
  // wait for the answer.
  static Reply ask(const std::filesystem::path& socket, std::string_view question,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

  // The request's line, and the request a line holds (none for anything else, a
  // question among them).
  static std::string encode(const Request& request);
  static std::optional<Request> decode(std::string_view line);
  // The question's line, and the question a line holds (none for anything else).
  static std::string encodeQuestion(std::string_view question);
  static std::optional<std::string> decodeQuestion(std::string_view line);

 signals:
  // A later launch asked for this (a project that is a folder named .brevn, or the
  // main window).
  void requested(const brevanto::SingleInstance::Request& request);

 private:
  bool handOver(QLocalSocket& peer, const Request& request, std::chrono::milliseconds limit);
  // Sends one line and gives the line that answers it (without its newline), or none
  // within `limit`.
  static std::optional<QByteArray> exchange(QLocalSocket& peer, const std::string& line,
                                            std::chrono::milliseconds limit);
  void listen();
  void accept();
  // Answers a question a launch asked on `peer`.
  void reply(QLocalSocket& peer, const std::string& question);

  std::filesystem::path socket_;
  std::unique_ptr<QLocalServer> server_;
  std::map<std::string, std::function<std::string()>, std::less<>> answers_;
};

}  // namespace brevanto
