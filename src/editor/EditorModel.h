#pragma once
// Thread: main. The open project of one editor window. The window registers it with
// the application model under the project's standardised path while it is open.
// Loading, playback and editing come with the editor model.

#include <filesystem>

#include <QObject>

#include "model/project/ProjectBundle.h"

namespace brevanto {

class EditorModel : public QObject {
  Q_OBJECT
 public:
  explicit EditorModel(ProjectBundle project, QObject* parent = nullptr);

  const ProjectBundle& project() const { return project_; }
  // The project's name: its folder's name without the extension.
  std::string name() const;

 private:
  ProjectBundle project_;
};

}  // namespace brevanto
