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

constexpr double kKeyTolerance = 0.45;
constexpr double kKeySoftness = 0.4;
constexpr double kLeastTolerance = 0.15;
constexpr double kMostTolerance = 0.9;
const QString kScreenStep = QStringLiteral("Green Screen");

// The picker's entries by their data: four fixed ones, then the gradients, then the
// listed picture.
enum : int { kNone = 0, kBlur = 1, kDark = 2, kLight = 3, kFirstGradient = 4 };
constexpr int kPicture = kFirstGradient + int(EnumTable<GradientPreset>::entries.size());

CameraBackground colour(double red, double green, double blue) {
  return CameraBackground{CameraBackground::Colour{red, green, blue}};
}
const CameraBackground kDarkBackground = colour(0.08, 0.08, 0.09);
const CameraBackground kLightBackground = colour(0.94, 0.94, 0.95);

int entryOf(const CameraBackground& background) {
  const auto& v = background.value;
  if (std::holds_alternative<CameraBackground::None>(v)) return kNone;
  if (std::holds_alternative<CameraBackground::Blur>(v)) return kBlur;
  if (std::holds_alternative<CameraBackground::Colour>(v))
    return background == kDarkBackground ? kDark : background == kLightBackground ? kLight : -1;
  if (const auto* g = std::get_if<CameraBackground::Gradient>(&v)) {
    int i = kFirstGradient;
    for (const auto& [preset, text] : EnumTable<GradientPreset>::entries) {
      if (preset == g->preset) return i;
      ++i;
    }
    return -1;
  }
  return kPicture;
}

}  // namespace

CameraBackgroundRows::CameraBackgroundRows(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::camera)), parent),
      editor_(std::move(editor)) {
  background_ = new QComboBox;
  fillBackgrounds(std::nullopt);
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
  cutOut_->addItems(
      {QStringLiteral("Finding you (no screen)"), QStringLiteral("Green screen"), QStringLiteral("Blue screen")});
  cutOut_->setToolTip(
      QStringLiteral("Filmed in front of a green or blue screen? Key it out by colour for cleaner edges"));
  connect(cutOut_, &QComboBox::activated, this, &CameraBackgroundRows::chooseScreen);
  addRow(QStringLiteral("Cut out by"), cutOut_);

  keyRange_ = new SliderRow(editor_, kLeastTolerance, kMostTolerance, QStringLiteral("Green Screen Range"), percentText,
                            [](EditDocument& d, double v) {
                              if (d.bubble && d.bubble->chromaKey) d.bubble->chromaKey->tolerance = v;
                            });
  addRow(QStringLiteral("Key range"), keyRange_);
  // "Background" is wider than the form's usual label column.
  widenLabels({background_, pictureButton_, cutOut_, keyRange_});
}

void CameraBackgroundRows::fillBackgrounds(const std::optional<CameraBackground>& picture) {
  const QSignalBlocker quiet(background_);
  background_->clear();
  const QString fixed[] = {QStringLiteral("None"), QStringLiteral("Blur"), QStringLiteral("Dark"),
                           QStringLiteral("Light")};
  for (int i = 0; i < 4; ++i) background_->addItem(fixed[i], i);
  background_->insertSeparator(background_->count());
  int i = kFirstGradient;
  for (const auto& [preset, name] : EnumTable<GradientPreset>::entries)
    background_->addItem(QString::fromStdString(displayName(preset)), i++);
  if (picture) {
    background_->insertSeparator(background_->count());
    background_->addItem(QString::fromStdString(picture->label()), kPicture);
  }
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
  const CameraBackground& background = look->background;
  const bool isPicture = std::holds_alternative<CameraBackground::Image>(background.value);
  const std::optional<CameraBackground> picture = isPicture ? std::optional(background) : std::nullopt;
  if (picture != listedPicture_) fillBackgrounds(picture);
  showChoice(background_, entryOf(background));

  const auto& key = look->chromaKey;
  {
    const QSignalBlocker quiet(cutOut_);
    cutOut_->setCurrentIndex(!key ? 0 : key->screen == ChromaKey::Screen::green ? 1 : 2);
  }
  setRowShown(keyRange_, key.has_value());
  if (key) keyRange_->showValue(key->tolerance);
}

void CameraBackgroundRows::chooseBackground(int row) {
  const QVariant entry = background_->itemData(row);
  if (!entry.isValid()) return;
  const int index = entry.toInt();
  std::optional<CameraBackground> chosen;
  if (index == kNone) {
    chosen = CameraBackground{CameraBackground::None{}};
  } else if (index == kBlur) {
    chosen = CameraBackground{CameraBackground::Blur{}};
  } else if (index == kDark) {
    chosen = kDarkBackground;
  } else if (index == kLight) {
    chosen = kLightBackground;
  } else if (index == kPicture) {
    chosen = listedPicture_;
  } else {
    const auto& entries = EnumTable<GradientPreset>::entries;
    chosen = CameraBackground{CameraBackground::Gradient{entries[std::size_t(index - kFirstGradient)].first}};
  }
  if (!chosen || !editor_.model) return;
  editor_.model->setCameraBackground(*chosen, editor_.undo);
}

void CameraBackgroundRows::choosePicture() {
  if (!editor_.model || !editor_.model->document() || !editor_.model->document()->bubble || !askForPicture_) return;
  const auto chosen = askForPicture_();
  if (!chosen) return;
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
    return;
  }
  const CameraBackground picture{CameraBackground::Image{(project / copied).string()}};
  editor_.model->setCameraBackground(picture, editor_.undo);
}

void CameraBackgroundRows::chooseScreen(int choice) {
  if (choice < 0 || choice > 2) return;
  editor_.edit(kScreenStep, [&](EditDocument& d) {
    if (!d.bubble) return;
    BubbleLook& look = *d.bubble;
    if (choice == 0) {
      look.chromaKey.reset();
      return;
    }
    const double tolerance = look.chromaKey ? look.chromaKey->tolerance : kKeyTolerance;
    look.chromaKey =
        ChromaKey{choice == 1 ? ChromaKey::Screen::green : ChromaKey::Screen::blue, tolerance, kKeySoftness};
    // A keyed screen would otherwise show through as it was filmed.
    if (look.background.isNone()) look.background = kDarkBackground;
  });
}

}  // namespace brevanto
