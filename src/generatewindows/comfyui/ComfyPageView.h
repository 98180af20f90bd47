#pragma once
// Thread: main. The pod's ComfyUI page as the ComfyUI window holds it. The web view
// behind it (generatewindows/comfypage) is built as a module of its own, loaded only when a
// pod's page is shown, so that the program itself never loads the web engine: this
// header is all that crosses between the two, and it names nothing of the web engine.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QUrl>
#include <QVariant>

class QWidget;

namespace brevanto {

// Opens a page in the person's browser (QDesktopServices in the program).
using LinkOpener = std::function<void(const QUrl&)>;

// What a page is made from: the pod's address, its token (sent to the pod's own host
// only) and where a clicked link that leaves the pod goes.
struct ComfyPageSettings {
  QUrl address;
  std::optional<std::string> token;
  LinkOpener opener;
};

class ComfyPageView {
 public:
  virtual ~ComfyPageView() = default;
  // The view itself; deleting the ComfyPageView deletes it.
  virtual QWidget* widget() = 0;
  // Loads the address again only when its host differs from the page's.
  virtual void setAddress(const QUrl& address) = 0;
  virtual QUrl url() const = 0;
  // Whether cookies, storage and caches live only as long as the view.
  virtual bool isOffTheRecord() const = 0;
  // Runs a script in the page; `done` gets its value (an invalid one when it had none).
  virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;

  // Told each time a load of the page ends.
  std::function<void(bool ok)> loaded;
};

// Makes the page; throws std::runtime_error with a sentence for the person when it cannot.
using ComfyPageFactory = std::function<std::unique_ptr<ComfyPageView>(ComfyPageSettings)>;

// The module's one entry point, looked up by this name.
inline constexpr const char* kComfyPageEntry = "brevanto_comfy_page_v1";
using ComfyPageEntry = ComfyPageView* (*)(const ComfyPageSettings* settings);

}  // namespace brevanto
