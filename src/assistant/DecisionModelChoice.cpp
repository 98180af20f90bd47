/*
 * Reports which decision provider is chosen and whether it can be used, and changes that choice
 * from a call's arguments. The change path checks and stores the values one after another, then
 * ends in the same report, so the caller sees the state its change led to. The report keeps
 * nothing of its own: it tries to build a client from the current settings and secrets, and being
 * ready means that this worked.
 */
#include "assistant/DecisionModelChoice.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <QString>
#include <QUrl>

#include "assistant/AgentTool.h"
#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"

namespace brevanto {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every character a letter or a number of any script.
bool lettersAndDigits(const std::string& text) {
  // Checked by whole code points: in UTF-16 a letter beyond the basic plane would be two
  // surrogates, and neither counts as a letter.
  const auto codePoints = qtext(text).toUcs4();
  return std::ranges::all_of(codePoints, [](char32_t c) { return QChar::isLetterOrNumber(c); });
}

// A URL whose scheme is written "http" or "https" exactly.
bool webAddress(const std::string& text) {
  // The scheme is compared in the raw text because QUrl turns it into lower case, which would let
  // "HTTP" through. "localhost:8080" is refused here too, its scheme being read as "localhost".
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = text.substr(0, colon);
  if (scheme != "http" && scheme != "https") return false;
  // Strict mode refuses malformed text that the default mode would try to repair. The host test
  // turns away "http:" with nothing after it.
  const QUrl url(qtext(text), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty();
}

std::string_view missingText(DecisionProvider provider) {
  switch (provider) {
    case DecisionProvider::ozi:
      return "a Varnex key in Settings \u203A AI";
    case DecisionProvider::mirn:
      return "a Cloudflare account ID and Workers AI token in Settings \u203A AI";
    case DecisionProvider::teyo:
      return "a valid server address";
  }
  return {};
}

}  // namespace

Json decisionModelReport(const Settings& settings, SecretStore& secrets) {
  const DecisionProvider provider = decision_provider::selected(settings);
  const auto client = DecisionClient::configured(provider, settings, secrets);
  const bool ready = client.has_value();
  // Every use of `client` is guarded by `ready`, since reading an empty optional is undefined.
  // Without a client the model and endpoint are empty and both abilities false. With one, ozi can
  // see images and locate, mirn can only see images, and teyo does neither.
  return Json{{"provider", std::string(decision_provider::rawValue(provider))},
              {"ready", ready},
              {"missing", ready ? std::string() : std::string(missingText(provider))},
              {"model", ready ? client->model : std::string()},
              {"endpoint", ready ? client->endpoint.toString().toStdString() : std::string()},
              {"can_see_images", ready && client->provider != DecisionProvider::teyo},
              {"can_locate", ready && client->provider == DecisionProvider::ozi}};
}

Json configureDecisionModel(Settings& settings, SecretStore& secrets, const Json& arguments) {
  // Each value is stored as soon as it passes: a later refusal keeps the earlier ones.
  if (const auto provider = stringArgument(arguments, "provider")) {
    const auto chosen = decision_provider::fromRaw(*provider);
    if (!chosen) throw ToolError("`provider` is ozi, mirn or teyo.");
    decision_provider::select(settings, *chosen);
  }
  // An argument that is missing, blank or not a string leaves its setting as it was, so an empty
  // text cannot clear one. With provider "mirn" and account "ab-1", mirn is selected before the
  // account is refused.
  if (const auto account = stringArgument(arguments, "mirn_account")) {
    if (!lettersAndDigits(*account)) throw ToolError("A Cloudflare account ID is letters and digits.");
    settings.set(decision_settings::mirnAccount, qtext(*account));
  }
  // Any text other than exactly "mirn" selects mirn-flash; nothing is refused here.
  if (const auto size = stringArgument(arguments, "mirn_model"))
    settings.set(decision_settings::mirnModel, *size == "mirn" ? QStringLiteral("mirn") : QStringLiteral("mirn-flash"));
  if (const auto endpoint = stringArgument(arguments, "teyo_endpoint")) {
    if (!webAddress(*endpoint)) throw ToolError("`teyo_endpoint` is an http(s) URL.");
    settings.set(decision_settings::endpoint, qtext(*endpoint));
  }
  if (const auto model = stringArgument(arguments, "teyo_model")) settings.set(decision_settings::model, qtext(*model));
  // Reached only when no value was refused, as a ToolError leaves before both the sync and the
  // report.
  settings.sync();
  return decisionModelReport(settings, secrets);
}

}  // namespace brevanto
