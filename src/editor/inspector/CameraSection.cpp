/*
 * Builds the inspector's camera rows, fills them from an edit document and sends changes back
 * through the editor. The constructor makes the widgets once; show() then only reveals or hides
 * rows and sets values. Most changes pass a CameraRows function to the editor, while backgrounds
 * use a call of the model and enhancement uses a runner supplied from outside. That runner is
 * asynchronous, so its toggle follows a queue of requests as well as the document. A picked file
 * is first brought into the project, and only then does the edit refer to it.
 */
#include "editor/inspector/CameraSection.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/inspector/CameraRows.h"
#include "editor/inspector/InspectorContent.h"
#include "editor/inspector/SelectionPickers.h"
#include "foundation/Uuid.h"
#include "library/ProjectAssets.h"
#include "log/Log.h"
#include "model/looks/CameraBackground.h"
#include "model/looks/CanvasStyle.h"
#include "model/looks/CubeLUT.h"

namespace brevanto {

namespace {

constexpr double kLeastTolerance = 0.15;
constexpr double kMostTolerance = 0.9;

// The picker's entries by their data: four fixed ones, then the gradients, then the
// listed picture.
enum : int { kNone = 0, kBlur = 1, kDark = 2, kLight = 3, kFirstGradient = 4 };
// Counted from the gradient table, so it moves when a gradient is added: six gradients would take
// 4 to 9 and the picture 10.
constexpr int kPicture = kFirstGradient + int(EnumTable<GradientPreset>::entries.size());

int entryOf(const CameraBackground& background) {
  const auto& v = background.value;
  if (std::holds_alternative<CameraBackground::None>(v)) return kNone;
  if (std::holds_alternative<CameraBackground::Blur>(v)) return kBlur;
  // A colour has an entry only if it equals one of the two fixed ones; another colour gives -1.
  if (std::holds_alternative<CameraBackground::Colour>(v))
    return background == CameraRows::darkBackground()    ? kDark
           : background == CameraRows::lightBackground() ? kLight
                                                         : -1;
  if (const auto* g = std::get_if<CameraBackground::Gradient>(&v)) {
    // fillBackgrounds numbers the gradients by the same walk through the table, so the third
    // gradient is 6 in both. Both have to keep that order.
    int i = kFirstGradient;
    for (const auto& [preset, text] : EnumTable<GradientPreset>::entries) {
      if (preset == g->preset) return i;
      ++i;
    }
    return -1;
  }
  return kPicture;
}

// The reverse of what the CameraRows setters do with a choice: both count positions in the enum's
// table. A value missing from the table gives -1.
template <class E>
int indexOf(E value) {
  const auto& entries = EnumTable<E>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].first == value) return int(i);
  return -1;
}

CameraSection::FileAsker fileDialog(QWidget* parent, QString message, QString filter) {
  return [parent, message = std::move(message), filter = std::move(filter)]() -> std::optional<std::filesystem::path> {
    const QString file = QFileDialog::getOpenFileName(parent, message, QString(), filter);
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };
}

// A name shortened in the middle to the room it is given, whole in its tooltip.
class ShortenedName : public QLabel {
 public:
  // The ignored width keeps a long name from widening the inspector: the layout decides the width
  // and the text adapts to it.
  ShortenedName() { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); }
  void showName(const QString& name) {
    name_ = name;
    setToolTip(name);
    shorten();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    shorten();
  }

 private:
  // Works from the whole name, so a wider row brings letters back. The width counts as at least 24
  // pixels, which leaves a label not yet laid out something to shorten to.
  void shorten() { setText(fontMetrics().elidedText(name_, Qt::ElideMiddle, std::max(width(), 24))); }
  QString name_;
};

// A toggle whose text has a note under it.
QWidget* toggleWithNote(QCheckBox* toggle, const QString& note) {
  // The box becomes the toggle's parent, so hiding the box hides the toggle and its note together.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(toggle);
  auto* text = InspectorSection::note(note);
  text->setContentsMargins(24, 0, 0, 0);
  column->addWidget(text);
  return box;
}

}  // namespace

