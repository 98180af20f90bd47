/*
 * Builds the help page out of stored topics and keeps it in step with one setting. A click on a
 * row draws nothing itself: it writes the topic's id to the settings, and the settings' change
 * signal leads to follow(), which selects the matching row and swaps the page. A write from
 * elsewhere takes the same path, so both end in the same state. Each page is made afresh by
 * visiting the topic's blocks in order, one widget for each block.
 */
#include "settings/HelpView.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "config/Settings.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "settings/HelpTopics.h"
#include "settings/SettingsParts.h"

namespace brevanto {

namespace {

// The symbol, or an empty square of its size where the design kit has none, so that
// titles line up either way.
QPixmap symbolOrSpace(std::string_view symbol, int size, const QColor& color, qreal ratio) {
  QPixmap drawn = Symbols::pixmap(symbol, size, color, ratio);
  if (!drawn.isNull()) return drawn;
  // The pixmap is sized in device pixels and then told its ratio: size 16 at ratio 2 gives 32 by
  // 32 pixels that still lay out as 16 by 16.
  QPixmap blank(QSize(size, size) * ratio);
  blank.setDevicePixelRatio(ratio);
  // A new QPixmap starts with undefined contents, so without the fill the blank could show stray
  // pixels.
  blank.fill(Qt::transparent);
  return blank;
}

// Key glyphs are turned into this computer's notation before Qt parses the Markdown, so callers
// pass the topic's text as stored. With secondary set, only the text colour of this label's own
// palette changes.
QLabel* markdown(const std::string& text, QWidget* parent, bool secondary = false) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::MarkdownText);
  label->setText(QString::fromStdString(keyNotation(text)));
  label->setWordWrap(true);
  label->setFont(DesignFont::body());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setObjectName(QStringLiteral("helpText"));
  if (secondary) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, DesignColor::secondary(p));
    label->setPalette(p);
  }
  return label;
}

// Plain text format keeps Qt from guessing at markup, so an asterisk or angle bracket in a title
// or phrase shows as typed. Key notation is not applied here; a caller that needs it converts the
// text first.
QLabel* verbatim(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The icon is one pixel larger than the font, so a 13 pixel font gets a 14 pixel symbol. QFont
// reports a pixel size of -1 when it was set in points, and the icon then falls back to 16.
QWidget* titled(const QString& title, std::string_view symbol, const QFont& font, QWidget* parent) {
  auto* icon = new QLabel;
  icon->setPixmap(symbolOrSpace(symbol, font.pixelSize() > 0 ? font.pixelSize() + 1 : 16,
                                DesignColor::primary(parent->palette()), parent->devicePixelRatioF()));
  auto* label = verbatim(title, font, nullptr);
  label->setObjectName(QStringLiteral("helpHeading"));
  label->setWordWrap(false);
  return rowOf(parent, {icon, label, nullptr});
}

// Visitor for HelpTopic::Block with one overload for each alternative; a new alternative without
// an overload here stops std::visit from compiling. Each overload returns a widget already
// parented to the page, which the caller still has to put in a layout.
struct BlockDrawer {
  QWidget* parent;

  QWidget* operator()(const HelpTopic::Text& b) const { return markdown(b.text, parent); }
  QWidget* operator()(const HelpTopic::Steps& b) const {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("helpSteps"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    for (std::size_t i = 0; i < b.steps.size(); ++i) {
      auto* number = verbatim(QStringLiteral("%1.").arg(i + 1), DesignFont::digits(13, QFont::Medium), box);
      number->setObjectName(QStringLiteral("stepNumber"));
      // A fixed width with right alignment lines up the dots of the numbers and starts the step
      // texts at the same x in each row.
      number->setFixedWidth(18);
      number->setAlignment(Qt::AlignRight | Qt::AlignTop);
      QPalette p = number->palette();
      p.setColor(QPalette::WindowText, DesignColor::secondary(p));
      number->setPalette(p);
      grid->addWidget(number, static_cast<int>(i), 0, Qt::AlignTop);
      grid->addWidget(markdown(b.steps[i], box), static_cast<int>(i), 1);
    }
    grid->setColumnStretch(1, 1);
    return box;
  }
  QWidget* operator()(const HelpTopic::Tip& b) const {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("helpTip"));
    const QColor fill = DesignColor::withOpacity(DesignColor::quaternary(box->palette()), 0.5);
    // The selector names this frame because QLabel is itself a QFrame: a plain QFrame rule would
    // also paint the background and corners on the labels inside. HexArgb keeps the fill's alpha,
    // which the default colour name would drop.
    box->setStyleSheet(
        QStringLiteral("QFrame#helpTip { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(8);
    auto* bulb = new QLabel(box);
    bulb->setPixmap(Symbols::pixmap("lightbulb", 14, DesignColor::secondary(box->palette()), box->devicePixelRatioF()));
    line->addWidget(bulb, 0, Qt::AlignTop);
    line->addWidget(markdown(b.text, box, true), 1);
    return box;
  }
  QWidget* operator()(const HelpTopic::Keys& b) const {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("helpKeys"));
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
      auto* key =
          verbatim(QString::fromStdString(keyNotation(b.rows[i].first)), DesignFont::digits(13, QFont::Medium), box);
      key->setObjectName(QStringLiteral("helpKey"));
      // Keys stay on one line, so the widest one sets the width of the first column and the
      // meanings wrap in what is left.
      key->setWordWrap(false);
      key->setAlignment(Qt::AlignRight | Qt::AlignTop);
      grid->addWidget(key, static_cast<int>(i), 0, Qt::AlignRight | Qt::AlignTop);
      grid->addWidget(markdown(b.rows[i].second, box, true), static_cast<int>(i), 1);
    }
    grid->setColumnStretch(1, 1);
    return box;
  }
  // Needs b.sections to point to a list, which it only reads. An empty list leaves just the
  // heading.
  QWidget* operator()(const HelpTopic::Ideas& b) const {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("helpIdeas"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(verbatim(QString::fromStdString(b.heading), DesignFont::headline(), box));
    for (const IdeaSection& section : *b.sections) {
      auto* group = new QWidget(box);
      auto* lines = new QVBoxLayout(group);
      lines->setContentsMargins(0, 0, 0, 0);
      lines->setSpacing(4);
      lines->addWidget(titled(QString::fromStdString(section.title), section.symbol,
                              DesignFont::system(13, QFont::DemiBold), group));
      for (const std::string& phrase : section.phrases) {
        auto* label = verbatim(QStringLiteral("\u201c") + QString::fromStdString(phrase) + QStringLiteral("\u201d"),
                               DesignFont::body(), group);
        label->setObjectName(QStringLiteral("ideaPhrase"));
        label->setContentsMargins(16, 0, 0, 0);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, DesignColor::secondary(p));
        label->setPalette(p);
        lines->addWidget(label);
      }
      column->addWidget(group);
    }
    return box;
  }
};

}  // namespace

