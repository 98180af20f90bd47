// Pictures of graphics pages: the sources a page names, which of them have no file
// in its folder, what counts as a picture, and copies under safe unique names that
// never lose a picture already in place.
#include <gtest/gtest.h>

#include <QImage>

#include "compositor/CompositionImages.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using CompositionImagesTest = testing::ScratchTest;

// An ASSERT in a helper returns from the helper only, so a failed save is reported but the calling
// test goes on. PNG is lossless, which lets later checks compare a pixel with the exact colour
// written here.
void writePng(const fs::path& file, QRgb colour) {
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(colour);
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
}

TEST_F(CompositionImagesTest, APagesRelativeSourcesAreFoundAndLookedUpInItsFolder) {
  // Tag and attribute match in either case and with either quote. The sources with a scheme, a
  // leading slash or only a fragment are left out, and so is the unquoted one.
  const std::string html =
      R"(<img src="logo.png"><IMG alt='x' SRC='pics/a%20b.jpg?v=2'><img src="data:image/png;base64,AA">)"
      R"(<img src="file:x.png"><img src="/abs.png"><img src="#frag"><img src=bare.png><img src="logo.png">)";
  // Sources come back in page order, still escaped and with their query, and a repeated one is
  // listed again: logo.png is here twice.
  EXPECT_EQ(CompositionImages::imageSources(html),
            (std::vector<std::string>{"logo.png", "pics/a%20b.jpg?v=2", "logo.png"}));

  const fs::path folder = dir / "page";
  fs::create_directories(folder / "pics");
  writeFileAtomically(folder / "pics" / "a b.jpg", "x");
  // This file does exist, so the two cases that climb to it are missing because they leave the
  // page's folder, not because nothing is there.
  writeFileAtomically(dir / "outside.png", "x");
  struct Case {
    const char* source;
    bool missing;
  };
  // The query or fragment is dropped and %20 decoded before the lookup, so the first two both
  // reach "a b.jpg". A folder counts as present, and an escape cut short, as in "a%2", is just a
  // name that isn't found.
  for (const Case& c : std::vector<Case>{{"pics/a%20b.jpg?v=2", false},
                                         {"pics/a%20b.jpg#top", false},
                                         {"pics", false},
                                         {"pics/none.jpg", true},
                                         {"../outside.png", true},
                                         {"pics/../../outside.png", true},
                                         {"pics/a%2", true}}) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(CompositionImages::isMissing(c.source, folder), c.missing);
  }
}

TEST_F(CompositionImagesTest, NamesAreMadeSafeAndUnique) {
  // Runs of unsafe characters become one hyphen and are trimmed at the ends, and the extension
  // turns lower case. A stem with nothing left becomes "image", while ".png" has no extension and
  // keeps its letters as the stem. The cut to 60 characters counts the stem alone.
  for (const auto& [given, safe] :
       std::vector<std::pair<std::string, std::string>>{{"My Photo (final).JPG", "My-Photo-final.jpg"},
                                                        {"#!.gif", "image.gif"},
                                                        {".png", "png"},
                                                        {"(1).png", "1.png"},
                                                        {"().png", "image.png"},
                                                        {"/some/folder/__x__.WebP", "x.webp"},
                                                        {std::string(70, 'a') + ".png", std::string(60, 'a') + ".png"}})
    EXPECT_EQ(CompositionImages::safeFileName(given), safe) << given;
  // Names are compared without case, so Logo.png clashes with logo.png and Logo-2.png with
  // logo-2.png, which leaves 3. The number goes before the extension, and the given capitals stay.
  EXPECT_EQ(CompositionImages::uniqueFileName("Logo.png", {"logo.png", "logo-2.png"}), "Logo-3.png");
  EXPECT_EQ(CompositionImages::uniqueFileName("notes", {"notes"}), "notes-2");
  EXPECT_EQ(CompositionImages::uniqueFileName("a.png", {}), "a.png");
}

