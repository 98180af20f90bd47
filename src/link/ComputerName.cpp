/*
 * Looks for a name in falling order of preference: hostnamed over D-Bus, the machine-info file,
 * then the host name. A source that fails or holds only blanks yields nothing, which lets the next
 * one run. thisComputerName starts the chain and keeps its result, while prettyHostnameIn and
 * computerName work only on the text they are given.
 */
#include "link/ComputerName.h"

#include <fstream>
#include <sstream>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>

#include <unistd.h>

#include "link/RemoteHost.h"

namespace brevanto {

namespace {

constexpr int kBusLimitMs = 500;
constexpr const char* kMachineInfo = "/etc/machine-info";
constexpr std::string_view kPrettyKey = "PRETTY_HOSTNAME=";

std::optional<std::string> fromHostnamed() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusInterface properties(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), bus);
  if (!properties.isValid()) return std::nullopt;
  properties.setTimeout(kBusLimitMs);
  const QDBusReply<QVariant> reply = properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.hostname1"),
                                                     QStringLiteral("PrettyHostname"));
  if (!reply.isValid()) return std::nullopt;
  const std::string name = reply.value().toString().toStdString();
  if (name.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return name;
}

}  // namespace

// Example: PRETTY_HOSTNAME="Ada's \"Mac\"" # x gives Ada's "Mac". The apostrophe is plain text
// inside double quotes, each backslash lets the next quote through, and the space after the
// closing quote ends the value.
std::optional<std::string> prettyHostnameIn(std::string_view machineInfo) {
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at <= machineInfo.size()) {
    // On a last line without a newline, find returns npos and the minimum cuts it to the text's
    // size. The next start is then size + 1, which ends the loop.
    const std::size_t end = std::min(machineInfo.find('\n', at), machineInfo.size());
    std::string_view line = machineInfo.substr(at, end - at);
    at = end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    if (!line.starts_with(kPrettyKey)) continue;
    line.remove_prefix(kPrettyKey.size());
    // Shell quoting: '…' keeps everything, "…" and bare text take backslash escapes.
    std::string value;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote == '\'') {
        if (c == '\'')
          quote = 0;
        else
          value += c;
      } else if (c == '\\' && i + 1 < line.size()) {
        // Takes the escaped character as it stands, so a backslash before n gives the letter n. A
        // backslash that ends the line has nothing to escape and is kept.
        value += line[++i];
      } else if (c == '"' || (c == '\'' && !quote)) {
        quote = quote == c ? 0 : c;
      } else if (!quote && (c == ' ' || c == '\t' || c == '\r' || c == '#')) {
        break;
      } else {
        value += c;
      }
    }
    found = std::move(value);  // the last assignment holds, as in a shell
  }
  // Only the last assignment is tested, so a blank one hides an earlier name.
  if (!found || found->find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return found;
}

std::optional<std::string> prettyHostname() {
  if (auto name = fromHostnamed()) return name;
  std::ifstream file(kMachineInfo);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return prettyHostnameIn(text.str().substr(0, 64 * 1024));
}

std::string computerName(const std::optional<std::string>& pretty, std::string_view hostName) {
  if (pretty) {
    std::string shown = RemoteHost::cleanName(*pretty);
    if (!shown.empty()) return shown;
  }
  // "ada.local" becomes "ada"; without a dot, find gives npos and the whole name is taken.
  std::string shown = RemoteHost::cleanName(hostName.substr(0, hostName.find('.')));
  return shown.empty() ? std::string("Mac") : shown;
}

const std::string& thisComputerName() {
  // A static local is initialised once even when threads race, so the first caller waits for the
  // lookup and a later rename is not seen during this run.
  static const std::string name = [] {
    char text[256] = {};
    // Leaving out the last byte keeps a terminating zero even if the name is cut short.
    if (::gethostname(text, sizeof text - 1) != 0) text[0] = '\0';
    return computerName(prettyHostname(), text);
  }();
  return name;
}

}  // namespace brevanto
