#pragma once
// Thread: main. The start screen's state: the draft the person writes for the
// assistant, the home chat it is sent to, and whether the ideas panel is open, and whether the recorder page is
// staged in place of the chat. Made the first time the start screen is shown (or
// the person asks for a new recording) and kept by the application model for the
// life of the process, so the draft survives the screen being shown again.

#include <memory>
#include <string>
#include <string_view>

#include <QObject>

namespace brevanto {

class AppModel;
class ChatModel;

class HomeModel : public QObject {
  Q_OBJECT
 public:
  explicit HomeModel(AppModel& app, QObject* parent = nullptr);
  ~HomeModel() override;
  // The application's one home model, made on first use.
  static std::shared_ptr<HomeModel> of(AppModel& app);

  AppModel& app() const { return app_; }

  const std::string& draft() const { return draft_; }
  void setDraft(std::string draft);
  bool ideasOpen() const { return ideasOpen_; }

  // The start screen's conversation with the assistant, made on first use.
  ChatModel& chat();
  // Sends the draft and the files attached to it to the chat (Return in the box)
  // and empties the box; a blank draft without files sends nothing.
  void sendDraft();
  void setIdeasOpen(bool open);

  // A request picked in the ideas panel goes into the draft (prependNote: below
  // what was typed). Then the panel closes and the draft takes the focus.
  void pickIdea(const std::string& request);

  // The person asked for a new recording: the recorder page is staged in place of
  // the chat, and while the recorder is idle it shows what the next take will be,
  // its last take and any failure put away.
  void stageRecorder();
  // Back to the chat: the stage is left and, while the recorder is idle, its last
  // take and any failure are put away, so the chat shows again.
  void resetRecorderStage();

 signals:
  void draftChanged();
  void ideasOpenChanged(bool open);
  void focusDraftRequested();

 private:
  AppModel& app_;
  std::unique_ptr<ChatModel> chat_;
  std::string draft_;
  bool ideasOpen_ = false;
};

}  // namespace brevanto
