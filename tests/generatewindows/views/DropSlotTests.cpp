// The drop slot, offscreen: which dropped files each kind takes (local regular files
// only, by their names), what it hands on and in which order, the open panel's
// several-or-one rule, and its border, symbol and scale while targeted or filled.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include "design/DesignTokens.h"
#include "design/Motion.h"
#include "generatewindows/views/DropSlot.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using K = DropSlot::Kind;

// Gives the drop slot file URLs and drags and checks what it takes, hands on and draws. The rules
// about kinds are static and are asked without a widget; the other tests build a slot from options
// whose callbacks record into local variables, then send events straight to it. A drag is an enter
// event followed by a drop, both pointing at the same mime data, which the test owns and frees
// afterwards. The files hold a single byte, so their names and file types decide, not their
// contents. Reduce Motion is shared by the whole process and has to be set back by the test that
// changes it.
fs::path touch(const fs::path& file) {
  std::ofstream(file) << "x";
  return file;
}

QUrl local(const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); }

TEST(DropSlot, TakesLocalRegularFilesOfItsKindsOnly) {
  testing::ScratchFolder dir;
  fs::create_directories(dir / "folder.mov");
  // A named pipe whose name fits a film slot, so only its file type can rule it out. It must not
  // be opened for reading, as that would block while nobody writes to it.
  ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
  touch(dir / "clip.mov");
  // The link leads to a regular file and counts as taken, so the check of the file type has to
  // follow links.
  fs::create_symlink(dir / "clip.mov", dir / "link.mov");
  // The files are made while the table is being filled, so they exist before the loop asks about
  // them. The file gone.mov is named but never made.
  const struct {
    const char* name;
    QUrl url;
    std::vector<K> kinds;
    bool taken;
  } cases[] = {
      {"a picture on a picture slot", local(touch(dir / "a.png")), {K::image}, true},
      {"a HEIC picture", local(touch(dir / "b.heic")), {K::image}, true},
      {"a text file on a picture slot", local(touch(dir / "notes.txt")), {K::image}, false},
      {"a film on a film slot", local(dir / "clip.mov"), {K::movie}, true},
      {"a link to a film", local(dir / "link.mov"), {K::movie}, true},
      {"an MP4 film", local(touch(dir / "c.mp4")), {K::movie}, true},
      {"a film on a picture slot", local(dir / "clip.mov"), {K::image}, false},
      {"a sound on a sound slot", local(touch(dir / "song.m4a")), {K::audio}, true},
      {"a WAV sound", local(touch(dir / "take.wav")), {K::audio}, true},
      {"a sound on a film slot", local(touch(dir / "beat.mp3")), {K::movie}, false},
      {"a folder named like a film", local(dir / "folder.mov"), {K::movie}, false},
      {"a pipe named like a film", local(dir / "pipe.mov"), {K::movie}, false},
      {"a missing file", local(dir / "gone.mov"), {K::movie}, false},
      {"a web address from a browser", QUrl(QStringLiteral("https://example.com/cat.png")), {K::image}, false},
      {"a file without an extension", local(touch(dir / "README")), {K::image, K::movie, K::audio}, false},
  };
  // One URL goes in at a time, so the result has one entry when the file is taken and none when it
  // is not.
  for (const auto& c : cases) EXPECT_EQ(DropSlot::accepted({c.url}, c.kinds).size(), c.taken ? 1u : 0u) << c.name;
}

