// The people of a picture one by one: the finders' boxes merged, each person cut
// out of its box, and the photograph of two people giving two masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "platform/segmentation/PersonSegmenter.h"

namespace brevanto {

// Checks how the people of a picture become boxes and then one mask each. mergePersonBoxes is
// compared with a table of expected boxes, and the PrintTo overloads make a failed comparison
// readable. Cutting is tried on drawn pictures whose figures have known colours, so cover can
// measure how much of each person a mask holds. BoxesOnly and FixedMask are segmenters without and
// with a person mask, which lets the same instances call be tested both ways. The last tests use a
// photograph, and repeat with the person network when it can be had.
void PrintTo(const PixelBox& b, std::ostream* os) {
  *os << "(" << b.x << ", " << b.y << ", " << b.width << " x " << b.height << ")";
}
// GoogleTest finds these printers by argument-dependent lookup, so they sit in the namespace of
// the boxes and not in the unnamed one below.
void PrintTo(const PersonBox& p, std::ostream* os) {
  *os << "body ";
  PrintTo(p.body, os);
  // A person known only from a body box has no face, so the optional is tested before it is read.
  if (p.face) {
    *os << " face ";
    PrintTo(*p.face, os);
  }
}

namespace {

// Cuts with the boxes it is given and no person mask of its own.
class BoxesOnly : public PersonSegmenter {
 public:
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality) override { return nullptr; }
};

// Its person mask is the one given.
class FixedMask : public BoxesOnly {
 public:
  explicit FixedMask(GreyMask mask) : mask_(std::move(mask)) {}

 protected:
  // The view is ignored and a copy of the mask is handed out, so one segmenter can be asked again
  // and again and answers the same each time.
  std::optional<GreyMask> personMask(const RgbaView&) override { return mask_; }

 private:
  GreyMask mask_;
};

// An RGBA picture that owns its bytes: four to a pixel, rows packed one after another with no
// padding.
struct Picture {
  int width, height;
  std::vector<std::uint8_t> bytes;
  Picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
      : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4) {
    // n runs from -4 to 4 and is the same in the three channels. At (1, 0) it is 7 - 4 = 3, so a
    // background of 120, 130, 120 becomes 123, 133, 123 there.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A little texture, as a real background has.
        const int n = ((x * 7 + y * 13) % 9) - 4;
        set(x, y, static_cast<std::uint8_t>(r + n), static_cast<std::uint8_t>(g + n), static_cast<std::uint8_t>(b + n));
      }
  }
  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The row offset is widened to size_t before it is multiplied. Nothing checks x and y, so
    // callers must stay inside the picture.
    std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
  // A figure: an upright ellipse for the body with a round head above it.
  void figure(int cx, int top, int bodyWidth, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The head is a circle half as wide as the body, and the body begins where the head ends. With
    // cx 60, top 20 and bodyWidth 50 in a picture 140 high, the head takes rows 20 to 45 and the
    // body runs from 45 down to the bottom, at most from column 35 to 85.
    const int head = bodyWidth / 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double hx = (x - cx) / (head / 2.0), hy = (y - (top + head / 2.0)) / (head / 2.0);
        // The ellipse is centred on the line under the head and its lower half-axis is the rest of
        // the picture's height, so the body is widest at the shoulders and narrows towards the
        // bottom edge.
        const double bx = (x - cx) / (bodyWidth / 2.0), by = (y - (top + head)) / double(height - top - head);
        // Without the test on y the upper half of the ellipse would be painted too, beside and
        // above the head. Only pixels of the picture are visited, so a figure past an edge is
        // simply cut off.
        if (hx * hx + hy * hy <= 1 || (y >= top + head && bx * bx + by * by <= 1)) set(x, y, r, g, b);
      }
  }
  // Comparing the red byte alone is enough because the colours are chosen apart: a background of
  // 120 with its texture stays within 116 to 124, while the figures use 220 and 30.
  bool isColour(int x, int y, std::uint8_t r) const {
    return bytes[(static_cast<std::size_t>(y) * width + x) * 4] == r;
  }
  // The view borrows the bytes, so the Picture has to outlive it.
  RgbaView view() const { return {width, height, static_cast<std::ptrdiff_t>(width) * 4, bytes.data()}; }
};

