#include "app/NameStyle.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace brevanto {

namespace {

// The locale name of a POSIX locale setting, less its code set and modifier
// ("de_DE.UTF-8@euro" is "de_DE"); empty for the C and POSIX locales.
std::string icuLocaleName(const char* posix) {
  if (posix == nullptr) return {};
  std::string name = posix;
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return name;
}

}  // namespace

ProjectBundle::NameStyle currentNameStyle() {
  ProjectBundle::NameStyle style;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      style.locale = icuLocaleName(value);
      break;
    }
  }
  if (style.locale.empty()) style.locale = icu::Locale::getDefault().getName();
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  id.toUTF8String(style.timeZone);
  return style;
}

}  // namespace brevanto
