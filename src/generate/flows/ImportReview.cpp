/*
 * Shows what an imported flow contains and lets the person approve it before it is saved. The
 * draft lives in FlowImportModel, not here: refresh reads it, has checklist turn it into four rows
 * and rebuilds the scrolling body from them. The two approval boxes copy the draft, change one
 * flag and hand the copy back with setDraft, while the model's changed signal runs refresh again.
 * The bar with the cancel, edit and save buttons is built once in the constructor and has to exist
 * before the first refresh, which uses its label and its save button.
 */
#include "generate/flows/ImportReview.h"

#include <algorithm>
#include <set>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "foundation/Text.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/UserFlow.h"
#include "generate/flows/FlowCard.h"

namespace brevanto {

namespace {

using State = ChecklistEntry::State;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Outside texts (titles, credits, issues) always show as plain text.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour = {}) {
  auto* l = new QLabel(text);
  // QLabel's default format guesses, and would draw a title that looks like HTML as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setFont(font);
  l->setWordWrap(true);
  // A default QColor is invalid, so a caller that names no colour keeps the label's own palette.
  if (colour.isValid()) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
  }
  return l;
}

// The separator goes in front of a part only once there is text before it: "a" and "b" give "a ·
// b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(with)) + p;
  return out;
}

// Steps are of 1000, not 1024, with one decimal kept below 10: 2,500,000,000 is divided three
// times to 2.5 and reads "2.5 GB", while 12,300,000 reads "12 MB".
std::string byteText(std::int64_t bytes) {
  const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = 0;
  // 4 is the last index of units, so sizes past 1000 TB stay in TB instead of reading beyond the
  // array.
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  if (unit == 0) return std::to_string(bytes) + " bytes";
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

// An explicit flag on the input wins; without one, only the key "seed" counts as advanced.
bool advanced(const ComfyFlow::Input& input) { return input.advanced.value_or(input.key == "seed"); }

// There is no default case, so a compiler can warn when a State is added without a symbol. The
// info case leaves the switch and takes the return below it.
const char* symbolOf(State s) {
  switch (s) {
    case State::done:
      return "checkmark.circle.fill";
    case State::warning:
      return "exclamationmark.circle";
    case State::problem:
      return "exclamationmark.triangle.fill";
    case State::info:
      break;
  }
  return "info.circle";
}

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

// A commit such as "1a2b3c4d5e6f" is cut to "1a2b3c4d"; one shorter than eight characters is shown
// whole, since substr stops at the end of the string.
std::string ImportReviewView::packLine(const std::string& repo, const std::optional<std::string>& commit,
                                       const std::optional<std::string>& licence) {
  std::string name = repo;
  static constexpr std::string_view kGitHub = "https://github.com/";
  // After an erase the rest of the name has moved to the same position, so the search goes on from
  // there. The loop ends because each round shortens the name.
  for (auto at = name.find(kGitHub); at != std::string::npos; at = name.find(kGitHub, at))
    name.erase(at, kGitHub.size());
  std::string line = name + " @ " + (commit ? commit->substr(0, 8) : std::string("no commit"));
  if (licence) line += " \u00B7 " + *licence;
  return line;
}

// The order of the rows is a contract with refresh, which adds the approval controls to index 1
// (packs) and index 2 (models). A row put in front of those would move the controls to the wrong
// place.
std::vector<ChecklistEntry> ImportReviewView::checklist(const UserFlow& d) {
  std::vector<ChecklistEntry> rows;
  std::vector<std::string> labels;
  for (const auto& input : d.flow.inputs) labels.push_back(input.label + (advanced(input) ? " (advanced)" : ""));
  rows.push_back({labels.empty() ? State::warning : State::done, "Inputs",
                  labels.empty() ? "None found: it runs as saved." : joined(labels, " \u00B7 "), ""});

  ChecklistEntry packs;
  // The first test that holds decides. One unresolved entry makes the row a problem even when the
  // packs are confirmed, and a draft with no packs and nothing unresolved is done without any
  // approval.
  packs.state = !d.unresolved.empty() ? State::problem
                : d.packs.empty()     ? State::done
                : d.packsConfirmed    ? State::done
                                      : State::warning;
  // The number counts found packs only. Two packs and one unresolved entry read "Node packs (2)"
  // above three detail lines.
  packs.title = d.packs.empty() ? "Node packs" : "Node packs (" + std::to_string(d.packs.size()) + ")";
  std::vector<std::string> lines;
  for (const auto& p : d.packs) lines.push_back(packLine(p.repo, p.commit, p.licence));
  for (const auto& c : d.unresolved) lines.push_back("No pack found for " + c);
  packs.detail = lines.empty() ? "None needed." : joined(lines, "\n");
  if (!d.packs.empty())
    packs.note =
        "Custom node code runs on your rented GPU pod only, never on this computer. Each is installed at the commit "
        "shown.";
  rows.push_back(packs);

  ChecklistEntry models;
  // One model without a link or a folder is enough to make the row a problem, whatever was
  // confirmed. For an empty list any_of is false, so a draft without models goes on to done.
  const bool lacking =
      std::any_of(d.models.begin(), d.models.end(), [](const ModelFile& m) { return !m.url || !m.folder; });
  models.state = lacking ? State::problem : d.models.empty() || d.modelsConfirmed ? State::done : State::warning;
  if (d.models.empty()) {
    models.title = "Models";
    models.detail = "No model files.";
  } else {
    const std::int64_t bytes = d.modelBytes();
    // Three files of 2,500,000,000 bytes together read "Models (3, 2.5 GB)"; a total of 0 leaves
    // the size out and reads "Models (3)".
    models.title = "Models (" + std::to_string(d.models.size()) + (bytes >= 1 ? ", " + byteText(bytes) : "") + ")";
    std::vector<std::string> names;
    for (const auto& m : d.models)
      names.push_back(m.name + (m.url ? "" : " \u00B7 no link") + (m.folder ? "" : " \u00B7 no folder"));
    models.detail = joined(names, "\n");
  }
  rows.push_back(models);

  // The set merges a licence stated by several models, packs or the credit into one entry and puts
  // the names in sorted order.
  std::set<std::string> licences;
  for (const auto& m : d.models)
    if (m.licence) licences.insert(*m.licence);
  for (const auto& p : d.packs)
    if (p.licence) licences.insert(*p.licence);
  if (d.credit.licence) licences.insert(*d.credit.licence);
  rows.push_back({State::info, "Licence",
                  licences.empty() ? "Not stated."
                                   : joined(std::vector<std::string>(licences.begin(), licences.end()), " \u00B7 "),
                  "This is your own flow: checking the workflow's and the models' licences for how you use the "
                  "results is up to you."});
  return rows;
}

// A host is compared with the built-in list and with the extras, which grow during the loop, so
// two spellings in one call that differ only in case or outer spaces add one entry. The stored
// list is replaced as a whole, old entries first.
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
  // With nothing new the setting is left untouched, not written again with the same value.
  if (!changed) return;
  QStringList list;
  for (const auto& h : extra) list << q(h);
  settings.set(flow_settings::yoursExtraHosts, list);
}

