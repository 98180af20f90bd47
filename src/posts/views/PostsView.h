#pragma once
// Thread: main. The Posts window's content: a switch between the month calendar
// (chips by day, dragged to another day to move their post, and the selected day's
// posts under the grid) and the list of one filter's posts by day. Both redraw on
// every change of the posts or accounts; a failed save of the posts shows on top.

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "publishing/PostsCalendar.h"
#include "publishing/PostsList.h"

class QLabel;
class QTabBar;
class QVBoxLayout;
class QScrollArea;

namespace brevanto {

class PostScheduler;
class Settings;

class PostsView : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    std::function<std::chrono::system_clock::time_point()> now;
    CalendarPlace place;
    // Opens a web link in the browser (the desktop's by default).
    std::function<void(const QUrl&)> open;
  };
  PostsView(PostScheduler& publisher, Settings& settings, Environment environment = {}, QWidget* parent = nullptr);
  ~PostsView() override;

  bool showsCalendar() const;
  posts_list::Filter filter() const { return filter_; }
  PostsCalendarModel& calendar() { return *calendar_; }
  // Draws everything again from the posts as they are now.
  void refresh();

 private:
  QWidget* row(const SocialPost& post);
  QWidget* calendarPage();
  QWidget* listPage();
  QWidget* dayCell(posts_calendar::Time day, const std::vector<const SocialPost*>& posts);

  PostScheduler& publisher_;
  Settings& settings_;
  Environment env_;
  std::unique_ptr<PostsCalendarModel> calendar_;
  posts_list::Filter filter_ = posts_list::Filter::upcoming;
  bool refreshWaits_ = false;  // a chip is being dragged: the page is rebuilt after
  QTabBar* mode_ = nullptr;
  QLabel* problem_ = nullptr;
  QScrollArea* body_ = nullptr;
};

}  // namespace brevanto
