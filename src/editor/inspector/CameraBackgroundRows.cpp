/*
 * Shows and edits what stands behind the person in the camera bubble: a background, or a picture
 * copied into the project, and a colour key for a green or blue screen. show() reads the look's
 * JSON and sets the rows from it; the choose functions build JSON and write it back through the
 * editor as one undo step each. Both directions must agree on the JSON shapes and on the numbers
 * in the pickers. The picker's picture entry exists while the look uses a picture, and
 * listedPicture_ remembers which one it stands for.
 */
#include "editor/inspector/CameraBackgroundRows.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "editor/EditorModel.h"
#include "editor/inspector/InspectorContent.h"
#include "foundation/Uuid.h"
#include "library/ProjectAssets.h"
#include "log/Log.h"
#include "model/looks/CameraBackground.h"
#include "model/looks/CanvasStyle.h"

namespace brevanto {

namespace {

// The tolerance of a new key; it must lie between the two slider limits below.
constexpr double kKeyTolerance = 0.45;
constexpr double kKeySoftness = 0.4;
constexpr double kLeastTolerance = 0.15;
constexpr double kMostTolerance = 0.9;
const QString kBackgroundStep = QStringLiteral("Camera Background");
const QString kScreenStep = QStringLiteral("Green Screen");

// The picker's entries by their data: four fixed ones, then the gradients, then the
// listed picture.
enum : int { kNone = 0, kBlur = 1, kDark = 2, kLight = 3, kFirstGradient = 4 };
// Follows the last gradient: with six presets the gradients take 4 to 9 and the picture 10. These
// numbers live in the picker alone and are not stored in the edit, so adding a preset may shift
// them.
constexpr int kPicture = kFirstGradient + int(EnumTable<GradientPreset>::entries.size());

Json colour(double red, double green, double blue) {
  return {{"color", {{"red", red}, {"green", green}, {"blue", blue}}}};
}
// Written by chooseBackground() and recognised by entryOf() through exact comparison. With other
// numbers here, edits that already hold this colour would no longer show as "Dark"; the same goes
// for light().
const Json& dark() {
  static const Json value = colour(0.08, 0.08, 0.09);
  return value;
}
const Json& light() {
  static const Json value = colour(0.94, 0.94, 0.95);
  return value;
}

// The case a background names: its one key, or "blur" for the bare text.
std::string caseOf(const Json& background) {
  if (background.is_string()) return background.get<std::string>() == "blur" ? "blur" : "none";
  // An object with no key or with several names no single case and counts as none.
  if (!background.is_object() || background.size() != 1) return "none";
  return background.begin().key();
}

// Reads both {"gradient": {"_0": name}} and the shorter {"gradient": name}. A name outside the
// preset table gives nothing, so entryOf() ends at -1.
std::optional<std::string> gradientOf(const Json& background) {
  if (caseOf(background) != "gradient") return std::nullopt;
  const Json& body = background.begin().value();
  const Json& name = body.is_object() && body.contains("_0") ? body["_0"] : body;
  if (!name.is_string() || !fromText<GradientPreset>(name.get<std::string>())) return std::nullopt;
  return name.get<std::string>();
}

QString capitalised(std::string_view name) {
  QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

int entryOf(const Json& background) {
  const std::string c = caseOf(background);
  if (c == "blur") return kBlur;
  // A colour other than the two fixed ones has no entry, so the picker shows no choice rather than
  // a wrong one.
  if (c == "color") return background == dark() ? kDark : background == light() ? kLight : -1;
  if (const auto name = gradientOf(background)) {
    // Counts along the table as fillBackgrounds() does, so the third preset is entry 6 in both.
    int i = kFirstGradient;
    for (const auto& [preset, text] : EnumTable<GradientPreset>::entries) {
      if (text == *name) return i;
      ++i;
    }
  }
  if (c == "image") return kPicture;
  return c == "none" ? kNone : -1;
}

// "Background" is wider than the form's usual label column: these rows share a
// wider one, so no label is cut.
void widenLabels(std::initializer_list<QWidget*> controls) {
  std::vector<QLabel*> labels;
  // Starts at the usual width, so the labels are never narrower than in other sections.
  int widest = InspectorSection::kLabelWidth;
  for (QWidget* control : controls)
    if (auto* label = control->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Searching direct children alone keeps the slider row's own value label, which sits one
      // level deeper, from being taken for the row's label.
      labels.push_back(label);
      widest = std::max(widest, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    }
  for (QLabel* label : labels) label->setFixedWidth(widest);
}

}  // namespace

namespace CameraRows {

QString backgroundLabel(const Json& background) {
  return QString::fromStdString(CameraBackground::forgiving(background).label());
}

Json backgroundOf(const Json& look) {
  if (look.is_object())
    if (const auto it = look.find("background"); it != look.end()) return *it;
  // A look without a background reads as none, in the same form the picker writes.
  return Json{{"none", Json::object()}};
}

}  // namespace CameraRows

CameraBackgroundRows::CameraBackgroundRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::camera)), parent),
      editor_(std::move(editor)) {
  background_ = new QComboBox;
  // No look is known yet, so the list starts without a picture entry.
  fillBackgrounds(nullptr);
  // activated fires for the person's choice and not for changes made by code, so show() does not
  // commit through it.
  connect(background_, &QComboBox::activated, this, &CameraBackgroundRows::chooseBackground);
  addRow(QStringLiteral("Background"), background_);

  pictureButton_ = new QPushButton(QStringLiteral("Use a Picture Behind You\u2026"));
  connect(pictureButton_, &QPushButton::clicked, this, &CameraBackgroundRows::choosePicture);
  addRow(QString(), pictureButton_);
  askForPicture_ = [this]() -> std::optional<std::filesystem::path> {
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Choose a picture to put behind you."), QString(),
                                     QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff)"));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };

  cutOut_ = new QComboBox;
  // The order is fixed: chooseScreen() and show() use the row itself as 0 for no key, 1 for green
  // and 2 for blue.
  cutOut_->addItems(
      {QStringLiteral("Finding you (no screen)"), QStringLiteral("Green screen"), QStringLiteral("Blue screen")});
  cutOut_->setToolTip(
      QStringLiteral("Filmed in front of a green or blue screen? Key it out by colour for cleaner edges"));
  connect(cutOut_, &QComboBox::activated, this, &CameraBackgroundRows::chooseScreen);
  addRow(QStringLiteral("Cut out by"), cutOut_);

  keyRange_ = new SliderRow(editor_, kLeastTolerance, kMostTolerance, QStringLiteral("Green Screen Range"), percentText,
                            [](EditDocument& d, double v) {
                              // Without this test, writing the tolerance would create a key that
                              // has no screen colour.
                              if (d.bubble && d.bubble->value.get().contains("chromaKey"))
                                d.bubble->value["chromaKey"]["tolerance"] = v;
                            });
  addRow(QStringLiteral("Key range"), keyRange_);
  widenLabels({background_, pictureButton_, cutOut_, keyRange_});
}

