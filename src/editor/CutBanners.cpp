/*
 * Builds the two banners from shared helpers, so that they differ only in symbol, texts and
 * callbacks. Each constructor calls bannerRow first, because it installs the layout to which the
 * text button and the dismiss cross are then appended. The callbacks handed in are kept by the
 * click connections; the banners store nothing themselves. A click neither hides nor deletes a
 * banner here, so taking it off the screen is up to the callbacks.
 */
#include "editor/CutBanners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace CutBannerText {

QString autoCutTitle(int cameras) { return QStringLiteral("Cut between %1 cameras").arg(cameras); }

// Exactly 1 takes the singular: 1 gives "1 camera change", while 0 gives "0 camera changes".
QString autoCutLine(int cuts) {
  return QStringLiteral("%1 camera %2, colours matched. Change it in Angle.")
      .arg(cuts)
      .arg(cuts == 1 ? QStringLiteral("change") : QStringLiteral("changes"));
}

}  // namespace CutBannerText

namespace {

// A banner row: symbol, title and line, the action, and a dismiss cross.
QHBoxLayout* bannerRow(QWidget* banner, std::string_view symbolName, const QString& title, const QString& line) {
  // A plain child QWidget does not paint its Window colour by itself; without this the tint set
  // below would not show.
  banner->setAutoFillBackground(true);
  QPalette tinted = banner->palette();
  tinted.setColor(QPalette::Window, DesignColor::withOpacity(DesignColor::accent(tinted), 0.08));
  banner->setPalette(tinted);
  // Constructed on the banner, the layout is installed at once, and widgets added to it become the
  // banner's children. That is why the labels and buttons are made without a parent.
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  auto* mark = new QLabel;
  mark->setObjectName(QStringLiteral("bannerMark"));
  mark->setPixmap(Symbols::pixmap(symbolName, 16, DesignColor::accent(tinted), banner->devicePixelRatioF()));
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("bannerTitle"));
  QFont bold = DesignFont::body();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  heading->setWordWrap(true);
  texts->addWidget(heading);
  auto* detail = new QLabel(line);
  detail->setObjectName(QStringLiteral("bannerText"));
  detail->setFont(DesignFont::caption());
  detail->setWordWrap(true);
  QPalette grey = detail->palette();
  grey.setColor(QPalette::WindowText, DesignColor::secondary(grey));
  detail->setPalette(grey);
  texts->addWidget(detail);
  // The stretch of 1 gives the texts all spare width, which keeps what the constructors append at
  // the right-hand end.
  row->addLayout(texts, 1);
  return row;
}

// A small button, as wide as its title.
QToolButton* actionButton(const QString& title, const QString& name, std::function<void()> pressed) {
  auto* button = new QToolButton;
  button->setText(title);
  button->setObjectName(name);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The closure owns the callback and goes when the button does. An empty std::function would
  // throw when called, hence the test.
  QObject::connect(button, &QToolButton::clicked, button, [pressed = std::move(pressed)] {
    if (pressed) pressed();
  });
  return button;
}

QToolButton* dismissButton(QWidget* banner, const QString& tip, std::function<void()> dismiss) {
  auto* cross = new QToolButton;
  cross->setObjectName(QStringLiteral("dismiss"));
  cross->setAutoRaise(true);
  cross->setToolTip(tip);
  // The cross has an icon and no text, so the tip also serves as its name for screen readers.
  cross->setAccessibleName(tip);
  cross->setIcon(QIcon(Symbols::pixmap("xmark", 12, banner->palette().color(QPalette::WindowText), 2)));
  QObject::connect(cross, &QToolButton::clicked, banner, [dismiss = std::move(dismiss)] {
    if (dismiss) dismiss();
  });
  return cross;
}

}  // namespace

AutoCutBanner::AutoCutBanner(int cameras, int cuts, std::function<void()> undo, std::function<void()> dismiss,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("autoCutBanner"));
  QHBoxLayout* row =
      bannerRow(this, "video.badge.checkmark", CutBannerText::autoCutTitle(cameras), CutBannerText::autoCutLine(cuts));
  row->addWidget(actionButton(QStringLiteral("Undo"), QStringLiteral("undoAutoCut"), std::move(undo)), 0,
                 Qt::AlignVCenter);
  row->addWidget(dismissButton(this, QStringLiteral("Keep it"), std::move(dismiss)), 0, Qt::AlignTop);
}

UsualCutBanner::UsualCutBanner(const QString& summary, std::function<void()> apply, std::function<void()> dismiss,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("usualCutBanner"));
  QHBoxLayout* row = bannerRow(this, "wand.and.stars", QString::fromUtf8(CutBannerText::kUsualCutTitle), summary);
  // `dismiss` is copied here, not moved, because the cross below needs it too; the move comes with
  // its last use. Applying runs before dismissing, and either callback may be empty.
  row->addWidget(actionButton(QStringLiteral("Apply"), QStringLiteral("applyUsualCut"),
                              [apply = std::move(apply), dismiss] {
                                if (apply) apply();
                                if (dismiss) dismiss();
                              }),
                 0, Qt::AlignVCenter);
  row->addWidget(dismissButton(this, QStringLiteral("Not now"), std::move(dismiss)), 0, Qt::AlignTop);
}

}  // namespace brevanto
