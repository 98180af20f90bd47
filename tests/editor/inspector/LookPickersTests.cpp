// The look pickers: which backdrop shelf opens and which cell is chosen and
// centred, the names of backdrops, the caption looks' marks and their cached
// samples, the colour swatches' rings and wrapping, and each picker's pick reaching
// the edit through its section as one step that undoes. Screenshots of each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "editor/inspector/CaptionChoiceRows.h"
#include "editor/inspector/InspectorFixture.h"
#include "editor/inspector/LookPickers.h"
#include "editor/inspector/OutputFrameRows.h"

namespace brevanto {
namespace {

using Backdrop = CanvasStyle::Backdrop;
using Shelf = BackdropCarousel::Shelf;

// Each helper builds the named alternative first and then the Backdrop around it, so the tables
// below can state a selection in one short call and compare it by value.
Backdrop gradient(GradientPreset p) { return Backdrop{Backdrop::Gradient{p}}; }
Backdrop art(BackdropArt a) { return Backdrop{Backdrop::Art{a}}; }
Backdrop solid(double r, double g, double b) { return Backdrop{Backdrop::Solid{r, g, b}}; }
Backdrop none() { return Backdrop{Backdrop::None{}}; }

// Lets animations under way (a row fading in, a hover) run to their end.
void settle() {
  // The loop is bounded by time and not by an empty event queue, because an animation's next timer
  // may not be due yet when the queue runs dry. It lasts at least 300 ms, and a single pass
  // handles events for about 20 ms at most before the clock is read again.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
Backdrop picture(std::string path) { return Backdrop{Backdrop::Image{std::move(path)}}; }

// ---- backdrop carousel ------------------------------------------------------------------

TEST(BackdropCarouselTest, TheShelfThatOpensAndTheCellChosenForASelection) {
  // Qt needs a QApplication before the first widget is constructed, so this comes ahead of the
  // carousels.
  testing::ensureOffscreenApplication();
  // A chosen of nullopt means that no cell may be checked, and chosenName is then not read. The
  // index counts cells within the shelf that opened, not across shelves.
  struct Case {
    const char* what;
    Backdrop selection;
    Shelf shelf;
    std::optional<std::size_t> chosen;
    const char* chosenName;
  } cases[] = {
      {"none", none(), Shelf::plain, 5, "None"},
      {"midnight", gradient(GradientPreset::midnight), Shelf::gradients, 11, "Midnight"},
      {"grid art", art(BackdropArt::grid), Shelf::patterns, 1, "Blueprint"},
      {"silk art", art(BackdropArt::silk), Shelf::abstract, 7, "Silk"},
      {"a grey in no shelf", solid(0.5, 0.5, 0.5), Shelf::gradients, std::nullopt, ""},
      {"almost ink", solid(0.09, 0.09, 0.09), Shelf::gradients, std::nullopt, ""},
      {"a picture", picture("backgrounds/a.png"), Shelf::gradients, std::nullopt, ""},
  };
  // A fresh carousel for each case keeps the shelf opened for one selection from influencing the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackdropCarousel carousel([](const Backdrop&) {});
    carousel.showBackdrop(c.selection);
    EXPECT_EQ(carousel.shelf(), c.shelf);
    EXPECT_EQ(carousel.chosenCell(), c.chosen);
    const auto buttons = carousel.cellButtons();
    ASSERT_EQ(buttons.size(), carousel.cells().size());
    // Counting the checked buttons catches a second mark left on another cell, which chosenCell()
    // alone would not show.
    int checked = 0;
    for (auto* b : buttons) checked += b->isChecked();
    EXPECT_EQ(checked, c.chosen ? 1 : 0);
    if (c.chosen) {
      EXPECT_EQ(buttons[*c.chosen]->toolTip().toStdString(), c.chosenName);
    }
  }

  // A picture shows only on Plain, first and chosen, before the six plain swatches.
  BackdropCarousel carousel([](const Backdrop&) {});
  // A picture belongs to no shelf's fixed swatches, so the other three shelves must show exactly
  // their own lists and gain no extra cell.
  carousel.showBackdrop(picture("backgrounds/a.png"));
  for (Shelf s : {Shelf::gradients, Shelf::patterns, Shelf::abstract}) {
    carousel.openShelf(s);
    EXPECT_EQ(carousel.cells(), BackdropCarousel::swatches(s));
  }
  carousel.openShelf(Shelf::plain);
  // One picture cell plus the six plain swatches. The picture takes index 0 and so moves each
  // plain swatch one place on.
  ASSERT_EQ(carousel.cells().size(), 7u);
  EXPECT_EQ(carousel.cells()[0], picture("backgrounds/a.png"));
  EXPECT_EQ(carousel.chosenCell(), 0u);
  EXPECT_EQ(carousel.cellButtons()[0]->toolTip(), QStringLiteral("Picture"));

  // The person's shelf holds while the host moves the selection elsewhere.
  carousel.openShelf(Shelf::abstract);
  // Ocean is a gradient and would open the gradient shelf on an untouched carousel. After
  // openShelf the abstract shelf stays, and as it holds no ocean cell nothing is chosen.
  carousel.showBackdrop(gradient(GradientPreset::ocean));
  EXPECT_EQ(carousel.shelf(), Shelf::abstract);
  EXPECT_EQ(carousel.chosenCell(), std::nullopt);
  // Until then the shelf follows the host.
  BackdropCarousel following([](const Backdrop&) {});
  // openShelf is never called on this one, so two selections in a row move the shelf from
  // gradients to patterns and chosenShelf() stays empty.
  following.showBackdrop(gradient(GradientPreset::ocean));
  following.showBackdrop(art(BackdropArt::dots));
  EXPECT_EQ(following.shelf(), Shelf::patterns);
  EXPECT_EQ(following.chosenShelf(), std::nullopt);
}

TEST(BackdropCarouselTest, ShelvesHoldTheirSwatchesInOrderWithTheirNames) {
  EXPECT_EQ(BackdropCarousel::swatches(Shelf::gradients).size(), 16u);
  EXPECT_EQ(BackdropCarousel::swatches(Shelf::gradients)[11], gradient(GradientPreset::midnight));
  // The order matters to other tests here: white at index 4 is clicked by position in the section
  // test, and None at index 5 is the chosen cell of the plain shelf.
  const std::vector<Backdrop> plain{solid(0, 0, 0),          solid(0.09, 0.09, 0.1), solid(0.17, 0.24, 0.31),
                                    solid(0.91, 0.86, 0.79), solid(1, 1, 1),         none()};
  EXPECT_EQ(BackdropCarousel::swatches(Shelf::plain), plain);
  std::vector<std::string> names;
  for (const auto& b : BackdropCarousel::swatches(Shelf::patterns)) names.push_back(BackdropCarousel::name(b));
  EXPECT_EQ(names, (std::vector<std::string>{"Dots", "Blueprint", "Pinstripe", "Checks", "Paper", "Bento"}));
  names.clear();
  for (const auto& b : BackdropCarousel::swatches(Shelf::abstract)) names.push_back(BackdropCarousel::name(b));
  EXPECT_EQ(names, (std::vector<std::string>{"Aurora", "Bloom", "Lagoon", "Spotlight", "Sunrise", "Grain", "Mesh",
                                             "Silk", "Liquid"}));

  // Plain colours get their name only on an exact match. Ink is 0.09, 0.09, 0.1, so 0.09, 0.09,
  // 0.09 falls back to "Colour", and so does a white whose blue is 0.999.
  struct Case {
    Backdrop backdrop;
    const char* name;
  } cases[] = {
      {gradient(GradientPreset::dusk), "Dusk"},
      {gradient(GradientPreset::midnight), "Midnight"},
      {solid(0, 0, 0), "Black"},
      {solid(1, 1, 1), "White"},
      {solid(0.09, 0.09, 0.1), "Ink"},
      {solid(0.17, 0.24, 0.31), "Slate"},
      {solid(0.91, 0.86, 0.79), "Sand"},
      {solid(0.09, 0.09, 0.09), "Colour"},
      {solid(1, 1, 0.999), "Colour"},
      {picture("x.png"), "Picture"},
      {art(BackdropArt::grid), "Blueprint"},
      {none(), "None"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackdropCarousel::name(c.backdrop), c.name);
  // These comparisons are on C strings, so STREQ compares the text where EXPECT_EQ would compare
  // the pointers.
  EXPECT_STREQ(BackdropCarousel::rawValue(Shelf::abstract), "abstract");
  EXPECT_STREQ(BackdropCarousel::title(Shelf::gradients), "Gradient");
}

TEST(BackdropCarouselTest, TheChosenCellIsCentredAsFarAsTheRowsEndsAllow) {
  // Cells 84 wide, 8 apart, 2 of padding: 16 cells make a row 1468 wide.
  ASSERT_EQ(BackdropCarousel::rowWidth(16), 1468);
  // The offset is the cell's centre less half the view, held between 0 and the row's width less
  // the view. For cell 15 of 16 that is 2 + 15 * 92 + 42 - 150 = 1274, cut back to 1168. An index
  // past the last cell gives 0.
  struct Case {
    std::size_t index, count;
    int view, offset;
  } cases[] = {
      {0, 16, 300, 0},      // the first cell cannot leave the start
      {1, 16, 300, 0},      // its centre (136) lies left of the view's middle
      {11, 16, 300, 906},   // 2 + 11 * 92 + 42 - 150
      {15, 16, 300, 1168},  // the last one stops at the row's end (1468 - 300)
      {5, 6, 300, 248},     // None, on Plain's short row, stops at its end (548 - 300)
      {3, 6, 800, 0},       // a row narrower than the view stays put
      {20, 16, 300, 0},     // no such cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(BackdropCarousel::centredOffset(c.index, c.count, c.view), c.offset);
  }

  // On screen: the row shows centred, a pick moves the mark but not the row, and
  // the chosen cell is picked again when clicked.
  testing::ensureOffscreenApplication();
  // The callback writes to this vector by reference, so it is declared before the carousel and
  // outlives it.
  std::vector<Backdrop> picks;
  BackdropCarousel carousel([&](const Backdrop& b) { picks.push_back(b); });
  carousel.resize(300, carousel.sizeHint().height());
  carousel.show();
  carousel.showBackdrop(gradient(GradientPreset::midnight));
  QApplication::processEvents();
  // The width is read from the viewport and not taken as 300, since the frame or layout around the
  // row may leave it less.
  const int view = carousel.row()->viewport()->width();
  EXPECT_EQ(carousel.scrollOffset(), BackdropCarousel::centredOffset(11, 16, view));
  // A checkable button normally toggles when clicked, so a click on the chosen cell could clear
  // its mark. The pick must be reported and the mark must remain.
  carousel.cellButtons()[11]->click();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], gradient(GradientPreset::midnight));
  EXPECT_TRUE(carousel.cellButtons()[11]->isChecked()) << "a click on the chosen cell keeps its mark";
  // Sunset is cell 5 of the same shelf. The expected offset is still the one for cell 11, because
  // only a newly opened row is centred, and a row that slid under the pointer after each pick
  // would be hard to use.
  carousel.showBackdrop(gradient(GradientPreset::sunset));
  EXPECT_EQ(carousel.scrollOffset(), BackdropCarousel::centredOffset(11, 16, view)) << "the row did not move";
  EXPECT_TRUE(carousel.cellButtons()[5]->isChecked());
  carousel.showBackdrop(none());
  QApplication::processEvents();
  EXPECT_EQ(carousel.shelf(), Shelf::plain);
  EXPECT_EQ(carousel.scrollOffset(), BackdropCarousel::centredOffset(5, 6, view)) << "a new row centres anew";
}

TEST(BackdropCarouselTest, APlainWheelScrollsThePanelAndASidewaysOneTheRow) {
  testing::ensureOffscreenApplication();
  // The scroll area owns its content and the layout gives the carousel to that content as a child,
  // so the plain news below are freed with the panel.
  QScrollArea panel;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* carousel = new BackdropCarousel([](const Backdrop&) {});
  column->addWidget(carousel);
  // The spacing makes the content far taller than the 300 pixel panel. Without it the vertical bar
  // would have no range and the first wheel could not move it.
  column->addSpacing(2000);
  panel.setWidget(content);
  panel.setWidgetResizable(true);
  panel.resize(320, 300);
  panel.show();
  settle();
  // The events go to the row's viewport, where a scroll area receives its wheel input. Qt passes a
  // wheel event that a widget leaves unaccepted on to its parents.
  QWidget* row = carousel->row()->viewport();
  // A delta of 120 is one notch of an ordinary wheel, and a negative one scrolls down or to the
  // right.
  const auto wheel = [&](QPoint delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(40, 30);
    QWheelEvent event(at, row->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(row, &event);
  };
  wheel({0, -120}, Qt::NoModifier);
  EXPECT_GT(panel.verticalScrollBar()->value(), 0) << "the panel scrolled";
  EXPECT_EQ(carousel->scrollOffset(), 0) << "the row stayed";
  wheel({-120, 0}, Qt::NoModifier);
  EXPECT_GT(carousel->scrollOffset(), 0) << "a sideways wheel moves the row";
  // Keeps the offset already reached, so the Shift case has to move the row further and cannot
  // pass on the earlier scroll.
  const int sideways = carousel->scrollOffset();
  wheel({0, -120}, Qt::ShiftModifier);
  EXPECT_GT(carousel->scrollOffset(), sideways) << "so does the wheel with Shift";
}

TEST(BackdropCarouselTest, APictureThatCannotBeReadPaintsGreyWithoutHoldingTheWindow) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const auto fifo = folder.path() / "pipe.png";
  // Opening a pipe for reading blocks until something opens it for writing, and nothing here does.
  // Any code that simply opened the picture would therefore hang, on the window's thread or on a
  // worker.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  BackdropCarousel carousel([](const Backdrop&) {});
  // Turns the path stored in the backdrop into a real file in the scratch folder. It is set before
  // the picture is shown, so the cell can find its file when first painted.
  carousel.setPictureFile([&](const std::string& path) { return std::optional(folder.path() / path); });
  carousel.showBackdrop(picture("pipe.png"));
  carousel.openShelf(Shelf::plain);
  carousel.resize(360, carousel.sizeHint().height());
  carousel.show();
  settle();  // paints the picture cell, which must not block
  // waitForDone returns false if a pool thread is still busy after five seconds, which is how a
  // decode stuck on the pipe would show itself.
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000)) << "the decode never waits on the pipe";
  // A second round of events lets the cell repaint with whatever the pool reported before the
  // picture is taken.
  settle();
  const QImage again = carousel.grab().toImage();
  // The point is given in the cell's own coordinates, 42 being the middle of its 84 width. It is
  // mapped to the carousel and then scaled by the pixel ratio, because the grabbed image is
  // measured in device pixels.
  const QPoint inside = carousel.cellButtons()[0]->mapTo(&carousel, QPoint(42, 26)) * again.devicePixelRatio();
  EXPECT_EQ(again.pixelColor(inside).name(), QStringLiteral("#8e8e93")) << "the system grey";
  EXPECT_EQ(carousel.cellButtons()[0]->toolTip(), QStringLiteral("Picture"));
}

