#include "CommandApplication.h"

#include <QEvent>

namespace brevanto::cli {

CommandApplication::~CommandApplication() {
  // Queued calls first: they may let objects go for later deletion.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace brevanto::cli
