// The recording session on this desktop: the X server's screen, pointer and
// monitors (or on Wayland the portal's shared screen), PulseAudio's sound, and
// the volume's free space.
#include <mutex>

#include <xcb/randr.h>

#include "capture/Notice.h"
#include "capture/screen/OwnWindows.h"
#include "capture/screen/PipeWireScreenStream.h"
#include "capture/screen/X11ScreenStream.h"
#include "capture/screen/XcbSupport.h"
#include "capture/session/RecordingPrivacy.h"
#include "capture/session/RecordingSession.h"
#include "capture/session/SleepInhibitor.h"

namespace brevanto {

namespace {

// The monitor's name as RandR gives it ("DP-1"), for the display id the screen
// content uses (the monitor's first output, or its name without outputs).
std::optional<std::string> monitorName(std::uint32_t display) {
  const auto opened = xcb::open({});
  if (!opened.connection) return std::nullopt;
  xcb_connection_t* c = opened.connection.get();
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr == nullptr || !randr->present) return std::nullopt;
  const xcb::Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, opened.screen->root, 1), nullptr));
  if (!monitors) return std::nullopt;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    const int outputs = xcb_randr_monitor_info_outputs_length(m);
    const std::uint32_t id = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : m->name;
    if (id != display) continue;
    const xcb::Reply<xcb_get_atom_name_reply_t> name(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
    if (!name) return std::nullopt;
    return std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
  }
  return std::nullopt;
}

std::optional<std::int64_t> freeBytes(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  if (ec || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(space.available);
}

}  // namespace

RecordingSession::Environment RecordingSession::x11(AudioSystem* audio) {
  Environment environment;
  environment.screen = [audio](std::function<void(const std::string&)> notice) {
    // Each stream's notices are followed for as long as the take's source lives.
    struct Followed {
      std::mutex mutex;
      std::vector<Subscription> subscriptions;
    };
    auto followed = std::make_shared<Followed>();
    ScreenCaptureSource::Environment screen;
    screen.makeStream = X11ScreenStream::factory(audio, {}, [notice, followed](X11ScreenStream& stream) {
      std::lock_guard lock(followed->mutex);
      followed->subscriptions.push_back(stream.notices().subscribe(notice));
    });
    screen.fetchContent = [] { return ShareableContent::fetch(); };
    screen.exclusions = RecordingPrivacy::exclusions;
    return screen;
  };
  environment.makePointerSource = [] { return makeX11PointerSource(); };
  environment.keepAwake = [] { return SleepInhibitor::hold(); };
  environment.displayName = monitorName;
  environment.freeBytes = freeBytes;
  return environment;
}

RecordingSession::Environment RecordingSession::wayland(AudioSystem* audio, PortalScreenCast::Tokens tokens) {
  Environment environment;
  environment.screen = [audio, tokens](std::function<void(const std::string&)> notice) {
    auto portal = makePortalScreenSource(audio, tokens);
    ScreenCaptureSource::Environment screen;
    // What the person shares is theirs to choose; no window can be left out of it,
    // ours neither: the person is told as its stream is made, before the take.
    screen.makeStream = [make = std::move(portal.makeStream), notice](const CaptureTarget::Filter& filter,
                                                                      const StreamConfiguration& configuration,
                                                                      std::function<void(const std::string&)> didStop) {
      if (notice) notice(std::string(kOwnWindowsShowText));
      return make(filter, configuration, std::move(didStop));
    };
    screen.fetchContent = std::move(portal.fetchContent);
    screen.chosenByDesktop = true;
    return screen;
  };
  environment.makePointerSource = [] { return makeX11PointerSource(); };
  environment.keepAwake = [] { return SleepInhibitor::hold(); };
  environment.freeBytes = freeBytes;
  return environment;
}

RecordingSession::Environment RecordingSession::desktop(AudioSystem* audio, PortalScreenCast::Tokens tokens) {
  return PortalScreenCast::waylandSession() ? wayland(audio, std::move(tokens)) : x11(audio);
}

}  // namespace brevanto
