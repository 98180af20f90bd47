#pragma once
// Thread: main. The program's side of the phone companion; made at start-up given
// the application model, after the relay client. Pairing comes with the phone link.

namespace brevanto {

class AppModel;

class CompanionService {
 public:
  explicit CompanionService(AppModel& app);
};

}  // namespace brevanto
