// The settings file of an older sandboxed installation, imported once at start-up
// into the person's settings. Both live in a private folder made for the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <QSettings>
#include <QtGlobal>
#include <QString>

#include "foundation/Error.h"
#include "app/SandboxSettingsImport.h"
#include "foundation/Files.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path made = [] {
    std::string pattern = (fs::temp_directory_path() / "brevanto-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path path(pattern);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString((path / "user").string()));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString((path / "system").string()));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // the import's log line
    return path;
  }();
  static const struct Remove {
    ~Remove() {
      std::error_code ec;
      fs::remove_all(made, ec);
    }
  } remove;
  return made;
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
