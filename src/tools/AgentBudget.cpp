/*
 * Keeps two running dollar totals, what was approved and what was spent, and puts a price on a
 * tool call. estimateCost takes one snapshot of the pod's rate and state, runs the estimator
 * listed under the tool's name and returns dollars, or NaN for work it can't price. requireRoom
 * holds such a price against the cap plus the approvals minus what was spent, and throws a
 * ToolError when it doesn't fit. Checking charges nothing: spend is a separate call, which also
 * takes a charge back when given a negative amount.
 */
#include "tools/AgentBudget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowIDs.h"
#include "generate/PodManager.h"
#include "tools/DubTools.h"
#include "tools/VoiceoverTools.h"

namespace brevanto {

namespace {

// Main thread only, like everything that reads or writes them.
double gSpent = 0;
double gApproved = 0;

// Keeps NaN and infinity out of gApproved: one NaN added there would stay in the sum until the
// reset.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Means "no price", which must stay distinct from 0, "free". NaN fails the isfinite check in
// requireRoom, so the call is refused.
constexpr double kUnpriced = std::numeric_limits<double>::quiet_NaN();

// The GPU time of work on the pod: seconds that aren't a finite number above 0 give
// no price, never a free one.
double podSeconds(const PodPricing& pod, double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return kUnpriced;
  return pod.forSeconds(seconds);
}

// Lives in estimateCost's frame and refers to the host there. The estimators are plain functions
// that finish before the coroutine returns, so the reference holds.
struct PriceFacts {
  const ToolHost& host;
  PodPricing pod;
  const FlowCatalogStore* catalog = nullptr;
};

using Estimator = double (*)(const PriceFacts&, std::string_view tool, const Json& arguments);

// 0 once a pod record exists. Without pod facts it is 0.44 × 390 / 3600, about $0.05.
double remixSetupCost(const PriceFacts& facts, std::string_view, const Json&) { return facts.pod.setup; }

// GPU seconds of the flow on the pod; nothing on this computer's server or one at an
// address, and nothing for a flow the catalog doesn't know. No set-up charge.
double generateRunCost(const PriceFacts& facts, std::string_view, const Json& arguments) {
  // A missing `server` counts as the pod, so leaving it out never makes a run free.
  const std::string server = stringArgument(arguments, "server").value_or("pod");
  if (server == "local" || server.starts_with("http://") || server.starts_with("https://")) return 0;
  const std::optional<std::string> id = stringArgument(arguments, "flow");
  if (!id || facts.catalog == nullptr) return 0;
  const std::optional<ComfyFlow> flow = facts.catalog->flow(*id);
  if (!flow) return 0;
  // A known flow without usable seconds gives NaN and is refused, while an unknown flow above
  // gives 0.
  return podSeconds(facts.pod, flow->estimatedSeconds);
}

// The Song flow's seconds on a ready pod; with none ready only the set-up charge (0
// while one is starting).
double makeSongCost(const PriceFacts& facts, std::string_view, const Json&) {
  // Stands in when there is no catalog or it lacks the Song flow; at $0.44 an hour it comes to
  // about $0.015.
  double seconds = 120;
  if (facts.catalog != nullptr)
    if (const std::optional<ComfyFlow> song = facts.catalog->flow(std::string(flow_ids::song)))
      seconds = song->estimatedSeconds;
  if (!facts.pod.podReady) return facts.pod.setup;
  return podSeconds(facts.pod, seconds);
}

// Passes the tool's name on because three rows of the table share this function.
double dubCost(const PriceFacts& facts, std::string_view tool, const Json& arguments) {
  return estimateDubCost(facts.host, tool, arguments);
}

// The GPU time of the open engine, or the cloud voice's characters.
double voiceoverPrice(const PriceFacts& facts, std::string_view, const Json& arguments) {
  return voiceoverCost(facts.host, arguments);
}

// One line for each priced tool that this file prices; the rest cost 0 here.
const std::vector<std::pair<std::string_view, Estimator>>& estimators() {
  static const std::vector<std::pair<std::string_view, Estimator>> table{
      {"remix_setup", remixSetupCost},    {"generate_run", generateRunCost}, {"make_song", makeSongCost},
      {"dub_translate", dubCost},         {"dub_generate", dubCost},         {"dub_regenerate_line", dubCost},
      {"make_voiceover", voiceoverPrice},
  };
  return table;
}

}  // namespace

double AgentBudget::spendCap(const Settings& settings) {
  const double cap = settings.real(kSpendCapKey, kDefaultSpendCap);
  return std::isfinite(cap) && cap >= 0 ? cap : kDefaultSpendCap;
}

double AgentBudget::approved() { return gApproved; }

double AgentBudget::approve(double dollars) {
  // The finite check comes first, then the two limits: 80 adds 50, −5 and NaN add 0. The caller
  // gets the amount really added, which can be less than it asked for.
  const double added = std::max(std::min(finiteOrZero(dollars), kMostApprovedAtOnce), 0.0);
  gApproved += added;
  return added;
}

double AgentBudget::spent() { return gSpent; }

void AgentBudget::spend(double dollars) {
  if (!std::isfinite(dollars)) return;
  // The floor keeps a refund from creating room: giving back 0.30 after 0.20 was spent leaves 0,
  // not −0.10.
  gSpent = std::max(0.0, gSpent + dollars);
}

double AgentBudget::room(const Settings& settings) { return std::max(0.0, spendCap(settings) + gApproved - gSpent); }

const std::vector<std::string>& AgentBudget::exemptCallers() { return ToolRegistry::budgetExemptCallers(); }

bool AgentBudget::exempt(const ToolCallContext& call) {
  return !call.outsideAgent && std::ranges::find(exemptCallers(), call.caller) != exemptCallers().end();
}

void AgentBudget::requireRoom(double cost, const Settings& settings) { requireRoom(cost, spendCap(settings)); }

void AgentBudget::requireRoom(double cost, double spendCap) {
  // Comes before the comparison because NaN <= left is false and would end in the message below
  // with "nan" as the cost.
  if (!std::isfinite(cost) || cost < 0) throw ToolError(std::string(ToolRegistry::kUnpricedCall));
  if (!std::isfinite(spendCap) || spendCap < 0) spendCap = kDefaultSpendCap;
  const double budget = spendCap + gApproved;
  const double left = std::max(0.0, budget - gSpent);
  // A cost equal to what is left passes, and so does a cost of 0 on a used-up budget.
  if (cost <= left) return;
  throw ToolError(fmt::format(
      "This would cost about ${:.2f} and the agent budget has ${:.2f} left of ${:.2f} this session. Tell the person "
      "the cost; if they agree, call approve_spend with the amount (they approve it in Brevanto), then try again.",
      cost, left, budget));
}

void AgentBudget::resetForTesting() {
  gSpent = 0;
  gApproved = 0;
}

PodPricing PodPricing::of(const PodManager* pods) {
  PodPricing p;
  if (pods == nullptr) {
    p.setup = p.forSeconds(AgentBudget::kSetupSeconds);
    return p;
  }
  const auto& record = pods->record();
  p.podRecord = record.has_value();
  p.podReady = pods->server().has_value();
  if (record && std::isfinite(record->ratePerHour) && record->ratePerHour > 0)
    p.ratePerHour = record->ratePerHour;
  else
    p.ratePerHour = pods->secureCloud() ? AgentBudget::kSecureRatePerHour : AgentBudget::kCommunityRatePerHour;
  // Must follow the choice of the rate, which forSeconds reads. A record is enough to drop the
  // charge, even while the pod isn't ready.
  p.setup = p.podRecord ? 0 : p.forSeconds(AgentBudget::kSetupSeconds);
  return p;
}

QCoro::Task<double> estimateCost(const ToolHost& host, std::string tool, Json arguments, PricingSources sources) {
  const PriceFacts facts{host, PodPricing::of(sources.pods ? sources.pods() : nullptr),
                         sources.catalog ? sources.catalog() : nullptr};
  double cost = 0;
  // Each name stands in the table once, so at most one estimator runs; a tool not listed keeps the
  // cost of 0.
  for (const auto& [name, estimate] : estimators())
    if (name == tool) cost = estimate(facts, tool, arguments);
  co_return std::isfinite(cost) && cost >= 0 ? cost : kUnpriced;
}

}  // namespace brevanto
