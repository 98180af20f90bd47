#pragma once
// Thread: any. A reviewable edit session of the assistant, kept by the application
// model while the program runs; its content comes with the decision model.

#include "foundation/JsonStandIn.h"

namespace brevanto {

struct EditSessionTag;
using EditSession = JsonStandIn<EditSessionTag>;

}  // namespace brevanto
