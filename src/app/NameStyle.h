#pragma once
// Thread: any (reads the environment and ICU's default time zone). How the person
// writes the time of day, for naming new projects.

#include "model/project/ProjectBundle.h"

namespace brevanto {

// The person's locale (LC_ALL, else LC_TIME, else LANG, less its code set and
// modifier; ICU's default for C, POSIX or none) and the system time zone.
ProjectBundle::NameStyle currentNameStyle();

}  // namespace brevanto
