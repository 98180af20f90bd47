/*
 * Fills a menu afresh from its sources whenever it is about to show. RecipesMenuContent::entries
 * first lays suggestions and recipes out as a flat list without widgets, and refill then turns
 * each entry into an action or a separator. Entries that can be picked are drawn by a widget of
 * their own, whose click closes the menu and triggers the action, and the action's handler calls
 * back into the sources. A source callback may be empty: its entries are then left out, or the
 * pick does nothing.
 */
#include "editor/RecipesMenu.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "editor/RecordingRecipeSheet.h"

namespace brevanto {

namespace {

// Passes the length because a string_view need not end in a null character.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// One entry of two lines: its symbol (when it has one), the title and, below it in
// the secondary colour, the detail. Drawn highlighted under the pointer; a click
// picks it and closes the menu.
class TwoLineEntry : public QWidget {
 public:
  // Both pointers are borrowed: the menu owns the action, and the action owns this widget once it
  // is set as its default widget.
  TwoLineEntry(QMenu* menu, QAction* action, QString title, QString detail, std::string symbol)
      : menu_(menu), action_(action), title_(std::move(title)), detail_(std::move(detail)), symbol_(std::move(symbol)) {
    setMouseTracking(true);
    // Makes Qt send the hover events that event() turns into repaints; without them the highlight
    // would not follow the pointer.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(title_);
    setAccessibleDescription(detail_);
    setToolTip(detail_);
  }

  QSize sizeHint() const override {
    const QFontMetrics titleMetrics(DesignFont::body());
    const QFontMetrics detailMetrics(DesignFont::caption());
    const int textWidth = std::max(titleMetrics.horizontalAdvance(title_), detailMetrics.horizontalAdvance(detail_));
    // With a symbol and 200 of text this is 12 + 24 + 200 + 12 = 248. Longer text counts as at
    // most 380, so one long detail cannot stretch the whole menu; paintEvent shortens what does
    // not fit.
    const int width = kInset + symbolRoom() + std::min(textWidth, kMaxTextWidth) + kInset;
    const int height = kVertical + titleMetrics.height() + 1 + detailMetrics.height() + kVertical;
    return {width, height};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // Read at paint time and stored nowhere, so a change shows only after an update().
    const bool lit = underMouse() && isEnabled();
    if (lit) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 5, 5);
      painter.fillPath(shape, colours.color(QPalette::Highlight));
    }
    const QColor ink = lit ? colours.color(QPalette::HighlightedText) : DesignColor::primary(colours);
    const QColor faint = lit ? DesignColor::withOpacity(ink, 0.8) : DesignColor::secondary(colours);
    int x = kInset;
    const QFontMetrics titleMetrics(DesignFont::body());
    if (!symbol_.empty()) {
      const QPixmap mark =
          Symbols::pixmap(symbol_, kSymbol, lit ? ink : DesignColor::accent(colours), devicePixelRatioF());
      // Centred on the title line, not on the whole entry: with a title 20 high the mark of 16
      // starts 2 below the line's top. The step to the right is the same symbolRoom that sizeHint
      // counted.
      painter.drawPixmap(x, kVertical + (titleMetrics.height() - kSymbol) / 2, mark);
      x += symbolRoom();
    }
    // Uses the real width, which may exceed the hint when a wider entry sets the menu's width.
    const int textWidth = width() - x - kInset;
    painter.setFont(DesignFont::body());
    painter.setPen(ink);
    painter.drawText(QRect(x, kVertical, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    const QFontMetrics detailMetrics(DesignFont::caption());
    painter.setFont(DesignFont::caption());
    painter.setPen(faint);
    painter.drawText(QRect(x, kVertical + titleMetrics.height() + 1, textWidth, detailMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detail_, Qt::ElideRight, textWidth));
  }

  // Only asks for a repaint and still passes the event on, so the normal handling of QWidget goes
  // ahead.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QWidget::event(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // A widget pressed on also gets the release when the pointer has moved off it, so letting go
    // elsewhere picks nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The menu closes first, as it does for its own entries; the pick runs after.
    QPointer<QAction> action(action_);
    // After this call no member is read, since closing may lead to this entry being deleted. The
    // guarded pointer is a local and turns null if the action went with it.
    menu_->close();
    if (action) action->trigger();
  }

 private:
  static constexpr int kInset = 12, kVertical = 5, kSymbol = 16, kMaxTextWidth = 380;
  int symbolRoom() const { return symbol_.empty() ? 0 : kSymbol + 8; }

  QMenu* menu_;
  QAction* action_;
  QString title_, detail_;
  std::string symbol_;
};

QWidgetAction* heading(QMenu* menu, const QString& title) {
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("recipesHeading"));
  QFont font = DesignFont::caption();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setContentsMargins(12, 6, 12, 2);
  // Setting the role without a group changes the active, inactive and disabled colours alike, so
  // the heading keeps its grey although its action is disabled.
  QPalette grey = label->palette();
  grey.setColor(QPalette::WindowText, DesignColor::secondary(grey));
  label->setPalette(grey);
  auto* action = new QWidgetAction(menu);
  // The action takes ownership of the label and deletes it with itself.
  action->setDefaultWidget(label);
  action->setText(title);
  action->setEnabled(false);
  return action;
}

// A line of text that cannot be picked, drawn in the secondary colour whatever the
// state of its entry (not in the faint one of a shut entry).
class PlainLine : public QWidget {
 public:
  // The name is taken from the member, as the parameter is already moved from.
  explicit PlainLine(QString text) : text_(std::move(text)) { setAccessibleName(text_); }

