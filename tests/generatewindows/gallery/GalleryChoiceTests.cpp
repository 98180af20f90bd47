// The example-picture gallery: what a picture reference names, the symbol fallback,
// selection, and pictures fetched over https from a stand-in (the person's own flows
// only from allowed hosts, each at most 30 MiB), with a screenshot.
#include <gtest/gtest.h>

#include <mutex>

#include <QBuffer>
#include <QTest>

#include "generate/CommunityNet.h"
#include "generatewindows/gallery/GalleryChoice.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Source = GalleryPictures::Source;

// Each row compares the whole Source, so the right kind with a wrong address or name still fails.
// An address counts as remote only with a lower-case https scheme and a host. Anything else must
// be a plain name: a slash, a colon, a space or dots alone give no source, while a dot inside a
// name, as in "neon-2.webp", is fine.
TEST(GalleryPictures, SourcesByReference) {
  struct Case {
    std::optional<std::string> reference;
    std::optional<Source> source;
  };
  // The braces fill Source in order: kind, address, bundled name. The member that the kind does
  // not use stays empty, which the comparison below also checks.
  const auto remote = [](const char* url) { return Source{Source::Kind::remote, QUrl(url), {}}; };
  const auto bundled = [](const char* name) { return Source{Source::Kind::bundled, {}, name}; };
  for (const Case& c :
       {Case{std::nullopt, std::nullopt}, Case{"", std::nullopt},
        Case{"https://example.com/a.jpg", remote("https://example.com/a.jpg")},
        Case{"http://example.com/a.jpg", std::nullopt}, Case{"HTTPS://example.com/a.jpg", std::nullopt},
        Case{"https:///a.jpg", std::nullopt}, Case{"ftp://example.com/a", std::nullopt},
        Case{"/etc/passwd", std::nullopt}, Case{"styles/ink", std::nullopt}, Case{"c:ink", std::nullopt},
        Case{"watercolour", bundled("watercolour")}, Case{"neon-2.webp", bundled("neon-2.webp")},
        Case{"..", std::nullopt}, Case{".", std::nullopt}, Case{"two words", std::nullopt}})
    EXPECT_EQ(GalleryPictures::source(c.reference), c.source) << c.reference.value_or("(none)");
  EXPECT_TRUE(GalleryPictures::bundled("nothing-by-this-name").isNull());
  // The words for no effect match in any case but only as the whole option: "OFF" gives
  // circle.slash, while "none at all" keeps the symbol passed in.
  for (const char* none : {"none", "None", "OFF", "original", "No Effect"})
    EXPECT_EQ(GalleryPictures::symbolFor(none, "paintbrush"), "circle.slash") << none;
  EXPECT_EQ(GalleryPictures::symbolFor("Noir", "paintbrush"), "paintbrush");
  EXPECT_EQ(GalleryPictures::symbolFor("none at all", "paintbrush"), "paintbrush");
}

std::vector<GalleryCard*> tiles(const GalleryChoice& gallery) {
  const auto found = gallery.findChildren<GalleryCard*>(QString(), Qt::FindDirectChildrenOnly);
  return {found.begin(), found.end()};
}

// Gives null for a title that no tile has. The tests use the result unchecked, so the title must
// be one of the gallery's options.
GalleryCard* tile(const GalleryChoice& gallery, const std::string& title) {
  for (GalleryCard* t : tiles(gallery))
    if (t->title() == title) return t;
  return nullptr;
}

std::string pngOf(QColor color, int w = 160, int h = 120) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer must be open for writing before the image is saved into it. The string then carries
  // the raw PNG bytes, zero bytes included.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(GalleryChoice, TilesSelectAndFallBack) {
  testing::ensureOffscreenApplication();
  const std::vector<std::string> options{"None", "Ink", "Neon", "Clay", "Paper", "Glass", "Chalk"};
  // Seven options but three references, and an environment without a fetch, so each tile must end
  // on its symbol for its own reason: no fetch, plain http, an unknown bundled name, or no
  // reference at all.
  GalleryChoice gallery(
      options, {{"None", "https://example.com/none.png"}, {"Ink", "http://example.com/ink.png"}, {"Neon", "neon"}},
      "paintbrush", "Missing", {});
  ASSERT_EQ(tiles(gallery).size(), options.size());
  for (GalleryCard* t : tiles(gallery)) EXPECT_FALSE(t->selected()) << "a value no option has selects none";
  EXPECT_EQ(tile(gallery, "None")->symbol(), "circle.slash");
  EXPECT_EQ(tile(gallery, "Ink")->symbol(), "paintbrush");
  EXPECT_EQ(tile(gallery, "Ink")->picture(), GalleryCard::Picture::symbol) << "plain http is never loaded";
  EXPECT_EQ(tile(gallery, "Neon")->picture(), GalleryCard::Picture::symbol) << "no such resource";
  EXPECT_EQ(tile(gallery, "None")->picture(), GalleryCard::Picture::symbol) << "no fetch to use";

  std::vector<QString> chosen;
  QObject::connect(&gallery, &GalleryChoice::selected, [&chosen](const QString& o) { chosen.push_back(o); });
  tile(gallery, "Clay")->click();
  EXPECT_EQ(gallery.selection(), "Clay");
  EXPECT_TRUE(tile(gallery, "Clay")->selected());
  // The second click leaves the selection as it was but still emits selected, so whoever listens
  // must cope with the same value twice.
  tile(gallery, "Clay")->click();
  EXPECT_EQ(chosen, (std::vector<QString>{"Clay", "Clay"})) << "the selected tile sets the same value again";

  // The counts fit tiles at least 120 wide with gaps of 12: four need 516 and five need 648, so
  // 620 holds four; two need 252, so 250 holds one.
  EXPECT_EQ(GalleryChoice::columns(620), 4);
  EXPECT_EQ(GalleryChoice::columns(2000), 4) << "never wider than 620";
  EXPECT_EQ(GalleryChoice::columns(250), 1);
  // The options run None, Ink, Neon, Clay, Paper, so with four columns Paper opens the second row,
  // right under None and one gap of 12 lower.
  gallery.resize(620, gallery.heightForWidth(620));
  EXPECT_EQ(tile(gallery, "Paper")->y(), tile(gallery, "None")->y() + tile(gallery, "None")->height() + 12)
      << "the fifth tile wraps to a second row";
  EXPECT_LE(tile(gallery, "None")->width(), 140);
  EXPECT_GE(tile(gallery, "None")->width(), 120);
}

