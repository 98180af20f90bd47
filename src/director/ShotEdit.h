#pragma once
// Thread: any (plain values). One change to one shot of a plan, as the plan screen
// and the update_shot tool ask for it, and the sentences for an edit that cannot be
// applied. DirectorModel::editShot applies it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "model/directions/ShotSpec.h"

namespace brevanto {

// Every field is optional; an unset field changes nothing.
struct ShotEdit {
  // The range a length and a word budget are brought into.
  static constexpr double kShortestSeconds = 0.5;
  static constexpr double kLongestSeconds = 3600;
  static constexpr std::int64_t kMostWords = 100'000;

  std::optional<ShotSize> size{};
  std::optional<std::string> angle{};
  std::optional<std::string> eyeline{};
  std::optional<std::string> movement{};
  std::optional<std::string> support{};
  std::optional<std::string> camera{};    // the camera letter, exact and upper case
  std::optional<std::string> layout{};    // taken as given
  std::optional<std::string> location{};  // the location role, taken as given
  std::optional<std::string> lines{};     // as given; "" is no lines
  std::optional<double> seconds{};        // brought into 0.5 to 3600; not finite is refused
  std::optional<std::string> note{};      // "" clears the note
  std::optional<std::int64_t> words{};    // brought into 0 to 100000

  bool isEmpty() const;
  bool operator==(const ShotEdit&) const = default;
};

// Why an edit (or writing lines again) could not be done; what() is the sentence.
class ShootEditError : public Error {
 public:
  enum class Kind { noShoot, noShot, invalid };
  // "No shoot <id>; see list_shoot."
  static ShootEditError noShoot(const std::string& shootID);
  // "No shot <id> in this shoot; see list_shoot."
  static ShootEditError noShot(const std::string& shotID);
  // "<value> isn't a <field>. Use one of: <accepted, joined by ", ">."
  static ShootEditError invalid(const std::string& field, const std::string& value,
                                const std::vector<std::string>& accepted);

  Kind kind() const { return kind_; }
  // The id, or for `invalid` the field, the value and the accepted values.
  const std::vector<std::string>& payload() const { return payload_; }
  bool operator==(const ShootEditError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

 private:
  ShootEditError(Kind kind, std::vector<std::string> payload, const std::string& sentence)
      : Error(sentence), kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::vector<std::string> payload_;
};

}  // namespace brevanto