// Shares of the pixels of colour `red` (by their red byte) that the mask holds, and
// of the others.
std::pair<double, double> cover(const GreyMask& m, const Picture& p, std::uint8_t red) {
  // The counts are split by colour first and by mask second. "Others" means every pixel not of
  // that red byte, so with two figures it includes the second person as well as the background.
  long long in = 0, inSet = 0, out = 0, outSet = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Half and above counts as held, the same limit the photograph tests use.
      const bool set = m.at(x, y) >= 0.5f;
      if (p.isColour(x, y, red))
        ++in, inSet += set;
      else
        ++out, outSet += set;
    }
  // A colour that isn't in the picture gives 0 instead of a division by zero. A check for a large
  // share then fails, but a check for a small one passes, so the colour passed in must be one that
  // was drawn.
  return {in ? double(inSet) / in : 0.0, out ? double(outSet) / out : 0.0};
}

TEST(PersonBoxes, MergeFacesBodiesAndUpperBodies) {
  const int W = 400, H = 200;
  // In each case the expected people are listed from left to right, since the comparison is of
  // whole vectors and order counts.
  struct Case {
    const char* what;
    // Faces are clamped before a person is built on them. The face at -10, 30 wide, becomes 0 to
    // 20 with its middle at 10; four of those 20 pixels reach from -30 to 50, hence a box 50 wide.
    // The unclamped face would have given 65.
    std::vector<PixelBox> bodies, faces, upper;
    // An upper body also runs down to the bottom edge. In its case the body box ends at row 190,
    // yet the person expected is 160 high from row 40, which is row 200, the picture's height.
    std::vector<PersonBox> people;
  } cases[] = {
      {"nothing seen", {}, {}, {}, {}},
      {"one face: four faces wide, half a face above it, down to the bottom",
       {},
       {{100, 60, 30, 30}},
       {},
       {{{55, 45, 120, 155}, PixelBox{100, 60, 30, 30}}}},
      {"a face at the left edge: clamped to the picture",
       {},
       {{-10, 30, 30, 30}},
       {},
       {{{0, 15, 50, 185}, PixelBox{0, 30, 20, 30}}}},
      {"a body round one face widens that person",
       {{50, 40, 130, 160}},
       {{100, 60, 30, 30}},
       {},
       {{{50, 40, 130, 160}, PixelBox{100, 60, 30, 30}}}},
      {"a body round two faces is dropped",
       {{0, 0, 400, 200}},
       {{100, 60, 30, 30}, {250, 60, 30, 30}},
       {},
       {{{55, 45, 120, 155}, PixelBox{100, 60, 30, 30}}, {{205, 45, 120, 155}, PixelBox{250, 60, 30, 30}}}},
      {"two overlapping faces are one person, the larger kept",
       {},
       {{100, 60, 30, 30}, {102, 62, 32, 32}},
       {},
       {{{54, 46, 128, 154}, PixelBox{102, 62, 32, 32}}}},
      {"a body and an upper body with no face are one person",
       {{300, 40, 60, 150}},
       {},
       {{305, 50, 50, 40}},
       {{{300, 40, 60, 160}, std::nullopt}}},
      {"a faceless body on a person with a face is that person",
       {{75, 60, 80, 140}},
       {{100, 20, 30, 30}},
       {},
       {{{55, 5, 120, 195}, PixelBox{100, 20, 30, 30}}}},
      {"a faceless body beside a face is a person of its own, left to right",
       {{10, 40, 50, 150}},
       {{250, 60, 30, 30}},
       {},
       {{{10, 40, 50, 150}, std::nullopt}, {{205, 45, 120, 155}, PixelBox{250, 60, 30, 30}}}},
      {"boxes outside the picture or slivers are dropped, one partly outside is clamped",
       {{500, 10, 40, 40}, {10, 10, 1, 100}, {380, 100, 60, 200}},
       {{-50, -50, 20, 20}},
       {},
       {{{380, 100, 20, 100}, std::nullopt}}},
      {"huge numbers don't overflow",
       {{2147483000, 0, 2147483000, 100}, {-2147483000, 0, 2147483000, 100}},
       {},
       {},
       {}},
  };
  // Among these, the huge boxes have a left edge plus width of 4294966000, past what a 32-bit int
  // holds, so the right edge needs wider arithmetic. The other one ends exactly at column 0 and so
  // lies outside.
  for (const Case& c : cases) EXPECT_EQ(mergePersonBoxes(c.bodies, c.faces, c.upper, W, H), c.people) << c.what;
  EXPECT_TRUE(mergePersonBoxes({{0, 0, 10, 10}}, {}, {}, 0, 0).empty()) << "an empty picture";
}

