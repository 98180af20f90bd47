#pragma once
// Thread: main. The editor window's content for one project. So far it names the
// project; the player, transcript and timeline come with the editor window.

#include <QWidget>

namespace brevanto {

class EditorModel;

class EditorView : public QWidget {
  Q_OBJECT
 public:
  explicit EditorView(EditorModel& model, QWidget* parent = nullptr);

  EditorModel& model() const { return model_; }

 private:
  EditorModel& model_;
};

}  // namespace brevanto
