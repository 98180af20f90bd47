/*
 * Catches the signals in kSignals with a handler that writes to one end of a socket pair, and
 * reads them back from the other end on the event loop, where drain emits received for each byte.
 * The pair is kept at file level because a signal handler is given no object to work on. The
 * constructor makes the pair before it installs the handler.
 */
#include "app/SignalPipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <QSocketNotifier>

#include "log/Log.h"

namespace brevanto {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
int gPipe[2] = {-1, -1};

extern "C" void onSignal(int number) {
  const int saved = errno;  // a handler must leave errno as it found it
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const auto written = ::write(gPipe[0], &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(QObject* parent) : QObject(parent) {
  // A second object keeps notifier_ null, so its destructor leaves the first one's handlers and
  // sockets alone.
  if (gPipe[0] >= 0) {
    qCWarning(Log::app, "Termination signals are already followed");
    return;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
    qCWarning(Log::app, "Termination signals can't be followed: %s", std::strerror(errno));
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

SignalPipe::~SignalPipe() {
  if (!notifier_) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The handlers go before the sockets close, or a late signal would write to a closed descriptor.
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void SignalPipe::drain() {
  unsigned char bytes[16];
  ssize_t count;
  // The socket is non-blocking, so read fails once it is empty and the loop ends instead of
  // stalling the main thread.
  while ((count = ::read(gPipe[1], bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit received(bytes[i]);
}

}  // namespace brevanto
