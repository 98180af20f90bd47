/*
 * Puts together the home of the flows: a header with tabs, search and filter chips, a stack of
 * three pages, and a footer with the pod's state. The filters live in query_, category_ and
 * soundOnly_, and a change to them ends in rebuildLibrary. That takes a fresh FlowsLibrary from
 * library(), builds the library page anew from it and swaps the page in, then calls refreshHeader
 * to do the same for the chips. Changes to the catalogue, the token, the user's flows or the pod
 * record lead to the same rebuild. The importer's stage matters here too, as it decides what
 * Escape does on the Yours tab.
 */
#include "generatewindows/flows/GenerateHome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/FlowLayout.h"
#include "design/SegmentedControl.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "generate/ComfyUIBridge.h"
#include "generate/CommunityModel.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generate/UserFlowStore.h"
#include "generatewindows/flows/FlowCard.h"
#include "generatewindows/flows/RecipesShelf.h"
#include "generatewindows/flows/RemixHero.h"
#include "generatewindows/views/GPUSetupSheet.h"
#include "generatewindows/views/PodFooter.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

// The order matters: the community model and the default stores come first because the pages and
// the footer use them, and the first rebuild comes last because it touches widgets from the header
// and the pages.
GenerateHome::GenerateHome(GenerateCenter& center, Environment environment, QWidget* parent)
    : QWidget(parent), center_(center), environment_(std::move(environment)) {
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  communityModel_ =
      environment_.communitySearch ? new CommunityModel(*environment_.communitySearch, this) : new CommunityModel();
  // The model made without a search gets no parent when it is constructed, so this line gives both
  // variants the same owner.
  communityModel_->setParent(this);
  // Both defaults must be in place before buildPages, which passes them on to the Yours tab, and
  // before buildFooter, which dereferences the secrets.
  if (!environment_.secrets) environment_.secrets = &SecretStore::shared();
  if (!environment_.settings) environment_.settings = importer().environment().settings;

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  QWidget* headerBox = buildHeader();
  page->addWidget(headerBox);
  page->addWidget(divider());

  buildPages();
  page->addWidget(pages_, 1);
  page->addWidget(divider());

  QWidget* footerBox = buildFooter();
  page->addWidget(footerBox);

  addShortcuts();

  // Each of these can change what the cards show: which flows there are, which are locked for want
  // of a token, or the estimates, which use the pod's rate. The page is rebuilt whole and not
  // patched.
  FlowCatalogStore& catalog = center_.catalog();
  connect(&catalog, &FlowCatalogStore::catalogDocumentChanged, this, &GenerateHome::rebuildLibrary);
  connect(&catalog, &FlowCatalogStore::hasHuggingFaceTokenChanged, this, &GenerateHome::rebuildLibrary);
  connect(&catalog.yours(), &UserFlowStore::flowsChanged, this, &GenerateHome::rebuildLibrary);
  connect(&center_.pods(), &PodManager::recordChanged, this, &GenerateHome::rebuildLibrary);
  // The ComfyUI page opens its window through the home's opener.
  if (environment_.openWindow)
    center_.comfyBridge().openWindow = [opener = environment_.openWindow] { opener(kComfyWindow); };
  rebuildLibrary();
}

// The header: the title row, and the chips under it on the library tab.
QWidget* GenerateHome::buildHeader() {
  auto* headerBox = new QWidget;
  header_ = new QVBoxLayout(headerBox);
  header_->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(plainTextLabel(QStringLiteral("Flows"), DesignFont::title()));
  tabs_ = new SegmentedControl({QStringLiteral("Library"), QStringLiteral("Community"), QStringLiteral("Yours")});
  tabs_->setAccessibleName(QStringLiteral("Show"));
  // The index is cast to FlowsTab, and setTab uses the same number to pick the page. The labels
  // above, the enum and the order in which buildPages adds its pages must therefore agree.
  connect(tabs_, &SegmentedControl::activated, this, [this](int index) { setTab(FlowsTab(index)); });
  row->addWidget(tabs_, 0, Qt::AlignVCenter);
  row->addStretch(1);

  buildSearchBox();
  row->addWidget(searchBox_, 0, Qt::AlignVCenter);

  auto* comfy = new BVButton(QStringLiteral("Open ComfyUI"), BVButtonStyle::Kind::secondary);
  comfy->setSymbol("point.3.connected.trianglepath.dotted");
  comfy->setToolTip(QStringLiteral("The full ComfyUI editor, running on your GPU pod"));
  connect(comfy, &QAbstractButton::clicked, this, [this] {
    if (environment_.openWindow) environment_.openWindow(kComfyWindow);
  });
  row->addWidget(comfy, 0, Qt::AlignVCenter);
  closeButton_ = new QToolButton;
  closeButton_->setAutoRaise(true);
  closeButton_->setIcon(QIcon(Symbols::pixmap("xmark", 13, DesignColor::secondary(palette()), devicePixelRatioF())));
  connect(closeButton_, &QToolButton::clicked, this, &GenerateHome::closeOrClear);
  row->addWidget(closeButton_, 0, Qt::AlignVCenter);
  header_->addLayout(row);

  chips_ = new QScrollArea;
  chips_->setFixedHeight(26);
  chips_->setFrameShape(QFrame::NoFrame);
  chips_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The strip keeps the width its chips need and isn't squeezed into the view. With both scroll
  // bars off, a long row runs past the edge instead of showing a bar.
  chips_->setWidgetResizable(false);
  header_->addWidget(chips_);
  return headerBox;
}

