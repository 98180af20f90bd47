/*
 * Draws the community workflows page and hands its actions to the model, the importer or the
 * browser. Typing only stores the query; Return, or the button of the empty page, starts the
 * search, and the model's changed signal brings refresh(), which empties the body and builds it
 * again from the model. Each card keeps its own copy of its item, so its buttons do not depend on
 * the model's list staying as it was. Thumbnails come later through a coroutine that holds a
 * guarded pointer to the label, as a rebuild may have deleted it by then.
 */
#include "generatewindows/comfyui/CommunityTab.h"

#include <cstdio>

#include <QBuffer>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "generate/CommunityModel.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"

namespace brevanto {

namespace {

// Left alone, a QLabel guesses from its text whether it is rich text, so labels of this tab are
// made here, where the format is fixed.
QLabel* plainLabel(const std::string& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);  // outside texts are never read as markup
  label->setFont(font);
  return label;
}

// Rounds to cents: 0.074 gives "$0.07" and 0.004 gives "$0.00".
std::string money(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "$%.2f", v);
  return buffer;
}

std::string symbolFor(ComfyFlow::Output output) {
  switch (output) {
    case ComfyFlow::Output::video:
      return "🎞";
    case ComfyFlow::Output::audio:
      return "〰";
    case ComfyFlow::Output::image:
      return "🖼";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new output is left out.
  return "🖼";
}

}  // namespace

CommunityTab::CommunityTab(GenerateCenter& center, CommunityModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), center_(center), model_(model), environment_(std::move(environment)) {
  // Each hook left empty gets its default here, before refresh() can build a card, so
  // importOrOpen(), openPage() and loadThumbnail() use them without a test.
  if (!environment_.importItem)
    environment_.importItem = [this](const CommunityItem& item) { center_.importer().importCommunity(item); };
  if (!environment_.opener) environment_.opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (!environment_.thumbnails) environment_.thumbnails = std::make_shared<LiveFetcher>();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(24, 12, 24, 12);
  row->setSpacing(8);
  field_ = new QLineEdit(header);
  field_->setPlaceholderText(QStringLiteral("Search workflows: “wan image to video”, “relight”, “upscale”"));
  field_->setAccessibleName(QStringLiteral("Search community workflows"));
  field_->setFont(DesignFont::body());
  field_->setMinimumHeight(28);
  row->addWidget(field_, 1);
  for (const auto source : CommunityItem::allSources()) {
    auto* chip = new QPushButton(QString::fromUtf8(CommunityItem::label(source).data()), header);
    chip->setCheckable(true);
    chip->setObjectName(QString::fromUtf8(CommunityItem::rawValue(source).data()));
    // Listens to clicked, not toggled: refresh() sets the chips with setChecked(), which emits
    // toggled and would lead back here.
    connect(chip, &QPushButton::clicked, this, [this, source](bool on) {
      model_.setSource(source, on);
      // Sets the chip back to what the model holds, whatever the click made it look like.
      refresh();
    });
    row->addWidget(chip);
    chips_.emplace_back(source, chip);
  }
  column->addWidget(header);
  auto* scroll = new QScrollArea(this);
  // The body follows the width of the scroll area, so the cards can stretch with it.
  scroll->setWidgetResizable(true);
  bodyWidget_ = new QWidget(scroll);
  body_ = new QVBoxLayout(bodyWidget_);
  body_->setContentsMargins(24, 24, 24, 24);
  body_->setSpacing(12);
  scroll->setWidget(bodyWidget_);
  column->addWidget(scroll, 1);
  // textEdited reports typing only, and no search starts until Return.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setQuery(t.toStdString()); });
  connect(field_, &QLineEdit::returnPressed, this, &CommunityTab::runSearch);
  connect(&model_, &CommunityModel::changed, this, &CommunityTab::refresh);
  refresh();
  field_->setFocus();
}

void CommunityTab::runSearch() { model_.search(); }

std::string CommunityTab::estimateText(const CommunityItem& item) const {
  const PodManager& pods = center_.pods();
  // The two fixed prices also stand in ComfyUIPanel::rate(); change them together, or the tab and
  // the panel quote different prices.
  const double rate = pods.record() ? pods.record()->ratePerHour : (pods.secureCloud() ? 0.59 : 0.44);
  const auto e = CommunityItem::estimate(item.sizeBytes, item.output, rate);
  return "~" + money(e.run) + " a run · setup ~" + money(e.setup);
}