TEST(GalleryChoice, RemotePicturesOnlyFromAllowedHostsAndCapped) {
  testing::ensureOffscreenApplication();
  // The answering handler writes the list and the test reads it, so both sides take this lock. The
  // handler holds it just for the push, not while it builds the answer.
  std::mutex lock;
  std::vector<std::string> asked;
  const std::string blue = pngOf(QColor(40, 110, 220));
  // The handler captures lock, asked and blue by reference, so they are declared before the net.
  // The galleries come after it and are therefore destroyed first.
  testing::CommunityNet net([&](const testing::TlsRequest& r) {
    {
      const std::scoped_lock hold(lock);
      asked.push_back(r.header("host").value_or("") + r.target);
    }
    // The body starts with the same PNG that the allowed tile shows, so what differs is the size:
    // the filler alone is 31 MiB, 32505856 bytes, against a cap of 31457280.
    if (r.target == "/huge.png") {
      testing::TlsAnswer a;
      a.headers = {{"Content-Type", "image/png"}};
      a.body = blue;
      a.fillerBytes = 31LL << 20;
      return a;
    }
    if (r.target == "/missing.png") {
      testing::TlsAnswer a;
      a.status = 404;
      return a;
    }
    testing::TlsAnswer a;
    a.headers = {{"Content-Type", "image/png"}};
    a.body = blue;
    return a;
  });
  GalleryChoice::Environment yours;
  yours.fetch = GalleryChoice::liveFetch(net.environment());
  // Setting this limits the hosts. The second gallery below leaves it unset, and the same kind of
  // address that is refused here then loads.
  yours.allowedHosts = std::set<std::string>{"raw.githubusercontent.com"};
  GalleryChoice gallery({"Allowed", "Elsewhere", "Huge", "Missing", "None"},
                        {{"Allowed", "https://raw.githubusercontent.com/o/r/ok.png"},
                         {"Elsewhere", "https://civitai.com/ok.png"},
                         {"Huge", "https://raw.githubusercontent.com/huge.png"},
                         {"Missing", "https://raw.githubusercontent.com/missing.png"}},
                        "wand.and.stars", "Allowed", yours);
  // Turns the event loop for a while, so a fetch started by the constructor would have time to
  // reach the handler. Without the wait an empty list would prove little.
  QTest::qWait(100);
  {
    const std::scoped_lock hold(lock);
    EXPECT_TRUE(asked.empty()) << "nothing is fetched before the gallery shows";
  }
  gallery.resize(620, gallery.heightForWidth(620));
  gallery.show();
  // Read straight after show() with no wait: the refused host already has its symbol, while the
  // allowed one is still loading.
  EXPECT_EQ(tile(gallery, "Elsewhere")->picture(), GalleryCard::Picture::symbol) << "not fetched at all";
  EXPECT_EQ(tile(gallery, "Allowed")->picture(), GalleryCard::Picture::loading);
  // Waits until none of the three is loading, whatever the outcome, so that a wrong end state is
  // reported by its own check below and not as a timeout.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tile(gallery, "Allowed")->picture() != GalleryCard::Picture::loading &&
               tile(gallery, "Huge")->picture() != GalleryCard::Picture::loading &&
               tile(gallery, "Missing")->picture() != GalleryCard::Picture::loading;
      },
      20000));
  EXPECT_EQ(tile(gallery, "Allowed")->picture(), GalleryCard::Picture::picture);
  EXPECT_EQ(tile(gallery, "Huge")->picture(), GalleryCard::Picture::symbol) << "more than 30 MiB is refused";
  EXPECT_EQ(tile(gallery, "Missing")->picture(), GalleryCard::Picture::symbol) << "a failed load shows the symbol";
  {
    const std::scoped_lock hold(lock);
    // rfind from position 0 can match only at the start, so this asks whether the entry begins
    // with the allowed host. The picture shown above proves that the list is not empty.
    for (const std::string& a : asked) EXPECT_EQ(a.rfind("raw.githubusercontent.com", 0), 0u) << a;
  }
  // The Library's flows may show pictures from any https host.
  GalleryChoice::Environment library;
  library.fetch = GalleryChoice::liveFetch(net.environment());
  GalleryChoice open({"Anywhere"}, {{"Anywhere", "https://civitai.com/ok.png"}}, "paintbrush", "", library);
  open.show();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return tile(open, "Anywhere")->picture() != GalleryCard::Picture::loading; }, 20000));
  EXPECT_EQ(tile(open, "Anywhere")->picture(), GalleryCard::Picture::picture);

  QTest::qWait(250);  // the picture's fade
  testing::saveScreenshot(gallery, "example-gallery");
}

}  // namespace
}  // namespace brevanto