// ---- caption look gallery ---------------------------------------------------------------

CaptionStyle styled(std::string preset) {
  CaptionStyle s;
  s.preset = std::move(preset);
  return s;
}

TEST(CaptionGalleryTest, TheMarkFollowsTheLookThroughAliasesAndUnknownNames) {
  testing::ensureOffscreenApplication();
  std::vector<std::string> picks;
  CaptionGallery gallery([&](const std::string& id) { picks.push_back(id); });
  ASSERT_EQ(gallery.tiles().size(), 16u);
  // Joins the names of all checked tiles, so two marks at once give a joined name and no mark
  // gives an empty one. Either fails the comparison with a single tile's name.
  const auto marked = [&] {
    QString out;
    for (auto* tile : gallery.tiles())
      if (tile->isChecked()) out += tile->toolTip();
    return out;
  };
  // The left column is the id stored in the style, the right the tile's visible name. A name the
  // gallery does not know is marked as Classic, the same tile as "box".
  struct Case {
    const char* preset;
    const char* tile;
  } cases[] = {{"pill", "Spotlight"},
               {"clean", "Minimal"},
               {"box", "Classic"},
               {"nonsense", "Classic"},
               {"reveal", "Typewriter"}};
  for (const auto& c : cases) {
    gallery.showStyle(styled(c.preset));
    EXPECT_EQ(marked(), QString::fromLatin1(c.tile)) << c.preset;
  }
  // A click on the marked tile is still reported. The gallery passes on ids and not tile names,
  // and its mark moves only when showStyle is called, which this test does not do after the
  // clicks.
  gallery.tiles().back()->click();  // Typewriter, already marked
  gallery.tiles()[6]->click();      // Spotlight
  EXPECT_EQ(picks, (std::vector<std::string>{"reveal", "pill"}));
  EXPECT_EQ(marked(), QStringLiteral("Typewriter")) << "the mark waits for the edit";
}