// In the overlapping case the boxes share columns 90 to 150, and the left one takes in the blue
// body's edge from 145. The box alone can't tell whose pixels those are, so the colours have to
// decide.
TEST(PersonInstances, EachBoxCutsItsOwnPersonOut) {
  Picture p(240, 140, 120, 130, 120);
  p.figure(60, 20, 50, 220, 40, 40);   // red, left
  p.figure(170, 30, 50, 30, 40, 210);  // blue, right
  struct Case {
    const char* what;
    std::vector<PersonBox> boxes;
  } cases[] = {
      {"apart", {{{25, 10, 70, 130}, std::nullopt}, {{135, 20, 70, 120}, std::nullopt}}},
      {"overlapping boxes", {{{20, 10, 130, 130}, std::nullopt}, {{90, 20, 130, 120}, std::nullopt}}},
      {"given right to left", {{{135, 20, 70, 120}, std::nullopt}, {{25, 10, 70, 130}, std::nullopt}}},
      {"with faces", {{{25, 10, 70, 130}, PixelBox{50, 20, 20, 25}}, {{135, 20, 70, 120}, PixelBox{160, 30, 20, 25}}}},
  };
  for (const Case& c : cases) {
    const auto masks = cutPersonInstances(p.view(), c.boxes, nullptr);
    // The masks are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(masks.size(), 2u) << c.what;
    for (const GreyMask& m : masks) ASSERT_TRUE(m.width == 240 && m.height == 140) << c.what;
    // masks[0] is the red figure in the third case too, where its box is given second: masks come
    // back ordered left to right, whatever the order of the boxes.
    const auto [redLeft, restLeft] = cover(masks[0], p, 220);
    const auto [blueRight, restRight] = cover(masks[1], p, 30);
    EXPECT_GT(redLeft, 0.9) << c.what;
    EXPECT_GT(blueRight, 0.9) << c.what;
    EXPECT_LT(cover(masks[0], p, 30).first, 0.1) << c.what << ": the left mask keeps off the right person";
    EXPECT_LT(cover(masks[1], p, 220).first, 0.1) << c.what << ": the right mask keeps off the left person";
    // The check is for any value above 0, stricter than the 0.5 of cover, so even faint edges of
    // two masks may not share a pixel.
    for (std::size_t i = 0; i < masks[0].values.size(); ++i)
      ASSERT_FALSE(masks[0].values[i] > 0 && masks[1].values[i] > 0) << c.what << ": a pixel in both masks";
  }
}

