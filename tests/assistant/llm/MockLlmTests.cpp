#include <gtest/gtest.h>

#include <fstream>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "LlmTesting.h"
#include "assistant/llm/OpenAICompatibleClient.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

// A second opinion: an OpenAI-compatible mock server we did not write, on
// 127.0.0.1, answering text and errors by rules.
constexpr const char* kRules = R"yaml(streaming:
  chunkSize: 7
  chunkIntervalMs: 1
rules:
  - path: "/v1/chat/completions"
    match: "@"
    response:
      status: 200
      content: |
        {"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","content":"Mock servers stream too."},"finish_reason":"stop"}]}
  - path: "/v1/chat/completions"
    match: "contains(body.messages[-1].content, 'error-401')"
    response:
      status: 401
      content: |
        {"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}}
  - path: "/v1/chat/completions"
    match: "contains(body.messages[-1].content, 'error-500')"
    response:
      status: 500
      content: |
        {"error":{"message":"The server had an error.","type":"server_error","code":500}}
)yaml";

class MockLlmTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureApp();
    const std::string npm = BV_NPM_DIR;
    ASSERT_TRUE(std::filesystem::exists(npm + "/node_modules/@dwmkerr/mock-llm")) << "run scripts/install-deps.sh";
    {
      QTcpServer probe;  // a free port for the mock server
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      port = probe.serverPort();
    }
    std::ofstream(dir / "mock-llm.yaml") << kRules;
    mock = std::make_unique<testing::StartedProgram>(
        std::vector<std::string>{"node", npm + "/node_modules/@dwmkerr/mock-llm/dist/main.js", "--config",
                                 (dir / "mock-llm.yaml").string()},
        std::map<std::string, std::string>{{"HOST", "127.0.0.1"}, {"PORT", std::to_string(port)}});
    for (int i = 0; i < 600; ++i) {  // node starts in well under a minute even on a loaded machine
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, quint16(port));
      if (socket.waitForConnected(100)) return;
      QThread::msleep(100);
    }
    FAIL() << "mock-llm did not start";
  }

  std::string reply(const std::string& base, const std::string& prompt) {
    OpenAICompatibleClient client(base, std::string("sk-test"), "", "Brevanto", std::nullopt, 64, nullptr);
    client.transport = std::make_shared<testing::LoopbackOnlyTransport>();
    const auto collected =
        testing::collect(client.streamTurn({{LLMRole::user, prompt, {}, {}, std::nullopt}}, "m", {}));
    std::string text;
    for (const auto& event : collected.items)
      if (auto* t = std::get_if<LLMStreamEvent::Text>(&event.value)) text += t->fragment;
    return collected.error ? "error: " + collected.errorText() : text;
  }

  int port = 0;
  std::unique_ptr<testing::StartedProgram> mock;
};

TEST_F(MockLlmTest, ItsStreamsAndErrorsReadLikeTheStandIns) {
  testing::SseStandIn standIn;
  const auto standInSays = [&](std::string body) {
    testing::SseFixture fixture;
    fixture.body = std::move(body);
    standIn.script({fixture});
    return reply(standIn.address("/v1"), "x");
  };
  const std::string mockBase = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  EXPECT_EQ(reply(mockBase, "hello"), "Mock servers stream too.");
  EXPECT_EQ(reply(mockBase, "hello"), standInSays(R"(data: {"choices":[{"delta":{"content":"Mock servers "}}]}

data: {"choices":[{"delta":{"content":"stream too."}}]}

data: [DONE]

)"));
  // It streams failures as an error object on status 200: they end the stream as errors.
  EXPECT_EQ(reply(mockBase, "error-401"), "error: Provider error (0): Incorrect API key provided.");
  EXPECT_EQ(
      reply(mockBase, "error-401"),
      standInSays("data: {\"error\":{\"message\":\"Incorrect API key provided.\",\"code\":\"invalid_api_key\"}}\n\n"));
  EXPECT_EQ(reply(mockBase, "error-500"), "error: Provider error (500): The server had an error.");
}

}  // namespace
}  // namespace brevanto
