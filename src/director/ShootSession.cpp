#include "director/ShootSession.h"

namespace brevanto {

ShootSession::ShootSession() = default;

}  // namespace brevanto
