#pragma once
// What an editor model works with besides its project: the preview player's
// environment, the composition build and the retake search. Only those that make a
// model with stand-ins (the application, tests) need this header; the model's own
// header stays free of the player and the compositor.

#include <functional>
#include <stop_token>
#include <vector>

#include "compositor/CompositionBuilder.h"
#include "editor/EditorModel.h"
#include "player/Player.h"

namespace brevanto {

struct EditorModel::Environment {
  Player::Environment player;
  // Builds a composition (on a worker thread). Throws on failure, and may throw
  // BuildCancelled once `stop` asks: a later build replaced it, or the model closes.
  std::function<BuiltComposition(const ProjectBundle&, const Manifest&, const EditDocument&, std::stop_token)> build;
  // Finds the retakes of a take (on a worker thread).
  std::function<std::vector<Retake>(const Script&, std::vector<Word>, std::vector<double>)> findRetakes;
};

}  // namespace brevanto
