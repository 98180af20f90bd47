/*
 * Builds the form for a draft flow and writes each edit straight back into the import model, so
 * the widgets hold no state that needs saving. The constructor calls build, which reads the draft
 * once and lays out the flow's own fields, one row per input and the button bar. Each field's
 * handler goes through change, which copies the draft, alters the copy and hands it back. Defaults
 * pass through defaultText on the way to the field and parseDefault on the way back. Nothing here
 * listens to the model, so a draft changed elsewhere doesn't show in an open editor.
 */
#include "generatewindows/flows/FlowDraftEditor.h"

#include <charconv>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "generate/FlowImportModel.h"
#include "generate/FlowsLibrary.h"

namespace brevanto {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Masks share the image symbol, and kinds without a case of their own get the text symbol.
std::string_view kindSymbol(ComfyFlow::Kind kind) {
  using K = ComfyFlow::Kind;
  switch (kind) {
    case K::video:
      return "film";
    case K::image:
    case K::mask:
      return "photo";
    case K::audio:
      return "waveform";
    case K::number:
      return "number";
    default:
      return "text.alignleft";
  }
}

}  // namespace

// File kinds get no Default field in inputRow, and their Hidden box stays disabled.
bool FlowDraftEditor::isFileKind(ComfyFlow::Kind kind) {
  using K = ComfyFlow::Kind;
  return kind == K::video || kind == K::image || kind == K::audio || kind == K::mask;
}

// A stored flag wins, even when it is false. Only when none is stored does the key decide, and
// then "seed" alone counts as advanced.
bool FlowDraftEditor::isAdvanced(const ComfyFlow::Input& input) { return input.advanced.value_or(input.key == "seed"); }

std::string FlowDraftEditor::defaultText(const std::optional<Json>& value) {
  if (!value) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  // Integers are printed directly, not by way of a double, so long ones keep all their digits.
  // This has to come before the is_number test, which is true for integers too.
  if (value->is_number_integer()) return value->dump();
  if (value->is_number()) {
    const double d = value->get<double>();
    if (!std::isfinite(d)) return {};
    // The bound keeps the cast to long long in range. 2.0 gives "2" and -3.0 gives "-3", while 0.5
    // and 1e15 go on to to_chars, which writes "0.5" and "1e+15".
    if (d == std::trunc(d) && std::abs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
    return ec == std::errc() ? std::string(text, end) : std::string();
  }
  return {};
}

// An empty text means no default at all, which is not the same as a default of an empty string.
// The kind decides the rest, so the same "true" is stored as a boolean for a toggle and as text
// for a text input.
std::optional<Json> FlowDraftEditor::parseDefault(ComfyFlow::Kind kind, const std::string& text) {
  if (text.empty()) return std::nullopt;
  // The whole text must be used up: "2.5" is stored as a number, but "2.5x", " 2.5" and "+2.5"
  // stay text, since from_chars skips no spaces and takes no plus sign. A half-typed number such
  // as "-" is kept as text too, until the next keystroke parses.
  if (kind == ComfyFlow::Kind::number) {
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // JSON has no NaN or infinity: such a number stays the text typed.
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(d)) return Json(d);
    return Json(text);
  }
  // The comparison is exact, so "True", "yes" and a half-typed "tru" are all stored as false.
  if (kind == ComfyFlow::Kind::toggle) return Json(text == "true");
  return Json(text);
}

FlowDraftEditor::FlowDraftEditor(FlowImportModel& model, QWidget* parent) : QWidget(parent), model_(model) { build(); }

template <class Change>
void FlowDraftEditor::change(Change&& apply) {
  auto draft = model_.draft();
  if (!draft) return;
  apply(*draft);
  model_.setDraft(std::move(*draft));
}

