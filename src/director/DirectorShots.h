#pragma once
// Thread: main. The filming calls an outside agent makes for a Director shoot, as
// the walkthrough shot tools hand them over when their `shoot` argument names one:
// the shoot is looked up among those kept on this computer ("latest" or no id: the
// newest), and one that is not there is refused with a sentence.

#include <vector>

#include "director/Shoot.h"
#include "foundation/JsonFwd.h"

namespace brevanto::DirectorShots {

// The shoot a call's `shoot` argument names among the shoots, newest first. Throws
// Error when there is none.
const Shoot& resolve(const std::vector<Shoot>& shoots, const Json& arguments);

// next_shot for a Director shoot (`shoot`, `shot`, `order`, `prepare`) and shot_done
// for one (`shoot`, `shot`, `recording`, `good`, `skip`, `note`): the answer, or Error
// with the sentence that ends the call.
Json nextShot(const std::vector<Shoot>& shoots, const Json& arguments);
Json shotDone(const std::vector<Shoot>& shoots, const Json& arguments);

}  // namespace brevanto::DirectorShots
