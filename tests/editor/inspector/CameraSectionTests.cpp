// The camera's background and cut-out rows: the background picker's options and the
// picture listed only while it is the background, a chosen picture copied into the
// project, a screen switched on with its
// starting band and a dark background in one step, the band kept from green to blue,
// the key range row, and nothing shown or changed without a bubble look (screenshot
// inspector-camera-background).
#include <gtest/gtest.h>

#include <fstream>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "editor/inspector/CameraSection.h"
#include "editor/inspector/InspectorFixture.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using testing::InspectorFixture;

// The section under test is built by hand beside the inspector's own, on the same editor. As a
// member of the derived struct it is destroyed before the model in the base.
struct CameraFixture : InspectorFixture {
  explicit CameraFixture(bool bubble = true) : InspectorFixture(true), section(editor()) {
    // The look is put in with a null undo stack, so it leaves no step behind. The connection below
    // does not exist yet, which is why refresh() is then called by hand.
    if (bubble) model->edit("Look", nullptr, [](EditDocument& d) { d.bubble = defaultBubbleLook(); });
    refresh();
    // Any edit to the model shows the document in the section again, so a test can read the
    // pickers straight after an edit. The section is the connection's context, so the link ends
    // with it.
    QObject::connect(model.get(), &EditorModel::documentChanged, &section, [this] { refresh(); });
  }
  void refresh() { section.show(document()); }
  // An empty stack gives an empty string instead of asking for the text at index -1, so a missing
  // step fails as a plain text mismatch.
  QString lastStep() const { return undo.count() ? undo.text(undo.count() - 1) : QString(); }
  // Dereferences the optional bubble, so it may be called only while the document has a bubble
  // look.
  Json look() const { return document().bubble->toJson(); }
  // findText gives -1 for a label that is not offered, so a misspelt label ends up as
  // activated(-1).
  int row(const QString& text) const { return section.background()->findText(text); }

  CameraSection section;
};

// Rows that carry no item data, as a separator would, are left out, so the result compares with a
// plain list of options.
QStringList texts(const QComboBox& picker) {
  QStringList out;
  for (int i = 0; i < picker.count(); ++i)
    if (picker.itemData(i).isValid()) out << picker.itemText(i);
  return out;
}

TEST(CameraSectionTest, TheBackgroundPickerListsThePictureOnlyWhileItIsShown) {
  CameraFixture f;
  const QStringList fixed{"None",  "Blur",     "Dark",   "Light",  "Dusk",   "Ocean", "Mint",
                          "Ember", "Graphite", "Sunset", "Peach",  "Rose",   "Candy", "Lavender",
                          "Plum",  "Midnight", "Sea",    "Forest", "Citrus", "Steel"};
  EXPECT_EQ(texts(*f.section.background()), fixed);
  EXPECT_EQ(f.section.background()->currentText(), QStringLiteral("None")) << "no background stored";

  // This emits the combo box's signal directly, which runs the handlers but does not move the
  // current row. The currentText() checks further down therefore show that the picker was set
  // again from the stored document.
  f.section.background()->activated(f.row("Ocean"));
  EXPECT_EQ(f.look()["background"], parseJson(R"({"gradient": {"_0": "ocean"}})"));
  EXPECT_EQ(f.lastStep(), QStringLiteral("Camera Background"));
  f.section.background()->activated(f.row("Dark"));
  EXPECT_EQ(f.look()["background"], parseJson(R"({"color": {"red": 0.08, "green": 0.08, "blue": 0.09}})"));
  EXPECT_EQ(f.section.background()->currentText(), QStringLiteral("Dark"));

  // The picture is set behind the section's back. The option's label is the file name without its
  // last extension: "photo.final.png" is listed as "photo.final", not "photo".
  f.model->edit("Picture", &f.undo, [](EditDocument& d) {
    d.bubble->background = CameraBackground{CameraBackground::Image{"/tmp/photo.final.png"}};
  });
  EXPECT_EQ(texts(*f.section.background()), fixed + QStringList{"photo.final"});
  EXPECT_EQ(f.section.background()->currentText(), QStringLiteral("photo.final"));
  f.section.background()->activated(f.row("Blur"));
  EXPECT_EQ(f.look()["background"], parseJson(R"({"blur": {}})"));
  EXPECT_EQ(texts(*f.section.background()), fixed) << "the picture's option is gone";

  // A colour of its own has no option: nothing is shown chosen.
  f.model->edit("Colour", &f.undo, [](EditDocument& d) {
    d.bubble->background = CameraBackground{CameraBackground::Colour{1, 0, 0}};
  });
  // Index -1 is a combo box with no current row. Pure red matches none of the fixed options, and
  // the picker must not pass it off as one of them.
  EXPECT_EQ(f.section.background()->currentIndex(), -1);
}