TEST(DropSlot, HandsOnTheTakenFilesOfOneDropInTheirOrder) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path one = touch(dir / "one.png"), two = touch(dir / "two.jpg"), text = touch(dir / "three.txt");
  const fs::path m1 = touch(dir / "m1.mov"), m2 = touch(dir / "m2.mp4"), m3 = touch(dir / "m3.mkv");
  // The outer list holds calls and the inner one the files of a call: {{two, one}} is one call
  // with two files, and {} is no call at all. The second case drops a text, then two, then one,
  // and expects two before one, so the order is that of the drop and not of the names.
  const struct {
    const char* name;
    std::vector<K> kinds;
    QList<QUrl> dropped;
    std::vector<std::vector<fs::path>> calls;
    bool handled;
  } cases[] = {
      {"text on pictures", {K::image}, {local(text)}, {}, false},
      {"two pictures and a text", {K::image}, {local(text), local(two), local(one)}, {{two, one}}, true},
      {"three films", {K::movie}, {local(m1), local(m2), local(m3)}, {{m1, m2, m3}}, true},
  };
  for (const auto& c : cases) {
    // Declared before the slot, whose callback keeps a reference to it, and new for each case so
    // that calls do not add up.
    std::vector<std::vector<fs::path>> calls;
    DropSlot::Options options;
    options.symbol = "photo";
    options.title = QStringLiteral("Drop photo");
    options.kinds = c.kinds;
    options.onFiles = [&calls](std::vector<fs::path> files) { calls.push_back(std::move(files)); };
    DropSlot slot(std::move(options));
    slot.resize(196, 110);
    slot.show();
    // Drag and drop events only point at their mime data and do not own it, so it has to outlive
    // both events and is deleted by hand at the end of the round.
    auto* data = new QMimeData;
    data->setUrls(c.dropped);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &enter);
    // This holds for the text file on a picture slot too: the slot looks targeted for a drag from
    // which it will take nothing, and the files are sorted out at the drop.
    EXPECT_TRUE(slot.targeted()) << c.name;
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &drop);
    EXPECT_EQ(calls, c.calls) << c.name;
    // One taken file is enough to accept the drop, even with an unsuitable one beside it; with
    // none taken the event stays unaccepted.
    EXPECT_EQ(drop.isAccepted(), c.handled) << c.name;
    EXPECT_FALSE(slot.targeted()) << c.name << ": the slot looks untargeted once the drag is over";
    delete data;
  }
}

TEST(DropSlot, OpenPanelAllowsSeveralOnlyWithPictures) {
  // One picture kind among the kinds is enough for several files, as the mixed film and picture
  // case shows. This rule is for the open panel only: a drop of three films is still handed on
  // whole.
  const struct {
    std::vector<K> kinds;
    bool several;
  } cases[] = {{{K::image}, true}, {{K::movie}, false}, {{K::audio}, false}, {{K::movie, K::image}, true}};
  for (const auto& c : cases) EXPECT_EQ(DropSlot::choosesSeveral(c.kinds), c.several);
  testing::ensureOffscreenApplication();
  // Starts as true, so the false expected below can only come from the chooser having been called.
  bool askedSeveral = true;
  std::vector<fs::path> handed;
  DropSlot::Options options;
  options.kinds = {K::movie};
  options.onFiles = [&handed](std::vector<fs::path> files) { handed = std::move(files); };
  // Replaces the file dialog, which would wait for a user. The path it returns goes on to onFiles
  // although the test makes no such file.
  options.choose = [&askedSeveral](QWidget*, const std::vector<K>&, bool several) {
    askedSeveral = several;
    return std::vector<fs::path>{"/tmp/chosen.mov"};
  };
  DropSlot slot(std::move(options));
  slot.findChild<QToolButton*>(QStringLiteral("chooseFile"))->click();
  EXPECT_FALSE(askedSeveral);
  EXPECT_EQ(handed, std::vector<fs::path>{"/tmp/chosen.mov"});
  EXPECT_TRUE(DropSlot::nameFilter({K::movie}).contains(QStringLiteral("*.mov")));
}

