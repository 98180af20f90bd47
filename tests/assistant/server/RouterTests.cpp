/*
 * Sends requests through an in-memory transport to an agent server and checks who is let in, which
 * paths answer, and how REST and MCP results and errors are shaped. GoogleTest builds a new
 * fixture for each test, so the server, its secrets and its activity start afresh. A request goes
 * through ask(), which turns the event loop until the reply is there; the reply body is then
 * parsed and compared. Headers alone decide whether a caller counts as local or remote: a
 * forwarding header or a foreign host makes it remote. A remote passcode works once it is in the
 * secret store, with no restart of the server.
 */
#include <gtest/gtest.h>

#include <regex>

#include "ServerTesting.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using Router = testing::ServerTest;

// Parsing with exceptions off turns a malformed body into a discarded value, so a comparison with
// the expected JSON fails instead of the parser throwing.
Json body(const HTTPResponse& reply) { return Json::parse(reply.body, nullptr, false); }

// Reads both list shapes: plain entries hold the name at the top, OpenAI entries hold it under
// "function". The listed order is kept, so comparing the result checks the order too.
std::vector<std::string> names(const Json& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.contains("function") ? t["function"]["name"] : t["name"]);
  return out;
}

TEST_F(Router, PasscodesCallerKindsAndOrigins) {
  const std::string token = server->localToken();
  // regex_match must cover the whole string, so exactly 48 lower-case hex digits pass.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(secrets.string("agentServer.localToken"), token) << "kept in the secret store";
  EXPECT_EQ(server->localMCPAddress(), server->localBaseAddress() + "/mcp/" + token);
  // 'r' is no hex digit, so this passcode can never equal a generated local one.
  const std::string remoteToken(48, 'r');
  const std::string localRefusal =
      "Brevanto needs its passcode: copy the address from Brevanto Settings \u203A Agents (\u2026/mcp/<passcode>), or "
      "send it as a Bearer header";

  struct Case {
    std::string name;
    std::string path;
    std::map<std::string, std::string, std::less<>> headers;
    int status;
    std::string error;  // empty: the route answered
  };
  // These rows run while no remote passcode is stored, which is why the foreign host gets the
  // "remote access is off" refusal even with a valid local passcode. A request without a host
  // header counts as local. The two origin rows fix the order of the checks: a bad origin gives
  // 403 both with a good passcode and with none, where a passcode check made first would give 401.
  const std::vector<Case> cases = {
      {"bearer", "/tools", {{"authorization", "Bearer " + token}}, 200, ""},
      {"passcode in the path", "/tools/" + token, {}, 200, ""},
      {"no passcode", "/tools", {}, 401, localRefusal},
      {"lower-case bearer", "/tools", {{"authorization", "bearer " + token}}, 401, localRefusal},
      {"a passcode one digit short", "/tools", {{"authorization", "Bearer " + token.substr(1)}}, 401, localRefusal},
      {"origin first",
       "/tools",
       {{"authorization", "Bearer " + token}, {"origin", "http://evil.example"}},
       403,
       "forbidden origin"},
      {"origin refused before the passcode is read", "/tools", {{"origin", "null"}}, 403, "forbidden origin"},
      {"localhost host", "/tools", {{"host", "localhost:7879"}, {"authorization", "Bearer " + token}}, 200, ""},
      {"ipv6 loopback host", "/tools", {{"host", "[::1]:7879"}, {"authorization", "Bearer " + token}}, 200, ""},
      {"remote with remote access off",
       "/tools",
       {{"host", "example.com"}, {"authorization", "Bearer " + token}},
       401,
       "remote access is off; turn it on in Brevanto Settings \u203A Agents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand because local() would add a host and a valid bearer header, which the rows
    // without them must not have.
    HTTPRequest r;
    r.method = "GET";
    r.path = c.path;
    r.headers = c.headers;
    const auto reply = ask(r);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // Rows answered with 200 leave the error empty, as their body is the tool list.
    if (!c.error.empty()) {
      EXPECT_EQ(body(reply), Json({{"error", c.error}}));
    }
  }

  // set() takes the value first and the key second.
  secrets.set(remoteToken, "agentServer.remoteToken");
  const std::vector<Case> remote = {
      {"forwarded, remote passcode",
       "/tools",
       {{"x-forwarded-for", ""}, {"authorization", "Bearer " + remoteToken}},
       200,
       ""},
      {"forwarded, local passcode",
       "/tools",
       {{"forwarded", "for=1.2.3.4"}, {"authorization", "Bearer " + token}},
       401,
       "wrong or missing token"},
      {"forwarded, local passcode in the path",
       "/tools/" + token,
       {{"cf-connecting-ip", "1.2.3.4"}},
       401,
       "wrong or missing token"},
      {"remote origin is fine", "/tools/" + remoteToken, {{"host", "relay.example"}, {"origin", "https://x"}}, 200, ""},
      {"local caller, remote passcode", "/tools", {{"authorization", "Bearer " + remoteToken}}, 401, localRefusal},
  };
  for (const auto& c : remote) {
    SCOPED_TRACE(c.name);
    HTTPRequest r;
    r.method = "GET";
    r.path = c.path;
    r.headers = c.headers;
    const auto reply = ask(r);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(body(reply), Json({{"error", c.error}}));
    }
  }

  const std::string old = token;
  // From here on local() sends the new passcode, because it asks the server for the current one
  // each time it builds a request.
  const std::string fresh = server->newLocalToken();
  EXPECT_NE(fresh, old);
  EXPECT_EQ(ask(local("GET", "/tools")).status, 200) << "the new passcode works at once";
  HTTPRequest stale = local("GET", "/tools");
  // Replaces the new passcode that local() has just put in.
  stale.headers["authorization"] = "Bearer " + old;
  EXPECT_EQ(ask(stale).status, 401);
}

