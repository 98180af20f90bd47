#pragma once
// Thread: any (values). What pairing leaves behind and hands around: the one-time
// code a phone scans ("brevanto://pair?d=" and the code's canonical JSON in URL-safe
// base64), the phones this computer trusts and the computer a phone is paired with.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/LinkJson.h"

namespace brevanto {

struct PairingCode {
  static constexpr std::string_view scheme = "brevanto";
  static constexpr std::string_view kLinkPrefix = "brevanto://pair?d=";

  Uuid machineID;
  std::string machineName;
  std::string token;  // one use, for two minutes
  std::string host;
  std::uint16_t port = 0;
  LinkBytes pin;  // SHA-256 of the certificate key's public key info
  bool operator==(const PairingCode&) const = default;

  std::string link() const;
  // The code of a pairing link; nothing for anything else, without a reason.
  static std::optional<PairingCode> parse(std::string_view text);

  Json toLink() const;
  static PairingCode fromLink(const Json& j);
};

// A phone this computer accepted.
struct TrustedDevice {
  Uuid id;
  std::string name;
  LinkBytes signingKey;  // raw Ed25519 public key
  LinkDate pairedAt;
  bool operator==(const TrustedDevice&) const = default;
  Json toLink() const;
  static TrustedDevice fromLink(const Json& j);
};

// The computer a phone is paired with, as the phone keeps it.
struct PairedMac {
  Uuid machineID;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  LinkBytes pin;
  LinkBytes signingKey;
  bool operator==(const PairedMac&) const = default;
  Json toLink() const;
  static PairedMac fromLink(const Json& j);
};

}  // namespace brevanto
