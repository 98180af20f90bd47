#pragma once
// Thread: main (the pictures are drawn on a worker thread, one at a time). The
// pictures of the built-in graphic templates in the open edit's brand colours, one
// model for the whole process: a template is drawn only when a tile asks for it,
// the pictures of one palette are held in memory, and each drawn picture is kept
// as a 480 x 270 PNG in the cache folder, named by template, accent colour and
// build, so a later start shows it from the file without loading the page.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>

#include "compositor/CompositionPages.h"
#include "model/composition/CompositionTemplate.h"
#include "model/looks/EditStyle.h"

namespace brevanto {

class TemplateThumbnails : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480, kHeight = 270;

  // Draws the template's picture in that palette into the file; false when it cannot
  // be drawn. Runs on a worker thread.
  using Draw = std::function<bool(const CompositionTemplate&, const std::optional<StylePalette>&,
                                  const std::filesystem::path& file)>;

  // The process's one model: the person's cache folder + "Brevanto/gallery", drawn
  // by the page renderer with the creator memory's brand under the palette.
  static TemplateThumbnails& shared();

  TemplateThumbnails(std::filesystem::path folder, std::string build, Draw draw, QObject* parent = nullptr);

  // The palette's accent without "#" when it holds only letters, digits and "-",
  // else a digest of it; "brand" without a palette. Never leads outside the folder.
  static std::string colourTag(const std::optional<StylePalette>& palette);
  std::filesystem::path cacheFile(const CompositionTemplate& t, const std::optional<StylePalette>& palette) const;

  // Makes sure a picture of the template in this palette is shown or on its way.
  void request(const CompositionTemplate& t, const std::optional<StylePalette>& palette);

  const QImage* image(const std::string& id) const;
  bool rendering() const { return rendering_; }
  std::size_t queued() const { return queue_.size(); }
  const std::optional<StylePalette>& palette() const { return palette_; }

 signals:
  // A picture came in, or the pictures were emptied for another palette.
  void changed();
  // The render loop ran out of work.
  void idle();

 private:
  void renderNext();

  std::filesystem::path folder_;
  std::string build_;
  Draw draw_;
  std::map<std::string, QImage> images_;
  std::deque<CompositionTemplate> queue_;
  bool rendering_ = false;
  std::optional<StylePalette> palette_;
};

// The page renderer's picture of a template: the memory brand's variables with the
// palette's over them, drawn at 1920 x 1080 for the template's own length and taken
// at 60 % of the page's length (at least half a second).
TemplateThumbnails::Draw templatePictureDrawer(PageRendering rendering = {});

}  // namespace brevanto
