/*
 * Shows an imported flow's draft as a checklist to go through before saving, and works out the
 * state and wording of each row. The model holds the draft. Buttons and check boxes change it
 * through calls such as setDraft, setLink and setStage, and its changed signal runs refresh, which
 * drops the old body and builds a new one from the draft as it then is. The static helpers turn a
 * draft into texts and states without touching widgets; the row builders add the controls. Allowed
 * hosts go to the settings and the Civitai key to the secret store, each before the draft is
 * handed back to the model.
 */
#include "generatewindows/flows/ImportReview.h"

#include <algorithm>
#include <set>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/UserFlow.h"
#include "generatewindows/flows/FlowCard.h"

namespace brevanto {

namespace {

using State = ChecklistEntry::State;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Outside texts (titles, credits, issues) always show as plain text, wrapped.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour = {}) {
  return plainTextLabel(text, font, colour, true);
}

// The separator goes in front of a part once there is some output. An empty first part therefore
// leaves no separator, while one in the middle does: "a", "", "b" with ", " gives "a, , b".
std::string joined(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(with)) + p;
  return out;
}

// Decimal units, with one decimal below 10 and none from there on: 1,500,000 bytes becomes 1500
// KB, then "1.5 MB", and 23,400,000,000 becomes "23 GB". The limit on unit keeps the index inside
// the table, so larger values stay in TB: 5,000,000,000,000,000 reads "5000 TB".
std::string byteText(std::int64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  // Below 1000 the integer itself is printed, so a byte count never gets a decimal.
  if (unit == 0) return std::to_string(bytes) + " bytes";
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

// The input's own flag wins, even when it is false; without a flag, just the key "seed" counts as
// advanced.
bool advanced(const ComfyFlow::Input& input) { return input.advanced.value_or(input.key == "seed"); }

// The switch has no default label, so a compiler that checks enum switches can point out a state
// added later. Info leaves the switch and takes the return below it.
const char* symbolOf(State s) {
  switch (s) {
    case State::done:
      return "checkmark.circle.fill";
    case State::warning:
      return "exclamationmark.triangle.fill";
    case State::problem:
      return "xmark.octagon.fill";
    case State::info:
      break;
  }
  return "doc.text";
}

// The palette matters to the info state alone; the other three colours do not depend on it.
QColor colourOf(State s, const QPalette& p) {
  switch (s) {
    case State::done:
      return QColor::fromRgbF(0.20f, 0.78f, 0.35f);
    case State::warning:
      return DesignColor::warning();
    case State::problem:
      return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case State::info:
      break;
  }
  return DesignColor::secondary(p);
}

}  // namespace

std::string ImportReviewView::packLine(const std::string& repo, const std::optional<std::string>& commit,
                                       const std::optional<std::string>& licence) {
  std::string name = repo;
  static constexpr std::string_view kGitHub = "https://github.com/";
  // The search resumes at the place of the erased text, because what followed has moved down to
  // there.
  for (auto at = name.find(kGitHub); at != std::string::npos; at = name.find(kGitHub, at))
    name.erase(at, kGitHub.size());
  std::string line = name + " @ " + (commit ? commit->substr(0, 8) : std::string("no commit"));
  if (licence) line += " \u00B7 " + *licence;
  return line;
}

// The order of the tests matters. With neither packs nor unresolved types the flow needs core
// nodes only. Past that test, no packs means there are unresolved types, so the lookup text has a
// count above zero. As soon as one pack is known the list is shown, even while resolving: two
// packs and one unresolved type give three lines.
std::string ImportReviewView::packSummary(std::size_t packCount, const UserFlow& d, bool resolving) {
  const std::size_t unresolved = d.unresolved.size();
  if (packCount == 0 && unresolved == 0) return "Core nodes only.";
  if (resolving && packCount == 0)
    return "Looking up " + std::to_string(unresolved) + " node types in the Comfy Registry\u2026";
  std::vector<std::string> lines;
  for (const auto& p : d.packs) lines.push_back(packLine(p.repo, p.commit, p.licence));
  if (unresolved > 0) lines.push_back("Needs a node pack: " + joined(d.unresolved, ", "));
  return joined(lines, "\n");
}