TEST(CaptionGalleryTest, SamplesAreKeyedByTheWholeTileStyleAndCutToTheirInk) {
  testing::ensureOffscreenApplication();
  // The cache is shared by the whole process, so samples drawn by earlier tests would upset the
  // counts below.
  CaptionGallery::clearPreviewCache();
  CaptionStyle top = styled("bold");
  top.position = CaptionStyle::Position::top;
  CaptionStyle bottom = styled("bold");
  bottom.position = CaptionStyle::Position::bottom;
  EXPECT_EQ(CaptionGallery::previewKey("bold", top), CaptionGallery::previewKey("bold", bottom))
      << "the tile style always sits in the middle";
  CaptionStyle high = styled("bold");
  // The named position is left out of the key, but the free height y is part of it, as are the
  // text colour and the look itself.
  high.y = 0.3;
  EXPECT_NE(CaptionGallery::previewKey("bold", high), CaptionGallery::previewKey("bold", top));
  CaptionStyle red = styled("bold");
  red.textColor = RGBA{1, 0, 0, 1};
  EXPECT_NE(CaptionGallery::previewKey("bold", red), CaptionGallery::previewKey("bold", top));
  EXPECT_NE(CaptionGallery::previewKey("film", top), CaptionGallery::previewKey("bold", top));

  const auto first = CaptionGallery::preview("bold", top);
  ASSERT_TRUE(first);
  EXPECT_EQ(CaptionGallery::previewCacheCount(), 1u);
  EXPECT_LT(first->width(), CaptionGallery::kSampleWidth) << "cut to the inked columns";
  EXPECT_GT(first->width(), 20);
  const auto shared = CaptionGallery::preview("bold", bottom);
  ASSERT_TRUE(shared);
  // Qt gives copies that share the same pixels one cacheKey, so equal keys show that the stored
  // sample was returned and not an identical one drawn again.
  EXPECT_EQ(shared->cacheKey(), first->cacheKey()) << "a position-only change draws nothing new";
  EXPECT_EQ(CaptionGallery::previewCacheCount(), 1u);
  const auto tinted = CaptionGallery::preview("bold", red);
  ASSERT_TRUE(tinted);
  EXPECT_NE(tinted->cacheKey(), first->cacheKey());
}

