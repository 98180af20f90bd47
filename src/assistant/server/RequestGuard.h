#pragma once
// Thread: main. Who may call the agent server, decided from a request alone before
// any route sees it. A caller is remote when it came through a proxy (a forwarding
// header, or a Host that is not this computer) and local otherwise. A local request
// that carries an Origin is refused first, so that a web page cannot drive the
// tools; a page that reaches the server under another name is remote. Then the
// caller's passcode, at the end of the path or as a bearer header: the remote one
// for remote callers (none while remote access is off), the local one for the
// rest, neither in place of the other.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "assistant/AgentTool.h"
#include "assistant/server/HttpMessage.h"

namespace brevanto {

class RequestGuard {
 public:
  static constexpr std::size_t kCallerNameLength = 40;

  // The passcodes, read only when a request needs them: the local one, and the
  // remote one (empty while remote access is off).
  RequestGuard(std::function<std::string()> localPasscode, std::function<std::string()> remotePasscode);

  // The refusal to answer with (403 for an Origin, 401 for a passcode), or who is
  // calling: an outside agent by the User-Agent's first 40 characters ("agent"
  // without one), remote or not. An admitted request's path has lost its passcode.
  std::variant<HTTPResponse, ToolCallContext> admit(HTTPRequest& request) const;

  // Whether the caller came through a proxy: a forwarding header, or a Host that
  // is not this computer.
  static bool isRemote(const HTTPRequest& request);
  // Whether two texts are equal, in a time that does not depend on where they differ.
  static bool sameSecret(std::string_view a, std::string_view b);

 private:
  std::function<std::string()> localPasscode_;
  std::function<std::string()> remotePasscode_;
};

}  // namespace brevanto