// Besides giving the text, the result tells the ModelLine constructor whether the file has a
// usable link: nullopt makes it offer a link field. Strict parsing and the host test turn away
// text that parses but names no host, such as a file URL with an empty host part.
std::optional<std::string> ModelLine::captionText(const ModelFile& file) {
  if (!file.url) return std::nullopt;
  const QUrl url(q(*file.url), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  // The encoded form writes an international host name in its ASCII "xn--" spelling, so letters
  // that merely look like those of a known host show up as different.
  std::string text = url.host(QUrl::FullyEncoded).toStdString();
  // Two source values have wordings of their own and others are shown as they stand. A file from
  // "manager" with licence MIT reads: host, "from ComfyUI-Manager's list", "MIT", with dots
  // between.
  if (file.source) {
    text += " \u00B7 from ";
    text += *file.source == "workflow"  ? std::string("the workflow")
            : *file.source == "manager" ? std::string("ComfyUI-Manager's list")
                                        : *file.source;
  }
  if (file.licence) text += " \u00B7 " + *file.licence;
  return text;
}

bool ModelLine::mayUse(const std::string& typed) { return typed.starts_with("https://"); }

// Builds one of two forms: name and caption for a file with a usable link, or name and entry
// fields for one without. The inner layouts are filled before they have a parent; their widgets
// become children of this line when the layout is added to column.
ModelLine::ModelLine(ModelFile file, std::function<void(std::string url, std::optional<std::string> folder)> setURL,
                     QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(4);
  auto* name = plain(q(file_.name), DesignFont::system(11, QFont::Medium));
  name->setWordWrap(false);
  first->addWidget(name);
  first->addWidget(plain(q(file_.folder.value_or("folder?")), DesignFont::caption(), DesignColor::tertiary(palette())));
  if (file_.sizeBytes)
    first->addWidget(
        plain(q(byteText(*file_.sizeBytes)), DesignFont::digits(11, QFont::Normal), DesignColor::secondary(palette())));
  if (file_.gated.value_or(false)) first->addWidget(new Pill(QStringLiteral("Gated"), false));
  first->addStretch(1);
  column->addLayout(first);
  if (const auto caption = captionText(file_)) {
    column->addWidget(plain(q(*caption), DesignFont::caption(), DesignColor::tertiary(palette())));
    // A caption means the link is usable, so no entry fields are made and setURL is not needed.
    return;
  }
  auto* second = new QHBoxLayout;
  second->setSpacing(4);
  auto* link = new QLineEdit;
  link->setObjectName("link");
  link->setPlaceholderText(QString::fromUtf8(kLinkPlaceholder));
  link->setFont(DesignFont::caption());
  second->addWidget(link, 1);
  // Stays null when the file's folder is already known. The click handler reads that as "no folder
  // typed" and passes nullopt.
  QLineEdit* folder = nullptr;
  if (!file_.folder) {
    folder = new QLineEdit;
    folder->setObjectName("folder");
    folder->setPlaceholderText(QStringLiteral("folder"));
    folder->setFont(DesignFont::caption());
    folder->setFixedWidth(110);
    second->addWidget(folder);
  }
  auto* use = new QPushButton(QStringLiteral("Use"));
  use->setObjectName("use");
  use->setEnabled(false);
  connect(link, &QLineEdit::textChanged, use, [use](const QString& t) { use->setEnabled(mayUse(t.toStdString())); });
  connect(use, &QPushButton::clicked, this, [link, folder, setURL = std::move(setURL)] {
    const std::string typed = link->text().toStdString();
    // Tests the text again at the moment of the click, whatever the button's state. An empty
    // setURL must be caught here, because calling an empty std::function throws.
    if (!mayUse(typed) || !setURL) return;
    // The folder is read before setURL runs, so the handler needs neither field after that call. A
    // field left blank counts as no folder.
    const QString place = folder ? folder->text() : QString();
    setURL(typed, place.isEmpty() ? std::nullopt : std::optional<std::string>(place.toStdString()));
  });
  second->addWidget(use);
  column->addLayout(second);
}

// The order of the entries is a contract: inputs, packs, models, licence. checklistRow picks the
// controls of a row by its index, so a row added or moved here needs the same change there.
std::vector<ChecklistEntry> ImportReviewView::checklist(const UserFlow& d, bool resolving) {
  std::vector<ChecklistEntry> rows;
  std::vector<std::string> labels;
  for (const auto& input : d.flow.inputs) labels.push_back(input.label + (advanced(input) ? " (advanced)" : ""));
  rows.push_back({labels.empty() ? State::warning : State::done, "Inputs",
                  labels.empty() ? "None found: it runs as saved." : joined(labels, " \u00B7 "), ""});

  ChecklistEntry packs;
  // Unresolved node types outrank a confirmation given earlier: two confirmed packs and one
  // unresolved type are still a problem. Without any packs there is nothing to confirm, so the row
  // is done.
  packs.state = !d.unresolved.empty() ? State::problem
                : d.packs.empty()     ? State::done
                : d.packsConfirmed    ? State::done
                                      : State::warning;
  packs.title = d.packs.empty() ? "Node packs" : "Node packs (" + std::to_string(d.packs.size()) + ")";
  packs.detail = packSummary(d.packs.size(), d, resolving);
  if (!d.packs.empty())
    packs.note =
        "Custom node code runs on your rented GPU pod only, never on this computer. Each is installed at the commit "
        "shown.";
  rows.push_back(packs);

  ChecklistEntry models;
  // A file lacks something when its link or its folder is missing. For an empty list this is
  // false, so a flow without models comes out as done below. checklistRow uses the same test for
  // its download check box; the two must stay in step.
  const bool lacking =
      std::any_of(d.models.begin(), d.models.end(), [](const ModelFile& m) { return !m.url || !m.folder; });
  models.state = lacking ? State::problem : d.models.empty() || d.modelsConfirmed ? State::done : State::warning;
  if (d.models.empty()) {
    models.title = "Models";
    models.detail = "No model files.";
  } else {
    const std::int64_t bytes = d.modelBytes();
    // The total is left out when it is below one byte. Two files with 6,500,000,000 bytes together
    // read "Models (2, 6.5 GB)".
    models.title = "Models (" + std::to_string(d.models.size()) + (bytes >= 1 ? ", " + byteText(bytes) : "") + ")";
    // The model lines below the row say what each file is.
  }
  rows.push_back(models);

  std::set<std::string> licences;
  for (const auto& m : d.models)
    if (m.licence) licences.insert(*m.licence);
  for (const auto& p : d.packs)
    if (p.licence) licences.insert(*p.licence);
  if (d.credit.licence) licences.insert(*d.credit.licence);
  // Stays at info whatever was found, so this row never reads as approved or as blocking.
  rows.push_back({State::info, "Licence",
                  licences.empty() ? "Not stated."
                                   : joined(std::vector<std::string>(licences.begin(), licences.end()), " \u00B7 "),
                  "This is your own flow: checking the workflow's and the models' licences for how you use the "
                  "results is up to you."});
  return rows;
}

// Adds hosts to the person's extra list in lower case and trimmed, so " HostA" and "hosta" end up
// as one entry. The growing list is itself searched, which also catches repeats within the given
// hosts.
void ImportReviewView::allowHosts(Settings& settings, const std::vector<std::string>& hosts) {
  std::vector<std::string> extra = FlowCatalogStore::yoursExtraHosts(settings);
  const auto& builtIn = UserFlow::defaultHosts();
  bool changed = false;
  for (const auto& given : hosts) {
    const std::string host = lowercased(trimHorizontalWhitespace(given));
    if (host.empty()) continue;
    if (std::ranges::find(builtIn, host) != builtIn.end() || std::ranges::find(extra, host) != extra.end()) continue;
    extra.push_back(host);
    changed = true;
  }
  // Nothing new means no write to the settings.
  if (!changed) return;
  QStringList list;
  for (const auto& h : extra) list << q(h);
  // This sets the whole list. It began with the hosts from yoursExtraHosts, so those are kept in
  // front of the new ones.
  settings.set(flow_settings::yoursExtraHosts, list);
}

// An empty stored key counts as none. The host must match exactly, so a subdomain does not bring
// up the field.
bool ImportReviewView::asksForCivitaiKey(const UserFlow& draft, const std::optional<std::string>& storedKey) {
  if (storedKey && !storedKey->empty()) return false;
  return std::any_of(draft.models.begin(), draft.models.end(),
                     [](const ModelFile& m) { return m.url && QUrl(q(*m.url)).host() == QLatin1String(kCivitaiHost); });
}

// Trims first, so white space around a pasted key does not get it refused. After that one control
// character anywhere refuses the whole key; it is not cut out. The cast to unsigned char matters
// where char is signed: bytes from 0x80 up would be negative there and count as control
// characters.
std::optional<std::string> ImportReviewView::civitaiKeyToStore(const std::string& typed) {
  const std::string key(trimWhitespace(typed));
  if (key.empty()) return std::nullopt;
  // The key goes into a request header: a line break there would add headers of its own.
  if (std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::nullopt;
  return key;
}

// Builds the parts that stay for the life of the view: the scroll area, the resolving label and
// the buttons. refresh replaces just the body inside. The model and the settings are held by
// reference and must outlive the view; secrets may be null, and then no key field is offered.
ImportReviewView::ImportReviewView(FlowImportModel& model, Settings& settings, SecretStore* secrets, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), secrets_(secrets) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  rows_ = new QVBoxLayout(holder);
  rows_->setContentsMargins(24, 24, 24, 24);
  rows_->setSpacing(16);
  // The stretch holds the body at the top. refresh inserts each new body at index 0, ahead of it.
  rows_->addStretch(1);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(24, 12, 24, 12);
  bar->setSpacing(8);
  auto* resolving = plain(QStringLiteral("Finding packs and downloads\u2026"), DesignFont::caption(),
                          DesignColor::secondary(palette()));
  // refresh finds the label by this name and uses the result without a null test, so the two names
  // must match.
  resolving->setObjectName("resolving");
  bar->addWidget(resolving);
  bar->addStretch(1);
  auto* cancel = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  connect(cancel, &QAbstractButton::clicked, &model_, &FlowImportModel::reset);
  bar->addWidget(cancel);
  auto* details = new BVButton(QStringLiteral("Edit details\u2026"), BVButtonStyle::Kind::secondary);
  details->setObjectName("editDetails");
  connect(details, &QAbstractButton::clicked, this, [this] {
    // Without a draft there is nothing to edit, so the stage is left alone.
    if (model_.draft()) model_.setStage({FlowImportModel::Stage::Kind::editing, {}});
  });
  bar->addWidget(details);
  save_ = new BVButton(QStringLiteral("Save to Yours"), BVButtonStyle::Kind::primary);
  connect(save_, &QAbstractButton::clicked, this, [this] { model_.save(); });
  bar->addWidget(save_);
  column->addLayout(bar);
  connect(&model_, &FlowImportModel::changed, this, &ImportReviewView::refresh);
  // The first fill is done by hand, for a draft that was there before the signal was connected. It
  // has to come last, since refresh uses the resolving label, rows_ and save_.
  refresh();
}

// Escape does the same as Cancel, and Return without modifiers the same as the save button. Other
// keys go on to QWidget, which lets the parent have those it does not use.
void ImportReviewView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    model_.reset();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    model_.save();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The flow's title, format and credit, and where it was fetched from.
QLayout* ImportReviewView::reviewHead(const UserFlow& draft) {
  const QPalette& colours = palette();
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  if (!draft.flow.symbol.empty()) {
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(draft.flow.symbol, 15, DesignColor::accent(colours), devicePixelRatioF()));
    header->addWidget(symbol);
  }
  auto* title = plain(q(draft.flow.title), DesignFont::title());
  // plain turns wrapping on; the title is kept to one line beside its symbol and pill.
  title->setWordWrap(false);
  header->addWidget(title);
  // Any format other than "ui" is labelled as API.
  header->addWidget(
      new Pill(draft.originalFormat == "ui" ? QStringLiteral("UI format") : QStringLiteral("API format"), false));
  header->addStretch(1);
  auto* head = new QVBoxLayout;
  head->setSpacing(4);
  head->addLayout(header);
  auto* credit = plain(q(draft.credit.summary(false)), DesignFont::caption(), DesignColor::secondary(colours));
  credit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  head->addWidget(credit);
  if (model_.fetchedFrom()) {
    std::string fetched = "Fetched " + *model_.fetchedFrom();
    if (model_.fetchedBytes()) fetched += " \u00B7 " + byteText(*model_.fetchedBytes());
    head->addWidget(plain(q(fetched), DesignFont::caption(), DesignColor::tertiary(colours)));
  }
  return head;
}

