/*
 * Hands the store to the model, which does all reading and writing itself.
 */
#include "prompter/PrompterSettings.h"

#include "prompter/PrompterModel.h"

namespace brevanto {

void keepPrompterSettings(PrompterModel& prompter, Settings& settings) { prompter.useSettings(settings); }

}  // namespace brevanto
