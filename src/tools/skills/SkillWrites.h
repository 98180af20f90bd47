#pragma once
// Thread: any. The one path of writes into skills folders: a save, an import or a
// removal holds it from its first check to its last step, so two of them never
// interleave (the second sees what the first left).

#include <mutex>

namespace brevanto {

std::mutex& skillWrites();

}  // namespace brevanto
