/*
 * Names, creates and inspects project folders on disk. create() makes the parent folders, takes a
 * dated name from baseName(), steps a number until no entry holds that name, and then makes the
 * folder. The time in the name comes from an ICU pattern that is rewritten before use, so it keeps
 * the locale's order without its AM/PM marker. Track files have fixed names, while names from
 * outside data must pass isPlainName() and a link check before a path is returned. Nothing is
 * cached: the operations that touch the disk look at it afresh on each call.
 */
#include "model/project/ProjectBundle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr std::string_view kAppFolder = "Brevanto";
constexpr std::string_view kNamePrefix = "Recording ";
constexpr std::string_view kNameJoiner = " at ";

// Lets a system message follow a colon in mid-sentence: "Permission denied" becomes "permission
// denied". Only a leading ASCII capital changes.
std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

[[noreturn]] void throwFolderError(const fs::path& folder, int code) {
  throw FileError(fmt::format("Could not create the folder {}: {}.", folder.string(), lowerFirst(std::strerror(code))),
                  code);
}

// ICU warnings, such as falling back to another locale's data, are not failures and pass through
// here.
void check(UErrorCode status, std::string_view what) {
  if (U_FAILURE(status))
    throw Error(fmt::format("Could not format the time for a new project's name ({}: {}).", what, u_errorName(status)));
}

// Unicode date pattern letters: AM/PM, the same with noon and midnight, and flexible day periods.
bool isDayPeriod(char16_t c) { return c == u'a' || c == u'b' || c == u'B'; }
// The four hour letters are the 1-12, 0-23, 1-24 and 0-11 clocks.
bool isHour(char16_t c) { return c == u'h' || c == u'H' || c == u'k' || c == u'K'; }

// The locale's pattern for hour, minute and second with the AM/PM marker left out
// (and the spaces around it), the hour always in two digits.
icu::UnicodeString timePattern(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  check(status, "pattern generator");
  // "j" asks for the locale's own preferred hour cycle, so the result may hold any of the letters
  // tested above.
  icu::UnicodeString best = generator->getBestPattern(u"jjmmss", UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
  check(status, "time pattern");

  icu::UnicodeString out;
  bool quoted = false;
  bool skipSpace = false;
  for (int32_t i = 0; i < best.length();) {
    char16_t c = best.charAt(i);
    // Quoted letters in a pattern are literal text, so an "h" inside quotes must not be read as an
    // hour. A doubled quote toggles twice and leaves the state as it was.
    if (c == u'\'') {
      quoted = !quoted;
      out.append(c);
      skipSpace = false;
      ++i;
      continue;
    }
    // Spaces go on both sides of the marker: "h:mm:ss a" loses the space already copied to `out`,
    // and "a h:mm:ss" loses the one still to come, through skipSpace. Both end as "hh:mm:ss".
    if (!quoted && isDayPeriod(c)) {
      while (i < best.length() && best.charAt(i) == c) ++i;
      while (out.length() > 0 && u_isUWhiteSpace(out.charAt(out.length() - 1))) out.truncate(out.length() - 1);
      skipSpace = true;
      continue;
    }
    if (skipSpace && !quoted && u_isUWhiteSpace(c)) {
      ++i;
      continue;
    }
    skipSpace = false;
    if (!quoted && isHour(c)) {
      int32_t run = 0;
      while (i < best.length() && best.charAt(i) == c) ++i, ++run;
      for (int32_t k = 0; k < std::max(run, 2); ++k) out.append(c);
      continue;
    }
    out.append(c);
    ++i;
  }
  return out;
}

std::string datePart(Clock::time_point date) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::string timePart(Clock::time_point date, const ProjectBundle::NameStyle& style) {
  const icu::Locale locale = icu::Locale::createCanonical(style.locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(timePattern(locale), locale, status);
  check(status, "time format");
  // The formatter takes ownership of the zone. ICU answers an unknown identifier with a zone that
  // behaves as GMT, not with an error.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(style.timeZone)));

  const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  // Replacing byte by byte leaves other characters whole, because an ASCII colon never occurs
  // inside a multi-byte UTF-8 sequence.
  for (char& c : out)
    if (c == ':') c = '.';
  return out;
}

// "." and ".." would name the bundle itself or its parent, a slash could lead to another folder,
// and a NUL would cut the path short in system calls.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path ProjectBundle::defaultFolder(const fs::path& videosFolder) {
  // weakly_canonical accepts a path whose last parts don't exist yet; if resolving fails, the path
  // is used as written.
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(videosFolder, ec);
  if (ec) folder = videosFolder;
  return folder / kAppFolder;
}

std::string ProjectBundle::baseName(Clock::time_point date, const NameStyle& style) {
  return fmt::format("{}{}{}{}", kNamePrefix, datePart(date), kNameJoiner, timePart(date, style));
}

ProjectBundle ProjectBundle::create(const fs::path& parent, Clock::time_point date, const NameStyle& style) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throwFolderError(parent, ec.value());
  if (!fs::is_directory(parent, ec)) throwFolderError(parent, ENOTDIR);

  const std::string base = baseName(date, style);
  fs::path candidate = parent / fmt::format("{}.{}", base, extension);
  // A dangling link still takes the name: creating the folder there would fail.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
    candidate = parent / fmt::format("{} {}.{}", base, n, extension);

  // mkdir fails with EEXIST if something took the name after the loop looked, so an existing
  // folder is never returned as a new bundle.
  if (::mkdir(candidate.c_str(), 0777) != 0) throwFolderError(candidate, errno);
  return ProjectBundle{candidate};
}

std::int64_t ProjectBundle::byteSize(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::int64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway ends the count, and the sum so far is returned.
    if (ec) break;
    struct stat st {};
    // Links count as themselves; their targets may lie outside the bundle.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) total += static_cast<std::int64_t>(st.st_size);
  }
  return total;
}

// These names are not the enum table's: microphone is stored as "mic.mov" and systemAudio as
// "system.mov".
std::string_view ProjectBundle::fileName(Track track) {
  switch (track) {
    case Track::screen:
      return "screen.mov";
    case Track::camera:
      return "camera.mov";
    case Track::microphone:
      return "mic.mov";
    case Track::systemAudio:
      return "system.mov";
  }
  return {};
}

std::optional<fs::path> ProjectBundle::fileURL(std::string_view name) const {
  if (!isPlainName(name)) return std::nullopt;
  fs::path file = url / fs::path(std::string(name));
  std::error_code ec;
  // A free name is returned too, so a path from here need not exist. symlink_status looks at the
  // entry itself, so a dangling link counts as present and is refused by the next test.
  if (!fs::exists(fs::symlink_status(file, ec))) return file;
  // An existing entry may be a link: it must still lead to something in the bundle.
  if (!fs::exists(fs::status(file, ec)) || !liesInside(file, url)) return std::nullopt;
  return file;
}

std::string ProjectBundle::cameraFileName(int number) {
  if (number <= 1) return std::string(fileName(Track::camera));
  return fmt::format("camera-{}.mov", number);
}

std::string ProjectBundle::name() const {
  // A path with a trailing slash has an empty filename, so "/x/Talk.brevn/" steps back to
  // "/x/Talk.brevn" first. Only the bundle extension is removed; a folder with another extension
  // keeps its whole name.
  fs::path folder = url.has_filename() ? url : url.parent_path();
  if (folder.extension() == fmt::format(".{}", extension)) return folder.stem().string();
  return folder.filename().string();
}

}  // namespace brevanto