TEST(CameraSectionTest, AChosenPictureIsCopiedIntoTheProjectAndSetInOneStep) {
  CameraFixture f;
  const std::filesystem::path photo = f.folder.path() / "beach photo.png";
  QImage(8, 6, QImage::Format_RGB32).save(QString::fromStdString(photo.string()));
  const std::filesystem::path notPicture = f.folder.path() / "notes.png";
  // The stream is a temporary, so the file is written and closed by the end of this statement. Its
  // name ends in .png but its content is text, so judging by the extension would let it through.
  std::ofstream(notPicture) << "not a picture";
  std::optional<std::filesystem::path> answer;
  // The asker stands in for a file dialog. It captures answer by reference, so each later
  // assignment to answer decides what the next click receives.
  f.section.setPictureAsker([&] { return answer; });
  const int before = f.undo.count();

  // Cancelled, or not a picture: nothing changes and nothing is recorded.
  for (const auto& given : {std::optional<std::filesystem::path>(), std::optional(notPicture)}) {
    // The first round gives an empty optional, as a cancelled dialog would; the second gives the
    // text file named as a picture.
    answer = given;
    f.section.pictureButton()->click();
    EXPECT_EQ(f.undo.count(), before);
    EXPECT_TRUE(f.document().bubble->background.isNone());
  }

  answer = photo;
  f.section.pictureButton()->click();
  // Fatal on purpose: without a stored picture the path lookup below would have nothing to read.
  ASSERT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Camera Background"));
  const std::filesystem::path copy = f.look()["background"]["image"]["path"].get<std::string>();
  // The copy lies two levels down, as assets/<folder>/beach photo.png. A folder for each copy lets
  // two files of one name stand side by side without renaming either.
  EXPECT_EQ(copy.parent_path().parent_path(), f.url / "assets");
  EXPECT_EQ(copy.filename(), "beach photo.png") << "the copy keeps the person's file name";
  EXPECT_TRUE(std::filesystem::is_regular_file(copy));
  EXPECT_EQ(f.section.background()->currentText(), QStringLiteral("beach photo"));
  // A second choice of a file of the same name is a copy of its own: the first stays
  // as it was, and the picker shows the person's name again.
  const std::filesystem::path other = f.folder.path() / "elsewhere" / "beach photo.png";
  std::filesystem::create_directories(other.parent_path());
  QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(other.string()));
  answer = other;
  f.section.pictureButton()->click();
  const std::filesystem::path second = f.look()["background"]["image"]["path"].get<std::string>();
  EXPECT_NE(second, copy);
  // The two pictures share a name, so their sizes tell them apart: 4 by 4 for the second, 8 by 6
  // for the first. Overwriting the first would show here.
  EXPECT_EQ(QImage(QString::fromStdString(second.string())).size(), QSize(4, 4));
  EXPECT_EQ(QImage(QString::fromStdString(copy.string())).size(), QSize(8, 6)) << "the first copy is kept";
  EXPECT_EQ(f.section.background()->currentText(), QStringLiteral("beach photo"));
  // The project's own copy chosen again is used where it lies.
  answer = copy;
  f.section.pictureButton()->click();
  EXPECT_EQ(f.look()["background"]["image"]["path"].get<std::string>(), copy.string());
  // The iterator does not go into subfolders, so it counts what lies directly in assets. Three
  // pictures were accepted but there are two entries, since the third was already the project's
  // own.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.url / "assets"), {}), 2);
}

