#pragma once
// Thread: main. The newest few projects in one row of small cards under a heading,
// for the start screen: the same cards as the Library window's grid. A click on a
// card (or Return on the one with the focus) opens its project. Whoever shows the
// row hides it while the library lists none.

#include <string_view>

#include <QWidget>

#include "library/view/LibraryView.h"

class QListView;

namespace brevanto {

class RecentProjects : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCount = 4;
  static constexpr int kStillWidth = 112;
  static constexpr int kSpacing = 8;  // between cards
  static constexpr std::string_view kHeading = "Recent recordings";

  RecentProjects(LibraryModel& library, OpenProject open, QWidget* parent = nullptr);

  QListView* row() const { return row_; }
  ProjectCards& cards() const { return *cards_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openRow(int row);

  LibraryModel& library_;
  OpenProject open_;
  ProjectCards* cards_ = nullptr;
  QListView* row_ = nullptr;
};

}  // namespace brevanto