// The flow's title, summary, category and symbol.
QFormLayout* FlowDraftEditor::flowForm(const UserFlow& draft) {
  auto* form = new QFormLayout;
  auto* title = new QLineEdit(q(draft.flow.title));
  title->setObjectName("title");
  // textEdited reports only what the user types, not text set by code.
  connect(title, &QLineEdit::textEdited, this,
          [this](const QString& t) { change([&](UserFlow& d) { d.flow.title = t.toStdString(); }); });
  form->addRow(QStringLiteral("Title"), title);
  auto* summary = new QPlainTextEdit(q(draft.flow.summary));
  summary->setFixedHeight(3 * QFontMetrics(summary->font()).lineSpacing() + 12);
  // QPlainTextEdit has no signal for user edits alone. Connecting after the first text is in place
  // keeps building the form from counting as an edit.
  connect(summary, &QPlainTextEdit::textChanged, this,
          [this, summary] { change([&](UserFlow& d) { d.flow.summary = summary->toPlainText().toStdString(); }); });
  form->addRow(QStringLiteral("Summary"), summary);
  auto* category = new QComboBox;
  category->setObjectName("category");
  // Each entry carries its category's value as item data, because its position follows
  // sectionOrder and not the enum. Both the first selection and the handler go by that data; a
  // category that isn't listed leaves the box with nothing selected.
  for (const auto c : FlowsLibrary::sectionOrder()) category->addItem(q(std::string(categoryTitle(c))), int(c));
  category->setCurrentIndex(category->findData(int(draft.flow.category)));
  connect(category, &QComboBox::activated, this, [this, category](int index) {
    const auto c = ComfyFlow::Category(category->itemData(index).toInt());
    change([&](UserFlow& d) { d.flow.category = c; });
  });
  form->addRow(QStringLiteral("Category"), category);
  auto* symbolRow = new QHBoxLayout;
  auto* symbol = new QLineEdit(q(draft.flow.symbol));
  auto* preview = new QLabel;
  preview->setFixedWidth(24);
  // Used for the first symbol and again on each keystroke. The handler takes its own copy, because
  // this local is gone once the form is built.
  const auto showSymbol = [this, preview](const std::string& name) {
    preview->setPixmap(Symbols::pixmap(name, 16, DesignColor::accent(palette()), devicePixelRatioF()));
  };
  showSymbol(draft.flow.symbol);
  connect(symbol, &QLineEdit::textEdited, this, [this, showSymbol](const QString& t) {
    change([&](UserFlow& d) { d.flow.symbol = t.toStdString(); });
    showSymbol(t.toStdString());
  });
  symbolRow->addWidget(symbol);
  symbolRow->addWidget(preview);
  form->addRow(QStringLiteral("Symbol"), symbolRow);
  return form;
}

