#pragma once
// Thread: main. The prompter's mode and speed kept in the settings ("prompter.mode",
// "prompter.speed") and its reading pace read from them ("prompter.wordsPerMinute").

namespace brevanto {

class PrompterModel;
class Settings;

// Gives the prompter its saved mode and speed and keeps every later change; the
// settings must outlive the prompter's hooks.
void keepPrompterSettings(PrompterModel& prompter, Settings& settings);

}  // namespace brevanto