TEST_F(Router, Routes) {
  const std::string token = server->localToken();
  struct Case {
    std::string method, path;
    int status;
    std::string contentType;
  };
  // Every request here carries a valid passcode, so the status speaks for the route alone. On
  // /mcp, GET and DELETE are known but not allowed (405, plain text), while PUT falls through to
  // the JSON 404. A tool's own path does not answer GET; the tests below call tools by POST.
  const Case cases[] = {
      {"GET", "/mcp", 405, "text/plain"},       {"DELETE", "/mcp", 405, "text/plain"},
      {"PUT", "/mcp", 404, "application/json"}, {"GET", "/tools/quick_status", 404, "application/json"},
      {"GET", "/", 200, "text/plain"},          {"GET", "/nothing", 404, "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const auto reply = ask(local(c.method, c.path));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.contentType, c.contentType);
    if (c.status == 404) {
      EXPECT_EQ(body(reply), Json({{"error", "not found"}}));
    }
  }
  // "/" + passcode leaves an empty path, which nothing serves.
  HTTPRequest bare;
  // There is no bearer header, so only the passcode in the path can let this in; 404 rather than
  // 401 shows that it was accepted.
  bare.method = "GET";
  bare.path = "/" + token;
  EXPECT_EQ(ask(bare).status, 404);

  const auto banner = ask(local("GET", "/")).body;
  EXPECT_NE(banner.find("MCP: " + server->localMCPAddress() + "\n"), std::string::npos) << banner;
  secrets.set(std::string(48, 'r'), "agentServer.remoteToken");
  // local() sets a loopback host, but x-real-ip is enough to make the caller remote, so the bearer
  // header must then hold the remote passcode.
  HTTPRequest remote = local("GET", "/");
  remote.headers["x-real-ip"] = "1.2.3.4";
  remote.headers["authorization"] = "Bearer " + std::string(48, 'r');
  const auto remoteBanner = ask(remote).body;
  EXPECT_EQ(remoteBanner.find(token), std::string::npos) << remoteBanner;
  // The newline straight after "/mcp" proves that no passcode follows the address.
  EXPECT_NE(remoteBanner.find("MCP: " + server->localBaseAddress() + "/mcp\n"), std::string::npos) << remoteBanner;
}

TEST_F(Router, RestToolRoutes) {
  const auto all = body(ask(local("GET", "/tools")));
  // serverFamilies() defines eight of these; note_decision and decision_log are listed besides
  // them. A change to those two alters this list and the counts of 10 and 9 checked further on.
  EXPECT_EQ(names(all["tools"]),
            (std::vector<std::string>{"quick_status", "pictures", "kept_here", "fails", "sleep_ms", "echo",
                                      "note_decision", "decision_log", "edit_thing", "media_thing"}))
      << all.dump();
  EXPECT_EQ(all["tools"][0]["inputSchema"]["type"], "object");
  EXPECT_TRUE(all["tools"][0]["annotations"].contains("readOnlyHint"));

  auto openai = local("GET", "/tools/openai");
  // Toolset names match whatever their case, and the space after the comma is ignored.
  openai.query = {{"toolsets", "Edit, MEDIA"}};
  const auto listed = body(ask(openai));
  EXPECT_EQ(names(listed["tools"]), (std::vector<std::string>{"edit_thing", "media_thing"}));
  EXPECT_EQ(listed["tools"][0]["type"], "function");
  EXPECT_FALSE(listed["tools"][0]["function"].contains("title"));

  const auto status = ask(local("POST", "/tools/quick_status", "{}"));
  EXPECT_EQ(status.status, 200);
  // A tool that returns a bare string has it wrapped as {"message": ...} in "result", while "text"
  // holds the string itself.
  EXPECT_EQ(body(status),
            Json({{"ok", true}, {"result", {{"message", "Not recording."}}}, {"text", "Not recording."}}));
  EXPECT_EQ(ask(local("POST", "/tools/quick_status")).status, 200) << "no body: no arguments";
  EXPECT_EQ(body(ask(local("POST", "/tools/echo", " \r\n")))["result"], Json::object()) << "blank: no arguments";
  // Any other body that is no object is refused: the tool would run without what was sent.
  const std::string unread =
      "The body must be the tool's arguments as one JSON object, or empty for none; nothing ran.";
  // Three of these are valid JSON of the wrong kind (array, string, null), one is form text, and
  // one lacks its closing brace. All get the same refusal.
  for (const std::string sent : {"[1, 2]", "text=hello", R"({"text": "hello")", "\"hello\"", "null"}) {
    SCOPED_TRACE(sent);
    const auto refused = ask(local("POST", "/tools/echo", sent));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(body(refused), Json({{"ok", false}, {"result", unread}, {"text", unread}}));
  }

  // The ToolError thrown inside the tool becomes a 400 with its message in both fields.
  const auto failed = ask(local("POST", "/tools/fails", "{}"));
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(body(failed), Json({{"ok", false}, {"result", "That went wrong."}, {"text", "That went wrong."}}));
  // An empty tool name is still taken as a tool call, so it gives 400 and not the 404 of an
  // unknown path.
  const auto nameless = ask(local("POST", "/tools/", "{}"));
  EXPECT_EQ(nameless.status, 400);
  EXPECT_EQ(body(nameless)["ok"], false);

  const auto pictures = body(ask(local("POST", "/tools/pictures", "{}")));
  // Image bytes travel as base64: the tool's "abc" arrives as "YWJj".
  EXPECT_EQ(pictures["images"], Json::parse(R"([{"data": "iVBORw==", "mimeType": "image/png", "label": "first"},
                                                {"data": "YWJj", "mimeType": "image/jpeg", "label": "second"}])"));
  EXPECT_FALSE(status.body.find("images") != std::string::npos);

  secrets.set(std::string(48, 'r'), "agentServer.remoteToken");
  auto remoteList = local("GET", "/tools");
  // Assigning the whole map drops the loopback host and the local passcode that local() had set.
  remoteList.headers = {{"x-forwarded-for", "1.2.3.4"}, {"authorization", "Bearer " + std::string(48, 'r')}};
  const auto remoteNames = names(body(ask(remoteList))["tools"]);
  // Ten tools less kept_here, the one registered with remote set to false.
  EXPECT_EQ(remoteNames.size(), 9U);
  EXPECT_EQ(std::ranges::find(remoteNames, "kept_here"), remoteNames.end()) << "not open to remote callers";
  auto remoteCall = remoteList;
  // The copied request has an empty body, which counts as no arguments, so the 400 below comes
  // from the tool being closed to remote callers and not from the body.
  remoteCall.method = "POST";
  remoteCall.path = "/tools/kept_here";
  EXPECT_EQ(ask(remoteCall).status, 400);
}

TEST_F(Router, McpMethodsAndErrors) {
  const auto init =
      mcp({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2026-07-28"}}}});
  // The handshake answers a request for 2026-07-28 with 2025-11-25, although server/discover lists
  // the newer version as supported. An older supported version, such as 2025-03-26 below, is
  // returned as asked.
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "brevanto");
  EXPECT_EQ(init["result"]["capabilities"], Json({{"tools", {{"listChanged", false}}}}));
  EXPECT_EQ(init["result"]["resultType"], "complete");
  EXPECT_EQ(init["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["title"], "Brevanto");
  EXPECT_EQ(mcp({{"id", 2},
                 {"method", "initialize"},
                 {"params", {{"protocolVersion", "2025-03-26"}}}})["result"]["protocolVersion"],
            "2025-03-26");

  // Ids come back with their type.
  for (const Json& id : {Json(7), Json("seven"), Json(nullptr)}) {
    SCOPED_TRACE(id.dump());
    // The request may leave out "jsonrpc", but the reply always carries it. A null id still gets
    // an answer, unlike a missing id, which makes the message a notification.
    EXPECT_EQ(mcp({{"id", id}, {"method", "ping"}}), Json({{"jsonrpc", "2.0"}, {"id", id}, {"result", Json::object()}}))
        << "ping is empty for the initialize handshake's clients";
  }
  // Naming the version in _meta selects the newer reply shape for this one request, so ping is no
  // longer empty.
  const auto newestPing = mcp({{"id", 3},
                               {"method", "ping"},
                               {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}}}}}});
  EXPECT_EQ(newestPing["result"]["resultType"], "complete");

  const auto discover = mcp({{"id", 4}, {"method", "server/discover"}});
  EXPECT_EQ(discover["result"]["supportedVersions"], Json({"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26"}));
  EXPECT_EQ(discover["result"]["ttlMs"], 3600000);

  const auto old = mcp({{"id", 5},
                        {"method", "tools/list"},
                        {"params", {{"_meta", {{"io.modelcontextprotocol/protocolVersion", "2024-11-05"}}}}}});
  // A version in _meta that is not among the supported ones is refused with an error; it is not
  // swapped for another as in initialize.
  EXPECT_EQ(old["error"]["code"], -32022);
  EXPECT_EQ(old["error"]["data"]["requested"], "2024-11-05");
  EXPECT_EQ(mcp({{"id", 6}, {"method", "resources/list"}})["error"],
            Json({{"code", -32601}, {"message", "Method not found: resources/list"}}));

  const Json parseError = Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  // The id is echoed when it could be read: {"id": 1, "method": 5} is answered with id 1, while
  // "[]" and "{}" are answered with null.
  const auto invalid = [](const Json& id) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32600}, {"message", "Invalid Request"}}}};
  };
  struct Raw {
    std::string body;
    int status;
    Json answer;  // with 400
  };
  for (const Raw& c :
       {Raw{"not json", 400, parseError}, Raw{"[]", 400, invalid(nullptr)}, Raw{"{}", 400, invalid(nullptr)},
        Raw{R"({"id": 1, "method": 5})", 400, invalid(1)}, Raw{R"({"method": "tools/call"})", 202, {}}}) {
    SCOPED_TRACE(c.body);
    const auto reply = ask(local("POST", "/mcp", c.body));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 400) {
      EXPECT_EQ(body(reply), c.answer);
    }
    // The one message without an id is a notification: it is accepted with 202 and an empty body,
    // even though it names tools/call.
    if (c.status == 202) {
      EXPECT_EQ(reply.body, "");
    }
  }
  auto mismatch = local("POST", "/mcp", R"({"id": 1, "method": "tools/call"})");
  // The mcp-method header must agree with the method in the body. Changing only the body to
  // tools/list, further down, makes the same request pass.
  mismatch.headers["mcp-method"] = "tools/list";
  const auto refused = ask(mismatch);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body(refused)["error"]["code"], -32020);
  mismatch.body = R"({"id": 1, "method": "tools/list"})";
  EXPECT_EQ(ask(mismatch).status, 200);
}