TEST(CameraSectionTest, AScreenComesOnWithItsBandAndADarkBackgroundInOneStep) {
  CameraFixture f;
  EXPECT_EQ(f.section.cutOut()->currentText(), QStringLiteral("Finding you (no screen)"));
  EXPECT_FALSE(f.section.showsRow(f.section.keyRange()));
  const int before = f.undo.count();

  // Rows of this picker are used by index: 0 is no screen, 1 green and 2 blue.
  f.section.cutOut()->activated(1);
  EXPECT_EQ(f.undo.count(), before + 1);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Green Screen"));
  EXPECT_EQ(f.look()["chromaKey"], parseJson(R"({"screen": "green", "tolerance": 0.45, "softness": 0.4})"));
  // The background was none before, so the screen brings the same colour that the Dark option
  // stores. The step count above shows that both changes share one undo step.
  EXPECT_EQ(f.look()["background"], parseJson(R"({"color": {"red": 0.08, "green": 0.08, "blue": 0.09}})"));
  ASSERT_TRUE(f.section.showsRow(f.section.keyRange()));
  EXPECT_EQ(f.section.keyRange()->valueText()->text(), QStringLiteral("45%"));

  // The drag passes 0.5 and ends at 0.6 on a scale from 0.15 to 0.9; the last value is the one
  // stored, as the tolerance.
  InspectorFixture::drag(*f.section.keyRange(), {0.5, 0.6}, 0.15, 0.9);
  EXPECT_EQ(f.lastStep(), QStringLiteral("Green Screen Range"));
  const double range = f.look()["chromaKey"]["tolerance"].get<double>();
  EXPECT_NEAR(range, 0.6, 0.001);
  // Moves the fade away from its starting 0.4, so that the return to 0.4 on choosing blue can be
  // told from a value that was left alone.
  f.model->edit("Fade", &f.undo, [](EditDocument& d) { d.bubble->chromaKey->softness = 0.9; });

  // Blue keeps the band and starts the fade again; the background stays.
  f.section.background()->activated(f.row("Mint"));
  f.section.cutOut()->activated(2);
  EXPECT_EQ(f.look()["chromaKey"]["screen"], "blue");
  EXPECT_EQ(f.look()["chromaKey"]["tolerance"], range);
  EXPECT_EQ(f.look()["chromaKey"]["softness"], 0.4);
  // A background that was already chosen is not replaced by the dark one when the screen changes,
  // and it also outlives switching the screen off below.
  EXPECT_EQ(f.look()["background"], parseJson(R"({"gradient": {"_0": "mint"}})"));

  f.section.cutOut()->activated(0);
  EXPECT_FALSE(f.look().contains("chromaKey"));
  EXPECT_FALSE(f.section.showsRow(f.section.keyRange()));
  EXPECT_EQ(f.look()["background"], parseJson(R"({"gradient": {"_0": "mint"}})"));

  // The inspector's own camera section follows the edit.
  f.section.cutOut()->activated(1);
  // This is the inspector's own section, not the fixture's. Both work on one model, so a choice
  // made in the first must appear here without any refresh() by the test.
  CameraSection& shown = *f.inspector->camera();
  ASSERT_TRUE(shown.isVisibleTo(f.inspector.get()));
  EXPECT_EQ(shown.background()->currentText(), QStringLiteral("Mint"));
  EXPECT_TRUE(shown.showsRow(shown.keyRange()));
  testing::saveScreenshot(shown, "inspector-camera-background");
}

TEST(CameraSectionTest, WithoutABubbleLookNothingShowsOrChanges) {
  CameraFixture f(false);
  ASSERT_FALSE(f.document().bubble);
  EXPECT_FALSE(f.section.showsRow(f.section.background()));
  EXPECT_FALSE(f.section.showsRow(f.section.cutOut()));
  EXPECT_FALSE(f.section.showsRow(f.section.keyRange()));
  EXPECT_FALSE(f.section.showsRow(f.section.pictureButton()));
  // The asker does return a path, so the outcome below cannot be put down to a cancelled choice.
  f.section.setPictureAsker([] { return std::optional<std::filesystem::path>("/nowhere.png"); });
  // The rows are hidden, so the method and the signals are used directly: each handler has to cope
  // with a missing look itself and not rely on being out of reach.
  f.section.choosePicture();
  f.section.background()->activated(1);
  f.section.cutOut()->activated(1);
  EXPECT_EQ(f.undo.count(), 0);
  EXPECT_FALSE(f.document().bubble);
}

}  // namespace
}  // namespace brevanto
