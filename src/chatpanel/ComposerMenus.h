#pragma once
// Thread: main. The two menus in the composer's control row, drawn as chips: the
// reference menu (a place of the edit into the draft) and the model menu (which
// model answers in this chat).

#include <functional>
#include <string>
#include <vector>

#include <QMenu>

#include "assistant/chat/ChatModel.h"
#include "chatpanel/ComposerChip.h"

namespace brevanto {

struct EditDocument;

// The "@" chip. Its menu is built each time it opens, from the edit and playhead
// of that moment.
class ReferenceMenuButton : public ComposerChip {
  Q_OBJECT
 public:
  struct Source {
    std::function<const EditDocument*()> document;  // null result: not loaded
    std::function<double()> playheadMs;
  };
  ReferenceMenuButton(Source source, std::function<void(const std::string&)> insert, QWidget* parent = nullptr);
  QMenu* menu() const { return menu_; }
  // Fills the menu as it would open now.
  void rebuild();

 private:
  Source source_;
  std::function<void(const std::string&)> insert_;
  QMenu* menu_ = nullptr;
};

// The model chip: the model's name (or the "cpu" symbol alone when compact). The
// choices are read each time the chip comes on screen, not each time it opens; the
// settings' provider's own list is asked for as the menu opens, and shown (in the
// open menu too) once it has come.
class ModelMenuButton : public ComposerChip {
  Q_OBJECT
 public:
  ModelMenuButton(ChatModel& chat, std::function<std::vector<ChatModel::ModelChoice>()> available,
                  std::function<void()> openSettings, QWidget* parent = nullptr);
  QMenu* menu() const { return menu_; }
  void setShowsName(bool shows);
  bool showsName() const { return showsName_; }
  const std::vector<ChatModel::ModelChoice>& choices() const { return choices_; }
  const std::vector<ChatModel::ModelChoice>& listed() const { return listed_; }
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refreshLabel();

  ChatModel& chat_;
  std::function<std::vector<ChatModel::ModelChoice>()> available_;
  std::function<void()> openSettings_;
  std::vector<ChatModel::ModelChoice> choices_;
  std::vector<ChatModel::ModelChoice> listed_;
  bool showsName_ = true;
  QMenu* menu_ = nullptr;
};

}  // namespace brevanto
