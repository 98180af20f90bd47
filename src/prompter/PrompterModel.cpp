#include "prompter/PrompterModel.h"

namespace brevanto {

PrompterModel::PrompterModel() = default;

}  // namespace brevanto
