#include "platform/web/OffscreenPage.h"

#include <cmath>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "platform/web/Confinement.h"
#include "platform/web/PageRuntime.h"

namespace brevanto::web {

namespace fs = std::filesystem;

struct OffscreenPage::State {
  Options options;
  QWebEngineProfile profile;  // no storage name: off the record, nothing kept
  std::unique_ptr<Confinement> confinement;
  std::unique_ptr<ConfinedPage> page;
  std::unique_ptr<QWebEngineView> view;
  unsigned counter = 0;
  bool loaded = false;
};

OffscreenPage::OffscreenPage(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  std::error_code ec;
  state_->options.readFolder = fs::weakly_canonical(state_->options.readFolder, ec);
  // Local files inside the read folder and in-page data only: never the network.
  state_->confinement = std::make_unique<Confinement>(state_->options.readFolder, false);
  state_->profile.setUrlRequestInterceptor(state_->confinement.get());
  confineProfile(state_->profile);
  auto* settings = state_->profile.settings();
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::WebGLEnabled, true);
}

OffscreenPage::~OffscreenPage() {
  // The view and page go before the profile they use.
  state_->view.reset();
  state_->page.reset();
}

int OffscreenPage::refusedRequests() const { return state_->confinement->refused(); }

namespace {

// Runs the event loop until `done` says so or the deadline passes; false at the deadline.
template <class Done>
bool runUntil(const Done& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  bool met = done();
  if (met) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(static_cast<int>(step.count()));
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    met = done();
    if (met || std::chrono::steady_clock::now() >= deadline) loop.quit();
  });
  tick.start();
  loop.exec();
  return met;
}

