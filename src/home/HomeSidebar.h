#pragma once
// Thread: main. The start screen's sidebar column: the navigation rows pinned
// above (Home, Editor, Calendar, Flows, Data) and below (Library, Settings), and
// between them a tree of sections: the saved chats, the current one selected, and
// the newest recordings with their dates and lengths. Chats and recordings have
// context menus; "Rename…" puts a name field over the row. Draws its
// HomeSidebarModel and forwards input to it.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "home/HomeSidebarModel.h"

class QMenu;
class QStandardItemModel;
class QTreeView;

namespace brevanto {

// One navigation row: a symbol and a title, 28 pixels high; tinted with the
// accent while active, lightly filled while the pointer is over it.
class SidebarRowButton : public QAbstractButton {
  Q_OBJECT
 public:
  SidebarRowButton(SidebarRow row, QWidget* parent = nullptr);
  const SidebarRow& row() const { return row_; }
  void setRow(SidebarRow row);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  SidebarRow row_;
  bool hovered_ = false;
};

// The name field of a rename. It ends once: Return commits, and the focus-out that
// follows (the field going away) does nothing more; Escape or a click elsewhere
// cancels.
class SidebarRenameField : public QLineEdit {
  Q_OBJECT
 public:
  explicit SidebarRenameField(QWidget* parent = nullptr);

 signals:
  void committed();
  void cancelled();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void finish(bool commit);
  bool done_ = false;
};

class HomeSidebar : public QWidget {
  Q_OBJECT
 public:
  // The roles the list's rows carry.
  enum Role { kindRole = Qt::UserRole + 1, keyRole, subtitleRole };
  enum class RowKind { section, chat, recording, import };

  explicit HomeSidebar(std::unique_ptr<HomeSidebarModel> model, QWidget* parent = nullptr);
  ~HomeSidebar() override;

  HomeSidebarModel& model() const { return *model_; }
  QTreeView* list() const { return list_; }
  QStandardItemModel* rows() const { return rows_; }
  // The navigation row buttons, top block then bottom block.
  QList<SidebarRowButton*> navigationButtons() const;
  SidebarRowButton* navigationButton(SidebarRow::Kind kind) const;
  // The row of a chat id or a recording bundle; invalid when not listed.
  QModelIndex chatIndex(const std::string& id) const;
  QModelIndex recordingIndex(const std::filesystem::path& bundle) const;
  // The context menu of a row (none for a section), made but not shown.
  QMenu* contextMenu(const QModelIndex& index);
  SidebarRenameField* renameField() const { return field_; }
  QMessageBox* renameAlert() const { return alert_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void syncSelection();
  void showRename();
  void showProblem();

  std::unique_ptr<HomeSidebarModel> model_;
  QWidget* top_ = nullptr;
  QWidget* bottom_ = nullptr;
  QTreeView* list_ = nullptr;
  QStandardItemModel* rows_ = nullptr;
  QPointer<SidebarRenameField> field_;
  QPointer<QMessageBox> alert_;
  bool syncing_ = false;
  bool rebuildPending_ = false;
  std::set<std::uint64_t> shownImports_;  // the jobs of the import rows
};

}  // namespace brevanto
