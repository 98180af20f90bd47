#include "tools/AgentBudget.h"

#include <algorithm>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "tools/DubTools.h"
#include "tools/VoiceoverTools.h"

namespace brevanto {

namespace {

double gSpent = 0;
double gApprovedExtra = 0;

}  // namespace

double AgentBudget::spent() { return gSpent; }

void AgentBudget::spend(double dollars) { gSpent = std::max(0.0, gSpent + dollars); }

double AgentBudget::approvedExtra() { return gApprovedExtra; }

void AgentBudget::requireRoom(double cost, double spendCap) {
  const double budget = spendCap + gApprovedExtra;
  const double left = std::max(0.0, budget - gSpent);
  if (cost <= left) return;
  throw ToolError(fmt::format(
      "This would cost about ${:.2f} and the agent budget has ${:.2f} left of ${:.2f} this session. Tell the person "
      "the cost; if they agree, call approve_spend with the amount (they approve it in Brevanto), then try again.",
      cost, left, budget));
}

QCoro::Task<double> estimateCost(const ToolHost& host, std::string tool, Json arguments) {
  if (tool == "dub_translate" || tool == "dub_generate" || tool == "dub_regenerate_line")
    co_return estimateDubCost(host, tool, arguments);
  // make_voiceover: the GPU time of the open engine, or the cloud voice's characters.
  if (tool == "make_voiceover") co_return voiceoverCost(host, arguments);
  co_return 0.0;
}

}  // namespace brevanto