// A page's or library's text; nothing for a file that is missing or too large to
// be either.
std::optional<std::string> scriptText(const fs::path& file) {
  try {
    return readFile(file, ReadBounds(64u << 20));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

PageInfo OffscreenPage::load(const fs::path& file) {
  State& s = *state_;
  if (s.loaded) throw Error("A page is loaded once.");
  s.loaded = true;
  std::error_code ec;
  const fs::path page = fs::weakly_canonical(file, ec);
  if (ec || !fs::is_regular_file(page))
    throw Error(fmt::format("The composition didn't load: {} is missing.", file.string()));
  if (!liesInside(page, s.options.readFolder))
    throw Error("The composition didn't load: the page lies outside its folder.");
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
  s.page = std::make_unique<ConfinedPage>(&s.profile, url);
  s.page->setBackgroundColor(Qt::transparent);

  QWebEngineScript start;
  start.setName("brevanto-runtime");
  start.setInjectionPoint(QWebEngineScript::DocumentCreation);
  start.setWorldId(QWebEngineScript::MainWorld);
  start.setRunsOnSubFrames(true);
  static const Json kNone = Json::object();
  std::string source = pageStartScript(s.options.variables ? *s.options.variables : kNone, s.options.durationSeconds,
                                       s.options.height, s.options.width, s.options.height);
  // After the clock and runtime, each on its own: a library that throws leaves them
  // and the others in place.
  const auto alone = [](const std::string& script) { return "\ntry {\n" + script + "\n} catch (e) {}\n"; };
  if (!s.options.fontScript.empty()) source += alone(s.options.fontScript);
  if (!s.options.animeLibrary.empty())
    if (const auto text = scriptText(page); text && usesAnime(*text))
      if (const auto library = scriptText(s.options.animeLibrary)) source += alone(animeScript(*library));
  if (!s.options.mapScript.empty()) source += alone(s.options.mapScript);
  start.setSourceCode(QString::fromStdString(source));
  s.page->scripts().insert(start);

  s.view = std::make_unique<QWebEngineView>();
  s.view->setAttribute(Qt::WA_DontShowOnScreen);
  // Grabs start from a clear picture, not the window colour: the page's own
  // transparency survives.
  s.view->setAttribute(Qt::WA_TranslucentBackground);
  s.view->setPage(s.page.get());
  // One row more than the page: the stamp row under it.
  s.view->resize(s.options.width, s.options.height + 1);
  s.view->show();

  // The page can report loads and answer after this returns: a navigation it tries
  // later is refused and reported as a failed load, and an answer can come after its
  // limit. So the load reports end with this call, and the answer owns what it writes.
  std::optional<bool> finished;
  QObject reports;
  QObject::connect(s.page.get(), &QWebEnginePage::loadFinished, &reports, [&](bool ok) { finished = ok; });
  s.page->load(url);
  if (!runUntil([&] { return finished.has_value(); }, s.options.loadLimit, std::chrono::milliseconds(5)))
    throw Error(fmt::format("The composition didn't load within {} s.", s.options.loadLimit.count() / 1000.0));
  // A refused request or navigation can report the load as failed while the
  // document itself is there: the page's own answer decides.

  const auto answer = std::make_shared<std::optional<QVariant>>();
  s.page->runJavaScript("JSON.stringify(window.__bv ? window.__bv.info : {ok:false})",
                        [answer](const QVariant& value) { *answer = value; });
  if (!runUntil([&] { return answer->has_value(); }, s.options.frameLimit, std::chrono::milliseconds(2)))
    throw Error("The composition didn't load: the page stopped answering.");
  // What the page wrote is the page's: read like any text from outside.
  const Json answered = tryParseJson((*answer)->toString().toStdString()).value_or(Json());
  const Json info = answered.is_object() ? answered : Json::object();
  const auto number = [&](const char* key, double fallback) {
    const auto it = info.find(key);
    return it != info.end() && it->is_number() ? it->get<double>() : fallback;
  };
  const auto ok = info.find("ok");
  if (ok == info.end() || !ok->is_boolean() || !ok->get<bool>()) {
    if (!*finished) throw Error("The composition didn't load: the page could not be read.");
    throw Error("No element with data-composition-id in the HTML.");
  }
  // A size the page gives as a fraction (data-width="1280.7") is cut to whole pixels.
  const auto side = [&](const char* key, int fallback) {
    const double v = number(key, fallback);
    return std::isfinite(v) && std::abs(v) < 1e9 ? static_cast<int>(v) : fallback;
  };
  const auto id = info.find("id");
  PageInfo reported{id != info.end() && id->is_string() ? id->get<std::string>() : std::string(), number("duration", 0),
                    side("width", 1920), side("height", 1080)};
  // A page that draws with WebGL or WebGPU sets its context up on its first
  // picture: one is taken and thrown away, so the caller's first is like the rest.
  if (const auto text = scriptText(page);
      text && (text->find("webgpu") != std::string::npos || text->find("getContext(\"webgl") != std::string::npos ||
               text->find("shaders.iife") != std::string::npos)) {
    try {
      frame(0);
    } catch (const std::exception&) {
    }
  }
  return reported;
}

QImage OffscreenPage::frame(double seconds) {
  State& s = *state_;
  if (!s.view) throw Error("No page is loaded.");
  const unsigned counter = ++s.counter;
  const unsigned colour = stampColour(counter);
  s.page->runJavaScript(
      QString("window.__bvFrame && window.__bvFrame(%1, %2, %3)").arg(seconds, 0, 'g', 17).arg(counter).arg(colour));
  const QRgb wanted = qRgb(static_cast<int>((colour >> 16) & 255), static_cast<int>((colour >> 8) & 255),
                           static_cast<int>(colour & 255));
  QImage picture;
  const bool shown = runUntil(
      [&] {
        QImage grabbed = s.view->grab().toImage();
        if (grabbed.height() <= s.options.height) return false;
        if ((grabbed.pixel(0, s.options.height) | 0xff000000u) != wanted) return false;
        if (grabbed.width() != s.options.width) {
          picture = grabbed.copy(0, 0, s.options.width, s.options.height)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
          return true;
        }
        if (grabbed.format() != QImage::Format_ARGB32_Premultiplied)
          grabbed.convertTo(QImage::Format_ARGB32_Premultiplied);
        // The page's rows without the stamp row under them, on the grab's own
        // memory: a frame is large, and a copy of it costs as much as its digest.
        auto* kept = new QImage(std::move(grabbed));
        picture = QImage(
            kept->constBits(), s.options.width, s.options.height, kept->bytesPerLine(),
            QImage::Format_ARGB32_Premultiplied, [](void* image) { delete static_cast<QImage*>(image); }, kept);
        return true;
      },
      s.options.frameLimit, std::chrono::milliseconds(3));
  if (!shown)
    throw Error(fmt::format("The composition didn't draw the frame at {} s within {} s.", seconds,
                            s.options.frameLimit.count() / 1000.0));
  return picture;
}

}  // namespace brevanto::web