TEST(CaptionGalleryTest, TheCacheEmptiesOnceItHoldsMoreThanTwoHundredSamples) {
  testing::ensureOffscreenApplication();
  CaptionGallery::clearPreviewCache();
  CaptionStyle style = styled("minimal");
  for (int i = 0; i < 200; ++i) {
    // Sizes run from 0.600 to 0.799 in steps of 0.001, which makes 200 different styles and so 200
    // entries. The 1.5 and 1.55 used afterwards lie outside that range and are new as well.
    style.size = 0.6 + i * 0.001;
    ASSERT_TRUE(CaptionGallery::preview("minimal", style));
  }
  ASSERT_EQ(CaptionGallery::previewCacheCount(), 200u);
  style.size = 1.5;
  CaptionGallery::preview("minimal", style);
  // The limit is tested before a sample is stored. With 200 held nothing is cleared and the count
  // becomes 201; with 201 held the cache is emptied first and only the new sample remains.
  EXPECT_EQ(CaptionGallery::previewCacheCount(), 201u) << "the 201st is stored beside the others";
  style.size = 1.55;
  CaptionGallery::preview("minimal", style);
  EXPECT_EQ(CaptionGallery::previewCacheCount(), 1u) << "the next empties the cache first";
}

// ---- caption colour swatches -------------------------------------------------------------

