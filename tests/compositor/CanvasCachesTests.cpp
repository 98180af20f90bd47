#include <gtest/gtest.h>

#include "compositor/CanvasCaches.h"

namespace brevanto {
namespace {

TEST(CanvasCachesTest, DrawsOncePerStyleAndSize) {
  CanvasCaches caches;
  CanvasStyle style;
  const auto first = caches.baseImage(style, {192, 108}, {192, 108});
  const auto second = caches.baseImage(style, {192, 108}, {192, 108});
  EXPECT_EQ(first.node(), second.node());  // the second frame renders nothing
  EXPECT_EQ(caches.baseDraws(), 1);
  EXPECT_EQ(caches.backdropDraws(), 1);
  EXPECT_EQ(first.extent(), (picture::Rect{0, 0, 192, 108}));
  // Only the corner radius: the backdrop stays, the base is drawn again.
  style.cornerRadius = 0.05;
  caches.baseImage(style, {192, 108}, {192, 108});
  EXPECT_EQ(caches.baseDraws(), 2);
  EXPECT_EQ(caches.backdropDraws(), 1);
  // Only the screen's size: the same.
  caches.baseImage(style, {100, 108}, {192, 108});
  EXPECT_EQ(caches.baseDraws(), 3);
  EXPECT_EQ(caches.backdropDraws(), 1);
  // A new backdrop payload draws both.
  style.backdrop.value = CanvasStyle::Backdrop::Solid{0.1, 0.2, 0.3};
  caches.baseImage(style, {100, 108}, {192, 108});
  EXPECT_EQ(caches.backdropDraws(), 2);
  EXPECT_NE(CanvasCaches::backdropKey(style, 1, 2), CanvasCaches::backdropKey(style, 2, 1));
}

TEST(CanvasCachesTest, KeepsTheDrawingWhenRenderingFails) {
  int attempts = 0;
  CanvasCaches caches([&](const picture::Picture&) -> std::optional<picture::Picture> {
    ++attempts;
    return std::nullopt;
  });
  const auto a = caches.backdropImage(CanvasStyle{}, 64, 36);
  const auto b = caches.backdropImage(CanvasStyle{}, 64, 36);
  EXPECT_FALSE(a.isEmpty());
  EXPECT_EQ(a.node(), b.node());
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace brevanto
