#pragma once
// Thread: main. Turns the termination signals (SIGTERM from the system or a
// logout, SIGHUP from a closing terminal, SIGINT from Ctrl+C in one) into a Qt
// signal on the main thread, through a self-pipe: the handler only writes the
// signal's number into a socket, which the event loop reads. One per process.

#include <QObject>

class QSocketNotifier;

namespace brevanto {

class SignalPipe : public QObject {
  Q_OBJECT
 public:
  explicit SignalPipe(QObject* parent = nullptr);
  // Restores the default handlers.
  ~SignalPipe() override;

  bool isListening() const { return notifier_ != nullptr; }

 signals:
  void received(int signalNumber);

 private:
  void drain();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brevanto
