#include <gtest/gtest.h>

#include <string>

#include <QImage>

#include "looks/EmojiPictures.h"
#include "model/analysis/EmojiPops.h"
#include "model/analysis/Reactions.h"

namespace brevanto {
namespace {

// Every emoji a pop or a sticker names is carried, as a colour picture.
TEST(EmojiPictures, EveryNameUsedIsCarried) {
  std::vector<std::string_view> names = EmojiPops::names();
  for (const auto& k : Reactions::kinds()) names.push_back(k.emojiName);
  for (const auto name : names) {
    SCOPED_TRACE(std::string(name));
    const auto png = emojiPicture(name);
    ASSERT_TRUE(png.has_value());
    const QImage image =
        QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.height(), 64);
    // A drawn glyph, not an empty square: a good share of it is opaque.
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < rgb.height(); ++y)
      for (int x = 0; x < rgb.width(); ++x) opaque += qAlpha(rgb.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(opaque, rgb.width() * rgb.height() / 8);
  }
}

TEST(EmojiPictures, OnlyPlainNames) {
  EXPECT_EQ(emojiFileName("fire"), "emoji-fire.png");
  for (const char* name : {"", "nope", "../emoji/emoji-fire", "Fire", "fire.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(emojiPicture(name), std::nullopt);
  }
}

}  // namespace
}  // namespace brevanto
