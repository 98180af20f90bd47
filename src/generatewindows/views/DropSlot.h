#pragma once
// Thread: main. The rounded card through which a flow form takes a file: files
// dragged onto it, or chosen in the open panel through "or choose…". The slot holds no
// file itself: it hands accepted files to its owner and shows what the owner says it
// holds (its filled face, with a remove button on hover). Only local regular files of
// its kinds are taken, judged by their names' extensions: no folder or FIFO named like
// a film, no address a browser drag brings.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QList>
#include <QUrl>
#include <QWidget>

#include "design/Motion.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brevanto {

class DropSlot : public QWidget {
  Q_OBJECT
 public:
  // The kinds of file a slot takes: films, sounds, pictures.
  enum class Kind { movie, audio, image };

  struct Options {
    std::string symbol;  // shown while empty
    QString title;       // shown while empty; the slot's accessible name
    std::vector<Kind> kinds;
    std::function<void(std::vector<std::filesystem::path>)> onFiles;
    std::function<void()> onRemove;  // empty: no remove button
    QWidget* extra = nullptr;        // under the empty slot's controls
    // The held file's face, made while filled; none: the slot stays plain.
    std::function<QWidget*()> filled;
    // The open panel: the chosen files, empty when cancelled. The standard one is
    // the file dialog.
    std::function<std::vector<std::filesystem::path>(QWidget* parent, const std::vector<Kind>& kinds, bool several)>
        choose;
  };

  static constexpr const char* kChoose = "or choose\u2026";
  static constexpr int kRadius = 14;

  // Whether the file's name is one of the kinds (the contents are not read).
  static bool accepts(const std::filesystem::path& file, const std::vector<Kind>& kinds);
  // The dropped addresses the slot takes, in their order: local regular files of its kinds.
  static std::vector<std::filesystem::path> accepted(const QList<QUrl>& urls, const std::vector<Kind>& kinds);
  // The open panel lets several files be chosen exactly when pictures are among the kinds.
  static bool choosesSeveral(const std::vector<Kind>& kinds);
  // The standard open panel for files of these kinds: the chosen files, none when
  // cancelled.
  static std::vector<std::filesystem::path> openPanel(QWidget* parent, const QString& title,
                                                      const std::vector<Kind>& kinds, bool several);
  // The open panel's name filter of the kinds.
  static QString nameFilter(const std::vector<Kind>& kinds);

  explicit DropSlot(Options options, QWidget* parent = nullptr);

  bool isFilled() const { return filled_; }
  void setFilled(bool filled);
  bool targeted() const { return targeted_; }
  bool hovering() const { return hovering_; }
  // The drop's handling: hands the taken files on; whether any was taken.
  bool drop(const QList<QUrl>& urls);
  // "or choose…": the open panel, and the chosen files handed on.
  void choose();
  QToolButton* removeButton() const { return remove_; }
  QWidget* filledView() const { return face_; }
  QLabel* symbolLabel() const { return symbol_; }
  // The border as drawn now: its width, whether dashed, and its colour.
  struct Border {
    double width = 1;
    bool dashed = true;
    QColor color;
  };
  Border border() const;
  double scale() const { return scale_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setTargeted(bool targeted);
  void setHovering(bool hovering);
  void refresh();

  Options options_;
  bool filled_ = false;
  bool targeted_ = false;
  bool hovering_ = false;
  QWidget* empty_ = nullptr;
  QLabel* symbol_ = nullptr;
  QWidget* face_ = nullptr;
  QToolButton* remove_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  AnimatedValue scale_{1};
};

}  // namespace brevanto
