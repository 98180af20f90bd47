#include "support/GenerationStandIns.h"

namespace brevanto::testing {

void scriptComfy(ServiceStandIn& service, const std::string& prefix, const std::vector<std::string>& nodeClasses,
                 int running, int pending) {
  const Json stats = {{"system",
                       {{"os", "posix"},
                        {"ram_total", 67108864000LL},
                        {"comfyui_version", "0.3.40"},
                        {"python_version", "3.12.3"},
                        {"embedded_python", false}}},
                      {"devices",
                       {{{"name", "cuda:0 NVIDIA GeForce RTX 4090 : cudaMallocAsync"},
                         {"type", "cuda"},
                         {"index", 0},
                         {"vram_total", 25756696576LL},
                         {"vram_free", 25000000000LL}}}}};
  service.json(prefix + "/system_stats", stats.dump());
  Json nodes = Json::object();
  for (const std::string& name : nodeClasses)
    nodes[name] = {{"input", {{"required", Json::object()}}}, {"output", Json::array()}, {"category", "loaders"}};
  service.json(prefix + "/object_info", nodes.dump());
  Json queue = {{"queue_running", Json::array()}, {"queue_pending", Json::array()}};
  for (int i = 0; i < running; ++i)
    queue["queue_running"].push_back({i, "prompt-" + std::to_string(i), Json::object()});
  for (int i = 0; i < pending; ++i)
    queue["queue_pending"].push_back({i, "waiting-" + std::to_string(i), Json::object()});
  service.json(prefix + "/queue", queue.dump());
}

Json runPodPod(const std::string& id, const std::string& name, const std::string& status) {
  return {{"id", id},
          {"name", name},
          {"desiredStatus", status},
          {"costPerHr", 0.69},
          {"imageName", "runpod/comfyui:latest"},
          {"gpu", {{"id", "NVIDIA GeForce RTX 4090"}, {"count", 1}, {"displayName", "RTX 4090"}}},
          {"machine", {{"gpuDisplayName", "RTX 4090 (machine)"}}},
          {"ports", {"8188/http", "22/tcp"}}};
}

void scriptRunPod(ServiceStandIn& service, double balance, double spendPerHour, const Json& pods) {
  service.json("/graphql",
               Json{{"data", {{"myself", {{"clientBalance", balance}, {"currentSpendPerHr", spendPerHour}}}}}}.dump());
  service.answer("/v1/pods", [pods](const TlsRequest& r) {
    if (r.method == "GET" && r.target == "/v1/pods") return TlsAnswer::json(pods.dump());
    if (r.method == "POST" && r.target == "/v1/pods") {
      Json made = runPodPod("newpod1", "made", "RUNNING");
      try {
        made["name"] = Json::parse(r.body).at("name");
      } catch (const std::exception&) {
        return TlsAnswer::json(R"({"error": "invalid request body"})", 400);
      }
      return TlsAnswer::json(made.dump(), 201);
    }
    if ((r.method == "POST" && r.target.ends_with("/stop")) || r.method == "DELETE") {
      TlsAnswer none;
      none.status = 204;
      none.headers.clear();
      return none;
    }
    return TlsAnswer::json(R"({"error": "not found"})", 404);
  });
}

void scriptCatalogue(ServiceStandIn& service, const Json& document, int status) {
  service.json("/provider-models", document.dump(), status);
}

}  // namespace brevanto::testing
