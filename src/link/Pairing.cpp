#include "link/Pairing.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace brevanto {

Json PairingCode::toLink() const {
  Json o = Json::object();
  linkPut(o, "machineID", machineID);
  linkPut(o, "machineName", machineName);
  linkPut(o, "token", token);
  linkPut(o, "host", host);
  linkPut(o, "port", port);
  linkPut(o, "pin", pin);
  return o;
}

PairingCode PairingCode::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("machineID"),   r.get<std::string>("machineName"), r.get<std::string>("token"),
          r.get<std::string>("host"), r.get<std::uint16_t>("port"),      r.get<LinkBytes>("pin")};
}

std::string PairingCode::link() const { return std::string(kLinkPrefix) + Canonical::base64URL(encodeLinkText(*this)); }

std::optional<PairingCode> PairingCode::parse(std::string_view text) {
  // The URL parser lowercases the scheme and the host, so both are compared in the
  // text as it stands.
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QUrl url(whole, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(0, colon) != scheme) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (const auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
  if (authority != "pair" || !url.hasQuery()) return std::nullopt;
  const QUrlQuery query(url);
  std::optional<QString> value;
  for (const auto& [name, item] : query.queryItems(QUrl::FullyDecoded))
    if (name == QStringLiteral("d")) {
      value = item;
      break;
    }
  if (!value || value->isEmpty()) return std::nullopt;
  const auto bytes = Canonical::data(value->toStdString());
  if (!bytes) return std::nullopt;
  try {
    return decodeLinkText<PairingCode>(*bytes);
  } catch (const LinkCodingError&) {
    return std::nullopt;
  }
}

Json TrustedDevice::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "name", name);
  linkPut(o, "signingKey", signingKey);
  linkPut(o, "pairedAt", pairedAt);
  return o;
}

TrustedDevice TrustedDevice::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("id"), r.get<std::string>("name"), r.get<LinkBytes>("signingKey"), r.get<LinkDate>("pairedAt")};
}

Json PairedMac::toLink() const {
  Json o = Json::object();
  linkPut(o, "machineID", machineID);
  linkPut(o, "name", name);
  linkPut(o, "host", host);
  linkPut(o, "port", port);
  linkPut(o, "pin", pin);
  linkPut(o, "signingKey", signingKey);
  return o;
}

PairedMac PairedMac::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("machineID"),     r.get<std::string>("name"), r.get<std::string>("host"),
          r.get<std::uint16_t>("port"), r.get<LinkBytes>("pin"),    r.get<LinkBytes>("signingKey")};
}

}  // namespace brevanto
