// The matte's hardening curve and its radii by picture height, the background's
// blur radius, `none` leaving the very frame, an all-background frame under the
// blur staying finite, the stored forms of the background, and a segmentation
// network file that is not one being refused, the mask's refinement against the
// same guided filter made of OpenCV's own filters, and a background picture that
// cannot be read being read again only once its file changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <opencv2/imgproc.hpp>

#include "foundation/Error.h"
#include "looks/PersonMatte.h"
#include "picture/Filters.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

TEST(PersonMatte, TheHardeningCurveAndTheRadiiFollowTheHeight) {
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{
           {0, 0}, {0.35f, 0}, {0.5f, 0.5f}, {0.65f, 1}, {1, 1}, {0.2f, 0}, {0.9f, 1}}) {
    SCOPED_TRACE(in);
    EXPECT_NEAR(hardenedMaskValue(in), out, 1e-6);
  }
  EXPECT_LT(hardenedMaskValue(0.45f), 0.5f);
  EXPECT_EQ(matteShrinkRadius(1080), 2);
  EXPECT_EQ(matteShrinkRadius(360), 1);
  EXPECT_EQ(backgroundBlurRadius(1080), 36);
  EXPECT_EQ(backgroundBlurRadius(200), 8);
}

// The refinement made of OpenCV's own filters: the guide shrunk to the mask's size
// over whole blocks, the guided filter's boxes, its coefficients drawn up to the
// guide's size and applied, hardened, eroded by a disc and softened.
GreyMask refinedByOpenCV(const GreyMask& small, const RgbaView& guide, double shrink, double sigma) {
  const int W = guide.width, H = guide.height, w = small.width, h = small.height;
  const cv::Mat src(H, W, CV_8UC4, const_cast<std::uint8_t*>(guide.pixels), std::size_t(guide.bytesPerRow));
  cv::Mat grey8, blocks, Is8, Is;
  cv::cvtColor(src, grey8, cv::COLOR_RGBA2GRAY);
  const int k = std::max(1, std::min(W / w, H / h));
  cv::resize(grey8(cv::Rect(0, 0, W / k * k, H / k * k)), blocks, cv::Size(W / k, H / k), 0, 0, cv::INTER_AREA);
  if (blocks.size() == cv::Size(w, h))
    Is8 = blocks;
  else
    cv::resize(blocks, Is8, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  Is8.convertTo(Is, CV_32F, 1.0 / 255);
  const cv::Mat p(h, w, CV_32F, const_cast<float*>(small.values.data()));
  const auto boxed = [](const cv::Mat& in) {
    cv::Mat out;
    cv::boxFilter(in, out, CV_32F, cv::Size(7, 7), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    return out;
  };
  const cv::Mat meanI = boxed(Is), meanP = boxed(p), corrI = boxed(Is.mul(Is)), corrIp = boxed(Is.mul(p));
  const cv::Mat a = (corrIp - meanI.mul(meanP)) / (corrI - meanI.mul(meanI) + 0.01);
  const cv::Mat b = meanP - a.mul(meanI);
  cv::Mat A, B;
  cv::resize(boxed(a), A, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  cv::resize(boxed(b), B, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  cv::Mat q(H, W, CV_32F);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      q.at<float>(y, x) =
          hardenedMaskValue(A.at<float>(y, x) * (grey8.at<std::uint8_t>(y, x) * (1.0f / 255)) + B.at<float>(y, x));
  if (shrink > 0) {
    const int r = std::max(1, int(std::lround(shrink)));
    cv::erode(q, q, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1)), cv::Point(-1, -1), 1,
              cv::BORDER_REPLICATE);
  }
  if (sigma > 0) cv::GaussianBlur(q, q, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
  GreyMask out{W, H, std::vector<float>(std::size_t(W) * H)};
  for (int y = 0; y < H; ++y) std::copy_n(q.ptr<float>(y), W, out.values.data() + std::size_t(y) * W);
  return out;
}

// The refinement keeps its own buffers instead of calling OpenCV's filters (which
// make theirs anew on every call): the same mask as those filters give, at sizes
// the guide covers in whole blocks of the mask and at ones it does not, odd sides
// included, and with the erosion and softening of every radius the pictures use.
TEST(PersonMatte, TheRefinedMaskIsTheGuidedFilterOfOpenCVsFilters) {
  struct Case {
    int guideWidth, guideHeight, maskWidth, maskHeight;
    double shrink, sigma;
  };
  const Case cases[] = {{512, 288, 256, 144, 1, 0.8},     {256, 144, 256, 144, 0.67, 0.53},
                        {303, 171, 101, 57, 2.4, 1.9},    {569, 320, 256, 144, 1, 0.8},
                        {640, 360, 256, 144, 0.67, 0.53}, {333, 187, 256, 144, 0, 0},
                        {255, 255, 256, 256, 3.2, 2.6},   {7, 5, 3, 2, 1, 0.8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.guideWidth << " x " << c.guideHeight << " from " << c.maskWidth << " x "
                                      << c.maskHeight << ", shrink " << c.shrink << ", sigma " << c.sigma);
    // A person-like disc in the mask; in the guide a brighter disc a little off it,
    // over stripes and a slope, so the filter has edges to follow and to ignore.
    GreyMask small{c.maskWidth, c.maskHeight, std::vector<float>(std::size_t(c.maskWidth) * c.maskHeight)};
    for (int y = 0; y < c.maskHeight; ++y)
      for (int x = 0; x < c.maskWidth; ++x)
        small.values[std::size_t(y) * c.maskWidth + x] =
            std::hypot(x - 0.5 * c.maskWidth, y - 0.55 * c.maskHeight) < 0.3 * c.maskHeight ? 0.95f : 0.05f;
    const int W = c.guideWidth, H = c.guideHeight;
    std::vector<std::uint8_t> guide(std::size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool on = std::hypot(x - 0.52 * W, y - 0.56 * H) < 0.3 * H;
        const int v = on ? 200 : 40 + 100 * x / W + ((x / 5 + y / 3) % 2) * 30;
        std::uint8_t* px = guide.data() + (std::size_t(y) * W + x) * 4;
        px[0] = std::uint8_t(v), px[1] = std::uint8_t(255 - v / 2), px[2] = std::uint8_t(v / 3), px[3] = 255;
      }
    const RgbaView view{W, H, 4 * W, guide.data()};
    GreyMask ours;
    // Twice into the same mask: kept buffers must not carry one frame into the next.
    refineMask(small, view, c.shrink, c.sigma, ours);
    refineMask(small, view, c.shrink, c.sigma, ours);
    const GreyMask theirs = refinedByOpenCV(small, view, c.shrink, c.sigma);
    ASSERT_EQ(ours.width, W);
    ASSERT_EQ(ours.height, H);
    double worst = 0, total = 0;
    for (std::size_t i = 0; i < ours.values.size(); ++i) {
      const double d = std::abs(double(ours.values[i]) - theirs.values[i]);
      worst = std::max(worst, d), total += d;
    }
    EXPECT_LT(total / double(ours.values.size()), 1e-5);
    EXPECT_LT(worst, 2e-3);
  }
}

TEST(PersonMatte, NoneIsTheVeryFrameAndBlurBehindNoPersonStaysFinite) {
  const picture::Picture frame = picture::Picture::color(picture::Color::srgb(0.2, 0.4, 0.6)).cropped({0, 0, 64, 48});
  const picture::Picture black = picture::Picture::color(picture::Color::linear(0, 0, 0)).cropped({0, 0, 64, 48});
  EXPECT_EQ(applyCameraBackground(CameraBackground{}, frame, black).node(), frame.node());
  CameraBackground blur;
  blur.value = CameraBackground::Blur{};
  const picture::Raster out = picture::render(applyCameraBackground(blur, frame, black), {0, 0, 64, 48});
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_TRUE(std::isfinite(out.pixel(x, y).r)) << x << "," << y;
  EXPECT_NEAR(out.pixel(32, 24).b, picture::srgbToLinear(0.6f), 0.01);
}

// The blur behind the person is the background's colours blurred, each pixel
// weighted by how much background it is, over the weights blurred alike.
TEST(PersonMatte, TheMaskedBlurAveragesOnlyTheBackground) {
  const int W = 72, H = 40;
  const picture::IRect all{0, 0, W, H};
  // A person: a disc right of the middle, soft at its edge, and bright green.
  const auto person = [](int x, int y) { return std::clamp((14 - std::hypot(x - 44.0f, y - 20.0f)) / 3, 0.0f, 1.0f); };
  const auto colour = [&](int x, int y, int k) {
    return k == 0 ? float(x) / W : k == 1 ? (person(x, y) >= 1 ? 1.0f : 0.1f) : float((x * 7 + y * 3) % 11) / 10;
  };
  const auto raster = [&](const std::function<void(int, int, float*)>& fill) {
    picture::Raster r(all, picture::Raster::Uninitialized{});
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) fill(x, y, r.row(y) + 4 * x);
    return picture::Picture::raster(std::move(r));
  };
  const double sigma = 4;
  const picture::Picture frame = raster([&](int x, int y, float* p) {
    for (int k = 0; k < 3; ++k) p[k] = colour(x, y, k);
    p[3] = 1;
  });
  const picture::Picture matte = raster([&](int x, int y, float* p) { p[0] = p[1] = p[2] = person(x, y), p[3] = 1; });
  const picture::Raster out = picture::render(maskedBlur(frame, matte, sigma), all);
  // The same sums made apart: the weighted colours and the weights, each blurred.
  const auto blurred = [&](const picture::Picture& p) {
    return picture::render(picture::gaussianBlur(p.clampedToExtent(), sigma).cropped({0, 0, W, H}), all);
  };
  const picture::Raster sums = blurred(raster([&](int x, int y, float* p) {
    for (int k = 0; k < 3; ++k) p[k] = colour(x, y, k) * (1 - person(x, y));
    p[3] = 1;
  }));
  const picture::Raster totals =
      blurred(raster([&](int x, int y, float* p) { p[0] = p[1] = p[2] = 1 - person(x, y), p[3] = 1; }));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const float* o = out.row(y) + 4 * x;
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(o[k], sums.row(y)[4 * x + k] / std::max(totals.row(y)[4 * x + k], 0.002f), 2e-3);
      ASSERT_FLOAT_EQ(o[3], 1);
    }
  // Inside the person the colours come from around them, not from the person.
  EXPECT_NEAR(out.row(20)[4 * 44 + 1], 0.1, 0.02);
}

// The blur is made at half size and drawn back up: at every size, odd sides too,
// it stays opaque to the picture's edges and holds only colours the frame has
// there (no edge mixed with nothing beyond it, no full row or column left out).
TEST(PersonMatte, TheBlurBehindThePersonIsOpaqueAndTrueToItsEdgesAtEverySize) {
  for (const auto& [W, H] : std::vector<std::pair<int, int>>{{64, 48}, {63, 48}, {64, 47}, {63, 47}}) {
    SCOPED_TRACE(::testing::Message() << W << " x " << H);
    const picture::IRect all{0, 0, W, H};
    // Dark, with a bright last column and a bright last row, so either one dropped shows.
    picture::Raster r(all, picture::Raster::Uninitialized{});
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        float* p = r.row(y) + 4 * x;
        p[0] = p[1] = p[2] = x == W - 1 || y == H - 1 ? 0.9f : 0.1f, p[3] = 1;
      }
    const picture::Picture frame = picture::Picture::raster(std::move(r));
    const picture::Picture none =
        picture::Picture::color(picture::Color::linear(0, 0, 0)).cropped(picture::Rect::from(all));
    const picture::Raster out = picture::render(blurBehindPerson(frame, none, backgroundBlurRadius(H)), all);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const float* o = out.row(y) + 4 * x;
        ASSERT_FLOAT_EQ(o[3], 1);
        ASSERT_GE(o[0], 0.1f - 1e-4f);
        ASSERT_LE(o[0], 0.9f + 1e-4f);
      }
    // The bright corner stays brighter than the middle.
    EXPECT_GT(out.row(H - 1)[4 * (W - 1)], out.row(H / 2)[4 * (W / 2)] + 0.05f);
  }
}