// Controls that write a single value are bound to a CameraRows function together with a name for
// the change; the others get handlers of this class. The enhance toggle has to exist before the
// last step, which refreshes it.
CameraSection::CameraSection(InspectorEditor editor, QWidget* parent)
    : InspectorSection(QString::fromLatin1(inspectorTitle(InspectorSectionID::camera)), parent),
      editor_(std::move(editor)) {
  using namespace CameraRows;
  showCamera_ = new QCheckBox;
  bindToggle(showCamera_, editor_, QStringLiteral("Show Camera"), setShowCamera);
  addRow(QStringLiteral("Show camera"), showCamera_);

  enhance_ = new QCheckBox(QStringLiteral("Enhance"));
  // clicked comes from a click and not from setChecked, so showEnhance can set the toggle without
  // asking for another run.
  connect(enhance_, &QCheckBox::clicked, this, [this](bool on) { switchEnhance(on); });
  enhanceRow_ = toggleWithNote(enhance_, QStringLiteral("Light on your face, cleaner picture"));
  addRow(QString(), enhanceRow_);
  enhanceAmount_ = new SliderRow(editor_, 0.1, 1, QStringLiteral("Enhance Amount"), percentText, setEnhanceAmount);
  addRow(QStringLiteral("Enhance amount"), enhanceAmount_);

  look_ = new LookPicker([this](std::optional<Grade::Look> look) {
    editor_.edit(QStringLiteral("Camera Look"), [&](EditDocument& d) { setCameraLook(d, look); });
  });
  addRow(QString::fromLatin1(LookPicker::kTitle), look_);

  lookFileRow_ = new QWidget;
  lookFileRow_->setToolTip(QStringLiteral("A 3D LUT (.cube) from a colourist or camera maker, applied after the look"));
  // The file's name on a line of its own above its buttons, so that it keeps the
  // row's whole width.
  auto* fileRows = new QVBoxLayout(lookFileRow_);
  fileRows->setContentsMargins(0, 0, 0, 0);
  fileRows->setSpacing(4);
  lookFileName_ = new ShortenedName;
  lookFileName_->setObjectName(QStringLiteral("lookFileName"));
  fileRows->addWidget(lookFileName_);
  auto* fileLine = new QHBoxLayout;
  fileLine->setContentsMargins(0, 0, 0, 0);
  fileLine->setSpacing(6);
  fileRows->addLayout(fileLine);
  // Buttons as wide as their words.
  const auto button = [](const QString& text) {
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
  };
  removeLookFile_ = button(QStringLiteral("Remove"));
  connect(removeLookFile_, &QToolButton::clicked, this,
          [this] { editor_.edit(QStringLiteral("Remove Look File"), CameraRows::removeLookFile); });
  chooseLookFile_ = button(lookFileButtonText(false));
  connect(chooseLookFile_, &QToolButton::clicked, this, &CameraSection::chooseLookFile);
  fileLine->addWidget(removeLookFile_);
  fileLine->addWidget(chooseLookFile_);
  fileLine->addStretch(1);
  addRow(QStringLiteral("Look file"), lookFileRow_);
  lookFileAmount_ = new SliderRow(editor_, 0, 1, QStringLiteral("Look File Amount"), percentText, setLookFileAmount);
  addRow(QStringLiteral("Look file amount"), lookFileAmount_);

  hidesInPauses_ = new QCheckBox(QStringLiteral("Hide during long pauses"));
  bindToggle(hidesInPauses_, editor_, QStringLiteral("Hide Camera in Pauses"), setHidesInSilence);
  addRow(QString(), hidesInPauses_);

  facecamSize_ = new SliderRow(editor_, 0.5, 1.6, QStringLiteral("Facecam Size"), percentText, setFacecamScale);
  addRow(QStringLiteral("Cut-out size"), facecamSize_);
  facecamPosition_ = new SliderRow(editor_, 0, 1, QStringLiteral("Facecam Position"), facecamPositionText, setFacecamX);
  addRow(QStringLiteral("Cut-out position"), facecamPosition_);
  // Its value is a word, wider than the numbers of the other rows.
  QLabel* position = facecamPosition_->valueText();
  // Measured in the label's own font, with 2 pixels to spare, so that a larger font does not cut
  // the word.
  position->setFixedWidth(
      std::max(SliderRow::kValueWidth, position->fontMetrics().horizontalAdvance(QStringLiteral("Middle")) + 2));
  facecamEdge_ = new QComboBox;
  bindPicker(facecamEdge_, edgeLabels(), {}, editor_, QStringLiteral("Facecam Edge"), setFacecamEdge);
  addRow(QStringLiteral("Cut-out edge"), facecamEdge_);

  shape_ = new QComboBox;
  bindPicker(shape_, shapeLabels(), {}, editor_, QStringLiteral("Camera Shape"), setShape);
  addRow(QStringLiteral("Shape"), shape_);
  size_ = new QComboBox;
  bindPicker(size_, sizeLabels(), {}, editor_, QStringLiteral("Camera Size"), setSize);
  addRow(QStringLiteral("Size"), size_);
  corner_ = new QComboBox;
  bindPicker(corner_, cornerLabels(), {}, editor_, QStringLiteral("Camera Corner"), setCorner);
  addRow(QStringLiteral("Corner"), corner_);

  background_ = new QComboBox;
  fillBackgrounds(std::nullopt);
  // activated reports a person's choice and not an index set by code, so showing a document's
  // background does not write it back.
  connect(background_, &QComboBox::activated, this, &CameraSection::chooseBackground);
  addRow(QStringLiteral("Background"), background_);
  pictureButton_ = new QPushButton(QStringLiteral("Use a Picture Behind You\u2026"));
  connect(pictureButton_, &QPushButton::clicked, this, &CameraSection::choosePicture);
  addRow(QString(), pictureButton_);

  cutOut_ = new QComboBox;
  bindPicker(cutOut_, screenLabels(), {}, editor_, QStringLiteral("Green Screen"), setChromaScreen);
  cutOut_->setToolTip(
      QStringLiteral("Filmed in front of a green or blue screen? Key it out by colour for cleaner edges"));
  addRow(QStringLiteral("Cut out by"), cutOut_);
  keyRange_ = new SliderRow(editor_, kLeastTolerance, kMostTolerance, QStringLiteral("Green Screen Range"), percentText,
                            setKeyTolerance);
  addRow(QStringLiteral("Key range"), keyRange_);

  mirror_ = new QCheckBox;
  bindToggle(mirror_, editor_, QStringLiteral("Mirror Camera"), setMirrored);
  addRow(QStringLiteral("Mirror"), mirror_);

  widenLabels({showCamera_, enhanceRow_, enhanceAmount_, look_, lookFileRow_, lookFileAmount_, hidesInPauses_,
               facecamSize_, facecamPosition_, facecamEdge_, shape_, size_, corner_, background_, pictureButton_,
               cutOut_, keyRange_, mirror_});

  askForPicture_ = fileDialog(this, QStringLiteral("Choose a picture to put behind you."),
                              QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff)"));
  askForLookFile_ = fileDialog(this, QStringLiteral("Choose a 3D LUT (.cube) to colour the camera."),
                               QStringLiteral("3D LUT (*.cube)"));
  alert_ = [this](const QString& message, const QString& detail) {
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
  };
  // Without a runner the toggle is disabled; it stays so until setEnhanceRunner is given one.
  setEnhanceRunner(nullptr);
}

