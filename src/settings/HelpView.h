#pragma once
// Thread: main. The settings window's Help tab: the help topics in a list at the
// side and the chosen one drawn block by block beside it. The topic shown follows
// the "helpTopic" setting both ways: choosing a row writes its id, and a write from
// anywhere else (a help button, Help › Brevanto Help) shows that topic at once. A
// stored id that names no topic shows the first topic with no row chosen.

#include <QWidget>

class QListWidget;
class QScrollArea;

namespace brevanto {

class AppModel;
struct HelpTopic;

class HelpView : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::string_view kTopicKey = "helpTopic";
  static constexpr std::string_view kDefaultTopic = "start";
  static constexpr int kSidebarWidth = 190;

  explicit HelpView(AppModel& app, QWidget* parent = nullptr);

  QListWidget* topics() const { return list_; }
  // The id of the topic drawn now.
  const std::string& shownTopic() const { return shown_; }
  // The topic's page: its heading, then one widget a block.
  static QWidget* page(const HelpTopic& topic);

 private:
  void follow();

  AppModel& app_;
  QListWidget* list_ = nullptr;
  QScrollArea* detail_ = nullptr;
  std::string shown_;
  bool following_ = false;
};

}  // namespace brevanto