// One input's row: its kind, label, key, default and whether it is advanced or
// hidden. Each edit finds its input by key, so a changed list never takes another's.
QWidget* FlowDraftEditor::inputRow(const ComfyFlow::Input& input) {
  // The handlers outlive the reference to the input, and setDraft replaces the list it came from,
  // so they keep a copy of the key instead.
  const std::string key = input.key;
  auto* rowBox = new QWidget;
  rowBox->setObjectName(q("input-" + key));
  auto* row = new QHBoxLayout(rowBox);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* icon = new QLabel;
  icon->setFixedWidth(18);
  icon->setPixmap(Symbols::pixmap(kindSymbol(input.kind), 14, DesignColor::secondary(palette()), devicePixelRatioF()));
  row->addWidget(icon);
  auto* label = new QLineEdit(q(input.label));
  label->setPlaceholderText(QStringLiteral("Label"));
  label->setFixedWidth(160);
  // Shared by the label, default and advanced handlers. The loop doesn't stop at the first match:
  // inputs with the same key would all take the edit, and a key that is no longer in the draft
  // changes nothing.
  const auto update = [this, key](auto&& apply) {
    change([&](UserFlow& d) {
      for (auto& in : d.flow.inputs)
        if (in.key == key) apply(in);
    });
  };
  connect(label, &QLineEdit::textEdited, this,
          [update](const QString& t) { update([&](ComfyFlow::Input& in) { in.label = t.toStdString(); }); });
  row->addWidget(label);
  auto* keyLabel = new QLabel(q(key));
  keyLabel->setTextFormat(Qt::PlainText);
  keyLabel->setFont(DesignFont::digits(11, QFont::Normal));
  keyLabel->setFixedWidth(80);
  row->addWidget(keyLabel);
  // Made before the Default field, whose handler captures it, but added to the row last.
  auto* hidden = new QCheckBox(QStringLiteral("Hidden"));
  if (isFileKind(input.kind)) {
    auto* file = new QLabel(QStringLiteral("File"));
    file->setFont(DesignFont::caption());
    row->addWidget(file, 1);
  } else {
    auto* value = new QLineEdit(q(defaultText(input.defaultValue)));
    value->setObjectName("default");
    value->setPlaceholderText(QStringLiteral("Default"));
    const ComfyFlow::Kind kind = input.kind;
    connect(value, &QLineEdit::textEdited, this, [update, kind, hidden](const QString& t) {
      const auto parsed = parseDefault(kind, t.toStdString());
      update([&](ComfyFlow::Input& in) { in.defaultValue = parsed; });
      // Clearing the default disables the Hidden box, and typing one enables it again, matching
      // the rule used when the row is built.
      hidden->setEnabled(parsed.has_value());
    });
    row->addWidget(value, 1);
  }
  auto* advanced = new QCheckBox(QStringLiteral("Advanced"));
  // The box is set before its signal is connected. In the other order, merely showing a "seed"
  // input as advanced would store that flag in the draft.
  advanced->setChecked(isAdvanced(input));
  connect(advanced, &QCheckBox::toggled, this,
          [update](bool on) { update([&](ComfyFlow::Input& in) { in.advanced = on; }); });
  row->addWidget(advanced);
  // Hidden keys are kept in a set on the model, beside the draft, and not in the input itself.
  hidden->setChecked(model_.hidden().count(key) > 0);
  hidden->setEnabled(!isFileKind(input.kind) && input.defaultValue.has_value());
  // A hidden input stays listed, faint, so it can be shown again.
  auto* faint = new QGraphicsOpacityEffect(rowBox);
  faint->setOpacity(hidden->isChecked() ? 0.55 : 1);
  rowBox->setGraphicsEffect(faint);
  connect(hidden, &QCheckBox::toggled, this, [this, key, faint](bool on) {
    auto set = model_.hidden();
    if (on)
      set.insert(key);
    else
      set.erase(key);
    model_.setHidden(std::move(set));
    faint->setOpacity(on ? 0.55 : 1);
  });
  row->addWidget(hidden);
  return rowBox;
}

// Back to the review, and Save.
QLayout* FlowDraftEditor::buttonBar() {
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(24, 12, 24, 12);
  bar->addStretch(1);
  auto* back = new BVButton(QStringLiteral("Back to review"), BVButtonStyle::Kind::secondary);
  back->setObjectName("back");
  connect(back, &QAbstractButton::clicked, this, [this] {
    // The stage changes only while there is a draft to review. The edits are already in the model,
    // so nothing has to be stored first.
    if (model_.draft()) model_.setStage({FlowImportModel::Stage::Kind::review, {}});
  });
  bar->addWidget(back);
  auto* save = new BVButton(QStringLiteral("Save to Yours"), BVButtonStyle::Kind::primary);
  save->setObjectName("save");
  connect(save, &QAbstractButton::clicked, this, [this] { model_.save(); });
  bar->addWidget(save);
  return bar;
}

void FlowDraftEditor::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Without a draft the widget stays empty, with neither fields nor buttons.
  const auto& draft = model_.draft();
  if (!draft) return;
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* sections = new QVBoxLayout(holder);
  sections->setContentsMargins(24, 24, 24, 24);
  sections->setSpacing(16);

  auto* flowTitle = new QLabel(QStringLiteral("Flow"));
  flowTitle->setFont(DesignFont::headline());
  sections->addWidget(flowTitle);
  QFormLayout* form = flowForm(*draft);
  sections->addLayout(form);

  auto* inputsTitle = new QLabel(QStringLiteral("Inputs"));
  inputsTitle->setFont(DesignFont::headline());
  sections->addWidget(inputsTitle);
  // Rows only read the draft while they are built, so the list isn't replaced during this loop.
  for (const ComfyFlow::Input& input : draft->flow.inputs) sections->addWidget(inputRow(input));
  sections->addStretch(1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  QLayout* bar = buttonBar();
  column->addLayout(bar);
}

// Sees only the keys that the focused field leaves unused. The summary field takes Return as a
// line break, so Return there doesn't save.
void FlowDraftEditor::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (model_.draft()) model_.setStage({FlowImportModel::Stage::Kind::review, {}});
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    model_.save();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brevanto