TEST(PersonInstances, BoxesThatLeaveNoRoomAndPicturesTooSmall) {
  {
    // A box as large as the picture learns the background from its outermost pixels.
    Picture p(120, 90, 120, 130, 120);
    // The figure's foot touches the bottom row, from column 57 to 63, so a few of those outermost
    // pixels are the person's own. The limits are looser here than in the test above.
    p.figure(60, 15, 40, 220, 40, 40);
    const auto masks = cutPersonInstances(p.view(), {{{0, 0, 120, 90}, std::nullopt}}, nullptr);
    ASSERT_EQ(masks.size(), 1u);
    const auto [person, rest] = cover(masks[0], p, 220);
    EXPECT_GT(person, 0.8);
    EXPECT_LT(rest, 0.2);
  }
  Picture p(120, 90, 120, 130, 120);
  p.figure(12, 10, 24, 220, 40, 40);  // at the left edge
  {
    // Clamped, the box is 40 x 90 at the corner, and the figure in columns 0 to 24 has background
    // only to its right.
    const auto masks = cutPersonInstances(p.view(), {{{-20, 0, 60, 200}, std::nullopt}}, nullptr);
    ASSERT_EQ(masks.size(), 1u) << "a box past the edge is clamped";
    EXPECT_GT(cover(masks[0], p, 220).first, 0.8);
  }
  EXPECT_TRUE(cutPersonInstances(p.view(), {{{200, 0, 50, 50}, std::nullopt}}, nullptr).empty())
      << "a box outside the picture";
  EXPECT_TRUE(cutPersonInstances(p.view(), {}, nullptr).empty());
  EXPECT_TRUE(cutPersonInstances(RgbaView{}, {{{0, 0, 5, 5}, std::nullopt}}, nullptr).empty()) << "no picture";
  // Too few pixels for GrabCut: the box as it was started.
  Picture tiny(3, 2, 10, 20, 30);
  const auto masks = cutPersonInstances(tiny.view(), {{{0, 0, 3, 2}, std::nullopt}}, nullptr);
  ASSERT_EQ(masks.size(), 1u);
  // Six pixels, each exactly 1: the box covers the whole 3 x 2 picture and nothing of it is taken
  // away.
  EXPECT_EQ(masks[0].values, std::vector<float>(6, 1.0f));
}