// One entry of the checklist: its mark, its title and detail, and what the entry
// lets the person do (edit the form, install the packs, link and download the
// models).
QLayout* ImportReviewView::checklistRow(const ChecklistEntry& e, std::size_t i, const UserFlow& draft,
                                        const std::vector<std::string>& hosts) {
  const QPalette& colours = palette();
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  auto* mark = new QLabel;
  QPixmap icon = Symbols::pixmap(symbolOf(e.state), 15, colourOf(e.state, colours), devicePixelRatioF());
  // A symbol that cannot be drawn is replaced by a plain cross in the colour of the state, so the
  // row does not lose its mark.
  if (icon.isNull()) icon = Symbols::pixmap("xmark", 15, colourOf(e.state, colours), devicePixelRatioF());
  mark->setPixmap(icon);
  // The mark is a picture only; this name gives a screen reader the state that others read from
  // shape and colour.
  mark->setAccessibleName(e.state == State::done      ? QStringLiteral("Done")
                          : e.state == State::warning ? QStringLiteral("Needs your OK")
                          : e.state == State::problem ? QStringLiteral("Needs fixing")
                                                      : QStringLiteral("Information"));
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(plain(q(e.title), DesignFont::system(13, QFont::DemiBold)));
  if (!e.detail.empty()) {
    auto* detail = plain(q(e.detail), DesignFont::caption(), DesignColor::secondary(colours));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(detail);
  }
  if (!e.note.empty()) texts->addWidget(plain(q(e.note), DesignFont::caption(), DesignColor::tertiary(colours)));
  if (i == 0) {
    // The form is what the person most often wants to change: its editor is one click away.
    auto* edit = linkButton(QStringLiteral("Edit\u2026"));
    edit->setObjectName("editInputs");
    connect(edit, &QAbstractButton::clicked, this, [this] {
      if (model_.draft()) model_.setStage({FlowImportModel::Stage::Kind::editing, {}});
    });
    texts->addWidget(edit, 0, Qt::AlignLeft);
  }
  // The box appears once each node type has its pack, so that a yes covers the full list. While
  // something is unresolved there is nothing to tick.
  if (i == 1 && !draft.packs.empty() && draft.unresolved.empty()) {
    install_ = new QCheckBox(QStringLiteral("Install these"));
    install_->setFont(DesignFont::caption());
    // Set before the signal is connected. The other way round, restoring a tick would itself call
    // setDraft, in the middle of building the body.
    install_->setChecked(draft.packsConfirmed);
    connect(install_, &QCheckBox::toggled, this, [this](bool on) {
      if (auto d = model_.draft()) {
        d->packsConfirmed = on;
        model_.setDraft(*d);
      }
    });
    texts->addWidget(install_);
  }
  if (i == 2) {
    // Each callback keeps its own copy of the file's name, because file is a reference into the
    // draft, which may be replaced before the click. A folder that was not typed is passed on as
    // an empty string.
    for (const auto& file : draft.models)
      texts->addWidget(
          new ModelLine(file, [this, name = file.name](std::string url, std::optional<std::string> folder) {
            model_.setLink(name, url, folder.value_or(""));
          }));
    if (!hosts.empty()) texts->addLayout(hostsRow(hosts));
    // The key row is built only when secrets_ is set; its save handler relies on this and does not
    // test the pointer.
    if (secrets_ && asksForCivitaiKey(draft, secrets_->string(secret_keys::civitaiToken)))
      texts->addLayout(civitaiKeyRow());
    const bool lacking =
        std::any_of(draft.models.begin(), draft.models.end(), [](const ModelFile& m) { return !m.url || !m.folder; });
    // With three files, one of them without a folder, there is no check box yet. It comes with the
    // rebuild after the last gap is filled.
    if (!draft.models.empty() && !lacking) {
      download_ = new QCheckBox(QStringLiteral("Download these to the pod"));
      download_->setFont(DesignFont::caption());
      download_->setChecked(draft.modelsConfirmed);
      connect(download_, &QCheckBox::toggled, this, [this](bool on) {
        if (auto d = model_.draft()) {
          d->modelsConfirmed = on;
          model_.setDraft(*d);
        }
      });
      texts->addWidget(download_);
    }
  }
  row->addLayout(texts, 1);
  return row;
}

