// comfy_status and runpod_account through the registry, against the ComfyUI and
// RunPod stand-ins: the server named as "local", a pod id or an address, and the
// account with its pods; neither is offered to outside agents.
#include <gtest/gtest.h>

#include "support/GenerationStandIns.h"
#include "tools/ComfyTools.h"
#include "tools/ToolsFixture.h"

namespace brevanto {
namespace {

using testing::ServiceStandIn;

class ComfyToolsTest : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    service = std::make_unique<ServiceStandIn>();
    ToolRegistry::Environment e;
    e.families = toolFamilies(host);
    e.families["comfyTools"] = [this](ToolRegistry&) {
      ComfyToolServices services;
      services.runPod = [this] {
        RunPod::Environment r;
        r.graphQLHost = service->address();
        r.restHost = service->address();
        r.apiKey = [this] { return key; };
        return r;
      };
      services.podAddressForm = [this] { return service->address("/proxy/{pod}-{port}"); };
      return comfyTools(host, services);
    };
    registry_ = std::make_unique<ToolRegistry>(std::move(e));
  }

  std::unique_ptr<ServiceStandIn> service;
  std::optional<std::string> key;
};

TEST_F(ComfyToolsTest, TheStatusOfAPodsComfyUIOrOfAnAddress) {
  testing::scriptComfy(*service, "/proxy/abc123-8188", {"KSampler", "SaveVideo"}, 0, 3);
  const ToolResult pod = call("comfy_status", {{"server", "abc123"}});
  ASSERT_TRUE(pod.ok) << pod.text;
  EXPECT_EQ(pod.structured->at("server"), "RunPod abc123");
  EXPECT_EQ(pod.structured->at("version"), "0.3.40");
  EXPECT_EQ(pod.structured->at("node_count"), 2);
  EXPECT_EQ(pod.structured->at("has_video_nodes"), true);
  EXPECT_EQ(pod.structured->at("pending"), 3);

  testing::scriptComfy(*service, "/own", {"KSampler"});
  const ToolResult address = call("comfy_status", {{"server", service->address("/own")}});
  ASSERT_TRUE(address.ok) << address.text;
  EXPECT_EQ(address.structured->at("has_video_nodes"), false);

  service->json("/proxy/new1-8188/system_stats", "starting", 502);
  EXPECT_EQ(call("comfy_status", {{"server", "new1"}}).text,
            "ComfyUI isn't answering yet (502 on /system_stats); a new pod can take several minutes.");
  const std::size_t before = service->requests().size();
  const ToolResult odd = call("comfy_status", {{"server", "../../x"}});
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.text, "\u201C../../x\u201D isn't a RunPod pod id: those are letters and digits.");
  EXPECT_EQ(service->requests().size(), before);

  for (const char* name : {"comfy_status", "runpod_account"}) {
    const AgentTool* tool = registry().tool(name);
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_FALSE(tool->remote) << name;
    EXPECT_TRUE(tool->readOnly) << name;
  }
}

TEST_F(ComfyToolsTest, TheRunPodAccountWithItsPodsOrTheSentenceForNoKey) {
  testing::scriptRunPod(*service, 25.5, 0.34, Json::array({testing::runPodPod("p1", "comfy", "RUNNING")}));
  EXPECT_EQ(call("runpod_account", Json::object()).text,
            "Add your RunPod API key in Settings \u203A AI \u203A ComfyUI.");
  EXPECT_TRUE(service->requests().empty());
  key = "rp_key";
  const ToolResult account = call("runpod_account", Json::object());
  ASSERT_TRUE(account.ok) << account.text;
  EXPECT_EQ(account.structured->at("balance"), 25.5);
  EXPECT_EQ(account.structured->at("spend_per_hour"), 0.34);
  EXPECT_EQ(account.structured->at("pods"),
            Json::parse(R"([{"id": "p1", "name": "comfy", "status": "RUNNING", "gpu": "RTX 4090",
                             "cost_per_hour": 0.69, "image": "runpod/comfyui:latest"}])"));
}

}  // namespace
}  // namespace brevanto