ImportReviewView::ImportReviewView(FlowImportModel& model, Settings& settings, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings) {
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
  // The stretch stays the last item: refresh inserts the body at index 0, above it, so short
  // content keeps to the top.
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
  // refresh looks this label up by name and uses the result without a null check, so the name here
  // and there must stay the same.
  resolving->setObjectName("resolving");
  bar->addWidget(resolving);
  bar->addStretch(1);
  auto* cancel = new BVButton(QStringLiteral("Cancel"), BVButtonStyle::Kind::secondary);
  connect(cancel, &QAbstractButton::clicked, &model_, &FlowImportModel::reset);
  bar->addWidget(cancel);
  auto* details = new BVButton(QStringLiteral("Edit details\u2026"), BVButtonStyle::Kind::secondary);
  details->setObjectName("editDetails");
  connect(details, &QAbstractButton::clicked, this, [this] {
    // The editing stage is what makes YoursTab put FlowDraftEditor in this view's place; without a
    // draft there is nothing to edit.
    if (model_.draft()) model_.setStage({FlowImportModel::Stage::Kind::editing, {}});
  });
  bar->addWidget(details);
  save_ = new BVButton(QStringLiteral("Save to Yours"), BVButtonStyle::Kind::primary);
  connect(save_, &QAbstractButton::clicked, this, [this] { model_.save(); });
  bar->addWidget(save_);
  column->addLayout(bar);
  connect(&model_, &FlowImportModel::changed, this, &ImportReviewView::refresh);
  // Has to come after the bar is added to the column: that is what makes the "resolving" label a
  // child of this widget, where findChild can reach it, and save_ is set by then too.
  refresh();
}

// Escape drops the import whatever modifiers are held, while Return saves only without any. Other
// keys go on to the base class.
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

