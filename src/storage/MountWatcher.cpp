#include "storage/MountWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace brevanto {

namespace {
// Mounting a volume changes the table several times in a row.
constexpr int kSettleMs = 50;
}  // namespace

MountWatcher::MountWatcher(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &MountWatcher::mountsChanged);
  fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  drain();
  notifier_ = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    drain();
    settle_.start();
  });
}

MountWatcher::~MountWatcher() {
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void MountWatcher::drain() {
  // The mark stays until the file is read again from the start.
  char buffer[16384];
  ::lseek(fd_, 0, SEEK_SET);
  while (::read(fd_, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace brevanto