// The hosts of the flow's models that are not allowed yet, and a button to allow them.
QLayout* ImportReviewView::hostsRow(const std::vector<std::string>& hosts) {
  auto* hostRow = new QHBoxLayout;
  std::string joinedHosts;
  for (const auto& h : hosts) joinedHosts += (joinedHosts.empty() ? "" : ", ") + h;
  auto* hostLine = plain(q("Not on the allowed hosts: " + joinedHosts), DesignFont::caption(), DesignColor::warning());
  hostLine->setWordWrap(false);
  hostRow->addWidget(hostLine);
  auto* allow = new QPushButton(QStringLiteral("Allow for my flows"));
  allow->setFlat(true);
  allow->setFont(DesignFont::caption());
  allow->setCursor(Qt::PointingHandCursor);
  // The hosts are captured by value: the list passed in is a local of refresh and is gone by the
  // time of the click.
  connect(allow, &QPushButton::clicked, this, [this, hosts] {
    allowHosts(settings_, hosts);
    // The draft goes back unchanged. Writing the settings does not run refresh by itself, as this
    // view listens to the model alone.
    if (auto d = model_.draft()) model_.setDraft(*d);
  });
  hostRow->addWidget(allow);
  hostRow->addStretch(1);
  return hostRow;
}

// A field for the Civitai key the flow's downloads need.
QLayout* ImportReviewView::civitaiKeyRow() {
  auto* keyRow = new QHBoxLayout;
  keyRow->setSpacing(8);
  auto* key = new QLineEdit;
  key->setObjectName("civitaiKey");
  key->setEchoMode(QLineEdit::Password);
  key->setPlaceholderText(QStringLiteral("Civitai API key (for its downloads)"));
  key->setFixedWidth(260);
  auto* saveKey = new QPushButton(QStringLiteral("Save"));
  saveKey->setObjectName("saveCivitaiKey");
  saveKey->setEnabled(false);
  // This just keeps an empty field from being saved; civitaiKeyToStore makes the real check on the
  // click.
  connect(key, &QLineEdit::textChanged, saveKey, [saveKey](const QString& t) { saveKey->setEnabled(!t.isEmpty()); });
  connect(saveKey, &QPushButton::clicked, this, [this, key] {
    const auto stored = civitaiKeyToStore(key->text().toStdString());
    // The field is cleared once the key has been read, whether or not it is accepted, so the typed
    // text does not linger in the widget.
    key->clear();
    if (!stored) {
      model_.setDraft(*model_.draft());  // the row stays; nothing was kept
      return;
    }
    // The key is stored before the draft is handed back, so that a rebuild finds it and leaves the
    // key row out.
    secrets_->set(*stored, secret_keys::civitaiToken);
    if (auto d = model_.draft()) model_.setDraft(*d);
  });
  keyRow->addWidget(key);
  keyRow->addWidget(saveKey);
  keyRow->addStretch(1);
  return keyRow;
}