// The page is returned without a parent, so the caller owns it until it hands it on; follow()
// gives it to the scroll area.
QWidget* HelpView::page(const HelpTopic& topic) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("helpPage"));
  page->setProperty("topic", QString::fromStdString(topic.id));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addWidget(titled(QString::fromStdString(topic.title), topic.symbol, DesignFont::headline(), page));
  for (const HelpTopic::Block& block : topic.blocks) column->addWidget(std::visit(BlockDrawer{page}, block));
  // The scroll area stretches a short page to its own height; this stretch takes the spare space
  // so the blocks stay together at the top.
  column->addStretch(1);
  return page;
}

HelpView::HelpView(AppModel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("helpView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("helpTopics"));
  list_->setFixedWidth(kSidebarWidth);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setIconSize(QSize(16, 16));
  list_->setSpacing(2);
  for (const HelpTopic& topic : HelpTopic::all()) {
    auto* item = new QListWidgetItem(
        QIcon(symbolOrSpace(topic.symbol, 16, DesignColor::secondary(palette()), devicePixelRatioF())),
        QString::fromStdString(topic.title), list_);
    // The row carries the id because that is what the setting stores and what follow() compares;
    // the title is only for display.
    item->setData(Qt::UserRole, QString::fromStdString(topic.id));
  }
  row->addWidget(list_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  row->addWidget(divider);
  detail_ = new QScrollArea(this);
  detail_->setObjectName(QStringLiteral("helpDetail"));
  // The page takes the width of the viewport, which makes the labels wrap; that is why the
  // horizontal bar can stay off.
  detail_->setWidgetResizable(true);
  detail_->setFrameShape(QFrame::NoFrame);
  detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row->addWidget(detail_, 1);
  // Rows that follow() sets are skipped, or showing a stored topic would write the setting again.
  // The item is null when no row is current, and there is then no id to write.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (following_ || item == nullptr) return;
    app_.settings().set(kTopicKey, item->data(Qt::UserRole).toString());
  });
  connect(&app_.settings(), &Settings::changed, this, [this](const QString& key) {
    if (key == qtext(kTopicKey)) follow();
  });
  // Runs last because it needs both the filled list and the scroll area.
  follow();
}

// Brings the row and the page in line with the stored id. If it matches no topic, row stays -1 and
// no row is chosen, while HelpTopic::shown still supplies the first topic for the page.
void HelpView::follow() {
  const std::string stored = app_.settings().text(kTopicKey, std::string(kDefaultTopic));
  following_ = true;
  // The stored value itself is the chosen row: one that names no topic chooses none.
  int row = -1;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(Qt::UserRole).toString().toStdString() == stored) row = i;
  list_->setCurrentRow(row);
  // Qt tracks the current row and the selection separately, so the highlight is cleared as well.
  if (row < 0) list_->clearSelection();
  following_ = false;
  const HelpTopic& topic = HelpTopic::shown(stored);
  // Leaves the page and its scroll position alone when the topic is the same, for example when one
  // unknown id replaces another and both give the first topic. The widget test makes sure the
  // first call draws.
  if (topic.id == shown_ && detail_->widget()) return;
  // Recorded for shownTopic() and the test above. QScrollArea::setWidget then deletes the earlier
  // page and takes ownership of the new one, so no pointer to a page may be kept across topics.
  shown_ = topic.id;
  // A new page for every topic, from its top.
  detail_->setWidget(page(topic));
  detail_->verticalScrollBar()->setValue(0);
}

}  // namespace brevanto
