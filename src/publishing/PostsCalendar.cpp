/*
 * Works out the posts calendar with ICU: the month grid, the posts under each day, the texts and
 * the time a dropped post gets. The date functions build a fresh calendar from the given place,
 * set a moment on it, change fields and read the moment back, so calls share no state. The start
 * of a day is the common key: grid days, map keys and the selected day can be compared because
 * they come from startOfDay() or the same midnight steps. When ICU fails, the functions return the
 * time they were given, zero, false or an empty result. The model holds the month and selection
 * and leaves the move itself to the scheduler.
 */
#include "publishing/PostsCalendar.h"

#include <algorithm>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "publishing/PostScheduler.h"

namespace brevanto::posts_calendar {

namespace {

icu::Locale localeOf(const CalendarPlace& place) {
  return place.locale.empty() ? icu::Locale::getDefault() : icu::Locale(place.locale.c_str());
}

// The caller owns the returned zone. Both users hand it straight to an ICU call that adopts it, so
// it must be neither deleted nor shared between two calendars.
icu::TimeZone* zoneOf(const CalendarPlace& place) {
  return place.timeZone.empty() ? icu::TimeZone::createDefault()
                                : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(place.timeZone));
}

std::unique_ptr<icu::Calendar> calendar(const CalendarPlace& place) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(zoneOf(place), localeOf(place), status));
  if (U_FAILURE(status)) return nullptr;
  // Where clocks jump from 2:00 to 3:00, a wall time of 2:30 becomes 3:00, and where 1:30 comes
  // twice, the first is taken. The same rule gives a day whose midnight is skipped its first real
  // moment as its start.
  c->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  c->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return c;
}

// UDate counts milliseconds, so finer parts of a time are dropped. Times that have been through a
// calendar are whole milliseconds, which lets day starts be compared with ==.
UDate toUDate(Time t) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}
Time fromUDate(UDate d) {
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(d))));
}

bool setTime(icu::Calendar& c, Time t) {
  UErrorCode status = U_ZERO_ERROR;
  c.setTime(toUDate(t), status);
  return U_SUCCESS(status);
}
// ICU only records the fields given to set(). The moment is computed here, so a set() that can't
// be resolved shows up as a failure in this call.
std::optional<Time> timeOf(icu::Calendar& c) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate d = c.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(d);
}
void toStartOfDay(icu::Calendar& c) {
  c.set(UCAL_HOUR_OF_DAY, 0);
  c.set(UCAL_MINUTE, 0);
  c.set(UCAL_SECOND, 0);
  c.set(UCAL_MILLISECOND, 0);
}
int field(icu::Calendar& c, UCalendarDateFields f) {
  UErrorCode status = U_ZERO_ERROR;
  return c.get(f, status);
}

