#include "generatewindows/comfyui/ComfyPageModule.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

#include "log/Log.h"

namespace brevanto {

namespace {

// The entry of the module at `file`, or the reason it has none. A loaded module stays
// loaded: its views and their code live until the program ends.
ComfyPageEntry entryOf(const QString& file) {
  static QHash<QString, ComfyPageEntry> loaded;
  if (const auto it = loaded.constFind(file); it != loaded.constEnd()) return *it;
  QLibrary library(file);
  auto entry = reinterpret_cast<ComfyPageEntry>(library.resolve(kComfyPageEntry));
  if (!entry) {
    qCWarning(Log::app()) << "The ComfyUI page module did not load:" << library.errorString();
    return nullptr;
  }
  loaded.insert(file, entry);
  return entry;
}

}  // namespace

ComfyPageFactory comfyPageModule(QString folder) {
  return [folder = std::move(folder)](ComfyPageSettings settings) -> std::unique_ptr<ComfyPageView> {
    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    const ComfyPageEntry entry = entryOf(QDir(dir).filePath(QString::fromLatin1(kComfyPageModuleName)));
    ComfyPageView* view = entry ? entry(&settings) : nullptr;
    if (!view)
      throw std::runtime_error(std::string("ComfyUI's page cannot be shown: a part of Brevanto (") +
                               kComfyPageModuleName + ") is missing or damaged; reinstalling Brevanto brings it back.");
    return std::unique_ptr<ComfyPageView>(view);
  };
}

}  // namespace brevanto
