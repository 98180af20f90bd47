#include "editor/EditorModel.h"

namespace brevanto {

EditorModel::EditorModel(ProjectBundle project, QObject* parent) : QObject(parent), project_(std::move(project)) {}

std::string EditorModel::name() const {
  const auto folder = project_.url.has_filename() ? project_.url : project_.url.parent_path();
  return folder.stem().string();
}

}  // namespace brevanto