TEST(DropSlot, BorderSymbolAndScaleFollowTheDragAndTheFile) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder dir;
  const fs::path picture = touch(dir / "p.png");
  for (const bool reduce : {false, true}) {
    ReduceMotion::shared().set(reduce);
    bool filled = false;
    DropSlot::Options options;
    options.symbol = "photo";
    options.title = QStringLiteral("Drop photo");
    options.kinds = {K::image};
    options.onFiles = [&filled](std::vector<fs::path>) { filled = true; };
    options.filled = [] { return new QWidget; };
    DropSlot slot(std::move(options));
    slot.resize(196, 110);
    slot.show();
    // Taken from the slot's own palette, so border and symbol are compared with the accent the
    // slot itself would get.
    const QColor accent = DesignColor::accent(slot.palette());
    EXPECT_TRUE(slot.border().dashed);
    EXPECT_EQ(slot.border().width, 1);
    testing::saveScreenshot(slot, reduce ? "drop-slot-empty-reduced" : "drop-slot-empty");
    auto* data = new QMimeData;
    data->setUrls({local(picture)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &enter);
    EXPECT_FALSE(slot.border().dashed);
    EXPECT_EQ(slot.border().width, 2);
    EXPECT_EQ(slot.border().color, accent);
    const QImage symbol = slot.symbolLabel()->pixmap().toImage();
    // Looks for one nearly opaque pixel close to the accent and stops at the first. The alpha
    // limit leaves out the faint pixels at the symbol's edges, and the tolerance of 24 allows
    // small colour differences.
    bool accented = false;
    for (int y = 0; y < symbol.height() && !accented; ++y)
      for (int x = 0; x < symbol.width() && !accented; ++x)
        accented = symbol.pixelColor(x, y).alpha() > 200 && testing::near(symbol.pixelColor(x, y), accent, 24);
    EXPECT_TRUE(accented) << "the symbol turns to the accent while targeted";
    // Reduce Motion keeps the slot its size; otherwise it grows to 1.02.
    const double target = reduce ? 1.0 : 1.02;
    // The scale may take a while to reach its target, so the test waits for it, with a tolerance
    // because it is a floating-point value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(slot.scale() - target) < 1e-6; }));
    EXPECT_NEAR(slot.scale(), target, 1e-6);
    testing::saveScreenshot(slot, reduce ? "drop-slot-targeted-reduced" : "drop-slot-targeted");
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &drop);
    delete data;
    ASSERT_TRUE(filled);
    // The drop only reports the files; here the test, in the role of the slot's owner, says that
    // the slot is filled.
    slot.setFilled(true);
    EXPECT_FALSE(slot.border().dashed);
    EXPECT_EQ(slot.border().width, 1);
    EXPECT_LT(slot.border().color.alphaF(), 0.1);
    EXPECT_EQ(slot.removeButton(), nullptr) << "no remove button without a remove action";
  }
  // Later tests in the same process would otherwise run with motion reduced.
  ReduceMotion::shared().set(false);
}

TEST(DropSlot, FilledSlotOffersRemoveOnlyWhileHovered) {
  testing::ensureOffscreenApplication();
  int removed = 0;
  DropSlot::Options options;
  options.symbol = "film";
  options.title = QStringLiteral("Drop video");
  options.kinds = {K::movie};
  // Giving this action is what makes the remove button exist; in the test above it is left out and
  // the button is null.
  options.onRemove = [&removed] { ++removed; };
  options.filled = [] { return new QWidget; };
  DropSlot slot(std::move(options));
  slot.resize(196, 110);
  slot.show();
  slot.setFilled(true);
  ASSERT_NE(slot.removeButton(), nullptr);
  EXPECT_FALSE(slot.removeButton()->isVisible());
  // The spoken name is made from the slot's title with its capital lowered: "Drop video" becomes
  // "Remove drop video".
  EXPECT_EQ(slot.removeButton()->accessibleName(), QStringLiteral("Remove drop video"));
  // No real pointer moves here, so the enter event is sent by hand; its three points are the
  // local, window and global positions.
  QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
  QApplication::sendEvent(&slot, &enter);
  EXPECT_TRUE(slot.removeButton()->isVisible());
  slot.removeButton()->click();
  EXPECT_EQ(removed, 1);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&slot, &leave);
  EXPECT_FALSE(slot.removeButton()->isVisible());
}

}  // namespace
}  // namespace brevanto