TEST(SwatchRowTest, SwatchesAreRingedOnlyWhenEqualInAllFourComponents) {
  testing::ensureOffscreenApplication();
  SwatchRow row([](std::optional<RGBA>) {});
  // Cell 0 stands for the look's own colour, cells 1 to 17 for the palette and cell 18 for the
  // any-colour button. A palette entry n therefore sits in cell n + 1, which the indexes in these
  // tests rely on.
  ASSERT_EQ(SwatchRow::palette().size(), 17u);
  ASSERT_EQ(row.cells().size(), std::size_t(SwatchRow::kCells));
  struct Case {
    const char* what;
    std::optional<RGBA> selection;
    std::optional<int> ringed;
  } cases[] = {
      {"the look's own", std::nullopt, 0},
      {"white", RGBA{1, 1, 1, 1}, 1},
      {"half-clear white", RGBA{1, 1, 1, 0.5}, std::nullopt},
      {"blue", RGBA{0.3, 0.5, 1.0, 1}, 11},
      {"almost blue", RGBA{0.3, 0.5, 0.99, 1}, std::nullopt},
      {"the last", RGBA{0.08, 0.08, 0.1, 1}, 17},
  };
  // One row serves all the cases, so the cases expecting no ring also check that the previous ring
  // was taken away.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    row.showSelection(c.selection);
    EXPECT_EQ(row.ringed(), c.ringed);
    EXPECT_FALSE(row.cells().back()->isChecked()) << "the colour button carries no ring";
  }
  EXPECT_EQ(row.cells().front()->toolTip(), QStringLiteral("The look's own colour"));
  EXPECT_EQ(row.cells().back()->toolTip(), QStringLiteral("Any colour"));
  EXPECT_TRUE(row.cells()[3]->toolTip().isEmpty());
}

