/*
 * Hands requests built in memory to RequestGuard and compares everything it decided with an
 * expected outcome. judge turns the guard's answer, a refusal response or a caller's context, into
 * one comparable Outcome, and check runs a table of cases through it. The guard first tells local
 * callers from remote ones by Host and forwarding headers, and that choice settles which passcode
 * counts and whether an Origin matters. It gets both passcodes through functions, which lets the
 * last test count how often each is read.
 */
#include <gtest/gtest.h>

#include <variant>

#include "assistant/server/RequestGuard.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

// Both passcodes are 48 characters long, so when one is refused in place of the other, the length
// can't be the reason.
const std::string kLocal(48, 'a');
const std::string kRemote(48, 'b');
const std::string kLocalRefusal =
    "Brevanto needs its passcode: copy the address from Brevanto Settings \u203A Agents (\u2026/mcp/<passcode>), or "
    "send it as a Bearer header";
// Expected for a remote caller when the remote passcode is empty; once one is set, a bad passcode
// gets kRemoteRefusal instead.
const std::string kRemoteOff = "remote access is off; turn it on in Brevanto Settings \u203A Agents";
const std::string kRemoteRefusal = "wrong or missing token";
const std::string kOrigin = "forbidden origin";

using Headers = std::map<std::string, std::string, std::less<>>;

// What the guard made of a request: a refusal's status and error, or the caller
// and what is left of the path.
struct Outcome {
  int status = 0;  // 0: admitted
  std::string error;
  std::string caller;
  bool remote = false;
  std::string path;
  // Compares all five fields, so an admitted case also requires an empty error, and a refused one
  // an empty caller and path.
  bool operator==(const Outcome&) const = default;
};

// std::string's own repeat takes a single char, which can't hold a character of two bytes in
// UTF-8. Zero or fewer times gives an empty string.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

Outcome admitted(std::string caller, bool remote, std::string path) {
  return {0, "", std::move(caller), remote, std::move(path)};
}
// A refusal leaves the path empty, whatever the request asked for, so tables needn't state what
// the guard did to it.
Outcome refused(int status, std::string error) { return {status, std::move(error), "", false, ""}; }

Outcome judge(const RequestGuard& guard, std::string path, Headers headers) {
  HTTPRequest request;
  request.method = "GET";
  request.path = std::move(path);
  // No HTTP parser runs here, so the header names in the tables are already written in lower case,
  // as the guard looks them up.
  request.headers = std::move(headers);
  // admit may change the request: it cuts a passcode off the end of the path. The path is
  // therefore read from request after this call, not from the argument.
  auto decision = guard.admit(request);
  if (const auto* refusal = std::get_if<HTTPResponse>(&decision)) {
    const Json body = Json::parse(refusal->body, nullptr, false);
    return refused(refusal->status, body.value("error", std::string("not a JSON error: ") + refusal->body));
  }
  const auto& caller = std::get<ToolCallContext>(decision);
  // Checked here for every admitted caller, since Outcome has no field for it.
  EXPECT_TRUE(caller.outsideAgent);
  return admitted(caller.caller, caller.remote, request.path);
}

struct Case {
  std::string name;
  std::string path;
  Headers headers;
  Outcome expected;
};

void check(const RequestGuard& guard, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Adds the case's name to a failure; EXPECT_EQ then lets the remaining cases run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge(guard, c.path, c.headers), c.expected);
  }
}