TEST_F(Router, McpToolsListAndCall) {
  EXPECT_EQ(mcp({{"id", 1}, {"method", "tools/list"}})["result"]["tools"].size(), 10U);
  EXPECT_EQ(names(mcp({{"id", 1}, {"method", "tools/list"}}, {{"toolsets", "edit,MEDIA"}})["result"]["tools"]),
            (std::vector<std::string>{"edit_thing", "media_thing"}));
  // "all" wins over any toolset named beside it. A lone comma, below, names no toolset and lists
  // nothing, whereas leaving the query out lists everything.
  EXPECT_EQ(mcp({{"id", 1}, {"method", "tools/list"}}, {{"toolsets", "all,edit"}})["result"]["tools"].size(), 10U);
  EXPECT_EQ(mcp({{"id", 1}, {"method", "tools/list"}}, {{"toolsets", ","}})["result"]["tools"].size(), 0U);

  const auto text = mcp({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "quick_status"}}}});
  EXPECT_EQ(text["result"]["content"], Json::parse(R"([{"type": "text", "text": "Not recording."}])"));
  EXPECT_EQ(text["result"]["structuredContent"], Json({{"message", "Not recording."}}));
  EXPECT_EQ(text["result"]["isError"], false);

  // A failing tool yields a normal JSON-RPC result with isError set, not an "error" member. A call
  // without a tool name is treated the same way.
  const auto failed = mcp({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "fails"}}}});
  EXPECT_EQ(failed["result"]["isError"], true);
  EXPECT_FALSE(failed["result"].contains("structuredContent"));
  EXPECT_EQ(mcp({{"id", 1}, {"method", "tools/call"}})["result"]["isError"], true) << "no name";

  const auto pictures = mcp({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "pictures"}}}});
  // One item for the tool's value and one for each of its two images, so index 2 is the second
  // image. Its label is not passed on here.
  ASSERT_EQ(pictures["result"]["content"].size(), 3U);
  EXPECT_EQ(pictures["result"]["content"][2], Json({{"type", "image"}, {"data", "YWJj"}, {"mimeType", "image/jpeg"}}));

  // The caller's name: the client's own from _meta, else the User-Agent's first 40 characters.
  auto named =
      local("POST", "/mcp",
            Json({{"id", 1},
                  {"method", "tools/call"},
                  {"params",
                   {{"name", "echo"}, {"_meta", {{"io.modelcontextprotocol/clientInfo", {{"name", "claude-code"}}}}}}}})
                .dump());
  // The reply is not looked at; the call is checked further down as activity()[2].
  ask(named);
  auto agent = local("POST", "/tools/echo", "{}");
  agent.headers["user-agent"] = std::string(100, 'u');
  // Drops the record of the call just made, so that index 0 below is the call with the long
  // User-Agent.
  echoCalls.clear();
  EXPECT_EQ(ask(agent).status, 200);
  ASSERT_EQ(echoCalls.size(), 1U);
  EXPECT_EQ(echoCalls[0].caller, "agent: " + std::string(40, 'u'));
  ask(local("POST", "/tools/echo", "{}"));
  ASSERT_GE(server->activity().size(), 3U);
  // Activity runs newest first: the last call, which gave no name, shows as "agent", and the first
  // as "claude-code". The client is stored without the "agent: " prefix that the tool's context
  // carries.
  EXPECT_EQ(server->activity()[0].client, "agent");
  EXPECT_EQ(server->activity()[1].client, std::string(40, 'u'));
  EXPECT_EQ(server->activity()[2].client, "claude-code");
  EXPECT_EQ(server->activity()[2].tool, "echo");
}