// A skeleton names the wanted fields and the locale decides their order and punctuation. With
// "jmm" the locale also picks the hour cycle: a quarter to three in the afternoon is 2:45 PM in
// en_US and 14:45 in de_DE.
std::string formatted(Time t, const icu::UnicodeString& skeleton, const CalendarPlace& place) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createInstanceForSkeleton(skeleton, localeOf(place), status));
  if (U_FAILURE(status) || !f) return {};
  f->adoptTimeZone(zoneOf(place));
  icu::UnicodeString text;
  f->format(toUDate(t), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

Time startOfDay(Time time, const CalendarPlace& place) {
  auto c = calendar(place);
  if (!c || !setTime(*c, time)) return time;
  toStartOfDay(*c);
  return timeOf(*c).value_or(time);
}

// For March 2026 with weeks from Sunday, the month starts on Sunday the 1st, its last week starts
// on the 29th, and the end is April 5, which gives 35 days. The end is exclusive.
std::vector<Time> days(Time month, const CalendarPlace& place) {
  auto c = calendar(place);
  if (!c || !setTime(*c, month)) return {};
  // The date goes to 1 before a month is added: from the 31st, ICU would pin the result to the
  // last day of a shorter month.
  c->set(UCAL_DATE, 1);
  toStartOfDay(*c);
  const auto monthStart = timeOf(*c);
  UErrorCode status = U_ZERO_ERROR;
  c->add(UCAL_MONTH, 1, status);
  const auto monthEnd = timeOf(*c);
  if (U_FAILURE(status) || !monthStart || !monthEnd) return {};
  auto weekStart = [&](Time t) -> std::optional<Time> {
    if (!setTime(*c, t)) return std::nullopt;
    // Adding 7 keeps the remainder from going negative. For a Sunday (1) in weeks from Monday (2),
    // (1 - 2 + 7) % 7 steps back 6 days.
    const int back = (field(*c, UCAL_DAY_OF_WEEK) - c->getFirstDayOfWeek() + 7) % 7;
    UErrorCode s = U_ZERO_ERROR;
    c->add(UCAL_DATE, -back, s);
    toStartOfDay(*c);
    if (U_FAILURE(s)) return std::nullopt;
    return timeOf(*c);
  };
  const auto first = weekStart(*monthStart);
  // The month's end is the first moment of the next month. One second less stays inside this
  // month; otherwise February 2026, followed by a Sunday, would gain a whole week of March.
  const auto lastWeek = weekStart(*monthEnd - std::chrono::seconds(1));
  if (!first || !lastWeek) return {};
  if (!setTime(*c, *lastWeek)) return {};
  c->add(UCAL_DATE, 7, status);
  const auto end = timeOf(*c);
  if (U_FAILURE(status) || !end) return {};
  std::vector<Time> out;
  // Steps of 24 hours drift from midnight when clocks change, so each is brought back to its day's
  // start. After a 25-hour day the step lands at 23:00 of the same day, and that repeat is
  // dropped.
  for (Time t = *first; t < *end; t += std::chrono::hours(24)) {
    const Time day = startOfDay(t, place);
    if (out.empty() || out.back() != day) out.push_back(day);
  }
  return out;
}

// The pointers lead into `posts` and hold until that vector changes. A day without posts has no
// entry.
std::map<Time, std::vector<const SocialPost*>> postsByDay(const std::vector<SocialPost>& posts,
                                                          const CalendarPlace& place) {
  std::map<Time, std::vector<const SocialPost*>> out;
  for (const auto& p : posts)
    if (p.status != SocialPost::Status::canceled) out[startOfDay(p.when(), place)].push_back(&p);
  for (auto& [day, list] : out)
    std::stable_sort(list.begin(), list.end(),
                     [](const SocialPost* a, const SocialPost* b) { return a->when() < b->when(); });
  return out;
}

// Going back doesn't undo a pinned day: January 31 plus one month is February 28, and minus one
// from there is January 28.
Time shiftMonth(Time month, int by, const CalendarPlace& place) {
  auto c = calendar(place);
  if (!c || !setTime(*c, month)) return month;
  UErrorCode status = U_ZERO_ERROR;
  c->add(UCAL_MONTH, by, status);
  if (U_FAILURE(status)) return month;
  return timeOf(*c).value_or(month);
}

bool canMove(const SocialPost& post) {
  return post.status == SocialPost::Status::draft || post.status == SocialPost::Status::scheduled;
}

// The hour and minute are read as wall time before the calendar moves to `day`, so a post at 14:45
// stays at 14:45 even when a clock change lies between the two days.
std::optional<Time> dropTime(const SocialPost& post, Time day, Time now, const CalendarPlace& place) {
  if (!canMove(post)) return std::nullopt;
  auto c = calendar(place);
  if (!c) return std::nullopt;
  int hour = 9, minute = 0;
  if (post.scheduledAt) {
    if (!setTime(*c, *post.scheduledAt)) return std::nullopt;
    hour = field(*c, UCAL_HOUR_OF_DAY);
    minute = field(*c, UCAL_MINUTE);
  }
  if (!setTime(*c, day)) return std::nullopt;
  c->set(UCAL_HOUR_OF_DAY, hour);
  c->set(UCAL_MINUTE, minute);
  c->set(UCAL_SECOND, 0);
  c->set(UCAL_MILLISECOND, 0);
  const auto at = timeOf(*c);
  if (!at) return std::nullopt;
  return *at < now ? now + std::chrono::seconds(600) : *at;
}

std::string chipTime(const SocialPost& post, const CalendarPlace& place) {
  if (!post.scheduledAt && post.status != SocialPost::Status::live) return "asap";
  return formatted(post.when(), "jmm", place);
}

// ICU numbers the names from 1. With Monday first (2), the indexes run 2 to 7 and then wrap to 1
// for Sunday.
std::vector<std::string> weekdayNames(const CalendarPlace& place) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(localeOf(place), status);
  auto c = calendar(place);
  if (U_FAILURE(status) || !c) return {};
  int32_t count = 0;
  const icu::UnicodeString* names =
      symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
  std::vector<std::string> out;
  const int first = c->getFirstDayOfWeek();  // 1 is Sunday; names[0] is empty
  for (int i = 0; i < 7; ++i) {
    const int index = (first - 1 + i) % 7 + 1;
    if (index >= count) return {};
    std::string name;
    names[index].toUTF8String(name);
    out.push_back(std::move(name));
  }
  return out;
}

std::string monthTitle(Time month, const CalendarPlace& place) { return formatted(month, "MMMMy", place); }
std::string dayTitle(Time day, const CalendarPlace& place) { return formatted(day, "EEEEMMMd", place); }

// Zero means the calendar failed, since real days start at 1.
int dayOfMonth(Time day, const CalendarPlace& place) {
  auto c = calendar(place);
  if (!c || !setTime(*c, day)) return 0;
  return field(*c, UCAL_DATE);
}

bool sameMonth(Time a, Time b, const CalendarPlace& place) {
  auto c = calendar(place);
  if (!c || !setTime(*c, a)) return false;
  const int year = field(*c, UCAL_YEAR), month = field(*c, UCAL_MONTH);
  if (!setTime(*c, b)) return false;
  return year == field(*c, UCAL_YEAR) && month == field(*c, UCAL_MONTH);
}

}  // namespace brevanto::posts_calendar

namespace brevanto {

// `place_` must be declared before `month_`, and `month_` before `selected_`, because each is
// initialized from the one before. `month_` holds today rather than the 1st; days() finds the
// month from it.
PostsCalendarModel::PostsCalendarModel(PostScheduler& publisher, Time now, CalendarPlace place)
    : publisher_(publisher),
      place_(std::move(place)),
      month_(posts_calendar::startOfDay(now, place_)),
      selected_(month_) {}

void PostsCalendarModel::goToToday(Time now) {
  month_ = posts_calendar::startOfDay(now, place_);
  selected_ = month_;
}

// True means the text was taken, not that a post moved: an unknown id or a post that can't move
// also gives true. Texts after the first are ignored. The selected day is the one dropped on, even
// when dropTime() chose ten minutes from now instead.
bool PostsCalendarModel::drop(const std::vector<std::string>& texts, Time day, Time now) {
  if (texts.empty()) return false;
  const SocialPost* post = publisher_.posts().post(texts.front());
  if (!post) return true;
  const auto at = posts_calendar::dropTime(*post, day, now, place_);
  if (!at) return true;
  selected_ = posts_calendar::startOfDay(day, place_);
  publisher_.move(texts.front(), *at);
  return true;
}

}  // namespace brevanto
