#pragma once
// Thread: main. The one place that opens and closes cameras for the bubble, the
// take and the setup coach. The application model makes it empty at start-up and
// hands it to the recorder; its feeds come with the camera sources.

#include <QObject>

namespace brevanto {

class CameraHub : public QObject {
  Q_OBJECT
 public:
  enum class User { bubble, recording, coach };

  explicit CameraHub(QObject* parent = nullptr);
};

}  // namespace brevanto
