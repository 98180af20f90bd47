/*
 * Decides whether an HTTP request may use the server, and on whose terms. admit() first asks
 * isRemote() where the request came from, since that picks the passcode, the refusal text and the
 * flag in the resulting ToolCallContext. It then looks for the passcode at the end of the path or
 * in the Authorization header, comparing with sameSecret(). The answer is either a ready error
 * response or the context for the tool calls.
 */
#include "assistant/server/RequestGuard.h"

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace brevanto {

namespace {

// Headers that proxies and tunnels add. One of them is enough to make a request remote, even when
// its Host names this machine.
constexpr std::array<std::string_view, 5> kForwardingHeaders{"x-forwarded-for", "forwarded", "cf-connecting-ip",
                                                             "x-real-ip", "tailscale-funnel-request"};
// The empty entry makes a request without a Host header count as local. The IPv6 entry keeps its
// brackets, as isRemote() does when it cuts off the port.
constexpr std::array<std::string_view, 4> kLoopbackHosts{"", "127.0.0.1", "localhost", "[::1]"};

constexpr std::string_view kForbiddenOrigin = "forbidden origin";
constexpr std::string_view kRemoteOff = "remote access is off; turn it on in Brevanto Settings \u203A Agents";
constexpr std::string_view kWrongRemoteToken = "wrong or missing token";
constexpr std::string_view kWrongLocalToken =
    "Brevanto needs its passcode: copy the address from Brevanto Settings \u203A Agents (\u2026/mcp/<passcode>), or "
    "send it as a Bearer header";

}  // namespace

RequestGuard::RequestGuard(std::function<std::string()> localPasscode, std::function<std::string()> remotePasscode)
    : localPasscode_(std::move(localPasscode)), remotePasscode_(std::move(remotePasscode)) {}

bool RequestGuard::sameSecret(std::string_view a, std::string_view b) {
  // The length is no secret (every passcode has 48 digits); the bytes are.
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all bytes instead of stopping at the first mismatch, so the
  // time taken doesn't tell how many leading bytes were right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  // The volatile read keeps the compiler from turning the loop into an early exit.
  volatile unsigned char settled = difference;
  return settled == 0;
}

bool RequestGuard::isRemote(const HTTPRequest& request) {
  for (const auto name : kForwardingHeaders)
    if (request.headers.contains(name)) return true;
  const std::string hostValue = request.header("host").value_or("");
  std::string host;
  // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
  // "[::1]". With no closing bracket the whole value stays, matches nothing and counts as remote.
  if (hostValue.starts_with('[')) {
    const auto close = hostValue.find(']');
    host = close == std::string::npos ? hostValue : hostValue.substr(0, close + 1);
  } else {
    std::size_t start = 0;
    // Takes the first non-empty piece between colons: "localhost:8080" gives "localhost".
    while (start <= hostValue.size()) {
      const auto colon = hostValue.find(':', start);
      const std::string piece = hostValue.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!piece.empty()) {
        host = piece;
        break;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  host = asciiLower(host);
  return std::ranges::find(kLoopbackHosts, host) == kLoopbackHosts.end();
}

std::variant<HTTPResponse, ToolCallContext> RequestGuard::admit(HTTPRequest& request) const {
  const bool remote = isRemote(request);
  // Browsers attach Origin, so a web page calling the local server is turned away before any
  // passcode is looked at.
  if (request.headers.contains("origin") && !remote) return HTTPResponse::json({{"error", kForbiddenOrigin}}, 403);

  std::string passcode;
  if (remote) {
    passcode = remotePasscode_();
    // An empty remote passcode means remote access is off, and it must be refused before the
    // comparison: the suffix would otherwise be a bare "/".
    if (passcode.empty()) return HTTPResponse::json({{"error", kRemoteOff}}, 401);
  } else {
    passcode = localPasscode_();
  }

  // The leading slash makes the passcode a whole path segment, not just the tail of a longer one.
  const std::string suffix = "/" + passcode;
  if (request.path.size() >= suffix.size() &&
      sameSecret(std::string_view(request.path).substr(request.path.size() - suffix.size()), suffix)) {
    // Removes the passcode from the caller's request, so "/mcp/<passcode>" goes on as "/mcp". A
    // request admitted by its header keeps its path.
    request.path.resize(request.path.size() - suffix.size());
  } else if (!sameSecret(request.header("authorization").value_or(""), "Bearer " + passcode)) {
    return HTTPResponse::json({{"error", remote ? kWrongRemoteToken : kWrongLocalToken}}, 401);
  }

  // The name is whatever the client claims, cut to a fixed length; it plays no part in admission.
  std::string caller = "agent";
  if (const auto agent = request.header("user-agent")) caller = std::string(firstCharacters(*agent, kCallerNameLength));
  return ToolCallContext::agent(caller, remote);
}

}  // namespace brevanto
