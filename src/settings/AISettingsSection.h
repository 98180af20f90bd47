#pragma once
// Thread: main. One section of the AI tab: an optional header, its rows in a grouped
// form, and a footer of small secondary lines (the features that use it, a note).

#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace brevanto {

class SettingsForm;

class AISettingsSection : public QWidget {
  Q_OBJECT
 public:
  // `header` empty: none.
  explicit AISettingsSection(const QString& header, QWidget* parent = nullptr);

  SettingsForm* form() const { return form_; }
  // The footer's lines, in order; a section without them shows no footer.
  QLabel* addUsedBy(const QStringList& features);
  QLabel* addNote(const QString& note);
  void addFooterWidget(QWidget* widget);

  // Each time the tab is shown: re-read what is stored (saved flags, typed texts
  // left as they are).
  virtual void appeared() {}

 private:
  SettingsForm* form_ = nullptr;
  QVBoxLayout* footer_ = nullptr;
};

}  // namespace brevanto
