#pragma once
// Thread: main. What agents may spend on GPU and cloud work in one run of the program:
// a cap from the settings plus whatever the person approved on top, against what
// priced calls have spent since the program started. One budget for every agent: the
// in-app assistant and each outside agent spend from the same totals, which live only
// as long as the program. The dispatch charges a priced call before it runs and gives
// the charge back when the call fails.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"

namespace brevanto {

class FlowCatalogStore;
class PodManager;
class Settings;
class ToolHost;
struct ToolCallContext;

class AgentBudget {
 public:
  static constexpr std::string_view kSpendCapKey = "agents.spendCap";
  static constexpr double kDefaultSpendCap = 2.00;
  // Dollars an hour of a pod not made yet, on the secure and the community cloud.
  static constexpr double kSecureRatePerHour = 0.59;
  static constexpr double kCommunityRatePerHour = 0.44;
  // A new pod bills this long before it is any use.
  static constexpr double kSetupSeconds = 390;
  static constexpr double kMostApprovedAtOnce = 50;

  // The setting, read afresh each time; the default when it is missing, not a
  // number, not finite or below 0.
  static double spendCap(const Settings& settings);
  // What the person added with approve_spend since the program started.
  static double approved();
  // Adds what the person approved: at most 50 at a time, nothing for a negative or
  // non-finite amount. Returns what was added.
  static double approve(double dollars);
  // Dollars charged since the program started; never below 0.
  static double spent();
  // Adds to what was spent; a negative amount gives back (never below 0). A
  // non-finite amount changes nothing.
  static void spend(double dollars);
  // What is left: cap + approved − spent, never below 0.
  static double room(const Settings& settings);
  // Callers whose calls are not priced unless they come from an outside agent.
  static const std::vector<std::string>& exemptCallers();
  // Whether a call made so goes unpriced: not from an outside agent, by an exempt caller.
  static bool exempt(const ToolCallContext& call);
  // Throws ToolError, telling the cost, what is left and the whole budget, when the
  // cost is above what is left; a cost that is not a finite number of 0 or more is no
  // price at all and is refused (ToolRegistry::kUnpricedCall), never let through as free.
  static void requireRoom(double cost, const Settings& settings);
  static void requireRoom(double cost, double spendCap);
  // Both totals back to 0, as at launch; for tests.
  static void resetForTesting();
};

// What the estimates read of the program: the pod (its rate, whether one is ready)
// and the flow catalog (a flow's GPU seconds). Unset: no pod and no flows.
struct PricingSources {
  std::function<const PodManager*()> pods;
  std::function<const FlowCatalogStore*()> catalog;
};

// The pod's rate and the set-up charge of one estimate.
struct PodPricing {
  double ratePerHour = AgentBudget::kCommunityRatePerHour;
  // rate × 390 s when no pod record exists, else 0.
  double setup = 0;
  bool podRecord = false;
  bool podReady = false;

  static PodPricing of(const PodManager* pods);
  double forSeconds(double seconds) const { return ratePerHour * seconds / 3600; }
};

// The dollars of GPU or cloud work one call of a tool would cost, from its arguments
// and the pod's state; never fails. A call whose tool would fail anyway (no such
// flow, no project) costs 0; work on the pod that can't be priced (a flow without
// GPU seconds) and an estimate that comes out non-finite or negative give NaN, which
// the room check refuses.
QCoro::Task<double> estimateCost(const ToolHost& host, std::string tool, Json arguments, PricingSources sources = {});

}  // namespace brevanto
