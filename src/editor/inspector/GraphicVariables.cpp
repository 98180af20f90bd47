/*
 * Builds a form from the variables a graphic's page declares and writes changed values to the item
 * in the edit. show() gets the declarations through a cache, rebuilds the controls only when the
 * declarations differ from those on screen, and then refreshes the values. A control reports to
 * commit(), which drops an unchanged value and otherwise hands the editor a function that applies
 * setVariable() to the document. A value stored on the item takes precedence over the page's
 * default. The page cache and the read counter are shared by all sections.
 */
#include "editor/inspector/GraphicVariables.h"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "editor/inspector/CommitControls.h"
#include "editor/inspector/InspectorSection.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/EditDocument.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// What a page declared when its change time was `changed`. The minimum time marks a page that was
// missing or had no readable time.
struct CachedPage {
  fs::file_time_type changed;
  std::vector<CompositionCheck::Variable> variables;
};

// Main thread only, like the section: no lock.
std::map<std::string, CachedPage>& pageCache() {
  // Entries are replaced under their key but never removed, so the cache lives until the program
  // ends.
  static std::map<std::string, CachedPage> cache;
  return cache;
}
// Counts attempts to read a page; answers from the cache do not add to it.
std::size_t reads = 0;

// Stricter than strtod, which would skip leading spaces and accept hexadecimal: "12.5" gives 12.5,
// while " 12", "0x10" and "12a" give nothing.
std::optional<double> plainNumber(const std::string& text) {
  // The casts are needed because isspace is undefined for negative values, which a plain char can
  // hold for non-ASCII bytes.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      std::isspace(static_cast<unsigned char>(text.back())))
    return std::nullopt;
  if (text.find_first_of("xXpP") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text left over after the number is refused, and so are "inf", "nan" and an overflow such as
  // "1e999", which strtod turns into infinity.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void setSwatch(QPushButton* button, const QColor& colour) {
  // The click handler reads this property to open the colour dialog, so it has to be set together
  // with the text and the icon.
  button->setProperty("colour", colour);
  button->setText(QString::fromStdString(hexString(colour)));
  QPixmap swatch(28, 14);
  swatch.fill(colour);
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 3px 8px; }"));
}

QColor accentColour(const QWidget* widget) { return widget->palette().color(QPalette::Highlight); }

}  // namespace

CompositionVariablesSection::CompositionVariablesSection(InspectorEditor editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
}

std::size_t CompositionVariablesSection::pageReads() { return reads; }

std::vector<CompositionCheck::Variable> CompositionVariablesSection::variables(const fs::path& projectFolder,
                                                                               const std::string& file) {
  // A page that leaves the project counts as missing: it is never read.
  const auto page = EditDocument::resolveMediaPath(file, projectFolder);
  // The prefix keeps a name that does not resolve from sharing an entry with a resolved path.
  const std::string key = page ? page->string() : std::string("\x01") + file;
  std::error_code ec;
  // Stays at the minimum unless a regular file yields a change time, and so doubles as the sign
  // that there is nothing to read.
  fs::file_time_type changed = fs::file_time_type::min();
  if (page && fs::is_regular_file(*page, ec)) {
    const auto time = fs::last_write_time(*page, ec);
    if (!ec) changed = time;
  }
  auto& cache = pageCache();
  // A missing page is cached too. Once the file appears its time differs from the stored minimum,
  // and it is read.
  if (const auto it = cache.find(key); it != cache.end() && it->second.changed == changed) return it->second.variables;
  std::vector<CompositionCheck::Variable> found;
  if (page && changed != fs::file_time_type::min()) {
    ++reads;
    try {
      // Regular files only, within the bound and the project: a FIFO or a device is
      // refused without waiting on it.
      found = CompositionCheck::lint(readFile(*page, ReadBounds{kLargestPage, projectFolder})).variables;
    } catch (const std::exception&) {
      found.clear();
    }
  }
  // The time was taken before the read, so a page rewritten in between is stored under its older
  // time and read again at the next call. A page that failed to read is kept as having no
  // variables until its time changes.
  cache[key] = CachedPage{changed, found};
  return found;
}

