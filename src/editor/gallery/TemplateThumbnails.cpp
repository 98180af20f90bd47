/*
 * Serves template pictures from memory, then from the cache folder, and draws those found in
 * neither. A request without a picture joins a queue; a worker draws one template into its cache
 * file, and a queued call back on the object's thread reads that file, announces it and starts the
 * next. Pictures, queue and palette are touched on the object's thread alone, so they need no
 * lock. A new palette empties the memory but not the queue, whose templates are then drawn in the
 * new colours.
 */
#include "editor/gallery/TemplateThumbnails.h"

#include <system_error>

#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include "compositor/BuiltInTemplates.h"
#include "compositor/CompositionPages.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "foundation/Version.h"
#include "model/composition/LookRules.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The picture in the file when it is a whole 480 x 270 picture; else a null image,
// so a torn or foreign file is drawn again.
QImage readPicture(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  QImageReader reader(QString::fromStdString(file.string()), "png");
  QImage picture = reader.read();
  // A failed read gives a null image of size 0 x 0, which this test turns away as well.
  if (picture.width() != TemplateThumbnails::kWidth || picture.height() != TemplateThumbnails::kHeight) return {};
  return picture;
}

}  // namespace

TemplateThumbnails::Draw templatePictureDrawer(PageRendering rendering) {
  return [rendering](const CompositionTemplate& t, const std::optional<StylePalette>& palette, const fs::path& file) {
    const auto page = templatePage(t);
    if (!page) return false;
    CompositionVariables variables;
    if (const auto brand = personsBrand()) variables = brand->variables();
    // The palette goes in after the brand, so where both name a variable the palette's value wins.
    if (palette)
      for (const auto& [name, value] : paletteVariables(*palette)) variables[name] = value;
    try {
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      renderPageStill(*page, variables, t.defaultDurationMs / 1000, 1920, 1080, TemplateThumbnails::kWidth,
                      TemplateThumbnails::kHeight, file, rendering);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
}

TemplateThumbnails& TemplateThumbnails::shared() {
  static TemplateThumbnails* one = [] {
    const fs::path cache = defaultCompositionCache();
    // Made once and never deleted, so the `this` a worker holds stays valid. Without a cache
    // folder, folder_ is empty and request() queues nothing.
    return new TemplateThumbnails(cache.empty() ? fs::path() : cache.parent_path() / "gallery",
                                  std::string(programVersion()), templatePictureDrawer());
  }();
  return *one;
}

TemplateThumbnails::TemplateThumbnails(fs::path folder, std::string build, Draw draw, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), build_(std::move(build)), draw_(std::move(draw)) {}

std::string TemplateThumbnails::colourTag(const std::optional<StylePalette>& palette) {
  if (!palette) return "brand";
  std::string tag;
  for (char c : palette->accent)
    if (c != '#') tag += c;
  // "#FF8800" gives "FF8800"; an empty accent, or one with a slash or a dot, becomes 16 characters
  // of its digest.
  bool plain = !tag.empty();
  for (char c : tag)
    if (!(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) && c != '-')
      plain = false;
  return plain ? tag : sha256Hex(sha256(palette->accent)).substr(0, 16);
}

fs::path TemplateThumbnails::cacheFile(const CompositionTemplate& t, const std::optional<StylePalette>& palette) const {
  return folder_ / (t.id + "-" + colourTag(palette) + "-" + (build_.empty() ? "0" : build_) + ".png");
}

const QImage* TemplateThumbnails::image(const std::string& id) const {
  const auto it = images_.find(id);
  return it == images_.end() ? nullptr : &it->second;
}

void TemplateThumbnails::request(const CompositionTemplate& t, const std::optional<StylePalette>& palette) {
  if (palette != palette_) {
    // Stored before changed() goes out, so a listener that asks again in the same palette does not
    // empty the pictures a second time.
    palette_ = palette;
    const bool had = !images_.empty();
    images_.clear();
    if (had) emit changed();
  }
  if (images_.count(t.id)) return;
  for (const auto& waiting : queue_)
    if (waiting.id == t.id) return;
  if (QImage picture = readPicture(cacheFile(t, palette)); !picture.isNull()) {
    images_[t.id] = std::move(picture);
    emit changed();
    return;
  }
  if (folder_.empty()) return;
  queue_.push_back(t);
  if (rendering_) return;
  rendering_ = true;
  renderNext();
}

void TemplateThumbnails::renderNext() {
  if (queue_.empty()) {
    rendering_ = false;
    emit idle();
    return;
  }
  CompositionTemplate t = std::move(queue_.front());
  queue_.pop_front();
  // palette_ may change while the worker draws, so the job keeps its own copy for the file name
  // and the later comparison.
  const std::optional<StylePalette> palette = palette_;
  const fs::path file = cacheFile(t, palette);
  // The page renderer is a process of its own; waiting for it is kept off the main thread.
  (void)QtConcurrent::run([this, t, palette, file, draw = draw_] {
    const bool drawn = draw(t, palette, file);
    QMetaObject::invokeMethod(
        this,
        [this, id = t.id, palette, file, drawn] {
          // A picture drawn for a palette since replaced is not shown, but its file stays for a
          // later request in those colours.
          if (drawn && palette == palette_)
            if (QImage picture = readPicture(file); !picture.isNull()) {
              images_[id] = std::move(picture);
              emit changed();
            }
          // Runs after a failed drawing too; otherwise rendering_ would stay true and the queue
          // would stop.
          renderNext();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace brevanto
