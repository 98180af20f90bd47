#pragma once
// Thread: main. The month of the Posts window: the grid's days (whole weeks from
// the calendar's first weekday), the posts of each day, the chips' texts, and a
// chip dropped on another day, which reschedules its post through the scheduler.
// Dates follow the person's calendar, time zone and locale, or those given (tests).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publishing/SocialPost.h"

namespace brevanto {

class PostScheduler;

// Whose calendar: a locale ("en_US") and a time zone ("America/New_York"); empty
// is the person's own.
struct CalendarPlace {
  std::string locale;
  std::string timeZone;
};

namespace posts_calendar {

using Time = std::chrono::system_clock::time_point;

Time startOfDay(Time time, const CalendarPlace& place = {});
// The days of the month's grid, each the start of its day; none when the calendar
// can't form the month.
std::vector<Time> days(Time month, const CalendarPlace& place = {});
// Posts that aren't canceled, by the start of the day of SocialPost::when, each day
// earliest first (equal times in store order).
std::map<Time, std::vector<const SocialPost*>> postsByDay(const std::vector<SocialPost>& posts,
                                                          const CalendarPlace& place = {});
// The month `by` months from `month` (a day the new month lacks becomes its last).
Time shiftMonth(Time month, int by, const CalendarPlace& place = {});
// Where a post dropped on `day` goes: its time of day (9:00 without one) on that day,
// seconds dropped, a time the day skips moved on, one it repeats taken first; ten
// minutes from now when that is past. None for a post that can't move (not a draft
// or scheduled) or a time the calendar can't form.
std::optional<Time> dropTime(const SocialPost& post, Time day, Time now, const CalendarPlace& place = {});
// A chip's time: "asap" for a post without a time that isn't live, else its time of day.
std::string chipTime(const SocialPost& post, const CalendarPlace& place = {});
// The weekdays' short names from the calendar's first weekday.
std::vector<std::string> weekdayNames(const CalendarPlace& place = {});
// "March 2026".
std::string monthTitle(Time month, const CalendarPlace& place = {});
// "Wednesday, Mar 4".
std::string dayTitle(Time day, const CalendarPlace& place = {});
int dayOfMonth(Time day, const CalendarPlace& place = {});
bool sameMonth(Time a, Time b, const CalendarPlace& place = {});
// A chip can be dragged only for a post that may still move.
bool canMove(const SocialPost& post);

}  // namespace posts_calendar

// What the calendar remembers while it is shown: the month, the selected day and the
// day under a drag. The scheduler makes every move.
class PostsCalendarModel {
 public:
  using Time = posts_calendar::Time;
  PostsCalendarModel(PostScheduler& publisher, Time now, CalendarPlace place = {});

  Time month() const { return month_; }
  Time selected() const { return selected_; }
  std::optional<Time> dropTarget() const { return dropTarget_; }
  const CalendarPlace& place() const { return place_; }

  void select(Time day) { selected_ = posts_calendar::startOfDay(day, place_); }
  void shiftMonth(int by) { month_ = posts_calendar::shiftMonth(month_, by, place_); }
  void goToToday(Time now);
  void dragEntered(Time day) { dropTarget_ = day; }
  void dragLeft(Time day) {
    if (dropTarget_ == day) dropTarget_.reset();
  }
  // A drop of text on a day: accepted whenever it brings text; the post with that id
  // moves there when it may (the day becomes the selected one).
  bool drop(const std::vector<std::string>& texts, Time day, Time now);

 private:
  PostScheduler& publisher_;
  CalendarPlace place_;
  Time month_, selected_;
  std::optional<Time> dropTarget_;
};

}  // namespace brevanto