// Rebuilds the picker: four fixed entries with data 0 to 3, a separator, the gradients from data 4
// and, if given, the picture after a second separator. The first gradient thus sits in row 5 but
// carries 4, which is why a choice is read from the data. The selection is lost, so it has to be
// set again afterwards.
void CameraSection::fillBackgrounds(const std::optional<CameraBackground>& picture) {
  // Clearing and adding items moves the current index, and these in-between states should not be
  // reported.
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
  // show() compares with this to spare a refill, and chooseBackground hands it back for the
  // picture entry.
  listedPicture_ = picture;
}

// Brings the widgets in line with the document. Row visibility is settled first, with or without a
// look; the values further down need a look and are skipped without one, which leaves old values
// in hidden rows.
void CameraSection::show(const EditDocument& document) {
  const CameraRows::Shown rows = CameraRows::shown(document);
  const std::optional<BubbleLook>& look = document.bubble;
  showChecked(showCamera_, look.has_value());
  hasEnhance_ = document.cameraEnhance.has_value();
  for (QWidget* control :
       {static_cast<QWidget*>(enhanceRow_), static_cast<QWidget*>(look_), static_cast<QWidget*>(lookFileRow_),
        static_cast<QWidget*>(hidesInPauses_), static_cast<QWidget*>(shape_), static_cast<QWidget*>(size_),
        static_cast<QWidget*>(corner_), static_cast<QWidget*>(background_), static_cast<QWidget*>(pictureButton_),
        static_cast<QWidget*>(cutOut_), static_cast<QWidget*>(mirror_)})
    setRowShown(control, rows.lookRows);
  setRowShown(enhanceAmount_, rows.enhanceAmount);
  setRowShown(lookFileAmount_, rows.lookFileAmount);
  for (QWidget* control : {static_cast<QWidget*>(facecamSize_), static_cast<QWidget*>(facecamPosition_),
                           static_cast<QWidget*>(facecamEdge_)})
    setRowShown(control, rows.facecam);
  setRowShown(keyRange_, rows.keyRange);
  showEnhance();
  if (!look) return;

  if (document.cameraEnhance) enhanceAmount_->showValue(document.cameraEnhance->amount);
  look_->showLook(document.grade ? document.grade->look : std::nullopt);
  const std::optional<std::string> lut = document.grade ? document.grade->lut : std::nullopt;
  lookFileName_->setVisible(lut.has_value());
  removeLookFile_->setVisible(lut.has_value());
  if (lut) {
    // The cast relies on the constructor having put a ShortenedName in this member.
    static_cast<ShortenedName*>(lookFileName_)->showName(CameraRows::lookFileName(*lut));
    lookFileAmount_->showValue(document.grade->lutAmount.value_or(1));
  }
  chooseLookFile_->setText(CameraRows::lookFileButtonText(lut.has_value()));
  showChecked(hidesInPauses_, document.cameraHidesInSilence);

  // Empty fields show as size 1 and centre 0.5. The first has to match setFacecamScale, which
  // stores nothing close to 1.
  facecamSize_->showValue(look->facecamScale.value_or(1));
  facecamPosition_->showValue(look->facecamX.value_or(0.5));
  showChoice(facecamEdge_, CameraRows::edgeChoice(*look));
  showChoice(shape_, indexOf(look->shape));
  showChoice(size_, indexOf(look->size));
  showChoice(corner_, indexOf(look->corner));

  const CameraBackground& background = look->background;
  const bool isPicture = std::holds_alternative<CameraBackground::Image>(background.value);
  const std::optional<CameraBackground> picture = isPicture ? std::optional(background) : std::nullopt;
  // Refilled only when the listed picture changes, and before an entry is selected, since
  // refilling drops the selection. Moving from a picture to another background removes the
  // picture's entry.
  if (picture != listedPicture_) fillBackgrounds(picture);
  showChoice(background_, entryOf(background));
  showChoice(cutOut_, CameraRows::screenChoice(*look));
  if (look->chromaKey) keyRange_->showValue(look->chromaKey->tolerance);
  showChecked(mirror_, look->mirrored);
}

