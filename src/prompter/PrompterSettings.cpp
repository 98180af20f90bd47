#include "prompter/PrompterSettings.h"

#include <QString>

#include "config/Settings.h"
#include "prompter/PrompterModel.h"

namespace brevanto {

void keepPrompterSettings(PrompterModel& prompter, Settings& settings) {
  prompter.onModeChanged = nullptr;
  prompter.onSpeedChanged = nullptr;
  prompter.setMode(PrompterModel::modeNamed(settings.text(PrompterModel::kModeKey, "voice")));
  prompter.setSpeed(settings.real(PrompterModel::kSpeedKey, PrompterModel::kDefaultSpeed));
  Settings* s = &settings;
  prompter.onModeChanged = [s](PrompterModel::Mode mode) {
    const auto name = PrompterModel::modeName(mode);
    s->set(PrompterModel::kModeKey, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  };
  prompter.onSpeedChanged = [s](double speed) { s->set(PrompterModel::kSpeedKey, speed); };
  prompter.wordsPerMinuteSetting = [s] { return s->real(PrompterModel::kWordsPerMinuteKey, 0); };
}

}  // namespace brevanto