TEST(SwatchRowTest, NineteenCellsWrapToTheWidth) {
  testing::ensureOffscreenApplication();
  // Cells are 22 wide and 4 apart, so a line holds (width + 4) / 26 of them, rounded down but at
  // least 1. At 125 that is 129 / 26 = 4, and at 126 it is 130 / 26 = 5. The result is not capped
  // at 19, so 1000 gives 38; lines are 19 divided by it, rounded up.
  struct Case {
    int width, perLine, lines;
  } cases[] = {{120, 4, 5}, {125, 4, 5}, {126, 5, 4}, {22, 1, 19}, {10, 1, 19}, {490, 19, 1}, {1000, 38, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(SwatchRow::cellsPerLine(c.width), c.perLine);
    EXPECT_EQ(SwatchRow::lines(c.width), c.lines);
  }
  SwatchRow row([](std::optional<RGBA>) {});
  row.resize(120, row.heightForWidth(120));
  row.show();
  EXPECT_EQ(row.height(), 5 * 22 + 4 * 4);
  EXPECT_EQ(row.cells()[4]->pos(), QPoint(0, 26)) << "the fifth cell opens the second line";
  // The last cell has index 18, which is 4 * 4 + 2, so it stands in the third column of the fifth
  // line, each step being 26 pixels.
  EXPECT_EQ(row.cells().back()->pos(), QPoint(2 * 26, 4 * 26));
}

TEST(SwatchRowTest, AnyColourPicksItsSrgbComponentsAndIgnoresWhatHasNone) {
  testing::ensureOffscreenApplication();
  std::vector<std::optional<RGBA>> picks;
  SwatchRow row([&](std::optional<RGBA> c) { picks.push_back(c); });
  row.pickAnyColour(QColor());
  EXPECT_TRUE(picks.empty()) << "a colour without an sRGB form changes nothing";
  // The colour is built from hue, saturation and value, so the row has to convert it before it can
  // report red as 1, 0, 0.
  row.pickAnyColour(QColor::fromHsvF(0, 1, 1));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], (RGBA{1, 0, 0, 1}));
  row.cells()[0]->click();
  row.cells()[11]->click();
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks[1], std::nullopt);
  EXPECT_EQ(picks[2], SwatchRow::palette()[10]);
}

// ---- through the sections, with a real editor model ------------------------------------

