#include "generatewindows/comfyui/ComfyPageModule.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QOpenGLContext>

#include "log/Log.h"

// QtGui's setter of the context every shared context shares with, exported beside its
// public functions (QOpenGLContext::globalShareContext reads it back).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace brevanto {

namespace {

// The web engine draws its pages through GL contexts shared with one the application
// holds, and looks for it as its library loads. Qt would make that context as the
// application starts when asked to share (a software GL with a thread per core on a
// machine without a GPU, some 60 MiB), so it is made here, before the first page,
// as the web engine itself would.
void shareGlContexts() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext;
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  qt_gl_set_global_share_context(context);
  // Gone with the application, while its windowing still runs.
  qAddPostRoutine([] {
    delete QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
  });
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The entry of the module at `file`, or the reason it has none. A loaded module stays
// loaded: its views and their code live until the program ends.
ComfyPageEntry entryOf(const QString& file) {
  static QHash<QString, ComfyPageEntry> loaded;
  if (const auto it = loaded.constFind(file); it != loaded.constEnd()) return *it;
  shareGlContexts();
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