// The search field with its glass and its clear button.
void GenerateHome::buildSearchBox() {
  searchBox_ = new QWidget;
  searchBox_->setObjectName("searchBox");
  searchBox_->setFixedSize(240, 28);
  auto* searchRow = new QHBoxLayout(searchBox_);
  searchRow->setContentsMargins(10, 0, 10, 0);
  searchRow->setSpacing(6);
  auto* glass = new QLabel;
  glass->setPixmap(Symbols::pixmap("magnifyingglass", 13, DesignColor::secondary(palette()), devicePixelRatioF()));
  searchRow->addWidget(glass);
  search_ = new QLineEdit;
  search_->setFrame(false);
  search_->setPlaceholderText(QStringLiteral("Search flows"));
  search_->setAccessibleName(QStringLiteral("Search flows"));
  search_->setFont(DesignFont::body());
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  // textEdited doesn't fire for setText or clear, so setQuery and clearFilters can write to the
  // field without being called again from here.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { setQuery(text.toStdString()); });
  searchRow->addWidget(search_, 1);
  clearSearch_ = new QToolButton;
  clearSearch_->setAutoRaise(true);
  clearSearch_->setAccessibleName(QStringLiteral("Clear search"));
  clearSearch_->setIcon(QIcon(Symbols::pixmap("xmark", 11, DesignColor::tertiary(palette()), devicePixelRatioF())));
  // setQuery empties the field as well, because its text then differs from the new query.
  connect(clearSearch_, &QToolButton::clicked, this, [this] { setQuery({}); });
  searchRow->addWidget(clearSearch_);
  // The selector names the box, so the fill and rounded corners don't spread to the widgets inside
  // it.
  searchBox_->setStyleSheet(
      QStringLiteral("#searchBox { border-radius: 8px; background: %1; }")
          .arg(DesignColor::withOpacity(DesignColor::primary(palette()), 0.06).name(QColor::HexArgb)));
}

// The library, community and Yours tabs' pages.
void GenerateHome::buildPages() {
  pages_ = new QStackedWidget;
  libraryScroll_ = new QScrollArea;
  libraryScroll_->setWidgetResizable(true);
  libraryScroll_->setFrameShape(QFrame::NoFrame);
  pages_->addWidget(libraryScroll_);
  // Works on a copy of the given environment. An importItem already set there is replaced, so that
  // an import also switches the tab.
  CommunityTab::Environment community = environment_.community;
  community.importItem = [this](const CommunityItem& item) { importItem(item); };
  community_ = new CommunityTab(center_, *communityModel_, std::move(community));
  pages_->addWidget(community_);
  YoursTab::Environment yours = environment_.yours;
  // The opener is looked up at the time of the click, and without one the click does nothing.
  yours.open = [this](const std::string& id) {
    if (environment_.open) environment_.open(id);
  };
  yours.openInComfy = [this](const std::string& id) { openInComfy(id); };
  // The tab gets the stores settled in the constructor, so it and the home read the same ones.
  yours.settings = environment_.settings;
  yours.secrets = environment_.secrets;
  yours_ = new YoursTab(center_, importer(), std::move(yours));
  pages_->addWidget(yours_);
}