TEST_F(Router, ALargeMcpAnswerComesBackWhole) {
  // Long enough to be written out away from the loop, as a long take's transcript is.
  Json words = Json::array();
  // Each entry takes at least 27 bytes as JSON, so the list comes to more than 135,000. The quotes
  // inside the words check that escaping survives, since the reply also holds this JSON as a
  // string within JSON.
  for (int i = 0; i < 5000; ++i) words.push_back({{"i", i}, {"text", "word \"" + std::to_string(i) + "\""}});
  const auto reply =
      mcp({{"id", 7}, {"method", "tools/call"}, {"params", {{"name", "echo"}, {"arguments", {{"words", words}}}}}});
  ASSERT_TRUE(reply.is_object()) << "one JSON answer";
  EXPECT_EQ(reply["id"], 7);
  EXPECT_EQ(reply["result"]["isError"], false);
  EXPECT_EQ(reply["result"]["structuredContent"]["words"], words);
  const std::string text = reply["result"]["content"][0]["text"];
  // Guards the premise of the test: if the limit were raised above this size, the check would fail
  // rather than let the test pass on the short path.
  EXPECT_GT(text.size(), McpMethods::kLargeReplyBytes);
  EXPECT_EQ(Json::parse(text), reply["result"]["structuredContent"]);
}

