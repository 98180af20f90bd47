#pragma once
// Thread: main. The editor's Assistant tab: the chat box with the Ideas chip, and the ideas panel the chip opens above
// the box with the editor's sections. A picked phrase goes into the box below what was typed (prependNote); then the
// panel closes and the box takes the keyboard focus.

#include <string>

#include <QWidget>

class QPlainTextEdit;
class QVBoxLayout;

namespace brevanto {

class IdeasButton;
class IdeasPanel;

class AssistantTab : public QWidget {
  Q_OBJECT
 public:
  explicit AssistantTab(QWidget* parent = nullptr);

  QPlainTextEdit* chatBox() const { return box_; }
  IdeasButton* ideasButton() const { return ideasButton_; }
  // The open panel; none while it is closed.
  IdeasPanel* ideasPanel() const { return panel_; }

  // The conversation of the project's chat, over the box: it brings its own composer,
  // whose box then takes the picked ideas; the Ideas chip stays under it.
  void setConversation(QWidget* conversation);

  void showIdeas(bool open);
  void pickIdea(const std::string& phrase);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The panel fits above the chat box, its list scrolling in what room there is.
  void fitPanel();

  QVBoxLayout* column_ = nullptr;
  QWidget* composer_ = nullptr;
  QPlainTextEdit* box_ = nullptr;
  IdeasButton* ideasButton_ = nullptr;
  IdeasPanel* panel_ = nullptr;
};

}  // namespace brevanto