TEST(AgentGuard, LocalCallersByHostOriginAndPasscode) {
  // An empty remote passcode means that remote access is off, so a caller taken for remote is
  // refused even with the right local passcode.
  const RequestGuard guard([] { return kLocal; }, [] { return std::string(); });
  const std::string bearer = "Bearer " + kLocal;
  // A passcode counts in the path only as the whole last segment: "/mcp/" plus the passcode leaves
  // "/mcp", and "/" plus the passcode leaves an empty path. A wrong one stays in the path, and a
  // correct header still admits the caller. The "Bearer " prefix must match in case. Without a
  // User-Agent the caller is named "agent: agent". Names are cut by characters, not bytes: 41
  // two-byte letters, 82 bytes, become 40 letters, 80 bytes, so no letter is split.
  check(guard,
        {
            // Hosts of this computer: local, and the local passcode lets them in.
            {"no host", "/tools", {{"authorization", bearer}}, admitted("agent: agent", false, "/tools")},
            {"127.0.0.1 with its port",
             "/tools",
             {{"host", "127.0.0.1:7879"}, {"authorization", bearer}},
             admitted("agent: agent", false, "/tools")},
            {"localhost in capitals",
             "/tools",
             {{"host", "LocalHost:7879"}, {"authorization", bearer}},
             admitted("agent: agent", false, "/tools")},
            {"ipv6 loopback",
             "/tools",
             {{"host", "[::1]:7879"}, {"authorization", bearer}},
             admitted("agent: agent", false, "/tools")},
            // Any other name is a proxy's, and remote access is off here.
            {"another name", "/tools", {{"host", "example.com"}, {"authorization", bearer}}, refused(401, kRemoteOff)},
            {"a name that starts like loopback",
             "/tools",
             {{"host", "127.0.0.1.example.com:7879"}, {"authorization", bearer}},
             refused(401, kRemoteOff)},
            {"another loopback address",
             "/tools",
             {{"host", "127.0.0.2"}, {"authorization", bearer}},
             refused(401, kRemoteOff)},
            {"an unclosed bracket", "/tools", {{"host", "[::1"}, {"authorization", bearer}}, refused(401, kRemoteOff)},
            // An Origin is refused before the passcode is looked at.
            {"origin with the passcode",
             "/tools",
             {{"origin", "http://127.0.0.1:7879"}, {"authorization", bearer}},
             refused(403, kOrigin)},
            {"origin without a passcode", "/tools", {{"origin", "null"}}, refused(403, kOrigin)},
            {"empty origin", "/mcp/" + kLocal, {{"origin", ""}}, refused(403, kOrigin)},
            // The passcode: at the end of the path, or as a bearer header.
            {"no passcode", "/tools", {}, refused(401, kLocalRefusal)},
            {"in the path", "/mcp/" + kLocal, {}, admitted("agent: agent", false, "/mcp")},
            {"in the path and as a header",
             "/mcp/" + kLocal,
             {{"authorization", bearer}},
             admitted("agent: agent", false, "/mcp")},
            {"the whole path", "/" + kLocal, {}, admitted("agent: agent", false, "")},
            {"in the path without its slash", "/mcp" + kLocal, {}, refused(401, kLocalRefusal)},
            {"in the path, then more", "/mcp/" + kLocal + "/", {}, refused(401, kLocalRefusal)},
            {"in the middle of the path", "/mcp/" + kLocal + "/tools", {}, refused(401, kLocalRefusal)},
            {"one digit wrong in the path", "/mcp/" + kLocal.substr(1) + "c", {}, refused(401, kLocalRefusal)},
            {"a wrong path passcode beside a right header",
             "/mcp/" + std::string(48, 'c'),
             {{"authorization", bearer}},
             admitted("agent: agent", false, "/mcp/" + std::string(48, 'c'))},
            {"lower-case bearer", "/tools", {{"authorization", "bearer " + kLocal}}, refused(401, kLocalRefusal)},
            {"bare passcode header", "/tools", {{"authorization", kLocal}}, refused(401, kLocalRefusal)},
            {"one digit short",
             "/tools",
             {{"authorization", bearer.substr(0, bearer.size() - 1)}},
             refused(401, kLocalRefusal)},
            {"one digit long", "/tools", {{"authorization", bearer + "a"}}, refused(401, kLocalRefusal)},
            {"the remote passcode", "/tools", {{"authorization", "Bearer " + kRemote}}, refused(401, kLocalRefusal)},
            // Who is calling: the User-Agent's first 40 characters.
            {"a named client",
             "/tools",
             {{"authorization", bearer}, {"user-agent", "claude-code/1.0"}},
             admitted("agent: claude-code/1.0", false, "/tools")},
            {"a long name",
             "/tools",
             {{"authorization", bearer}, {"user-agent", std::string(100, 'u')}},
             admitted("agent: " + std::string(40, 'u'), false, "/tools")},
            {"a long name of two-byte characters",
             "/tools",
             {{"authorization", bearer}, {"user-agent", repeated("\u00E9", 41)}},
             admitted("agent: " + repeated("\u00E9", 40), false, "/tools")},
        });
}