TEST(PersonMatte, StoredBackgroundsReadAsTheirCases) {
  EXPECT_TRUE(CameraBackground::forgiving(Json{{"none", Json::object()}}).isNone());
  EXPECT_TRUE(std::holds_alternative<CameraBackground::Blur>(CameraBackground::forgiving("blur").value));
  const auto g = CameraBackground::forgiving({{"gradient", {{"_0", "sea"}}}});
  ASSERT_TRUE(std::holds_alternative<CameraBackground::Gradient>(g.value));
  EXPECT_EQ(std::get<CameraBackground::Gradient>(g.value).preset, GradientPreset::sea);
  EXPECT_TRUE(CameraBackground::forgiving({{"gradient", {{"_0", "nowhere"}}}}).isNone());
  EXPECT_TRUE(CameraBackground::forgiving({{"color", 3}}).isNone());
  const auto i = CameraBackground::forgiving({{"image", {{"path", "/a.png"}}}});
  ASSERT_TRUE(std::holds_alternative<CameraBackground::Image>(i.value));
}

TEST(PersonMatte, ANetworkFileThatIsNotOneIsRefused) {
  testing::ScratchFolder folder;
  EXPECT_THROW(DnnPersonSegmenter{folder.path()}, Error);
  std::ofstream(folder / DnnPersonSegmenter::kSquareFile) << "not a network";
  std::ofstream(folder / DnnPersonSegmenter::kWideFile) << "not a network";
  EXPECT_THROW(DnnPersonSegmenter{folder.path()}, Error);
}

// The camera's effect asks for its picture on every frame: one that failed is
// not decoded again while its file stands as it did, and is once it changes.
TEST(PersonMatte, APictureThatCannotBeReadIsReadAgainOnlyOnceItsFileChanges) {
  testing::ScratchFolder folder;
  const auto path = folder / "behind.png";
  EXPECT_FALSE(loadBackgroundPicture(path));  // not there yet
  QImage red(8, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(red.save(&out, "PNG"));
  const auto write = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  write(std::string(std::size_t(png.size()), 'x'));
  const auto when = std::filesystem::last_write_time(path);
  EXPECT_FALSE(loadBackgroundPicture(path));
  // The picture written over it with the size and the time it had: taken for the
  // file that failed.
  write(png.toStdString());
  std::filesystem::last_write_time(path, when);
  EXPECT_FALSE(loadBackgroundPicture(path));
  std::filesystem::last_write_time(path, when + std::chrono::seconds(1));
  const auto picture = loadBackgroundPicture(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->extent().width, 8);
  EXPECT_EQ(picture->extent().height, 6);
}

}  // namespace
}  // namespace brevanto