TEST_F(CompositionImagesTest, OnlyPicturesThatDecodeAreShown) {
  writePng(dir / "real.png", qRgb(255, 0, 0));
  writeFileAtomically(dir / "text.png", "not a picture");
  writeFileAtomically(dir / "real.txt", "text");
  // The tag is found in capitals and after an XML declaration and a comment, so it need not open
  // the file.
  writeFileAtomically(dir / "near.svg", "<?xml version=\"1.0\"?><!-- a -->\n<SVG xmlns=\"x\"></SVG>");
  // The four characters of "<svg" after 4093 spaces end at byte 4097, one too far; after 4092
  // spaces they end at 4096.
  writeFileAtomically(dir / "far.svg", std::string(4093, ' ') + "<svg></svg>");
  writeFileAtomically(dir / "edge.svg", std::string(4092, ' ') + "<svg></svg>");
  EXPECT_TRUE(CompositionImages::isShowableImage(dir / "real.png"));
  EXPECT_FALSE(CompositionImages::isShowableImage(dir / "text.png"));
  EXPECT_FALSE(CompositionImages::isShowableImage(dir / "real.txt"));
  EXPECT_FALSE(CompositionImages::isShowableImage(dir / "none.png"));
  EXPECT_TRUE(CompositionImages::isShowableImage(dir / "near.svg"));
  EXPECT_TRUE(CompositionImages::isShowableImage(dir / "edge.svg")) << "\"<svg\" ends at byte 4096";
  EXPECT_FALSE(CompositionImages::isShowableImage(dir / "far.svg")) << "\"<svg\" ends past byte 4096";
}

TEST_F(CompositionImagesTest, CopiesCheckEveryFileFirstAndKeepAPictureAlreadyInPlace) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  writePng(dir / "a" / "Logo.PNG", qRgb(255, 0, 0));
  writePng(dir / "b" / "logo.png", qRgb(0, 255, 0));
  writeFileAtomically(dir / "b" / "fake.png", "text");
  const fs::path folder = dir / "graphic";

  // A refusal copies nothing, even for the paths before it.
  for (const auto& [path, says] : std::vector<std::pair<std::string, std::string>>{
           {(dir / "b" / "fake.png").string(),
            " isn't an image a graphic can show (png, jpg, heic, gif, webp or svg)."},
           {(dir / "b" / "none.png").string(), "No readable file at "}}) {
    try {
      // The good picture comes first, so copying while checking would already have left Logo.png
      // behind when the second path is refused.
      CompositionImages::copyImages({(dir / "a" / "Logo.PNG").string(), path}, folder);
      ADD_FAILURE() << "copied";
    } catch (const CompositionImages::CopyError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder / "Logo.png"));
  }

  const auto names =
      CompositionImages::copyImages({(dir / "a" / "Logo.PNG").string(), (dir / "b" / "logo.png").string()}, folder);
  // Logo.PNG becomes Logo.png, and logo.png then differs from it only in case. Numbering it keeps
  // the second copy from replacing the first on a file system that ignores case.
  EXPECT_EQ(names, (std::vector<std::string>{"Logo.png", "logo-2.png"}));
  EXPECT_EQ(QImage(QString::fromStdString((folder / "logo-2.png").string())).pixel(0, 0), qRgb(0, 255, 0));

  // The picture in place, named by another path (a link to its folder): kept whole.
  fs::create_directory_symlink(folder, dir / "link");
  // The source and its destination are one file under two spellings, so comparing path text would
  // not show it. The name in place is returned and no logo-2 or logo-3 is made for it.
  const auto again = CompositionImages::copyImages({(dir / "link" / "Logo.png").string()}, folder);
  EXPECT_EQ(again, std::vector<std::string>{"Logo.png"});
  EXPECT_EQ(QImage(QString::fromStdString((folder / "Logo.png").string())).pixel(0, 0), qRgb(255, 0, 0));
  std::size_t files = 0;
  // Each regular file adds one, so a leftover work file beside Logo.png and logo-2.png would raise
  // the count to three.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2U) << "no partial copies stay behind";
}

}  // namespace
}  // namespace brevanto
