#pragma once
// Thread: any (plain values). The four kinds of question the decision model
// answers, as written into a request, and one answer as read back.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/JsonFwd.h"

namespace brevanto {

struct DecisionQuestion {
  enum class Kind { noul, choice, score, box };

  Kind kind = Kind::noul;
  std::string instructions;
  std::vector<std::pair<std::string, std::string>> options;  // choice: (option key, meaning)
  std::vector<std::string> criteria;                         // score

  static DecisionQuestion noul(std::string instructions);
  static DecisionQuestion choice(std::string instructions, std::vector<std::pair<std::string, std::string>> options);
  static DecisionQuestion score(std::string instructions, std::vector<std::string> criteria);
  static DecisionQuestion box(std::string instructions);

  bool operator==(const DecisionQuestion&) const = default;

  // An option key given twice (the request's object cannot hold both), or nothing.
  std::optional<std::string> repeatedOption() const;
  // The object sent for this question.
  Json payload() const;
};

struct DecisionBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DecisionBox&) const = default;
};

struct DecisionAnswer {
  double value = 0;
  std::optional<std::string> choice;
  std::optional<double> confidence;
  std::map<std::string, double> probabilities;
  std::optional<DecisionBox> box;

  bool operator==(const DecisionAnswer&) const = default;

  // One member of the answer's "answers"; nothing when it does not decode.
  static std::optional<DecisionAnswer> fromJson(const Json& j);
};

}  // namespace brevanto
