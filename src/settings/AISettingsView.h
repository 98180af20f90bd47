#pragma once
// Thread: main. The settings window's AI tab: every setting that concerns language
// models and other outside services, as sections in a fixed order in one scrolling
// column. Each time the tab is shown every section re-reads what is stored; the
// sentences of refused key saves are shared by all rows and kept while the tab is.

#include <vector>

#include <QWidget>

class QVBoxLayout;

namespace brevanto {

class AISettingsSection;
class AppModel;
class KeyFailures;

class AISettingsView : public QWidget {
  Q_OBJECT
 public:
  explicit AISettingsView(AppModel& app, QWidget* parent = nullptr);

  KeyFailures& saveFailures() const { return *saveFailures_; }
  const std::vector<AISettingsSection*>& sections() const { return sections_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void add(AISettingsSection* section);

  AppModel& app_;
  QVBoxLayout* column_ = nullptr;
  KeyFailures* saveFailures_ = nullptr;
  std::vector<AISettingsSection*> sections_;
};

}  // namespace brevanto