void ImportReviewView::refresh() {
  findChild<QLabel*>("resolving")->setVisible(model_.resolving());
  // The old body is hidden at once but deleted later from the event loop. Should setDraft emit
  // changed straight away, refresh runs while a checkbox of that body is still sending its own
  // signal, and deleting it here would pull it from under that call.
  if (body_) {
    rows_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  // Both boxes belonged to the old body. They stay null unless the rows below create them again,
  // so callers of installBox and downloadBox must expect null.
  install_ = download_ = nullptr;
  body_ = new QWidget;
  rows_->insertWidget(0, body_);
  body_->show();
  const auto& draft = model_.draft();
  // Without a draft the body stays empty and the save button keeps its last text.
  if (!draft) return;
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(16);
  const QPalette& colours = palette();

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  if (!draft->flow.symbol.empty()) {
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(draft->flow.symbol, 15, DesignColor::accent(colours), devicePixelRatioF()));
    header->addWidget(symbol);
  }
  auto* title = plain(q(draft->flow.title), DesignFont::title());
  title->setWordWrap(false);
  header->addWidget(title);
  header->addWidget(
      new Pill(draft->originalFormat == "ui" ? QStringLiteral("UI format") : QStringLiteral("API format"), false));
  header->addStretch(1);
  auto* head = new QVBoxLayout;
  head->setSpacing(4);
  head->addLayout(header);
  auto* credit = plain(q(draft->credit.summary(false)), DesignFont::caption(), DesignColor::secondary(colours));
  credit->setTextInteractionFlags(Qt::TextSelectableByMouse);
  head->addWidget(credit);
  if (model_.fetchedFrom()) {
    std::string fetched = "Fetched " + *model_.fetchedFrom();
    if (model_.fetchedBytes()) fetched += " \u00B7 " + byteText(*model_.fetchedBytes());
    head->addWidget(plain(q(fetched), DesignFont::caption(), DesignColor::tertiary(colours)));
  }
  col->addLayout(head);
  if (model_.error()) {
    col->addWidget(plain(q(*model_.error()), DesignFont::caption(), DesignColor::warning()));
  }

  auto* list = new QFrame;
  // The style rule selects this name. A rule without a selector would also reach the labels inside
  // and give them the background and rounded corners.
  list->setObjectName("checklist");
  list->setStyleSheet(QStringLiteral("#checklist { border-radius: 14px; background: %1; }")
                          .arg(colours.color(QPalette::Window).darker(106).name()));
  auto* listRows = new QVBoxLayout(list);
  listRows->setContentsMargins(16, 12, 16, 12);
  listRows->setSpacing(10);
  const auto entries = checklist(*draft);
  // What problems() returns is used here as host names: they are listed in the models row and
  // passed to allowHosts.
  const auto hosts = model_.problems();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* mark = new QLabel;
    mark->setPixmap(Symbols::pixmap(symbolOf(e.state), 15, colourOf(e.state, colours), devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plain(q(e.title), DesignFont::system(13, QFont::DemiBold)));
    texts->addWidget(plain(q(e.detail), DesignFont::caption(), DesignColor::secondary(colours)));
    if (!e.note.empty()) texts->addWidget(plain(q(e.note), DesignFont::caption(), DesignColor::tertiary(colours)));
    // Packs can be approved only when nothing is unresolved, so the box is absent while the row
    // shows a problem.
    if (i == 1 && !draft->packs.empty() && draft->unresolved.empty()) {
      install_ = new QCheckBox(QStringLiteral("Install these"));
      install_->setFont(DesignFont::caption());
      // Set before the connection is made, so that showing the stored state doesn't count as a
      // click and write the draft back.
      install_->setChecked(draft->packsConfirmed);
      connect(install_, &QCheckBox::toggled, this, [this](bool on) {
        // The draft is read again at the moment of the click, because it may have changed since
        // the box was built. The flag is set on a copy, and the model sees it only through
        // setDraft.
        if (auto d = model_.draft()) {
          d->packsConfirmed = on;
          model_.setDraft(*d);
        }
      });
      texts->addWidget(install_);
    }
    if (i == 2) {
      if (!hosts.empty()) {
        auto* hostRow = new QHBoxLayout;
        std::string joinedHosts;
        for (const auto& h : hosts) joinedHosts += (joinedHosts.empty() ? "" : ", ") + h;
        hostRow->addWidget(
            plain(q("Not on the allowed hosts: " + joinedHosts), DesignFont::caption(), DesignColor::warning()));
        auto* allow = new QPushButton(QStringLiteral("Allow for my flows"));
        allow->setFlat(true);
        allow->setFont(DesignFont::caption());
        allow->setCursor(Qt::PointingHandCursor);
        // The hosts are captured by value, since the local list is gone by the time of a click.
        // The setting is written before the unchanged draft goes back, so whatever setDraft works
        // out from the allowed hosts can use the new list.
        connect(allow, &QPushButton::clicked, this, [this, hosts] {
          allowHosts(settings_, hosts);
          if (auto d = model_.draft()) model_.setDraft(*d);
        });
        hostRow->addWidget(allow);
        hostRow->addStretch(1);
        texts->addLayout(hostRow);
      }
      // The same test as in checklist. The two have to stay in step, or the box could appear under
      // a row marked as a problem.
      const bool lacking = std::any_of(draft->models.begin(), draft->models.end(),
                                       [](const ModelFile& m) { return !m.url || !m.folder; });
      if (!draft->models.empty() && !lacking) {
        download_ = new QCheckBox(QStringLiteral("Download these to the pod"));
        download_->setFont(DesignFont::caption());
        download_->setChecked(draft->modelsConfirmed);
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
    listRows->addLayout(row);
  }
  col->addWidget(list);
  for (const auto& issue : draft->issues)
    col->addWidget(plain(q("\u2022 " + issue), DesignFont::caption(), DesignColor::secondary(colours)));
  // Only the text depends on this: the button calls save() for a draft that can't run yet as well.
  save_->setText(draft->isRunnable() ? QStringLiteral("Save to Yours") : QStringLiteral("Save for later"));
}

}  // namespace brevanto