TEST_F(Router, ActivityKeepsTheNewestFifty) {
  // Only the 51st call is quick_status, so finding it at the front shows that the oldest entry was
  // dropped and not the newest.
  for (int i = 0; i < 51; ++i) ask(local("POST", "/tools/" + std::string(i == 50 ? "quick_status" : "echo"), "{}"));
  ASSERT_EQ(server->activity().size(), 50U);
  EXPECT_EQ(server->activity().front().tool, "quick_status");
}

TEST_F(Router, RemoteResultsNeverCarryTheLocalPasscode) {
  const std::string token = server->localToken();
  secrets.set(std::string(48, 'r'), "agentServer.remoteToken");
  // echo returns its arguments, so the local passcode would go straight back to the remote caller
  // if the server did not replace it with "<passcode>".
  auto r = local("POST", "/tools/echo", Json({{"address", "http://127.0.0.1:7879/mcp/" + token}}).dump());
  r.headers = {{"x-forwarded-for", "relay"}, {"authorization", "Bearer " + std::string(48, 'r')}};
  const auto reply = ask(r);
  EXPECT_EQ(reply.body.find(token), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("/mcp/<passcode>"), std::string::npos) << reply.body;
}

// Calls through the server are an outside agent's: a tool that needs the person
// waits for them, and silence until the time is up is a refusal; other requests
// are served meanwhile.
TEST_F(Router, CallsThatNeedThePersonWaitForTheirAnswer) {
  ToolRegistry::Environment e;
  e.families = testing::serverFamilies();
  e.families["appTools"] = [](ToolRegistry&) {
    AgentTool tool = testing::serverTool("needs_ok", [](Json) -> QCoro::Task<ToolValue> {
      Json done = {{"done", true}};
      co_return done;
    });
    // This makes the registry queue the call for approval before the tool runs.
    tool.confirm = true;
    return std::vector<AgentTool>{tool};
  };
  // Short, so that the unanswered call at the end is refused soon. It also bounds the first half:
  // the approval must be given within one second of the call being queued.
  e.approvals.timeout = std::chrono::seconds(1);
  ToolRegistry asking(std::move(e));
  // The fixture's transport looks up the server on each request, so start() and ask() reach this
  // one from now on.
  server = std::make_unique<AgentServer>(asking, *settings, secrets);
  // The server goes before the registry it was given, however the test ends.
  const struct Drop {
    std::unique_ptr<AgentServer>& server;
    ~Drop() { server.reset(); }
  } drop{server};

  std::optional<HTTPResponse> allowed;
  // start() and not ask(), which would wait for a reply that cannot come before the approval
  // below.
  start(local("POST", "/tools/needs_ok", "{}"), allowed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return asking.approvals().queue().size() == 1; }, 5000));
  EXPECT_EQ(asking.approvals().queue()[0].client, "agent");
  EXPECT_EQ(ask(local("POST", "/tools/quick_status", "{}")).status, 200) << "served while the call waits";
  EXPECT_FALSE(allowed);
  asking.approvals().answer(asking.approvals().queue()[0].id, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.has_value(); }, 5000));
  EXPECT_EQ(allowed->status, 200) << allowed->body;

  // Nobody answers this time, so the one-second limit refuses the call, well within the ten
  // seconds ask() waits.
  const auto silent = ask(local("POST", "/tools/needs_ok", "{}"));
  EXPECT_EQ(silent.status, 400);
  EXPECT_NE(body(silent)["text"].get<std::string>().find("didn't allow needs_ok"), std::string::npos) << silent.body;
}

}  // namespace
}  // namespace brevanto