std::vector<std::string> CommunityTab::pills(const CommunityItem& item) {
  std::vector<std::string> out;
  if (item.licence) {
    const QString licence = QString::fromStdString(*item.licence);
    // Up to 24 characters stay whole; a longer name keeps 22 and gets an ellipsis, so one of 30
    // shows as 23.
    out.push_back(licence.size() > 24 ? (licence.left(22) + u'…').toStdString() : *item.licence);
  } else {
    out.push_back("Licence unknown");
  }
  if (!item.packs.empty())
    out.push_back(std::to_string(item.packs.size()) + (item.packs.size() == 1 ? " pack" : " packs"));
  // An unknown or zero size gives no pill. SI units count in thousands: 6,500,000,000 bytes read
  // as 6.5 GB, with the locale's decimal sign.
  if (item.sizeBytes && *item.sizeBytes >= 1)
    out.push_back(QLocale().formattedDataSize(*item.sizeBytes, 1, QLocale::DataSizeSIFormat).toStdString());
  return out;
}

std::optional<QUrl> CommunityTab::thumbnailURL(const CommunityItem& item) {
  if (!item.thumbnail) return std::nullopt;
  // Strict mode makes a malformed address invalid instead of letting QUrl repair it into something
  // else.
  const QUrl url(QString::fromStdString(*item.thumbnail), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
  return url;
}

QImage CommunityTab::decodedThumbnail(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The limit counts the decoded picture, not the file: 64 MB is about 16 million pixels at four
  // bytes each. It is a static setting of QImageReader, so it holds for the whole process. Above
  // it read() returns a null image, which loadThumbnail() treats as no picture.
  reader.setAllocationLimit(kDecodeLimitMB);
  return reader.read();
}

void CommunityTab::loadThumbnail(const QUrl& url, QLabel* into) {
  QPointer<QLabel> label = into;
  const auto fetcher = environment_.thumbnails;
  // The address, label and fetcher are parameters, not captures: the lambda object is gone once
  // this statement ends, while parameters are copied into the coroutine's frame and live through
  // the wait. The shared fetcher likewise outlives the tab if need be.
  [](QUrl address, QPointer<QLabel> target, std::shared_ptr<LiveFetcher> door) -> QCoro::Task<> {
    try {
      // Its own host only: a redirect may go to a sub-domain of the site, never to http.
      std::set<std::string> hosts{address.host().toLower().toStdString()};
      const FetchResponse answer = co_await door->send(address, std::string("GET"), {}, std::move(hosts),
                                                       kLargestThumbnail, std::chrono::seconds(20));
      // The label is tested after the wait, as refresh() may have deleted its card during the
      // download.
      if (answer.status != 200 || !target) co_return;
      const QImage picture = decodedThumbnail(answer.data);
      if (picture.isNull() || !target) co_return;
      // The picture is scaled to cover the label and the overhang is cut: in a label of 256 by 84,
      // a picture of 512 by 512 becomes 256 by 256 and its middle 84 rows show.
      target->setPixmap(
          QPixmap::fromImage(picture.scaled(target->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
      target->setProperty("thumbnailLoaded", true);
    } catch (const std::exception&) {
      // The placeholder stays.
    }
  }(url, label, fetcher);
}

// Page addresses come with the items, and QDesktopServices hands any scheme to whatever program is
// registered for it; a file: address or an application's own scheme stops here.
bool CommunityTab::mayOpen(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

void CommunityTab::openPage(const CommunityItem& item) {
  const QUrl url(QString::fromStdString(item.pageURL), QUrl::StrictMode);
  // A refused address does nothing and shows no message.
  if (mayOpen(url)) environment_.opener(url);
}

void CommunityTab::importOrOpen(const CommunityItem& item) {
  // card() makes the same test to name its button, so "Import" and "Open page" match what the
  // click does.
  if (item.workflowURL)
    environment_.importItem(item);
  else
    openPage(item);
}

QWidget* CommunityTab::card(const CommunityItem& item) {
  auto* card = new QFrame(bodyWidget_);
  card->setObjectName("communityCard");
  card->setFrameShape(QFrame::StyledPanel);
  card->setFixedHeight(244);
  card->setMinimumWidth(280);
  // A tooltip also guesses at markup but has no text format to set, so the summary is escaped
  // instead.
  card->setToolTip(QString::fromStdString(item.summary).toHtmlEscaped());
  card->setAccessibleName(QString::fromStdString(item.title + ", by " + item.author + ", " +
                                                 std::string(CommunityItem::label(item.source)) + ". " +
                                                 item.licence.value_or("Licence unknown") + "."));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* picture = plainLabel(symbolFor(item.output), DesignFont::system(22, QFont::Light), card);
  picture->setAlignment(Qt::AlignCenter);
  picture->setFixedHeight(84);
  picture->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.08); border-radius: 8px;"));
  picture->setObjectName("communityThumbnail");
  // The card's least width of 280 less its two margins of 12.
  picture->setMinimumWidth(256);
  column->addWidget(picture);
  // The symbol stands until the picture replaces it, and stays when the item has no usable
  // address.
  if (const auto url = thumbnailURL(item)) loadThumbnail(*url, picture);
  column->addWidget(plainLabel(item.title, DesignFont::headline(), card));
  column->addWidget(plainLabel("by " + item.author + " · " + std::string(CommunityItem::label(item.source)),
                               DesignFont::caption(), card));
  std::string pillLine;
  for (const auto& p : pills(item)) pillLine += (pillLine.empty() ? "" : "  ·  ") + p;
  column->addWidget(plainLabel(pillLine, DesignFont::caption(), card));
  // The note takes the place of the estimate only for an item that cannot be imported.
  const std::string line = item.note && !item.workflowURL ? *item.note : estimateText(item);
  auto* cost = plainLabel(line, DesignFont::caption(), card);
  cost->setWordWrap(true);
  column->addWidget(cost);
  column->addStretch(1);
  auto* actions = new QHBoxLayout();
  auto* page = new QPushButton(QStringLiteral("Page"), card);
  page->setFlat(true);
  actions->addWidget(page);
  actions->addStretch(1);
  auto* main = new BVButton(item.workflowURL ? QStringLiteral("Import") : QStringLiteral("Open page"),
                            BVButtonStyle::Kind::secondary, card);
  actions->addWidget(main);
  column->addLayout(actions);
  // The item is captured by value, because the click may come after the model has replaced its
  // list.
  connect(page, &QPushButton::clicked, this, [this, item] { openPage(item); });
  connect(main, &QAbstractButton::clicked, this, [this, item] { importOrOpen(item); });
  return card;
}

void CommunityTab::refresh() {
  for (auto& [source, chip] : chips_) chip->setChecked(model_.sources().contains(source));
  // takeAt() hands the item over, so it is deleted here. Deleting a layout does not delete the
  // widgets placed in it, as they are children of bodyWidget_; the grid's cards therefore have to
  // be taken out one by one first.
  while (QLayoutItem* item = body_->takeAt(0)) {
    // Deletion is put off because a click on one of these very widgets can lead here, and its
    // handler must return before the widget goes.
    if (QWidget* w = item->widget()) w->deleteLater();
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* inner = l->takeAt(0)) {
        if (inner->widget()) inner->widget()->deleteLater();
        delete inner;
      }
    }
    delete item;
  }
  if (model_.searching()) body_->addWidget(plainLabel("Searching…", DesignFont::caption(), bodyWidget_));
  for (const std::string& note : model_.notes()) {
    auto* label = plainLabel("ⓘ " + note, DesignFont::caption(), bodyWidget_);
    label->setObjectName("communityNote");
    body_->addWidget(label);
  }
  if (!model_.items().empty()) {
    auto* grid = new QGridLayout();
    grid->setSpacing(12);
    // Takes off the side margins of 48, adds one gap of 12 because the last column has none after
    // it, and divides by a card with its gap. A width of 912 gives 876 / 292 = 3 columns, 911
    // gives 2, and a narrow tab still gets 1.
    const int columns = std::max(1, (width() - 48 + 12) / (280 + 12));
    int i = 0;
    for (const CommunityItem& item : model_.items()) {
      // Fills row by row: with 3 columns the fifth card, i = 4, lands in row 1, column 1.
      grid->addWidget(card(item), i / columns, i % columns);
      ++i;
    }
    body_->addLayout(grid);
    body_->addStretch(1);
    // The rest of the method is the page without results.
    return;
  }
  body_->addSpacing(48);
  const std::string heading =
      model_.searched() ? "Nothing found for “" + model_.query() + "”." : "Find a workflow someone already made";
  auto* title = plainLabel(heading, DesignFont::body(), bodyWidget_);
  title->setObjectName("communityHeading");
  body_->addWidget(title, 0, Qt::AlignHCenter);
  auto* text = plainLabel(
      "Comfy-Org's templates (MIT), Civitai with your key, and the Comfy Hub. Every import keeps its author, link and "
      "licence.",
      DesignFont::caption(), bodyWidget_);
  text->setWordWrap(true);
  text->setFixedWidth(420);
  // The height of a wrapped text depends on its width, so it is worked out for the fixed 420 once
  // text, font and wrapping are set.
  text->setMinimumHeight(text->heightForWidth(420));
  text->setAlignment(Qt::AlignCenter);
  body_->addWidget(text, 0, Qt::AlignHCenter);
  if (!model_.searched()) {
    auto* show = new QPushButton(QStringLiteral("Show the templates"), bodyWidget_);
    show->setFlat(true);
    // Runs the same search as Return, with whatever query the model holds.
    connect(show, &QPushButton::clicked, this, &CommunityTab::runSearch);
    body_->addWidget(show, 0, Qt::AlignHCenter);
  }
  body_->addStretch(1);
}

}  // namespace brevanto