TEST(AgentGuard, RemoteCallersNeedTheRemotePasscode) {
  // Both passcodes are set here, so remote access is on and each refusal below is about the
  // passcode itself.
  const RequestGuard guard([] { return kLocal; }, [] { return kRemote; });
  const std::string bearer = "Bearer " + kRemote;
  // Each forwarding header makes a caller remote, whatever its Host.
  for (const std::string header :
       {"x-forwarded-for", "forwarded", "cf-connecting-ip", "x-real-ip", "tailscale-funnel-request"}) {
    SCOPED_TRACE(header);
    // The header's presence is enough: its value is empty here and the Host is loopback, yet the
    // caller counts as remote.
    EXPECT_TRUE(RequestGuard::isRemote(HTTPRequest{"GET", "/", {}, {{"host", "127.0.0.1"}, {header, ""}}, ""}));
    EXPECT_EQ(judge(guard, "/tools", {{"host", "127.0.0.1"}, {header, "1.2.3.4"}, {"authorization", bearer}}),
              admitted("agent: agent", true, "/tools"));
    // The local passcode doesn't open the remote way in. With no Host at all the caller would be
    // local, so the forwarding header alone decides this.
    EXPECT_EQ(judge(guard, "/tools", {{header, "1.2.3.4"}, {"authorization", "Bearer " + kLocal}}),
              refused(401, kRemoteRefusal));
  }
  // A Host that isn't loopback makes a caller remote without any forwarding header, and a
  // forwarding value such as "relay" needn't be an address. An Origin, which gets a local caller a
  // 403, is ignored here. A passcode in the path is cut off just as it is for local callers.
  check(guard,
        {
            {"another host",
             "/tools",
             {{"host", "relay.example"}, {"authorization", bearer}},
             admitted("agent: agent", true, "/tools")},
            {"in the path", "/mcp/" + kRemote, {{"x-forwarded-for", "relay"}}, admitted("agent: agent", true, "/mcp")},
            {"an origin is no matter",
             "/mcp/" + kRemote,
             {{"host", "relay.example"}, {"origin", "https://x"}},
             admitted("agent: agent", true, "/mcp")},
            {"no passcode", "/tools", {{"x-forwarded-for", "relay"}}, refused(401, kRemoteRefusal)},
            {"the local passcode in the path",
             "/mcp/" + kLocal,
             {{"x-forwarded-for", "relay"}},
             refused(401, kRemoteRefusal)},
            {"named",
             "/tools",
             {{"x-real-ip", "1.2.3.4"}, {"authorization", bearer}, {"user-agent", "curl/8"}},
             admitted("agent: curl/8", true, "/tools")},
        });
}

TEST(AgentGuard, EachCallerKindReadsOnlyItsOwnPasscode) {
  // The local passcode is made on first use; a remote caller must not make it.
  int localReads = 0, remoteReads = 0;
  // The functions count their calls through references, so the counters show which passcode each
  // request made the guard fetch.
  const RequestGuard guard(
      [&] {
        ++localReads;
        return kLocal;
      },
      [&] {
        ++remoteReads;
        return std::string();
      });
  // The caller sends the correct local passcode, but the forwarding header makes it remote: only
  // the remote passcode is read, found empty, and reported as remote access being off.
  EXPECT_EQ(judge(guard, "/tools", {{"x-forwarded-for", "relay"}, {"authorization", "Bearer " + kLocal}}),
            refused(401, kRemoteOff));
  // A local caller with an Origin is refused before any passcode is fetched, so this request
  // leaves both counters as they were.
  EXPECT_EQ(judge(guard, "/tools", {{"origin", "null"}}), refused(403, kOrigin));
  EXPECT_EQ(localReads, 0);
  EXPECT_EQ(remoteReads, 1);
  // The first request that needs the local passcode fetches it exactly once and leaves the remote
  // count at 1.
  EXPECT_EQ(judge(guard, "/tools", {{"authorization", "Bearer " + kLocal}}), admitted("agent: agent", false, "/tools"));
  EXPECT_EQ(localReads, 1);
  EXPECT_EQ(remoteReads, 1);
}

}  // namespace
}  // namespace brevanto