// The pod's state, with the GPU set-up a click away.
QWidget* GenerateHome::buildFooter() {
  auto* footerBox = new QWidget;
  auto* footerRow = new QHBoxLayout(footerBox);
  footerRow->setContentsMargins(24, 8, 24, 8);
  // The callback captures this widget and reads footer_ only when it runs. At this point the
  // member isn't assigned yet, so capturing its value would not work.
  footer_ = new PodFooter(center_.pods(), *environment_.secrets, [this] {
    auto* sheet = new GPUSetupSheet(center_.pods(), *environment_.secrets, {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, footer_, &PodFooter::refresh);
    // open returns at once, which is why the sheet lives on the heap and deletes itself on
    // closing. The finished signal then brings the footer up to date.
    sheet->open();
  });
  footerRow->addWidget(footer_);
  return footerBox;
}

// Find goes to the search; Escape leaves what is open, one step at a time.
void GenerateHome::addShortcuts() {
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    // The field is hidden on the other tabs and when the library shows no filters; Find does
    // nothing then.
    if (search_->isVisible()) search_->setFocus();
  });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape counts only while the focus is in the home or its children, so a dialog such as the GPU
  // sheet keeps its own Escape.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    // On Yours, Escape first leaves the draft editor for the review, then the review.
    FlowImportModel& model = importer();
    if (tab_ == FlowsTab::yours && model.stage().kind == FlowImportModel::Stage::Kind::editing) {
      model.setStage({FlowImportModel::Stage::Kind::review, {}});
      return;
    }
    if (tab_ == FlowsTab::yours && model.stage().kind == FlowImportModel::Stage::Kind::review) {
      model.reset();
      return;
    }
    closeOrClear();
  });
}

GenerateHome::~GenerateHome() = default;

// An importer given in the environment takes precedence over the center's. The constructor already
// relies on this for the settings, so environment_ must be set before the first call.
FlowImportModel& GenerateHome::importer() const {
  return environment_.importer ? *environment_.importer : center_.importer();
}

// Gathers the current filters and flows into a new value on each call, so a caller should keep one
// copy while it builds. When the environment supplies its own flows, the catalogue isn't read at
// all.
FlowsLibrary GenerateHome::library() const {
  FlowsLibrary l;
  if (!environment_.flows) l.catalogue = FlowsLibrary::read(center_.catalog());
  l.flows = environment_.flows;
  l.lockedIDs = environment_.lockedIDs;
  l.query = query_;
  l.category = category_;
  l.soundOnly = soundOnly_;
  return l;
}

// tab_ has to be set before refreshHeader, which reads it to decide whether the search and chips
// are shown.
void GenerateHome::setTab(FlowsTab tab) {
  tab_ = tab;
  tabs_->setCurrentIndex(int(tab));
  pages_->setCurrentIndex(int(tab));
  refreshHeader();
}

void GenerateHome::setQuery(const std::string& query) {
  if (query_ == query) return;
  query_ = query;
  // While the user types, the field already holds the query and is left alone; writing it again
  // would move the cursor to the end. It is written only when the query comes from elsewhere, such
  // as the clear button.
  if (search_->text().toStdString() != query) search_->setText(QString::fromStdString(query));
  rebuildLibrary();
}

void GenerateHome::setCategory(std::optional<ComfyFlow::Category> category) {
  if (category_ == category) return;
  category_ = category;
  rebuildLibrary();
}

void GenerateHome::setSoundOnly(bool on) {
  if (soundOnly_ == on) return;
  soundOnly_ = on;
  rebuildLibrary();
}

// Asks for the window first, then opens the flow directly if the bridge has a page and the pod a
// server. Otherwise the flow's id is left with the bridge as pending.
void GenerateHome::openInComfy(const std::string& id) {
  if (environment_.openWindow) environment_.openWindow(kComfyWindow);
  ComfyUIBridge& bridge = center_.comfyBridge();
  if (bridge.page() && center_.pods().server()) {
    // The lambda captures nothing and takes its values as parameters, which are kept in the
    // coroutine's frame. Captures would belong to the temporary lambda, which is gone after this
    // statement while the coroutine may still be waiting.
    [](ComfyUIBridge* b, std::string flow) -> QCoro::Task<> { co_await b->open(std::move(flow)); }(&bridge, id);
  } else {
    bridge.setPendingFlow(id);
  }
}

// Yours is shown next because the import carries on there, through the importer's stages.
void GenerateHome::importItem(const CommunityItem& item) {
  importer().importCommunity(item);
  setTab(FlowsTab::yours);
}

void GenerateHome::addToken() {
  // The tab is stored before the window is asked for, so that it is already there when the
  // settings open.
  if (environment_.settings) environment_.settings->set(kSettingsTabKey, QStringLiteral("ai"));
  if (environment_.openWindow) environment_.openWindow(kSettingsWindow);
}

// Resets the fields directly, since calling the three setters could rebuild the page up to three
// times.
void GenerateHome::clearFilters() {
  query_.clear();
  search_->clear();
  category_.reset();
  soundOnly_ = false;
  rebuildLibrary();
}

