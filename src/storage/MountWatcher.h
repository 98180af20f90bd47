#pragma once
// Thread: the thread it was made on (needs an event loop). Tells when a volume was
// mounted or unmounted: the kernel marks /proc/self/mountinfo with POLLPRI on every
// change of the mount table. A burst of changes is told once.

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace brevanto {

class MountWatcher : public QObject {
  Q_OBJECT
 public:
  explicit MountWatcher(QObject* parent = nullptr);
  ~MountWatcher() override;

  bool isWatching() const { return notifier_ != nullptr; }

 signals:
  void mountsChanged();

 private:
  void drain();
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer settle_;
};

}  // namespace brevanto
