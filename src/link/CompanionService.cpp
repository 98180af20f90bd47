#include "link/CompanionService.h"

namespace brevanto {

CompanionService::CompanionService(AppModel&) {}

}  // namespace brevanto