QString CompositionVariablesSection::displayText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number()) return numberText(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // Null, arrays and objects have no text form here and show as empty.
  return {};
}

double CompositionVariablesSection::numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  // A number stored as a string still counts: "12.5" gives 12.5. Anything unreadable becomes 0.
  if (value.is_string()) return plainNumber(value.get<std::string>()).value_or(0);
  return 0;
}

void CompositionVariablesSection::setVariable(const std::string& itemID, const std::string& variableID,
                                              const Json& value, EditDocument& document) {
  // The item is looked up by id in the document being edited; if it is gone, the document stays as
  // it was.
  const auto at = document.timeline.locateItem(itemID);
  if (!at) return;
  TrackItem& item = document.timeline.tracks[at->track].items[at->item];
  // Starts from the values already stored, so setting one variable keeps the others.
  auto values = item.variables.value_or(std::map<std::string, StoredJson>{});
  values[variableID] = StoredJson(value);
  item.variables = std::move(values);
}

Json CompositionVariablesSection::valueOf(const CompositionCheck::Variable& variable) const {
  if (item_.variables)
    if (const auto it = item_.variables->find(variable.id); it != item_.variables->end()) return it->second.get();
  if (variable.defaultValue) return variable.defaultValue->get();
  // A null value means that neither the item nor the page supplies one; the refresh then shows
  // empty text, 0 or an unchecked box.
  return Json();
}

void CompositionVariablesSection::commit(const Json& value, const CompositionCheck::Variable& variable) {
  if (item_.variables)
    if (const auto it = item_.variables->find(variable.id); it != item_.variables->end()) {
      // Only a stored value can stop the edit; a value equal to the page's default is still
      // written if the item holds none. A held 12 equals a new 12.0, but the string "12" and the
      // number 12 differ in type and count as a change.
      const Json& held = it->second.get();
      // The same case and the same value: numbers by value, whatever their JSON form.
      const bool same = held.is_number() && value.is_number() ? held.get<double>() == value.get<double>()
                        : held.type() == value.type()         ? held == value
                                                              : false;
      if (same) return;
    }
  // The ids are copied so that the function does not depend on item_, which the next show()
  // replaces.
  const std::string itemID = item_.id, variableID = variable.id;
  editor_.edit(QString::fromLatin1(kChangeGraphic), [itemID, variableID, value](EditDocument& document) {
    setVariable(itemID, variableID, value, document);
  });
}

QWidget* CompositionVariablesSection::control(const std::string& variableID) const {
  const auto it = controls_.find(variableID);
  return it == controls_.end() ? nullptr : it->second;
}

void CompositionVariablesSection::show(const TrackItem& item, const fs::path& projectFolder) {
  item_ = item;
  auto declared = variables(projectFolder, item.file);
  // built_ matters on the first call: a page without variables equals the initially empty shown_,
  // and the note about it would otherwise never be created. Leaving the controls in place
  // otherwise preserves text being typed.
  if (!built_ || declared != shown_) {
    shown_ = std::move(declared);
    rebuild();
  }
  refreshValues();
}

