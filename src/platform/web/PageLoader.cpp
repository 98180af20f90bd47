#include "platform/web/PageLoader.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/web/Confinement.h"
#include "platform/web/PageRuntime.h"
#include "platform/web/PageScript.h"

namespace brevanto::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTookTooLong = "The page took too long to load.";
// A page whose scripts keep its renderer busy gives no answer; it is not waited for longer.
constexpr std::chrono::milliseconds kAnswerLimit{10000};

// How a load ended: loaded, or the sentence it failed with.
struct Ending {
  bool loaded = false;
  bool timedOut = false;
  std::string failure;
};

void pause(std::chrono::milliseconds length) {
  QEventLoop loop;
  QTimer::singleShot(length, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string pngOf(const QImage& picture) {
  if (picture.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) return {};
  return bytes.toStdString();
}

// The profile, page and view of one read, the view and page going before the profile.
struct Reader {
  QWebEngineProfile profile;  // no storage name: off the record, nothing kept
  std::unique_ptr<Confinement> confinement;
  std::unique_ptr<ConfinedPage> page;
  std::unique_ptr<QWebEngineView> view;
  ~Reader() {
    if (page) page->triggerAction(QWebEnginePage::Stop);
    view.reset();
    page.reset();
    // The view leaves parts of itself to be deleted later, and they still reach the
    // profile: they go now, before it does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

PageReading readPageHere(const std::string& location, bool isFile, std::chrono::milliseconds loadLimit,
                         std::chrono::milliseconds settle) {
  QUrl url;
  fs::path folder;
  if (isFile) {
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(fs::absolute(location, ec), ec);
    folder = file.parent_path();
    url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  } else {
    url = QUrl(QString::fromStdString(location), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) throw PageLoadFailure(fmt::format("\"{}\" is not a link.", location));
  }

  Reader r;
  r.confinement = std::make_unique<Confinement>(folder, true);
  r.profile.setUrlRequestInterceptor(r.confinement.get());
  confineProfile(r.profile);
  // A page from this machine may load https resources, as a page from the web may.
  r.profile.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  r.page = std::make_unique<ConfinedPage>(&r.profile, std::nullopt);

  QWebEngineScript noSockets;
  noSockets.setName("brevanto-no-sockets");
  noSockets.setInjectionPoint(QWebEngineScript::DocumentCreation);
  noSockets.setWorldId(QWebEngineScript::MainWorld);
  noSockets.setRunsOnSubFrames(true);
  noSockets.setSourceCode(QString::fromStdString(noSocketsScript()));
  r.page->scripts().insert(noSockets);

  r.view = std::make_unique<QWebEngineView>();
  r.view->setAttribute(Qt::WA_DontShowOnScreen);
  r.view->setPage(r.page.get());
  r.view->resize(kReadWidth, kReadHeight);
  r.view->show();

  // Whichever of finish, failure and time-out comes first ends the load; the rest
  // find it ended and do nothing.
  std::optional<Ending> ending;
  QEventLoop loading;
  QObject reports;
  QObject::connect(r.page.get(), &QWebEnginePage::loadingChanged, &reports, [&](const QWebEngineLoadingInfo& info) {
    if (ending) return;
    // A page that stops its own loading (window.stop()) has its document: it is read as it stands.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
        info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
      ending = Ending{true, false, {}};
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
      // The web view's own error (net::ERR_NAME_NOT_RESOLVED, ...) in a sentence.
      const std::string why = info.errorString().trimmed().toStdString();
      ending =
          Ending{false, false, why.empty() ? "The page didn't load." : fmt::format("The page didn't load: {}.", why)};
    } else {
      // Started: a navigation that takes the place of this one (a script's redirect) ends the load.
      return;
    }
    loading.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &reports, [&] {
    if (ending) return;
    ending = Ending{false, true, kTookTooLong};
    loading.quit();
  });
  limit.start(loadLimit);
  r.page->load(url);
  if (!ending) loading.exec();
  limit.stop();
  QObject::disconnect(&reports, nullptr, nullptr, nullptr);
  if (!ending->loaded) {
    PageLoadFailure failure(ending->failure);
    failure.timedOut = ending->timedOut;
    throw failure;
  }

  // The page's own scripts get their moment to run.
  pause(settle);

  PageReading reading;
  // The answer can come after its limit, or never: it owns what it writes.
  const auto answer = std::make_shared<std::optional<QVariant>>();
  QEventLoop asking;
  const auto asked = std::make_shared<QEventLoop*>(&asking);
  r.page->runJavaScript(QString::fromStdString(pageReadingScript()), QWebEngineScript::ApplicationWorld,
                        [answer, asked](const QVariant& value) {
                          *answer = value;
                          if (*asked) (*asked)->quit();
                        });
  QTimer::singleShot(kAnswerLimit, &asking, &QEventLoop::quit);
  if (!answer->has_value()) asking.exec();
  *asked = nullptr;
  if (answer->has_value() && (*answer)->typeId() == QMetaType::QString)
    reading.scriptValue = (*answer)->toString().toStdString();

  reading.snapshotPng = pngOf(r.view->grab().toImage());
  return reading;
}

}  // namespace brevanto::web
