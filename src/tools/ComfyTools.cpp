#include "tools/ComfyTools.h"

#include <cmath>
#include <memory>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "generate/ComfyServer.h"

namespace brevanto {

namespace {

ComfyToolServices completed(ComfyToolServices services) {
  if (!services.runPod) services.runPod = [] { return RunPod::standard(*Settings::standard(), SecretStore::shared()); };
  if (!services.podAddressForm)
    services.podAddressForm = [] { return ComfyServer::podAddressForm(*Settings::standard()); };
  return services;
}

// "local" or nothing, a RunPod pod id, or an http(s) address.
ComfyServer serverNamed(const std::optional<std::string>& name, const ComfyToolServices& services) {
  if (!name || *name == "local") return ComfyServer::local();
  if (name->starts_with("http://") || name->starts_with("https://")) {
    const QUrl url(QString::fromStdString(*name), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty())
      throw ToolError("\u201C" + printable(*name) +
                      "\u201D isn't a ComfyUI address; pass one such as http://127.0.0.1:8188.");
    return {url, std::nullopt, printable(url.host().toStdString())};
  }
  return ComfyServer::runPod(*name, std::nullopt, services.podAddressForm());
}

QCoro::Task<ToolValue> comfyStatus(ComfyToolServices services, Json arguments) {
  const ComfyServer server = serverNamed(stringArgument(arguments, "server"), services);
  const ComfyServer::Status status = co_await server.status();
  Json answer = status.toJson();
  answer["server"] = server.label;
  answer["url"] = server.url.toString().toStdString();
  co_return answer;
}

QCoro::Task<ToolValue> runPodAccount(ComfyToolServices services) {
  const RunPod client(services.runPod());
  const RunPod::Account account = co_await client.account();
  const std::vector<RunPod::Pod> pods = co_await client.listPods();
  Json list = Json::array();
  for (const RunPod::Pod& pod : pods) list.push_back(pod.toJson());
  Json answer = {{"balance", std::isfinite(account.balance) ? account.balance : 0.0},
                 {"spend_per_hour", std::isfinite(account.spendPerHour) ? account.spendPerHour : 0.0},
                 {"pods", std::move(list)}};
  co_return answer;
}

}  // namespace

std::vector<AgentTool> comfyTools(ToolHost&, ComfyToolServices services) {
  services = completed(std::move(services));
  AgentTool status;
  status.name = "comfy_status";
  status.title = "ComfyUI server status";
  status.description =
      "Probe a ComfyUI server: `server` \"local\" (this computer, the default), a RunPod pod id, or an address. "
      "Returns its ComfyUI version, GPUs with their memory, how many node classes it has, whether video nodes are "
      "among them, and how many prompts are running and waiting. A new pod's ComfyUI can take several minutes to "
      "answer.";
  status.declare({param::string("server", "local, a RunPod pod id, or the server's address")});
  status.readOnly = true;
  status.run = [services](Json arguments, ToolCallContext) { return comfyStatus(services, std::move(arguments)); };

  AgentTool account;
  account.name = "runpod_account";
  account.title = "RunPod account";
  account.description =
      "The person's RunPod account: balance and spend per hour in dollars, and its pods (id, name, status, GPU, "
      "cost per hour, image). Needs the RunPod API key in Settings \u203A AI \u203A ComfyUI.";
  account.declare({});
  account.readOnly = true;
  account.run = [services](Json, ToolCallContext) { return runPodAccount(services); };
  return {std::move(status), std::move(account)};
}

}  // namespace brevanto
