#include "app/RecorderSettings.h"

#include <QStringList>

#include "app/FileReveal.h"
#include "app/LiveTranscriptionMaker.h"
#include "app/NameStyle.h"
#include "app/RecordingSettings.h"
#include "app/config/Settings.h"
#include "capture/session/RecordingSession.h"

namespace brevanto {

namespace {

class SettingsDefaults : public RecorderDefaults {
 public:
  explicit SettingsDefaults(Settings& settings) : settings_(settings) {}
  void registerDefault(std::string_view key, bool value) override { settings_.registerDefault(key, value); }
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

RecorderModel::Environment desktopRecorderEnvironment(Settings& settings, const std::filesystem::path& supportFolder,
                                                      CameraSystem& cameras, AudioSystem* audio) {
  RecorderModel::Environment env;
  env.defaults = recorderDefaults(settings);
  auto session = RecordingSession::x11(audio);
  session.makeLiveTranscription = liveTranscriptionMaker(settings, supportFolder);
  session.cameraFiles = [&settings] { return currentCameraFiles(settings); };
  session.nameStyle = currentNameStyle();
  env.makeSession = [session] { return std::make_shared<RecordingSession>(session); };
  env.listContent = [] { return SourceContent::listX11(std::string(RecorderModel::kOwnBundleID)); };
  env.watchContent = [](std::function<void()> changed) { return SourceContent::watchX11(std::move(changed)); };
  env.cameraSystem = &cameras;
  env.audioSystem = audio;
  env.reveal = revealInFileManager;
  return env;
}

}  // namespace brevanto
