/*
 * Turns editor state into tool calls and keeps the brand controls in step with the memory store. A
 * menu choice reaches addGraphic or addMask, which build the JSON arguments from the model's
 * project, playhead and edit and pass them to the runner given at construction. A brand edit goes
 * through BrandControls::set to setBrandField, and a real change there ends in a scheduled rebuild
 * of the model. The store's memoryChanged signal leads back to refresh, so the controls also
 * follow changes made elsewhere.
 */
#include "editor/inspector/GraphicsSection.h"

#include <QColorDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/EditorModel.h"
#include "editor/inspector/BoundControls.h"
#include "editor/inspector/CommitControls.h"
#include "foundation/Json.h"
#include "memory/MemoryStore.h"
#include "model/composition/LookRules.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Cuts by the first and last character that is neither space nor tab: "  Ann " gives first 2, last
// 4 and a length of 3. Line breaks stay. Blank text has to return early, because substr with npos
// as its start would throw.
std::string trimmedHorizontally(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The brand's key in the memory store's brand arguments.
const char* brandKey(BrandField field) {
  // With no default case, compilers that warn about unhandled enum values will point here when a
  // field is added; until then a new field would be stored under "handle".
  switch (field) {
    case BrandField::primary:
      return "primary";
    case BrandField::accent:
      return "accent";
    case BrandField::name:
      return "name";
    case BrandField::handle:
      break;
  }
  return "handle";
}

// The "colour" property is more than decoration: the click handler in BrandControls reads it back
// as the colour the dialog opens with, so it must change together with the text and icon.
void setSwatch(QPushButton* button, const QColor& colour) {
  button->setProperty("colour", colour);
  button->setText(QString::fromStdString(hexString(colour)));
  QPixmap swatch(28, 14);
  swatch.fill(colour);
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 8px; }"));
}

}  // namespace

// The three base arguments are set first, so every early return below still yields a complete call
// that merely lacks "region" and "variables". Each return stands for one missing condition: no
// edit, no segment at the playhead, no design or manifest, or no open stage.
Json graphicArguments(const fs::path& project, double playheadMs, const CompositionTemplate& chosen,
                      const std::optional<EditDocument>& document, const std::optional<Manifest>& manifest) {
  Json arguments = {{"project", project.string()}, {"template", chosen.id}, {"output_ms", playheadMs}};
  if (!document) return arguments;
  const auto at = document->timeline.sourcePosition(playheadMs);
  // The index is checked against the segment list before it is used, since the next line
  // subscripts without a bounds check.
  if (!at || at->segmentIndex >= document->timeline.segments.size()) return arguments;
  const SegmentShown shown = document->shown(document->timeline.segments[at->segmentIndex]);
  const LayoutDesign* design = shown.design();
  if (!design || !manifest) return arguments;
  // The open area depends on the rendered frame, not on the recording alone, so the canvas first
  // turns the screen size into the output size that stageBox is asked about.
  const auto size = document->canvas.renderSize(CanvasStyle::Size{static_cast<double>(manifest->screenSize.width),
                                                                  static_cast<double>(manifest->screenSize.height)});
  if (!design->stageBox(size.width, size.height)) return arguments;
  arguments["region"] = "stage";
  // The theme is sent only to a template that declares it. A light stage gives "light" and every
  // other stage value gives "dark".
  if (std::ranges::any_of(chosen.variables, [](const auto& v) { return v.id == "theme"; }))
    arguments["variables"] = {{"theme", design->stage == LayoutDesign::Stage::light ? "light" : "dark"}};
  return arguments;
}

Json maskArguments(const fs::path& project, double playheadMs, MaskStyle style) {
  return {{"project", project.string()}, {"style", toText(style)}, {"output_ms", playheadMs}};
}

bool setBrandField(MemoryStore& memory, BrandField field, const std::string& text) {
  // A full copy taken before the write. Comparing it with the memory afterwards shows whether
  // anything changed, so storing the same name again returns false and causes no rebuild.
  const CreatorMemory before = memory.memory();
  std::vector<std::string> changed;
  try {
    memory.setBrand(Json{{brandKey(field), trimmedHorizontally(text)}}, changed);
  } catch (const Error&) {
    return false;  // a colour that would reach style sheets as written
  }
  return memory.memory() != before;
}

// ---- brand controls ---------------------------------------------------------------------

