/*
 * Builds a heading and a row of cards once, in the constructor, with one card per recipe in
 * RecordingRecipes::all(). Whether `open` holds a function decides the note's wording, the
 * heading's accessible name and whether the cards are enabled. A click passes the card's recipe to
 * `open`; no card is ever checked here.
 */
#include "generatewindows/flows/RecipesShelf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "generatewindows/flows/RecipeCard.h"

namespace brevanto {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QLabel* coloured(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

}  // namespace

RecipesShelf::RecipesShelf(std::function<void(RecordingRecipe)> open, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // The header is read as one heading: its title and what the cards do.
  auto* header = new QWidget;
  header->setObjectName("recipesHeader");
  header->setAccessibleName(QString::fromUtf8(kTitle) + QStringLiteral(", ") +
                            QString::fromUtf8(open ? kOpenNote : kClosedNote));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* mark = new QLabel;
  mark->setPixmap(Symbols::pixmap("wand.and.stars", 13, DesignColor::accent(palette()), devicePixelRatioF()));
  mark->setAccessibleName(QString());
  row->addWidget(mark, 0, Qt::AlignVCenter);
  auto* title = new QLabel(QString::fromUtf8(kTitle));
  title->setFont(DesignFont::headline());
  row->addWidget(title, 0, Qt::AlignVCenter);
  auto* note =
      coloured(new QLabel(QString::fromUtf8(open ? kOpenNote : kClosedNote)), DesignColor::secondary(palette()));
  note->setObjectName("recipesNote");
  note->setFont(DesignFont::caption());
  row->addWidget(note, 0, Qt::AlignVCenter);
  row->addStretch(1);
  column->addWidget(header);

  auto* cards = new QHBoxLayout;
  cards->setSpacing(12);
  for (const RecordingRecipe recipe : RecordingRecipes::all()) {
    // `needs` stays unset, so the card shows the recipe's summary as its detail. The card keeps
    // its own copy of the recipe and text, so this local may end with the loop step.
    RecipeSuggestion suggestion;
    suggestion.recipe = recipe;
    suggestion.reason = std::string(RecordingRecipes::summary(recipe));
    auto* card = new RecipeCard(suggestion);
    card->setObjectName(q("recipe-" + std::string(RecordingRecipes::rawValue(recipe))));
    card->setEnabled(bool(open));
    // Each connection holds its own copy of `open` and of the recipe, so a click does not depend
    // on the constructor's arguments.
    connect(card, &QAbstractButton::clicked, this, [open, recipe] {
      if (open) open(recipe);
    });
    cards->addWidget(card, 1, Qt::AlignTop);
  }
  column->addLayout(cards);
}

}  // namespace brevanto
