/*
 * Turns decisions into lines of a JSON Lines file and back, and boils a call's arguments down to
 * one short line of text. On the way out an entry becomes JSON, then one escaped line, then an
 * append to the file in the bundle folder. On the way back the file is read whole, split at line
 * feeds, cut to its newest lines and parsed entry by entry. Nothing is kept in memory between
 * calls, so the file is the only shared state. Both directions give up quietly: a failed append
 * leaves no report, and a line that does not parse is passed over.
 */
#include "assistant/DecisionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

namespace {

constexpr std::size_t kKeptArguments = 6;
constexpr std::size_t kLongestValue = 60;
constexpr std::size_t kCutValueTo = 57;
constexpr std::string_view kSeparator = " \u00B7 ";

std::filesystem::path logFile(const std::filesystem::path& bundleFolder) {
  return bundleFolder / ProjectBundle::decisionsFile;
}

// A number as people write it: whole numbers without a fraction.
std::string numberText(const Json& value) {
  // Booleans go first because reading one as a double further down would throw.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  // Integers are printed as they are, never through a double, so values beyond 2^53 keep all their
  // digits.
  if (value.is_number_integer()) return value.dump();
  const double d = value.get<double>();
  // 3.0 comes out as "3", while 2.5 falls through to the JSON form. The size bound keeps the cast
  // inside the range of long long.
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
    return fmt::format("{}", static_cast<long long>(d));
  return value.dump();
}

void writeAll(int fd, std::string_view bytes) {
  // One write may take only part of the bytes, so the loop goes on with the rest. An interrupted
  // call is repeated; any other error ends the loop without a word.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Json DecisionEntry::json() const {
  Json j = Json::object();
  j["date"] = encodeInternetDate(date);
  j["tool"] = tool;
  j["summary"] = summary;
  j["by"] = by;
  if (why) j["why"] = *why;
  if (alternatives) j["alternatives"] = *alternatives;
  return j;
}

std::optional<DecisionEntry> DecisionEntry::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  // Gives a pointer into `j`, not a copy, and null when the key is missing or holds something
  // other than a string.
  const auto text = [&](const char* key) -> const Json* {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? &*it : nullptr;
  };
  const Json *date = text("date"), *tool = text("tool"), *summary = text("summary"), *by = text("by");
  if (!date || !tool || !summary || !by) return std::nullopt;
  const auto when = decodeInternetDate(date->get<std::string>());
  if (!when) return std::nullopt;
  DecisionEntry entry{std::chrono::time_point_cast<Date::duration>(*when),
                      tool->get<std::string>(),
                      summary->get<std::string>(),
                      by->get<std::string>(),
                      std::nullopt,
                      std::nullopt};
  // A null counts as absent, but any other wrong type rejects the whole entry. The same goes for
  // the list below, where an empty list stays a present, empty list.
  if (const auto it = j.find("why"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    entry.why = it->get<std::string>();
  }
  if (const auto it = j.find("alternatives"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& a : *it) {
      if (!a.is_string()) return std::nullopt;
      list.push_back(a.get<std::string>());
    }
    entry.alternatives = std::move(list);
  }
  return entry;
}

namespace DecisionLog {

std::string line(const DecisionEntry& entry) {
  // The replace handler puts a substitute character where text is not valid UTF-8; the default
  // would throw. Line feeds inside strings come out escaped, so an entry can never span two lines.
  const std::string compact = entry.json().dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(compact.size() + 8);
  for (const char c : compact) {
    if (c == '/') out += '\\';  // a slash only ever stands inside a string
    out += c;
  }
  out += '\n';
  return out;
}

void append(const DecisionEntry& entry, const std::filesystem::path& bundleFolder) noexcept {
  // The function is noexcept, so an exception that got out would end the program; whatever
  // building the line or creating the file throws stops here.
  try {
    const std::string bytes = line(entry);
    const auto file = logFile(bundleFolder);
    // Never through a link: a project from elsewhere must not make us write outside it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // The open has no O_CREAT, so a missing file shows up as ENOENT, and only then is the log
      // created with this entry as its first line. A link fails with another error and is left
      // alone.
      if (errno == ENOENT) writeFileAtomically(file, bytes);
      return;
    }
    struct stat info {};
    // The check is made on the open descriptor, so it concerns the very file being written.
    // O_NONBLOCK above keeps the open from waiting on a pipe that has no reader.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) writeAll(fd, bytes);
    ::close(fd);
  } catch (...) {
  }
}

std::vector<DecisionEntry> read(const std::filesystem::path& bundleFolder, std::size_t limit) {
  std::string text;
  try {
    text = readFile(logFile(bundleFolder), ReadBounds(largestFileBytes, bundleFolder));
  } catch (const Error&) {
    return {};
  }
  // These views point into `text`, which must stay alive and unchanged until the parsing below is
  // done.
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view one = rest.substr(0, end);
    if (!one.empty()) lines.push_back(one);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // With 120 lines and a limit of 50, reading starts at index 70. The comparison comes first
  // because an unsigned subtraction would wrap for a short log.
  const std::size_t first = lines.size() > limit ? lines.size() - limit : 0;
  std::vector<DecisionEntry> out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::optional<Json> j = tryParseJson(lines[i]);
    if (!j) continue;
    if (auto entry = DecisionEntry::fromJson(*j)) out.push_back(std::move(*entry));
  }
  return out;
}

std::string valueText(std::string_view, const Json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_number() || value.is_boolean()) {
    text = numberText(value);
  } else if (value.is_array()) {
    text = fmt::format("{} items", value.size());
  } else if (value.is_object()) {
    // Only the member names are shown: {"x": 1, "y": 2} gives "x, y".
    for (const auto& [key, member] : value.items()) {  // sorted
      if (!text.empty()) text += ", ";
      text += key;
    }
  } else {
    text = value.dump();
  }
  // A text of 61 characters becomes its first 57 and an ellipsis; one of exactly 60 stays whole.
  if (characterCount(text) > kLongestValue) text = std::string(firstCharacters(text, kCutValueTo)) + "\u2026";
  return text;
}

std::string summary(const Json& arguments) {
  std::string out;
  if (!arguments.is_object()) return out;
  std::size_t kept = 0;
  for (const auto& [key, value] : arguments.items()) {  // sorted by key
    // Skipped before counting, so an omitted key does not use up one of the six places.
    if (std::ranges::find(omittedKeys, key) != omittedKeys.end()) continue;
    if (kept == kKeptArguments) break;
    // {"limit": 5, "project": "p", "why": "x"} gives "limit: 5 · why: x".
    if (kept++ > 0) out += kSeparator;
    out += key + ": " + valueText(key, value);
  }
  return out;
}

}  // namespace DecisionLog

}  // namespace brevanto
