/*
 * Draws a titled shelf of recipe cards, one for each entry of RecordingRecipes::all(), and passes
 * a click on a card to the callback given to the constructor. An empty callback closes the shelf:
 * the note changes and the cards are disabled.
 */
#include "generate/flows/RecipesShelf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/FlowLayout.h"
#include "generate/views/GeneratePress.h"

namespace brevanto {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A recipe's card: its title over its one-line summary.
class RecipeCard : public GeneratePressButton {
 public:
  RecipeCard(RecordingRecipe recipe, bool opens) : recipe_(recipe) {
    setEnabled(opens);
    setFixedHeight(64);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(q(RecordingRecipes::title(recipe)));
    setObjectName(q("recipe-" + std::string(RecordingRecipes::rawValue(recipe))));
  }

 protected:
  void paintLabel(QPainter& painter, const QRect& rect) override {
    QPainterPath box;
    box.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(box, DesignColor::withOpacity(DesignColor::primary(palette()), 0.05));
    // Both lines are drawn into this one rectangle, the title at its top and the summary at its
    // bottom. A height of 64 leaves 44 for the two.
    const QRect inner = rect.adjusted(14, 10, -14, -10);
    painter.setPen(DesignColor::primary(palette()));
    painter.setFont(DesignFont::system(13, QFont::DemiBold));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, q(RecordingRecipes::title(recipe_)));
    painter.setPen(DesignColor::secondary(palette()));
    painter.setFont(DesignFont::caption());
    // Measured after the caption font is set, so the summary is shortened for the font it is drawn
    // in.
    const QFontMetrics m(painter.font());
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignBottom,
                     m.elidedText(q(RecordingRecipes::summary(recipe_)), Qt::ElideRight, inner.width()));
  }

 private:
  RecordingRecipe recipe_;
};

}  // namespace

RecipesShelf::RecipesShelf(std::function<void(RecordingRecipe)> open, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* title = new QLabel(QString::fromUtf8(kTitle));
  title->setFont(DesignFont::headline());
  column->addWidget(title);
  auto* note = new QLabel(QString::fromUtf8(open ? kOpenNote : kClosedNote));
  note->setObjectName("recipesNote");
  note->setFont(DesignFont::caption());
  QPalette p = note->palette();
  p.setColor(QPalette::WindowText, DesignColor::secondary(p));
  note->setPalette(p);
  column->addWidget(note);
  auto* grid = new QWidget;
  auto* cards = new FlowLayout(grid, 12, 220);
  for (const RecordingRecipe recipe : RecordingRecipes::all()) {
    auto* card = new RecipeCard(recipe, bool(open));
    connect(card, &QAbstractButton::clicked, this, [open, recipe] {
      // The shelf keeps no member for the callback; each connection holds its own copy. Calling an
      // empty std::function would throw, hence the test.
      if (open) open(recipe);
    });
    cards->addWidget(card);
  }
  column->addWidget(grid);
}

}  // namespace brevanto