BrandControls::BrandControls(MemoryStore* memory, std::function<void()> changed, QWidget* parent)
    : QWidget(parent), memory_(memory), changed_(std::move(changed)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // This helper may capture by reference because it runs only inside the constructor. The click
  // handler it connects lives on, so that one copies the button, field and title.
  const auto colourRow = [&](BrandField field, const QString& title) {
    column->addWidget(InspectorSection::note(title));
    auto* button = new QPushButton;
    button->setObjectName(field == BrandField::primary ? QStringLiteral("brandColour")
                                                       : QStringLiteral("accentColour"));
    button->setAccessibleName(title);
    connect(button, &QPushButton::clicked, this, [this, button, field, title] {
      const QColor picked = QColorDialog::getColor(button->property("colour").value<QColor>(), this, title);
      // Cancelling the dialog returns an invalid colour, which must not be stored.
      if (picked.isValid()) pick(field, picked);
    });
    column->addWidget(button);
    return button;
  };
  primary_ = colourRow(BrandField::primary, tr("Brand colour"));
  accent_ = colourRow(BrandField::accent, tr("Accent colour"));
  const auto textRow = [&](BrandField field, const QString& title) {
    column->addWidget(InspectorSection::note(title));
    auto* f = new CommitField(title, false, [this, field](const QString& text) { set(field, text.toStdString()); });
    column->addWidget(f);
    return f;
  };
  name_ = textRow(BrandField::name, QStringLiteral("Your name"));
  handle_ = textRow(BrandField::handle, QStringLiteral("Handle"));
  // A null store is allowed: the controls then show the defaults, and edits are dropped in set.
  if (memory_) connect(memory_, &MemoryStore::memoryChanged, this, &BrandControls::refresh);
  // Has to come after all four controls exist, as refresh uses each of them without a null check.
  refresh();
}

void BrandControls::pick(BrandField field, const QColor& colour) { set(field, hexString(colour)); }

// Swatches and text fields both end here. The callback runs only when the memory really differs,
// so a commit of unchanged text, or a colour that was refused, does not redraw graphics.
void BrandControls::set(BrandField field, const std::string& text) {
  if (!memory_) return;
  if (setBrandField(*memory_, field, text) && changed_) changed_();
}

void BrandControls::refresh() {
  const CreatorBrand brand =
      memory_ && memory_->memory().preferences.brand ? *memory_->memory().preferences.brand : CreatorBrand{};
  // Two fallbacks apply in turn: an absent colour takes the default, while a stored one that
  // cannot be parsed takes the palette's highlight colour, so the swatch has a colour to show
  // either way.
  const auto colour = [&](const std::optional<std::string>& stored, const char* fallback) {
    const auto c = colorFromHex(stored.value_or(fallback));
    return c ? *c : palette().color(QPalette::Highlight);
  };
  setSwatch(primary_, colour(brand.primary, kBrandColourDefault));
  setSwatch(accent_, colour(brand.accent, kAccentColourDefault));
  name_->setValue(QString::fromStdString(brand.name.value_or("")));
  handle_->setValue(QString::fromStdString(brand.handle.value_or("")));
}

// ---- the section -------------------------------------------------------------------------

GraphicsSection::GraphicsSection(EditorModel* model, RunTool runTool, MemoryStore* memory,
                                 std::vector<CompositionTemplate> templates, QWidget* parent)
    : InspectorSection(QStringLiteral("Graphics"), parent),
      model_(model),
      runTool_(std::move(runTool)),
      templates_(std::move(templates)) {
  graphic_ = new QPushButton(QStringLiteral("Add Graphic at Playhead"));
  graphicMenu_ = new QMenu(graphic_);
  for (const auto& category : CompositionTemplate::categories(templates_)) {
    graphicMenu_->addSection(QString::fromStdString(category));
    // Each action captures its own copy of the template, so it does not depend on the loop
    // variable or on the vector's storage.
    for (const auto& t : templates_)
      if (t.category == category)
        graphicMenu_->addAction(QString::fromStdString(t.name), this, [this, t] { addGraphic(t); });
  }
  graphic_->setMenu(graphicMenu_);
  graphic_->setEnabled(!templates_.empty());
  column()->addWidget(graphic_);

  mask_ = new QPushButton(QStringLiteral("Blur or Spotlight at Playhead"));
  maskMenu_ = new QMenu(mask_);
  // The menu's words differ from the enum in one place: "Spotlight" runs the dim style.
  const std::pair<const char*, MaskStyle> masks[] = {
      {"Blur", MaskStyle::blur}, {"Pixelate", MaskStyle::pixelate}, {"Spotlight", MaskStyle::dim}};
  for (const auto& [label, style] : masks)
    maskMenu_->addAction(QString::fromLatin1(label), this, [this, s = style] { addMask(s); });
  mask_->setMenu(maskMenu_);
  column()->addWidget(mask_);

  // Graphics already in the edit are drawn again with the new brand.
  brand_ = new BrandControls(memory, [this] {
    // Checked when the callback runs rather than when it is made, because the model may have been
    // destroyed by then; QPointer turns null in that case.
    if (model_) model_->scheduleRebuild();
  });
  column()->addWidget(brand_);
}

// The playhead and edit are read at the moment of the click, so the graphic lands where the
// playhead is now. Without a model or a runner the click does nothing.
void GraphicsSection::addGraphic(const CompositionTemplate& chosen) {
  if (!model_ || !runTool_) return;
  runTool_("add_composition", graphicArguments(model_->project().url, model_->currentTimeMs(), chosen,
                                               model_->document(), model_->manifest()));
}

void GraphicsSection::addMask(MaskStyle style) {
  if (!model_ || !runTool_) return;
  runTool_("add_mask", maskArguments(model_->project().url, model_->currentTimeMs(), style));
}

}  // namespace brevanto
