#pragma once
// Thread: any, one call at a time; each call blocks until the portal has answered
// (start() until the person has chosen, when the desktop asks).
//
// The screen on a Wayland desktop: the desktop portal's ScreenCast interface
// (xdg-desktop-portal, over a session-bus connection of our own) hands out one
// PipeWire stream of the monitor the person picks. The portal's restore token is
// kept through `Tokens`, so the person chooses once and later takes record the same
// screen without asking. Closing the cast (or the program ending, which drops the
// connection) ends the portal's session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

// Why the screen can't be recorded on this desktop, in one sentence.
class ScreenCastUnavailable : public Error {
 public:
  using Error::Error;
};

class PortalScreenCast {
 public:
  static constexpr std::string_view kNoPortalText =
      "The screen can't be recorded on this desktop: it offers no screen-cast portal (xdg-desktop-portal).";
  static constexpr std::string_view kDeclinedText =
      "The screen can't be recorded: the request to share it was declined.";
  static constexpr std::string_view kFailedText =
      "The screen can't be recorded: this desktop's screen-cast portal could not start sharing it.";
  static constexpr std::string_view kNoAnswerText =
      "The screen can't be recorded: this desktop's screen-cast portal did not answer.";

  // Where the restore token the portal gives out is kept between takes and runs.
  struct Tokens {
    std::function<std::optional<std::string>()> read;
    std::function<void(const std::string&)> write;
  };

  // The stream the portal started: its PipeWire node and the monitor's size.
  struct Stream {
    std::uint32_t node = 0;
    int width = 0;
    int height = 0;
  };

  // Whether a Wayland session is running: windows and the screen go through it.
  static bool waylandSession();
  // Whether the session bus offers the ScreenCast portal (it may be started for the asking).
  static bool offered();

  // `choiceLimit` bounds the wait for the person's choice.
  explicit PortalScreenCast(Tokens tokens, std::chrono::milliseconds choiceLimit = std::chrono::minutes(5));
  ~PortalScreenCast();
  PortalScreenCast(const PortalScreenCast&) = delete;
  PortalScreenCast& operator=(const PortalScreenCast&) = delete;

  // Opens the portal's session and starts the cast of one monitor, the pointer
  // left out of the pictures where the portal can. Throws ScreenCastUnavailable.
  Stream start();
  // A connection to PipeWire that reaches the stream; the caller owns the descriptor.
  // Throws ScreenCastUnavailable.
  int openPipeWireRemote();
  // Ends the portal's session; start() may open a new one.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