// Filters go first and the window second: with a query set, the first call clears it and the next
// one closes. The current tab isn't considered, so filters left on the library are also cleared
// from the other tabs.
void GenerateHome::closeOrClear() {
  if (library().isFiltering()) {
    clearFilters();
    return;
  }
  if (environment_.close) environment_.close();
}

// Must use the same test as closeOrClear, or the button would announce something other than what
// it does.
QString GenerateHome::closeLabel() const {
  return library().isFiltering() ? QStringLiteral("Clear the filters") : QStringLiteral("Close Flows");
}

std::optional<std::string> GenerateHome::estimateText(double seconds) const {
  // The namespace is spelled out because the plain name would find this method and not the free
  // function.
  return brevanto::estimateText(seconds, podRate(center_.pods()));
}

// Runs after each rebuild and each change of tab. The close button's texts are updated on all
// tabs, the chips only where they are shown.
void GenerateHome::refreshHeader() {
  const FlowsLibrary l = library();
  const bool filters = l.showsFilters() && tab_ == FlowsTab::library;
  searchBox_->setVisible(filters);
  clearSearch_->setVisible(!query_.empty());
  chips_->setVisible(filters);
  header_->setContentsMargins(24, 16, 24, filters ? 12 : 16);
  closeButton_->setAccessibleName(closeLabel());
  closeButton_->setToolTip(closeLabel());
  // The old strip may stay in place while hidden, since coming back to the library passes through
  // setTab and so builds a new one.
  if (!filters) return;
  auto* strip = new QWidget;
  auto* chipRow = new QHBoxLayout(strip);
  chipRow->setContentsMargins(0, 0, 48, 0);
  chipRow->setSpacing(6);
  // Selected when neither a category nor the sound filter is on. It resets both with a single
  // rebuild and keeps the search text.
  chipRow->addWidget(new CategoryChip(QStringLiteral("All"), {}, !category_ && !soundOnly_, [this] {
    category_.reset();
    soundOnly_ = false;
    rebuildLibrary();
  }));
  if (l.hasSoundFlows()) {
    auto* sound = new CategoryChip(QStringLiteral("With sound"), "speaker.wave.2.fill", soundOnly_,
                                   [this] { setSoundOnly(!soundOnly_); });
    sound->setToolTip(QStringLiteral("Flows whose video comes with its own sound"));
    chipRow->addWidget(sound);
  }
  auto* bar = new QFrame;
  bar->setFrameShape(QFrame::VLine);
  bar->setFixedHeight(14);
  chipRow->addSpacing(4);
  chipRow->addWidget(bar);
  chipRow->addSpacing(4);
  for (const ComfyFlow::Category c : l.chipCategories()) {
    chipRow->addWidget(new CategoryChip(q(categoryChipTitle(c)), {}, category_ == c, [this, c] {
      // A second click on the selected category takes it off again. With category_ equal to c the
      // setter gets no value, otherwise it gets c, replacing any other choice.
      setCategory(category_ == c ? std::nullopt : std::optional<ComfyFlow::Category>(c));
    }));
  }
  // The scroll area doesn't resize its widget, so the strip has to take on its full size itself.
  strip->adjustSize();
  chips_->setWidget(strip);
}

QWidget* GenerateHome::card(const ComfyFlow& flow, const std::set<std::string>& locked) {
  FlowCard* c = nullptr;
  if (locked.count(flow.id)) {
    // The card has a reason but is also actionable, so FlowCard::locked() is false for it and the
    // click leads to the token settings instead of being refused.
    c = new FlowCard(flow, std::nullopt, std::string(FlowsLibrary::kTokenReason), true, [this] { addToken(); });
    c->setToolTip(QString::fromUtf8(kLockedHelp));
  } else {
    // The click can come long after the flow passed in here is gone, so the handler keeps only a
    // copy of the id.
    const std::string id = flow.id;
    c = new FlowCard(flow, estimateText(flow.estimatedSeconds), std::nullopt, false, [this, id] {
      if (environment_.open) environment_.open(id);
    });
  }
  c->setObjectName(QString::fromStdString("card-" + flow.id));
  return c;
}

QWidget* GenerateHome::flowBlock(const std::string& symbol, const QString& title, const std::vector<ComfyFlow>& flows,
                                 const std::set<std::string>& locked) {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  // The category sections pass an empty symbol and get a heading without an icon.
  if (!symbol.empty()) {
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::pixmap(symbol, 13, DesignColor::accent(palette()), devicePixelRatioF()));
    header->addWidget(icon);
  }
  header->addWidget(plainTextLabel(title, DesignFont::headline()));
  header->addWidget(plainTextLabel(QString::number(flows.size()), DesignFont::digits(11, QFont::Normal),
                                   DesignColor::tertiary(palette())));
  header->addStretch(1);
  column->addLayout(header);
  auto* grid = new QWidget;
  auto* cards = new FlowLayout(grid, 12, 220);
  for (const auto& f : flows) cards->addWidget(card(f, locked));
  column->addWidget(grid);
  return block;
}