void CameraSection::chooseBackground(int row) {
  const QVariant entry = background_->itemData(row);
  // Separators carry no data and are passed over.
  if (!entry.isValid()) return;
  const int index = entry.toInt();
  std::optional<CameraBackground> chosen;
  if (index == kNone) {
    chosen = CameraBackground{CameraBackground::None{}};
  } else if (index == kBlur) {
    chosen = CameraBackground{CameraBackground::Blur{}};
  } else if (index == kDark) {
    chosen = CameraRows::darkBackground();
  } else if (index == kLight) {
    chosen = CameraRows::lightBackground();
  } else if (index == kPicture) {
    chosen = listedPicture_;
  } else {
    const auto& entries = EnumTable<GradientPreset>::entries;
    // Data 4 is the table's first gradient, so 6 reads entries[2].
    chosen = CameraBackground{CameraBackground::Gradient{entries[std::size_t(index - kFirstGradient)].first}};
  }
  if (!chosen || !editor_.model) return;
  editor_.model->setCameraBackground(*chosen, editor_.undo);
}

// Checks the file, copies it, then sets the background, so stopping at an earlier step leaves the
// edit's background as it was.
void CameraSection::choosePicture() {
  if (!editor_.model || !editor_.model->document() || !editor_.model->document()->bubble || !askForPicture_) return;
  const auto chosen = askForPicture_();
  if (!chosen) return;
  if (!QImageReader(QString::fromStdString(chosen->string())).canRead()) {
    qCWarning(Log::editor, "Not a picture Brevanto can read: %s", chosen->filename().string().c_str());
    return;
  }
  // The project's own copy, in a fresh folder so that no earlier picture is replaced
  // or taken for this one, under the person's own file name, which the picker shows.
  const std::filesystem::path project = editor_.model->project().url;
  std::string copied;
  try {
    copied = copyIntoAssetsFolderOfItsOwn(*chosen, project, "behind-you-" + Uuid::random().text().substr(0, 8));
  } catch (const std::exception& e) {
    qCWarning(Log::editor, "The picture could not be copied into the project: %s", e.what());
    return;
  }
  // The copy's path is joined to the project folder before it is stored, unlike a look file's,
  // which is stored as importFile returns it.
  const CameraBackground picture{CameraBackground::Image{(project / copied).string()}};
  editor_.model->setCameraBackground(picture, editor_.undo);
}