void CameraBackgroundRows::fillBackgrounds(const Json& picture) {
  const QSignalBlocker quiet(background_);
  background_->clear();
  const QString fixed[] = {QStringLiteral("None"), QStringLiteral("Blur"), QStringLiteral("Dark"),
                           QStringLiteral("Light")};
  for (int i = 0; i < 4; ++i) background_->addItem(fixed[i], i);
  // The separator takes a row but has no data, so from here on rows and entry numbers differ: the
  // first gradient is entry 4 in row 5.
  background_->insertSeparator(background_->count());
  int i = kFirstGradient;
  for (const auto& [preset, name] : EnumTable<GradientPreset>::entries) background_->addItem(capitalised(name), i++);
  if (!picture.is_null()) {
    background_->insertSeparator(background_->count());
    background_->addItem(CameraRows::backgroundLabel(picture), kPicture);
  }
  // show() compares against this to see whether the list must be refilled, and chooseBackground()
  // commits it when the picture entry is chosen.
  listedPicture_ = picture;
}

void CameraBackgroundRows::show(const std::optional<BubbleLook>& look) {
  for (QWidget* control :
       {static_cast<QWidget*>(background_), static_cast<QWidget*>(pictureButton_), static_cast<QWidget*>(cutOut_)})
    setRowShown(control, look.has_value());
  // Without rows the section is its header alone.
  if (QWidget* card = findChild<QWidget*>(QStringLiteral("card"))) card->setVisible(look.has_value());
  if (!look) {
    setRowShown(keyRange_, false);
    return;
  }
  const Json& j = look->value.get();
  const Json background = CameraRows::backgroundOf(j);
  // Any other background gives null, so the picture entry leaves the list once the look no longer
  // uses it.
  const Json picture = caseOf(background) == "image" ? background : Json(nullptr);
  // Refilling clears the picker, so it is done when the picture differs and not on every refresh.
  if (picture != listedPicture_) fillBackgrounds(picture);
  showChoice(background_, entryOf(background));

  const auto key = j.find("chromaKey");
  const bool keyed = key != j.end() && key->is_object();
  const std::string screen = keyed && key->contains("screen") && (*key)["screen"].is_string()
                                 ? (*key)["screen"].get<std::string>()
                                 : std::string();
  {
    const QSignalBlocker quiet(cutOut_);
    // A key with another or no screen colour shows no choice, while its range row stays visible.
    cutOut_->setCurrentIndex(!keyed ? 0 : screen == "green" ? 1 : screen == "blue" ? 2 : -1);
  }
  setRowShown(keyRange_, keyed);
  if (keyed && key->contains("tolerance") && (*key)["tolerance"].is_number())
    keyRange_->showValue((*key)["tolerance"].get<double>());
}