TEST(PersonInstances, ThePersonMaskGuidesTheCutAndStandsInWhenNoBoxIsFound) {
  // A 1280 x 720 picture is cut at 640 x 360 and its masks come back at its size.
  Picture p(1280, 720, 120, 130, 120);
  p.figure(320, 100, 200, 220, 40, 40);
  p.figure(960, 100, 200, 30, 40, 210);
  // One cell of the mask stands for 20 x 20 pixels and is set by the colour at its middle, so cell
  // 16 of a row looks at column 330, inside the left figure.
  GreyMask both{64, 36, std::vector<float>(64 * 36, 0.0f)};
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      if (p.isColour(x * 20 + 10, y * 20 + 10, 220) || p.isColour(x * 20 + 10, y * 20 + 10, 30))
        both.values[y * 64 + x] = 1.0f;
  FixedMask segmenter(both);
  std::vector<std::pair<int, int>> seen;
  // The finder gets the reduced picture and must answer in its coordinates. Recording the sizes
  // shows that it was asked once, at half the picture's size.
  const auto masks = segmenter.instances(p.view(), [&](const RgbaView& v) {
    seen.emplace_back(v.width, v.height);
    return std::vector<PersonBox>{};
  });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{640, 360}}));
  ASSERT_EQ(masks.size(), 2u) << "the person mask's two regions";
  EXPECT_EQ(masks[0].width, 1280);
  EXPECT_EQ(masks[0].height, 720);
  EXPECT_GT(cover(masks[0], p, 220).first, 0.8);
  EXPECT_GT(cover(masks[1], p, 30).first, 0.8);
  // A box round both people and the mask: the box is one person.
  const auto one = segmenter.instances(p.view(), [](const RgbaView& v) {
    return std::vector<PersonBox>{{{0, 0, v.width, v.height}, std::nullopt}};
  });
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(cover(one[0], p, 220).first, 0.8);
  EXPECT_GT(cover(one[0], p, 30).first, 0.8);
  // A box round the left person only: the person mask's other region is the other.
  const auto missed = segmenter.instances(p.view(), [](const RgbaView&) {
    // At half size the left figure lies in columns 110 to 210 and the right one in 430 to 530, so
    // this box, columns 100 to 220, holds only the left person.
    return std::vector<PersonBox>{{{100, 40, 120, 320}, std::nullopt}};
  });
  // The region that no box accounts for is added as a second person, and the small limits below
  // check that neither mask takes in the other's figure.
  ASSERT_EQ(missed.size(), 2u);
  EXPECT_GT(cover(missed[0], p, 220).first, 0.8);
  EXPECT_LT(cover(missed[0], p, 30).first, 0.05);
  EXPECT_GT(cover(missed[1], p, 30).first, 0.8);
  EXPECT_LT(cover(missed[1], p, 220).first, 0.05);
  // A "face" the person mask leaves bare is nobody; one it covers is somebody.
  const auto faces = segmenter.instances(p.view(), [](const RgbaView&) {
    return std::vector<PersonBox>{{{100, 40, 120, 320}, PixelBox{145, 55, 30, 40}},
                                  {{380, 150, 120, 210}, PixelBox{420, 160, 40, 40}}};
  });
  ASSERT_EQ(faces.size(), 2u) << "the left person, and the right one from the person mask";
  EXPECT_GT(cover(faces[0], p, 220).first, 0.8);
  EXPECT_LT(cover(faces[0], p, 30).first, 0.05);
  EXPECT_GT(cover(faces[1], p, 30).first, 0.8);
  EXPECT_LT(cover(faces[1], p, 220).first, 0.05);
  const GreyMask guide = both;
  const Picture small(640, 360, 120, 130, 120);
  {
    // The face covers columns 340 to 380, between the two figures, where the guide is 0. A body
    // box around it doesn't save it.
    const auto none = cutPersonInstances(small.view(), {{{300, 100, 120, 200}, PixelBox{340, 110, 40, 40}}}, &guide);
    EXPECT_TRUE(none.empty()) << "the face on the background isn't a person";
  }
  // Nobody found and no person mask: nobody.
  BoxesOnly plain;
  EXPECT_TRUE(plain.instances(p.view(), [](const RgbaView&) { return std::vector<PersonBox>{}; }).empty());
  EXPECT_TRUE(plain.instances(RgbaView{}).empty());
  Picture blank(16, 9, 0, 0, 0);
  EXPECT_TRUE(plain.instances(blank.view()).empty()) << "a black frame has nobody";
}