// Builds the page from top to bottom out of one snapshot, so its parts agree on the filters. The
// remix hero, token note, season and recipes come first, then the sections, and last either the
// notice that nothing matches or the flows still to come.
void GenerateHome::rebuildLibrary() {
  const FlowsLibrary l = library();
  const bool filtering = l.isFiltering();
  const auto locked = l.lockedFlowIDs();
  const auto sections = l.sections();
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(24);
  // While filtering, the hero stays only if it fits the filters itself. If the pod gives no
  // estimate, it gets an empty text.
  if (!filtering || l.matchesRemixHero()) {
    auto* hero = new RemixHero(estimateText(kRemixSeconds).value_or(""), [this] {
      if (environment_.open) environment_.open(std::string(kRemixID));
    });
    hero->setObjectName("remixHero");
    column->addWidget(hero);
  }
  // Shown only without a search text and a category; the sound filter isn't considered.
  if (const auto lockedFlows = l.lockedFlows(); !lockedFlows.empty() && query_.empty() && !category_) {
    auto* note = new TokenNote((long long)lockedFlows.size(), [this] { addToken(); });
    note->setObjectName("tokenNote");
    column->addWidget(note);
  }
  if (!filtering) {
    if (const auto season = l.seasonFlows(); !season.empty())
      column->addWidget(flowBlock("sparkles", QStringLiteral("This season"), season, locked));
  }
  if (!filtering) {
    auto* shelf = new RecipesShelf(environment_.openRecipe);
    shelf->setObjectName("recipesShelf");
    column->addWidget(shelf);
  }
  for (const auto& s : sections) column->addWidget(flowBlock({}, q(categoryTitle(s.category)), s.flows, locked));
  // A matching hero counts as a result, so the notice needs both the sections and the hero to come
  // up empty.
  if (filtering && sections.empty() && !l.matchesRemixHero()) {
    auto* none = new QWidget;
    none->setObjectName("noMatch");
    auto* c = new QVBoxLayout(none);
    c->setContentsMargins(0, 48, 0, 0);
    c->setSpacing(8);
    auto* glass = new QLabel;
    glass->setPixmap(Symbols::pixmap("magnifyingglass", 26, DesignColor::tertiary(palette()), devicePixelRatioF()));
    c->addWidget(glass, 0, Qt::AlignHCenter);
    // An empty query here means that only chips are filtering, so there is no search text to
    // quote.
    const QString said = query_.empty() ? QStringLiteral("No flows here yet.")
                                        : QStringLiteral("No flows match \u201C") + QString::fromStdString(query_) +
                                              QStringLiteral("\u201D.");
    c->addWidget(plainTextLabel(said, DesignFont::system(13, QFont::Medium)), 0, Qt::AlignHCenter);
    auto* showAll = linkButton(QStringLiteral("Show all flows"));
    showAll->setObjectName("showAllFlows");
    showAll->setFont(DesignFont::system(11, QFont::Normal));
    // Queued: clearing rebuilds the page, which deletes this button.
    connect(showAll, &QPushButton::clicked, this, &GenerateHome::clearFilters, Qt::QueuedConnection);
    c->addWidget(showAll, 0, Qt::AlignHCenter);
    column->addWidget(none);
  }
  // Left out when the environment supplies the flows, because library() then reads no catalogue to
  // take them from.
  if (!filtering && !environment_.flows) {
    if (const auto coming = l.comingFlows(); !coming.empty()) {
      auto* block = new QWidget;
      auto* c = new QVBoxLayout(block);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(12);
      c->addWidget(plainTextLabel(QStringLiteral("Coming with an update"), DesignFont::headline(),
                                  DesignColor::secondary(palette())));
      auto* grid = new QWidget;
      auto* cards = new FlowLayout(grid, 12, 220);
      // These cards have a reason and are not actionable, which makes FlowCard::locked() true, so
      // they need no opener.
      for (const auto& [f, reason] : coming) cards->addWidget(new FlowCard(f, std::nullopt, reason, false, {}));
      c->addWidget(grid);
      column->addWidget(block);
    }
  }
  column->addStretch(1);
  libraryScroll_->setWidget(holder);  // the previous page is deleted
  // Comes last because the chips, the clear button and the close button's texts depend on the same
  // filters as the page.
  refreshHeader();
}

}  // namespace brevanto