void CameraBackgroundRows::chooseBackground(int row) {
  const QVariant entry = background_->itemData(row);
  // Separators carry no data and commit nothing.
  if (!entry.isValid()) return;
  const int index = entry.toInt();
  Json chosen;
  if (index == kNone) {
    chosen = Json{{"none", Json::object()}};
  } else if (index == kBlur) {
    chosen = Json{{"blur", Json::object()}};
  } else if (index == kDark) {
    chosen = dark();
  } else if (index == kLight) {
    chosen = light();
  } else if (index == kPicture) {
    chosen = listedPicture_;
  } else {
    const auto& entries = EnumTable<GradientPreset>::entries;
    // Entry 6 is the preset at index 2 of the table.
    chosen = Json{{"gradient", {{"_0", std::string(entries[std::size_t(index - kFirstGradient)].second)}}}};
  }
  // listedPicture_ is null while no picture is listed.
  if (chosen.is_null()) return;
  editor_.edit(kBackgroundStep, [&](EditDocument& d) {
    if (d.bubble) d.bubble->value["background"] = chosen;
  });
}

void CameraBackgroundRows::choosePicture() {
  // Asked before the dialog opens, so nobody picks a file that has no bubble to go behind.
  if (!editor_.model || !editor_.model->document() || !editor_.model->document()->bubble || !askForPicture_) return;
  const auto chosen = askForPicture_();
  if (!chosen) return;
  // Tested before the copy, so a file Qt cannot read does not end up in the project.
  if (!QImageReader(QString::fromStdString(chosen->string())).canRead()) {
    qCWarning(Log::editor, "Not a picture Brevanto can read: %s", chosen->filename().string().c_str());
    return;
  }
  // The project's own copy, under a fresh name so that no earlier picture is
  // replaced or taken for this one.
  const std::filesystem::path project = editor_.model->project().url;
  std::string copied;
  try {
    copied = copyIntoProjectAssets(*chosen, project, "behind-you-" + Uuid::random().text().substr(0, 8));
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The picture could not be copied into the project: %s", e.what());
    // The edit has not been touched yet, so a failed copy leaves the old background in place.
    return;
  }
  const Json picture = {{"image", {{"path", (project / copied).string()}}}};
  editor_.edit(kBackgroundStep, [&](EditDocument& d) {
    if (d.bubble) d.bubble->value["background"] = picture;
  });
}

void CameraBackgroundRows::chooseScreen(int choice) {
  // Also turns away -1, the state in which no entry is chosen.
  if (choice < 0 || choice > 2) return;
  editor_.edit(kScreenStep, [&](EditDocument& d) {
    if (!d.bubble) return;
    Json& look = d.bubble->value.get();
    if (choice == 0) {
      // Removes the whole key with its tolerance. The background stays, including a dark one that
      // was put in when the key was made.
      look.erase("chromaKey");
      return;
    }
    const auto old = look.find("chromaKey");
    // Changing from green to blue keeps the person's range: 0.6 stays 0.6, while a first key
    // starts at 0.45. The old value must be read before the key is overwritten below.
    double tolerance = kKeyTolerance;
    if (old != look.end() && old->is_object() && old->contains("tolerance") && (*old)["tolerance"].is_number())
      tolerance = (*old)["tolerance"].get<double>();
    // The softness goes back to its fixed value on each choice. Key and background change inside
    // the same edit, so one undo takes both back.
    look["chromaKey"] = {
        {"screen", choice == 1 ? "green" : "blue"}, {"tolerance", tolerance}, {"softness", kKeySoftness}};
    // A keyed screen would otherwise show through as it was filmed.
    if (caseOf(CameraRows::backgroundOf(look)) == "none") look["background"] = dark();
  });
}

}  // namespace brevanto
