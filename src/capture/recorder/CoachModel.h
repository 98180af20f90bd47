#pragma once
// Thread: main. The setup coach that checks framing, light and sound before a take;
// made with no arguments at start-up. Its checks come with the setup analyzer.

namespace brevanto {

class CoachModel {};

}  // namespace brevanto
