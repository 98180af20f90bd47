#pragma once
// Thread: main. What outside agents may spend on GPU and cloud work this session:
// a cap from the settings plus whatever the person approved on top, against what
// priced calls have spent or reserved since the program started. The dispatch
// reserves a call's cost before it runs and gives it back when the call fails.

#include <string_view>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"

namespace brevanto {

class AgentBudget {
 public:
  static constexpr std::string_view kSpendCapKey = "agents.spendCap";
  static constexpr double kDefaultSpendCap = 2.00;

  // Dollars spent or reserved since the program started; never below 0.
  static double spent();
  // Adds to what was spent; a negative amount gives back (never below 0).
  static void spend(double dollars);
  // What the person approved on top of the cap this session.
  static double approvedExtra();
  // Throws ToolError, telling the cost, what is left and the whole budget, when the
  // cost is above what is left of `spendCap` plus the approved extra.
  static void requireRoom(double cost, double spendCap);
};

class ToolHost;

// The dollars of GPU or cloud work one call of a tool would cost: what a dub's
// translation, making or one line still costs; 0 for every tool that costs nothing.
QCoro::Task<double> estimateCost(const ToolHost& host, std::string tool, Json arguments);

}  // namespace brevanto