// The import comes before the edit, so a file that is refused leaves the grade untouched and the
// person sees the exception's text as the reason.
void CameraSection::chooseLookFile() {
  if (!editor_.model || !editor_.model->document() || !askForLookFile_) return;
  const auto chosen = askForLookFile_();
  if (!chosen) return;
  std::string path;
  try {
    path = CubeLUT::importFile(*chosen, editor_.model->project().url);
  } catch (const std::exception& e) {
    if (alert_) alert_(QStringLiteral("Couldn't use that LUT"), QString::fromStdString(e.what()));
    return;
  }
  // The change refers to the local path, so it has to run within this call.
  editor_.edit(QStringLiteral("Look File"), [&](EditDocument& d) { CameraRows::setLookFile(d, path); });
}

// ---- camera enhance -------------------------------------------------------------------

void CameraSection::setEnhanceRunner(RunEnhance run) {
  // The toggle is refreshed at once because it is enabled only with a runner. Requests still
  // queued go to the new one.
  runEnhance_ = std::move(run);
  showEnhance();
}

// True only while the newest click was to switch on and a request is waiting or running. A pending
// switch-off does not count, so the toggle stays clickable and a switch-on can queue behind it.
bool CameraSection::enhancing() const { return lastAsked_ && (running_ || !requests_.empty()); }

void CameraSection::showEnhance() {
  showChecked(enhance_, CameraRows::enhanceReadsOn(hasEnhance_, enhancing()));
  enhance_->setEnabled(runEnhance_ && !enhancing());
}

// The click is recorded in lastAsked_ and the queue before the toggle is refreshed, since
// enhancing() reads both. A loop already running picks the request up, so no second one is
// started.
void CameraSection::switchEnhance(bool on) {
  if (!runEnhance_) return;
  lastAsked_ = on;
  requests_.push_back(on);
  showEnhance();
  if (!running_) runRequests(this);
}

// Drains the queue and then ends; switchEnhance starts it again for a later click. The section may
// be destroyed while a run is awaited, so it is held through a QPointer and tested after the wait.
QCoro::Task<> CameraSection::runRequests(QPointer<CameraSection> self) {
  // One request at a time, in click order: a later click never races an earlier one.
  self->running_ = true;
  while (self && !self->requests_.empty()) {
    // Taken off before the wait, so clicks arriving meanwhile line up behind it. running_ still
    // marks the work as unfinished once the queue is empty.
    const bool on = self->requests_.front();
    self->requests_.pop_front();
    // The coroutine keeps its own copy, so replacing the runner or closing the section does not
    // destroy the function in mid-run. With no runner the request is dropped.
    const RunEnhance run = self->runEnhance_;
    if (run) co_await run(on);
    if (self) self->showEnhance();
  }
  if (!self) co_return;
  self->running_ = false;
  // With running_ false the toggle falls back to what the document stores, and it can be clicked
  // again if there is a runner.
  self->showEnhance();
}

}  // namespace brevanto