  QSize sizeHint() const override {
    const QFontMetrics metrics(DesignFont::caption());
    // The width is not capped and the text is not shortened, so a long line widens the whole menu.
    return {kInset + metrics.horizontalAdvance(text_) + kInset, kVertical + metrics.height() + kVertical};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(DesignFont::caption());
    painter.setPen(DesignColor::secondary(palette()));
    painter.drawText(rect().adjusted(kInset, 0, -kInset, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  static constexpr int kInset = 12, kVertical = 4;
  QString text_;
};

QWidgetAction* plainLine(QMenu* menu, const QString& text) {
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(new PlainLine(text));
  action->setText(text);
  action->setEnabled(false);
  return action;
}

}  // namespace

namespace RecipesMenuContent {

// Suggestions are left out when nothing could open them. Two suggestions and three recipes give
// nine entries: heading, two suggestions, divider, three recipes, divider and note. Without
// suggestions it is five.
std::vector<Entry> entries(const std::vector<RecipeSuggestion>& suggestions, bool opensRecordingRecipes,
                           const std::vector<RecipeEntry>& recipes) {
  std::vector<Entry> out;
  if (opensRecordingRecipes && !suggestions.empty()) {
    out.push_back({Entry::Kind::heading, QString::fromUtf8(kSuggestionsHeading), {}, {}, {}, {}});
    // What a suggestion still needs takes the place of its reason in the detail line.
    for (const RecipeSuggestion& suggestion : suggestions)
      out.push_back({Entry::Kind::suggestion,
                     text(RecordingRecipes::title(suggestion.recipe)),
                     QString::fromStdString(suggestion.needs.value_or(suggestion.reason)),
                     recordingRecipeSymbol(suggestion.recipe),
                     suggestion.recipe,
                     {}});
    out.push_back({Entry::Kind::divider, {}, {}, {}, {}, {}});
  }
  for (const RecipeEntry& recipe : recipes)
    out.push_back({Entry::Kind::recipe,
                   QString::fromStdString(recipe.name),
                   QString::fromStdString(recipe.summary),
                   {},
                   {},
                   recipe.id});
  // With suggestions but no recipes this follows the divider above directly; QMenu by default
  // shows neighbouring separators as one and hides a leading one.
  out.push_back({Entry::Kind::divider, {}, {}, {}, {}, {}});
  out.push_back({Entry::Kind::note, QString::fromUtf8(kAgentsNote), {}, {}, {}, {}});
  return out;
}

}  // namespace RecipesMenuContent

RecipesMenu::RecipesMenu(Sources sources, QWidget* parent) : QMenu(parent), sources_(std::move(sources)) {
  setObjectName(QStringLiteral("recipesMenu"));
  // The signal comes before the menu is laid out, so its size already counts the new entries.
  connect(this, &QMenu::aboutToShow, this, &RecipesMenu::refill);
}

void RecipesMenu::refill() {
  using RecipesMenuContent::Entry;
  // Also deletes the old actions, which have this menu as parent, and their widgets with them.
  clear();
  recipes_ = sources_.recipes ? sources_.recipes() : std::vector<RecipeEntry>{};
  const auto suggestions = sources_.suggestions ? sources_.suggestions() : std::vector<RecipeSuggestion>{};
  // Kept in members because the handlers search recipes_ long after this function has returned.
  entries_ = RecipesMenuContent::entries(suggestions, bool(sources_.openRecordingRecipe), recipes_);
  for (const Entry& entry : entries_) {
    switch (entry.kind) {
      case Entry::Kind::heading:
        addAction(heading(this, entry.title));
        break;
      case Entry::Kind::divider:
        addSeparator();
        break;
      case Entry::Kind::note: {
        // Plain text in the secondary colour: nothing to pick.
        QWidgetAction* note = plainLine(this, entry.title);
        note->setObjectName(QStringLiteral("recipesNote"));
        addAction(note);
        break;
      }
      case Entry::Kind::suggestion:
      case Entry::Kind::recipe: {
        auto* action = new QWidgetAction(this);
        action->setText(entry.title);
        action->setToolTip(entry.detail);
        action->setDefaultWidget(new TwoLineEntry(this, action, entry.title, entry.detail, entry.symbol));
        if (entry.kind == Entry::Kind::suggestion) {
          // The value is there because entries() sets it for every suggestion. It is copied so
          // that the handler does not refer to entries_, which the next refill replaces.
          const RecordingRecipe recipe = *entry.recordingRecipe;
          action->setObjectName(text(RecordingRecipes::rawValue(recipe)));
          connect(action, &QAction::triggered, this, [this, recipe] {
            if (sources_.openRecordingRecipe) sources_.openRecordingRecipe(recipe);
          });
        } else {
          action->setObjectName(QStringLiteral("recipe:") + QString::fromStdString(entry.recipeId));
          // Copied for the same reason. The handler captures the id and not the recipe or an
          // iterator, either of which could be stale by the time of the pick.
          const std::string id = entry.recipeId;
          connect(action, &QAction::triggered, this, [this, id] {
            // Looked up at the moment of the pick: an id no longer listed does nothing, and of two
            // equal ids the first wins.
            const auto found = std::find_if(recipes_.begin(), recipes_.end(),
                                            [&](const RecipeEntry& recipe) { return recipe.id == id; });
            if (found == recipes_.end() || !sources_.run) return;
            const RecipeEntry recipe = *found;  // a refill may replace the list
            sources_.run(recipe);
          });
        }
        addAction(action);
        break;
      }
    }
  }
  // Matters when refill is called while the menu is open; on the usual path it is not visible yet
  // and Qt sizes it as it pops up.
  if (isVisible()) adjustSize();
}

}  // namespace brevanto