// Rebuilds everything that depends on the draft. Nothing is carried over from the old widgets, so
// text typed but not yet submitted is lost when the model changes.
void ImportReviewView::refresh() {
  findChild<QLabel*>("resolving")->setVisible(model_.resolving());
  if (body_) {
    rows_->removeWidget(body_);
    body_->hide();
    // The deletion is put off because refresh can run inside a signal of a widget in this very
    // body, such as a check box being toggled; deleting it at once would destroy the sender while
    // its handler is still running. Until then it is out of the layout and hidden.
    body_->deleteLater();
  }
  // Both point into the old body. checklistRow sets them again only if it makes the boxes, so they
  // are null whenever their box is absent.
  install_ = download_ = nullptr;
  body_ = new QWidget;
  rows_->insertWidget(0, body_);
  body_->show();
  const auto& draft = model_.draft();
  // By now the old body is gone, so after a reset the view is empty and does not go on showing the
  // previous draft.
  if (!draft) return;
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  const QPalette& colours = palette();

  col->addLayout(reviewHead(*draft));
  if (model_.error()) {
    col->addWidget(plain(q(*model_.error()), DesignFont::caption(), DesignColor::warning()));
  }

  auto* list = new QFrame;
  list->setObjectName("checklist");
  // The name in the selector limits the style to the frame itself; a bare rule would also reach
  // the widgets inside. A factor of 106 makes the background slightly darker than the window,
  // following the current palette.
  list->setStyleSheet(QStringLiteral("#checklist { border-radius: 14px; background: %1; }")
                          .arg(colours.color(QPalette::Window).darker(106).name()));
  auto* listRows = new QVBoxLayout(list);
  listRows->setContentsMargins(16, 12, 16, 12);
  listRows->setSpacing(10);
  const auto entries = checklist(*draft, model_.resolving());
  // Fetched once and handed to each row; the models row shows these as the hosts that are not
  // allowed yet.
  const auto hosts = model_.problems();
  for (std::size_t i = 0; i < entries.size(); ++i) listRows->addLayout(checklistRow(entries[i], i, *draft, hosts));
  col->addWidget(list);
  for (const auto& issue : draft->issues)
    col->addWidget(plain(q("\u2022 " + issue), DesignFont::caption(), DesignColor::secondary(colours)));
  // Only the label differs; the button calls save in either case, so an unfinished flow can be
  // kept too.
  save_->setText(draft->isRunnable() ? QStringLiteral("Save to Yours") : QStringLiteral("Save for later"));
}

}  // namespace brevanto
