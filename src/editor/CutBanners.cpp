#include "editor/CutBanners.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"

namespace brevanto {

namespace CutBannerText {

QString autoCut(int cameras, int cuts) {
  return QStringLiteral("Cut between %1 cameras at %2 %3, colours matched.")
      .arg(cameras)
      .arg(cuts)
      .arg(cuts == 1 ? QStringLiteral("moment") : QStringLiteral("moments"));
}

QString usualCut(const CreatorMemory::Preferences& preferences) {
  QStringList parts;
  if (const auto& cleanup = preferences.cleanup) {
    if (cleanup->fillers) parts << QStringLiteral("remove fillers");
    if (cleanup->pauses) parts << QStringLiteral("shorten long pauses");
    if (cleanup->earlierTakes) parts << QStringLiteral("keep your last takes");
  }
  if (preferences.captions) parts << QStringLiteral("add your captions");
  if (parts.isEmpty()) return preferences.cleanup ? QStringLiteral("Your usual clean-up.") : QString();
  QString text = parts.size() == 1 ? parts.front()
                                   : parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) +
                                         QStringLiteral(" and ") + parts.back();
  text[0] = text[0].toUpper();
  return text + QLatin1Char('.');
}

}  // namespace CutBannerText

CreatorMemory::Preferences offeredUsualCut(const CreatorMemory::Preferences& preferences, bool captionsOn) {
  CreatorMemory::Preferences offered;
  offered.cleanup = preferences.cleanup;
  if (!captionsOn) offered.captions = preferences.captions;
  return offered;
}

namespace {

// A banner row: symbol, title and line, the action, and a dismiss cross.
QHBoxLayout* bannerRow(QWidget* banner, std::string_view symbolName, const QString& title, const QString& line) {
  banner->setAutoFillBackground(true);
  QPalette tinted = banner->palette();
  QColor fill = DesignColor::accent(tinted);
  fill.setAlphaF(0.10f);
  tinted.setColor(QPalette::Window, fill);
  banner->setPalette(tinted);
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(12, 10, 8, 10);
  row->setSpacing(10);
  auto* mark = new QLabel;
  mark->setPixmap(Symbols::pixmap(symbolName, 16, DesignColor::accent(tinted), banner->devicePixelRatioF()));
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("bannerTitle"));
  heading->setFont(DesignFont::body());
  QFont bold = heading->font();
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
  row->addLayout(texts, 1);
  return row;
}

QToolButton* dismissButton(QWidget* banner, std::function<void()> dismiss) {
  auto* cross = new QToolButton;
  cross->setObjectName(QStringLiteral("dismiss"));
  cross->setAutoRaise(true);
  cross->setToolTip(QStringLiteral("Dismiss"));
  cross->setAccessibleName(QStringLiteral("Dismiss"));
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
  QHBoxLayout* row = bannerRow(this, "video.badge.ellipsis", QStringLiteral("Cameras cut for you"),
                               CutBannerText::autoCut(cameras, cuts));
  auto* undoButton = new QPushButton(QStringLiteral("Undo"));
  undoButton->setObjectName(QStringLiteral("undoAutoCut"));
  connect(undoButton, &QPushButton::clicked, this, [undo = std::move(undo)] {
    if (undo) undo();
  });
  row->addWidget(undoButton, 0, Qt::AlignVCenter);
  row->addWidget(dismissButton(this, std::move(dismiss)), 0, Qt::AlignTop);
}

UsualCutBanner::UsualCutBanner(const CreatorMemory::Preferences& preferences, std::function<void()> apply,
                               std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("usualCutBanner"));
  QHBoxLayout* row =
      bannerRow(this, "wand.and.sparkles", QStringLiteral("Your usual cut?"), CutBannerText::usualCut(preferences));
  auto* applyButton = new QPushButton(QStringLiteral("Apply"));
  applyButton->setObjectName(QStringLiteral("applyUsualCut"));
  connect(applyButton, &QPushButton::clicked, this, [apply = std::move(apply), dismiss] {
    if (apply) apply();
    if (dismiss) dismiss();
  });
  row->addWidget(applyButton, 0, Qt::AlignVCenter);
  row->addWidget(dismissButton(this, std::move(dismiss)), 0, Qt::AlignTop);
}

}  // namespace brevanto
