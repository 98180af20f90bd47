/*
 * Lays the host names found in the settings over a set that starts out with the built-in ones, and
 * forms https addresses from a host.
 */
#include "generate/ServiceHosts.h"

#include <QString>

#include "config/Settings.h"

namespace brevanto {

namespace {

// A stored host name: trimmed and lower-cased; anything with a scheme, port, path,
// user or space is refused.
void take(const Settings& settings, std::string_view key, std::string& into) {
  // Each early return leaves the built-in name in place.
  if (!settings.contains(key)) return;
  const QString name = QString::fromStdString(settings.text(key, {})).trimmed().toLower();
  if (name.isEmpty()) return;
  for (const QChar c : name)
    if (c.isSpace() || c == u'/' || c == u':' || c == u'@' || c == u'?' || c == u'#' || c == u'\\') return;
  into = name.toStdString();
}

}  // namespace

const ServiceHosts& ServiceHosts::builtIn() {
  // Made once on first use, even with several threads calling.
  static const ServiceHosts hosts;
  return hosts;
}

ServiceHosts ServiceHosts::from(const Settings& settings) {
  ServiceHosts hosts;
  namespace key = service_host_settings;
  take(settings, key::code, hosts.code);
  take(settings, key::rawFiles, hosts.rawFiles);
  take(settings, key::modelHub, hosts.modelHub);
  take(settings, key::civitai, hosts.civitai);
  take(settings, key::comfySite, hosts.comfySite);
  take(settings, key::registry, hosts.registry);
  take(settings, key::codeAPI, hosts.codeAPI);
  return hosts;
}

std::string ServiceHosts::base(std::string_view host) { return "https://" + std::string(host); }

}  // namespace brevanto
