#pragma once
// Thread: main. The person's saved layout designs; made with no arguments at
// start-up and kept for the life of the process. The designs and their file come
// with the layout store itself.

namespace brevanto {

class LayoutStore {
 public:
  LayoutStore() = default;
};

}  // namespace brevanto
