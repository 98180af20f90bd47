/*
 * Walks the resources folder and hands .ttf files to Qt's font database, counting those it
 * accepts; a file system error ends the walk with the count so far, not with an exception.
 */
#include "storage/BundledFonts.h"

#include <system_error>

#include <QFontDatabase>
#include <QString>

namespace brevanto {

int registerBundledFonts(const std::filesystem::path& resourcesFolder) {
  namespace fs = std::filesystem;
  if (resourcesFolder.empty()) return 0;
  std::error_code ec;
  fs::recursive_directory_iterator entries(resourcesFolder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  int registered = 0;
  for (auto it = entries; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The ending is matched by case: "A.ttf" is taken, "A.TTF" is passed over.
    if (it->path().extension() != ".ttf" || !it->is_regular_file(ec)) continue;
    if (QFontDatabase::addApplicationFont(QString::fromStdString(it->path().string())) >= 0) ++registered;
  }
  return registered;
}

}  // namespace brevanto
