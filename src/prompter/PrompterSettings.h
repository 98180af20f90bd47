#pragma once
// Thread: main. The prompter's settings kept in the person's settings: every key
// beginning with "prompter." (mode, speed, text and pill sizes, mirroring, the
// timer, keeping on top, the recent scripts) and the reading pace read from them
// ("prompter.wordsPerMinute").

namespace brevanto {

class PrompterModel;
class Settings;

// Gives the prompter its saved settings and keeps every later change; the settings
// must outlive the prompter.
void keepPrompterSettings(PrompterModel& prompter, Settings& settings);

}  // namespace brevanto
