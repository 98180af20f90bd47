#pragma once
// Thread: main. The start screen's state: the draft the person writes for the
// assistant and whether the ideas panel is open. Made the first time the start
// screen is shown and kept by the application model for the life of the process,
// so the draft survives the screen being shown again.

#include <string>
#include <string_view>

#include <QObject>

namespace brevanto {

class AppModel;

class HomeModel : public QObject {
  Q_OBJECT
 public:
  explicit HomeModel(AppModel& app, QObject* parent = nullptr);

  AppModel& app() const { return app_; }

  const std::string& draft() const { return draft_; }
  void setDraft(std::string draft);
  bool ideasOpen() const { return ideasOpen_; }
  void setIdeasOpen(bool open);

  // A request picked in the ideas panel goes into the draft: after the draft's text
  // (trimmed) and a line break, or alone when the draft is blank. Then the panel
  // closes and the draft takes the focus.
  void pickIdea(const std::string& request);
  static std::string draftWithRequest(std::string_view draft, std::string_view request);

 signals:
  void draftChanged();
  void ideasOpenChanged(bool open);
  void focusDraftRequested();

 private:
  AppModel& app_;
  std::string draft_;
  bool ideasOpen_ = false;
};

}  // namespace brevanto