void CompositionVariablesSection::rebuild() {
  built_ = true;
  // takeAt() hands over the layout item, which must be deleted here, but not its widget. The
  // widget goes through deleteLater() so that it is not destroyed in the middle of one of its own
  // signals.
  while (QLayoutItem* row = rows_->takeAt(0)) {
    if (QWidget* w = row->widget()) w->deleteLater();
    delete row;
  }
  controls_.clear();
  if (shown_.empty()) {
    QLabel* none = InspectorSection::note(QString::fromLatin1(kNoEditableText));
    none->setObjectName(QStringLiteral("noEditableText"));
    rows_->addWidget(none);
    return;
  }
  for (const auto& variable : shown_) {
    const QString title = QString::fromStdString(variable.label.empty() ? variable.id : variable.label);
    QWidget* control = nullptr;
    const Json value = valueOf(variable);
    // sliderUsable() must hold before the bounds are dereferenced. A number with a missing bound,
    // or with bounds such as 5 and 5, gets a text field instead.
    if (variable.type == "number" && sliderUsable(variable.min, variable.max)) {
      control = new NumberSlider(*variable.min, *variable.max, variable.step,
                                 [this, variable](double v) { commit(Json(v), variable); });
    } else if (variable.type == "number") {
      control = new CommitField(title, false, [this, variable](const QString& text) {
        // Text that is not a number commits nothing.
        if (const auto n = parseNumberText(text)) commit(Json(*n), variable);
      });
    } else if (variable.type == "color") {
      auto* button = new QPushButton;
      connect(button, &QPushButton::clicked, button, [this, button, variable, title] {
        // The dialog opens on the colour last put on the button. Cancelling returns an invalid
        // colour, and nothing is committed.
        const QColor picked = QColorDialog::getColor(button->property("colour").value<QColor>(), button, title);
        if (picked.isValid()) commit(Json(hexString(picked)), variable);
      });
      control = button;
    } else if (variable.type == "boolean") {
      auto* toggle = new QCheckBox(title);
      // toggled also fires for setChecked(), so refreshValues() has to block signals while it sets
      // the box.
      connect(toggle, &QCheckBox::toggled, this, [this, variable](bool on) { commit(Json(on), variable); });
      control = toggle;
    } else if (variable.type == "enum") {
      auto* picker = new QComboBox;
      // The label is what the person sees; the value travels as item data and is what gets
      // committed and looked up.
      for (const auto& option : variable.options.value_or(std::vector<CompositionCheck::Variable::Option>{}))
        picker->addItem(QString::fromStdString(option.label), QString::fromStdString(option.value));
      connect(picker, &QComboBox::activated, this, [this, picker, variable](int index) {
        if (index >= 0) commit(Json(picker->itemData(index).toString().toStdString()), variable);
      });
      control = picker;
    } else {
      // One line or several is settled when the control is built, from the value at that moment.
      const bool lines = displayText(value).contains(QLatin1Char('\n'));
      control = new CommitField(title, lines,
                                [this, variable](const QString& text) { commit(Json(text.toStdString()), variable); });
    }
    control->setObjectName(QString::fromStdString("variable-" + variable.id));
    // A checkbox carries its title itself; the other controls need a label above them.
    if (variable.type != "boolean") {
      QLabel* label = InspectorSection::note(title);
      rows_->addWidget(label);
    }
    rows_->addWidget(control);
    controls_[variable.id] = control;
  }
}

void CompositionVariablesSection::refreshValues() {
  for (const auto& variable : shown_) {
    QWidget* control = controls_[variable.id];
    const Json value = valueOf(variable);
    // Without the blocker, showing an item whose box differs from the previous one would commit
    // that value as if the person had clicked.
    const QSignalBlocker quiet(control);
    if (auto* slider = qobject_cast<NumberSlider*>(control)) {
      slider->setValue(numberOf(value));
    } else if (auto* field = qobject_cast<CommitField*>(control)) {
      field->setValue(variable.type == "number" ? numberText(numberOf(value)) : displayText(value));
    } else if (auto* toggle = qobject_cast<QCheckBox*>(control)) {
      // Only a JSON true checks the box; the string "true" does not.
      toggle->setChecked(value.is_boolean() && value.get<bool>());
    } else if (auto* picker = qobject_cast<QComboBox*>(control)) {
      // findData() gives -1 for a value that is not among the options, which leaves the picker
      // without a selection.
      picker->setCurrentIndex(picker->findData(displayText(value)));
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      const auto colour = colorFromHex(displayText(value).toStdString());
      // Text that does not read as a colour shows the palette's highlight colour; this changes the
      // button only, not the item.
      setSwatch(button, colour ? *colour : accentColour(button));
    }
  }
}

}  // namespace brevanto
