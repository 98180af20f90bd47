#pragma once
// Thread: any; each call reads the files on its own. The drone treatments as the
// program runs them, on the project's files: the camera's reference frames and the
// clip's frames read small (tools share them with the drone section of the
// inspector), the frame analysis and the subject tracker of recorded/DroneFootage.

#include "model/edit/DroneEditing.h"

namespace brevanto {

class DroneEditingOnFiles : public DroneEditing {
 public:
  Reference cameraReference(const std::filesystem::path& bundle, const Manifest& manifest,
                            const EditDocument& document) override;
  SceneMatch matchColour(const TrackItem& item, const std::filesystem::path& bundle, const Reference& reference,
                         double strength) override;
  Reframed reframe(const TrackItem& item, const std::filesystem::path& bundle, AerialFrame::Follow follow, bool level,
                   std::optional<Box> subjectBox) override;
  RevealRamp revealRamp(const TrackItem& item, const std::filesystem::path& bundle, std::optional<double> atMs,
                        double timelineFps) override;
};

}  // namespace brevanto
