#pragma once
// Thread: main. The shelf "Recipes for your recording" of the flows home: one card per
// recording recipe. With an open action picking one runs it on the recording; without
// one the note says where recipes are found.

#include <functional>

#include <QWidget>

#include "model/recipes/RecipePlan.h"

namespace brevanto {

class RecipesShelf : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Recipes for your recording";
  static constexpr const char* kOpenNote = "Made from this recording and placed on its timeline";
  static constexpr const char* kClosedNote = "Open a recording, then Recipes in the editor's toolbar";

  explicit RecipesShelf(std::function<void(RecordingRecipe)> open, QWidget* parent = nullptr);
};

}  // namespace brevanto