TEST(LookPickersTest, EachPickIsOneStepOfItsSectionThatUndoes) {
  testing::InspectorFixture f;
  // Gives the document a caption style first, since the checks below look inside the optional
  // captions. It may add a step of its own, which is why the loop counts from the stack's current
  // size.
  f.model->edit("Captions", &f.undo, [](EditDocument& d) { d.captions = CaptionStyle{}; });
  OutputFrameRows canvas(f.editor());
  CaptionChoiceRows captions(f.editor(), captionFontsAmong({"Anton-Regular"}));
  const auto refresh = [&] {
    canvas.show(f.document().canvas, false);
    captions.show(f.document().captions, true);
  };
  // Closes the circle: a click edits the document, the document's signal refreshes both sections,
  // and only then do the marks move. Using canvas as the context ends the connection when it is
  // destroyed.
  QObject::connect(f.model.get(), &EditorModel::documentChanged, &canvas, refresh);
  refresh();
  struct Case {
    const char* step;
    std::function<void()> click;
    std::function<bool(const EditDocument&)> changed;
  } cases[] = {
      {"Background",
       [&] {
         // The shelf is opened on each click because cell 4 is white only on the plain shelf.
         canvas.carousel()->openShelf(Shelf::plain);
         canvas.carousel()->cellButtons()[4]->click();
       },
       [](const EditDocument& d) { return d.canvas.backdrop == solid(1, 1, 1); }},
      {"Caption Look", [&] { captions.gallery()->tiles()[9]->click(); },
       [](const EditDocument& d) { return d.captions->preset == "punch"; }},
      {"Caption Colour", [&] { captions.textColor()->cells()[3]->click(); },
       [](const EditDocument& d) { return d.captions->textColor == SwatchRow::palette()[2]; }},
      {"Caption Accent", [&] { captions.accentColor()->cells()[7]->click(); },
       [](const EditDocument& d) { return d.captions->accentColor == SwatchRow::palette()[6]; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // A full copy, so that the undo can be checked against the entire document and not just the
    // field that was changed.
    const EditDocument before = f.document();
    const int steps = f.undo.count();
    c.click();
    // This one must stop the test, because the text lookup and the undo below assume that the new
    // step is on top.
    ASSERT_EQ(f.undo.count(), steps + 1);
    EXPECT_EQ(f.undo.text(f.undo.count() - 1), QString::fromLatin1(c.step));
    EXPECT_TRUE(c.changed(f.document()));
    c.click();
    EXPECT_EQ(f.undo.count(), steps + 1) << "picking the chosen value again adds nothing";
    f.undo.undo();
    EXPECT_EQ(f.document(), before);
    // Besides leaving the change in place for the final checks, this keeps the counting right. An
    // undone step still counts in the stack, and the next push would replace it, leaving the count
    // where it was.
    f.undo.redo();
  }
  EXPECT_TRUE(captions.gallery()->tiles()[9]->isChecked());
  EXPECT_EQ(captions.textColor()->ringed(), 3);
  EXPECT_EQ(canvas.carousel()->chosenCell(), 4u);
}

// ---- pictures ---------------------------------------------------------------------------

TEST(LookPickersScreenshotTest, EachPickerIsPictured) {
  testing::InspectorFixture f;
  const auto picture = [](QWidget& w, int width, const std::string& name) {
    // Rows that wrap have no single fitting height, so theirs is asked for at the given width; the
    // others use their size hint.
    w.resize(width, w.hasHeightForWidth() ? w.heightForWidth(width) : w.sizeHint().height());
    w.show();
    settle();  // the row's fade
    EXPECT_FALSE(testing::saveScreenshot(w, name).empty());
  };
  // Each selection is one whose shelf opens by itself, so the four pictures cover the four shelves
  // without a call to openShelf.
  const std::pair<Backdrop, const char*> shelves[] = {{gradient(GradientPreset::midnight), "backdrops-gradient"},
                                                      {art(BackdropArt::grid), "backdrops-patterns"},
                                                      {art(BackdropArt::silk), "backdrops-abstract"},
                                                      {none(), "backdrops-plain"}};
  for (const auto& [selection, name] : shelves) {
    BackdropCarousel carousel([](const Backdrop&) {});
    carousel.showBackdrop(selection);
    picture(carousel, 340, name);
  }

  CaptionStyle style = styled("bold");
  style.fontID = "anton";
  style.textColor = RGBA{1, 0.88, 0.3, 1};
  CaptionGallery gallery([](const std::string&) {});
  gallery.showStyle(style);
  gallery.resize(336, gallery.sizeHint().height());
  gallery.show();
  QApplication::processEvents();
  // The hover is sent by hand, since no real pointer enters the tile on the offscreen platform.
  // The gallery is shown beforehand, and settle() lets the hover animation finish before the
  // picture.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(gallery.tiles()[1], &enter);
  settle();
  picture(gallery, 336, "caption-looks");

  SwatchRow text([](std::optional<RGBA>) {});
  text.showSelection(SwatchRow::palette()[4]);
  picture(text, 336, "caption-colours-text");
  SwatchRow accent([](std::optional<RGBA>) {});
  accent.showSelection(RGBA{0.2, 0.6, 0.3, 0.5});
  // At 150 wide a line holds 154 / 26 = 5 cells, so this picture shows four lines, where 336 gives
  // 13 cells a line and two lines.
  picture(accent, 150, "caption-colours-any-narrow");
}

}  // namespace
}  // namespace brevanto
