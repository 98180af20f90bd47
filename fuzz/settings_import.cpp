// The settings file of an older sandboxed installation, imported once at start-up
// into the person's settings. Both live in a private folder made for the run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <QSettings>
#include <QString>
#include <QtGlobal>

#include "RunFolder.h"
#include "config/SandboxSettingsImport.h"
#include "foundation/Files.h"

namespace {

namespace fs = std::filesystem;

// The person's settings (and the system's) in the run's folder; the import's log
// line goes nowhere.
const fs::path& folder() {
  static const fs::path path = [] {
    const fs::path& made = runFolder();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString((made / "user").string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QString::fromStdString((made / "system").string()));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return made;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevanto;
  const std::string id = "org.example.Fuzz";
  const fs::path home = folder() / "home";
  const fs::path old = sandboxSettingsFile(home, id);
  std::error_code ec;
  fs::create_directories(old.parent_path(), ec);
  writeFileAtomically(old, std::string_view(reinterpret_cast<const char*>(data), size));
  fs::remove_all(folder() / "user", ec);
  {
    Settings settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Brevanto", "Brevanto"));
    importSandboxSettings(settings, id, home);
  }
  return 0;
}