// Two copies of a public-domain photograph side by side (see the README beside it).
TEST(PersonInstances, APhotographOfTwoPeopleGivesTwoMasksEachOverItsFace) {
  QImage photo(BV_FIXTURES_DIR "/people/two-astronauts.jpg");
  ASSERT_FALSE(photo.isNull());
  // RGBA8888 fixes the order of the bytes in memory, which the view passes on as they are. QImage
  // pads its rows to four bytes, so the stride is taken from bytesPerLine.
  photo = photo.convertToFormat(QImage::Format_RGBA8888);
  const RgbaView view{photo.width(), photo.height(), static_cast<std::ptrdiff_t>(photo.bytesPerLine()),
                      photo.constBits()};
  // The faces' middles, in the 768 x 384 photograph.
  const PixelBox faces[] = {{140, 65, 50, 60}, {140 + 384, 65, 50, 60}};
  // A patch of each one's suit beside the arm, wider than three faces from the face.
  const PixelBox suits[] = {{40, 290, 50, 50}, {40 + 384, 290, 50, 50}};
  const auto share = [&](const GreyMask& m, const PixelBox& b) {
    long long n = 0, set = 0;
    for (int y = b.y; y < b.bottom(); ++y)
      for (int x = b.x; x < b.right(); ++x) ++n, set += m.at(x, y) >= 0.5f;
    return double(set) / n;
  };
  BoxesOnly boxesOnly;
  std::vector<std::pair<const char*, PersonSegmenter*>> segmenters{{"boxes only", &boxesOnly}};
  const auto network = DnnPersonSegmenter::shared();
  // Without the network the list holds the boxes-only segmenter alone, and the test still runs.
  // The raw pointer is good as long as network stays in scope.
  if (network) segmenters.emplace_back("with the person network", network.get());
  for (const auto& [what, segmenter] : segmenters) {
    const auto masks = segmenter->instances(view);
    // The people tinted, one colour each, for a person to judge.
    QImage tinted = photo.copy();
    for (std::size_t i = 0; i < masks.size(); ++i)
      for (int y = 0; y < tinted.height(); ++y)
        for (int x = 0; x < tinted.width(); ++x)
          if (masks[i].at(x, y) >= 0.5f) {
            const QColor c = tinted.pixelColor(x, y);
            tinted.setPixelColor(x, y,
                                 i == 0 ? QColor((c.red() + 255) / 2, c.green() / 2, c.blue() / 2)
                                        : QColor(c.red() / 2, c.green() / 2, (c.blue() + 255) / 2));
          }
    // The tinted picture is saved before the checks, so a run that fails still leaves something to
    // look at.
    std::filesystem::create_directories(BV_BINARY_DIR "/screenshots");
    tinted.save(QString(BV_BINARY_DIR "/screenshots/person-instances-") +
                (segmenter == &boxesOnly ? "boxes" : "network") + ".png");
    ASSERT_EQ(masks.size(), 2u) << what;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(masks[i].width, 768) << what;
      EXPECT_GT(share(masks[i], faces[i]), 0.9) << what << ": person " << i << " covers their face";
      EXPECT_LT(share(masks[i], faces[1 - i]), 0.05) << what << ": person " << i << " keeps off the other face";
      EXPECT_GT(share(masks[i], suits[i]), 0.8) << what << ": person " << i << " covers their arm";
    }
  }
}

// The same photograph cut to one person, as it is, and stacked to four, at two
// sizes: as many masks as people (the helmet held in front is nobody).
TEST(PersonInstances, OneTwoAndFourPeopleAtTwoSizes) {
  const QImage photo = QImage(BV_FIXTURES_DIR "/people/two-astronauts.jpg").convertToFormat(QImage::Format_RGBA8888);
  ASSERT_FALSE(photo.isNull());
  QImage four(photo.width(), photo.height() * 2, QImage::Format_RGBA8888);
  {
    // The two drawings fill the new image completely, which matters because QImage doesn't clear
    // its pixels. The inner scope ends the painter before four is used.
    QPainter painter(&four);
    painter.drawImage(0, 0, photo);
    painter.drawImage(0, photo.height(), photo);
  }
  const struct {
    QImage picture;
    std::size_t people;
  } cases[] = {
      {photo.copy(0, 0, photo.width() / 2, photo.height()), 1},
      {photo, 2},
      {four, 4},
  };
  BoxesOnly boxesOnly;
  std::vector<std::pair<const char*, PersonSegmenter*>> segmenters{{"boxes only", &boxesOnly}};
  const auto network = DnnPersonSegmenter::shared();
  if (network) segmenters.emplace_back("with the person network", network.get());
  for (const auto& c : cases)
    for (const int side : {640, 320}) {
      // The longer side becomes 640 or 320. Four people at 320 shrink 768 pixels to 320, so a face
      // 50 wide is left with about 21. Scaling may return another pixel format, hence the second
      // conversion.
      const QImage image = c.picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888);
      const RgbaView view{image.width(), image.height(), static_cast<std::ptrdiff_t>(image.bytesPerLine()),
                          image.constBits()};
      for (const auto& [what, segmenter] : segmenters)
        EXPECT_EQ(segmenter->instances(view).size(), c.people) << what << ", " << c.people << " at " << side;
    }
}

}  // namespace
}  // namespace brevanto
