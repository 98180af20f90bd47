/*
 * Connects the recorder to this desktop: its defaults live in the settings, and its environment
 * supplies sessions, screens, cameras, sound and the file manager. The defaults object and several
 * closures keep references to the settings, and the environment keeps a pointer to the camera
 * system, so both must outlive whatever uses them. What can be recorded depends on the desktop
 * session: Wayland gets a single fixed entry, anything else the X11 listing.
 */
#include "app/RecorderSettings.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "app/LiveTranscriptionMaker.h"
#include "app/NameStyle.h"
#include "app/RecordingSettings.h"
#include "capture/screen/PipeWireScreenStream.h"
#include "capture/session/RecordingSession.h"
#include "config/Settings.h"
#include "platform/desktop/FileReveal.h"

namespace brevanto {

namespace {

class SettingsDefaults : public RecorderDefaults {
 public:
  explicit SettingsDefaults(Settings& settings) : settings_(settings) {}
  void registerDefault(std::string_view key, bool value) override { settings_.registerDefault(key, value); }
  // A key the settings don't contain gives nullopt instead of false, so a caller can tell unset
  // from switched off.
  std::optional<bool> boolean(std::string_view key) const override {
    return settings_.contains(key) ? Settings::toBoolean(settings_.value(key)) : std::nullopt;
  }
  std::optional<std::string> text(std::string_view key) const override {
    return settings_.contains(key) ? Settings::toText(settings_.value(key)) : std::nullopt;
  }
  std::optional<std::vector<std::string>> texts(std::string_view key) const override {
    if (!settings_.contains(key)) return std::nullopt;
    // An INI file gives a list of one back as plain text.
    std::vector<std::string> out;
    // toStringList() turns a lone string into a list of one, so a choice of one app survives being
    // read back as plain text.
    for (const QString& s : settings_.value(key).toStringList()) out.push_back(s.toStdString());
    return out;
  }
  void setBoolean(std::string_view key, bool value) override { settings_.set(key, value); }
  void setText(std::string_view key, const std::string& value) override {
    settings_.set(key, QString::fromStdString(value));
  }
  void setTexts(std::string_view key, const std::vector<std::string>& value) override {
    QStringList list;
    for (const auto& s : value) list.push_back(QString::fromStdString(s));
    settings_.set(key, list);
  }
  void remove(std::string_view key) override { settings_.remove(key); }

 private:
  Settings& settings_;
};

}  // namespace

std::shared_ptr<RecorderDefaults> recorderDefaults(Settings& settings) {
  return std::make_shared<SettingsDefaults>(settings);
}

PortalScreenCast::Tokens screenCastTokens(Settings& settings) {
  // The portal answers on a worker thread: the token goes to the settings on the main thread.
  PortalScreenCast::Tokens tokens;
  tokens.read = [&settings]() -> std::optional<std::string> {
    std::optional<std::string> token;
    const auto read = [&] { token = settings.text(kScreenCastRestoreTokenKey, {}); };
    // A blocking queued call to the thread one is already on would deadlock, hence the direct
    // call. From a worker, blocking keeps `token`, captured by reference, alive until it is
    // filled; the main thread must not be waiting for that worker meanwhile.
    if (QThread::currentThread() == qApp->thread())
      read();
    else
      QMetaObject::invokeMethod(qApp, read, Qt::BlockingQueuedConnection);
    // Empty text becomes nullopt, so the caller sees a single form of "no token".
    if (token && token->empty()) token.reset();
    return token;
  };
  // Nobody waits for the write, so the token is copied into the queued call: the caller's string
  // may be gone when it runs. Called on the main thread, it runs at once.
  tokens.write = [&settings](const std::string& token) {
    QMetaObject::invokeMethod(
        qApp, [&settings, token] { settings.set(kScreenCastRestoreTokenKey, QString::fromStdString(token)); });
  };
  return tokens;
}

RecorderModel::Environment desktopRecorderEnvironment(Settings& settings, const std::filesystem::path& supportFolder,
                                                      CameraSystem& cameras, AudioSystem* audio,
                                                      std::optional<std::chrono::milliseconds> cameraStopLimit) {
  RecorderModel::Environment env;
  env.defaults = recorderDefaults(settings);
  auto session = RecordingSession::desktop(audio, screenCastTokens(settings));
  if (cameraStopLimit) session.limits.cameraStop = *cameraStopLimit;
  session.makeLiveTranscription = liveTranscriptionMaker(settings, supportFolder);
  // A closure instead of a stored value, so a choice changed in the settings later is still seen.
  session.cameraFiles = [&settings] { return currentCameraFiles(settings); };
  session.nameStyle = currentNameStyle();
  // Captures a copy of `session`, so the fields have to be filled in before this line; each call
  // then makes a new session from the same parts.
  env.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
  if (PortalScreenCast::waylandSession()) {
    // The desktop's portal asks which screen as the take starts: one choice stands for it.
    env.listContent = [] {
      SourceContent content;
      SourceContent::Display display;
      // The same id goes into mainDisplay below, so the main display is the one entry in the list.
      display.id = kPortalDisplayID;
      display.name = std::string(kSharedScreenName);
      content.displays.push_back(display);
      content.mainDisplay = kPortalDisplayID;
      content.mainScreenScale = 1.0;
      return content;
    };
    // The list above is fixed, so there is no change to report: the callback is dropped and an
    // empty subscription returned.
    env.watchContent = [](std::function<void()>) { return Subscription(); };
  } else {
    env.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
    env.watchContent = [](std::function<void()> changed) { return SourceContent::watchX11(std::move(changed)); };
  }
  env.cameraSystem = &cameras;
  env.audioSystem = audio;
  env.reveal = [](const std::filesystem::path& file) { revealInFileManager(file); };
  return env;
}

}  // namespace brevanto
