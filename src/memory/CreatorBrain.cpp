/*
 * Decodes the brain from JSON, changes it under a lock, writes it back and words it for an
 * assistant. A change runs through update(): lock, fresh load, the caller's change, tidied write;
 * recordSignal() builds on that and derives the learned sentences again from the signals it keeps.
 * Decoding moves strings out of the parsed tree, and an error gathers its key path on the way out.
 * Long texts are cut to one line just before writing, so a brain in memory may still hold them
 * whole.
 */
#include "memory/CreatorBrain.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "foundation/Numbers.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

// A key that holds null counts as missing. The reference points into the caller's tree, which lets
// the readers below move the value out of it.
Json& member(Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    auto e = DecodingError::missing();
    e.prependKey(key);
    throw e;
  }
  return *it;
}

// Runs `read` and puts the key in front of the path of any error it throws. Paths thus grow from
// the inside out: a bad topic in the third take gains "topics" here, then 2 and "takes" in
// fromJson().
template <class F>
auto keyed(std::string_view key, F read) {
  try {
    return read();
  } catch (JsonError& e) {
    e.prependKey(key);
    // A bare rethrow passes on the same error object, so it keeps both its own type and the key
    // just added.
    throw;
  }
}

// The readers take the text out of the parsed tree, which is read once.
std::string text(Json& object, std::string_view key) {
  Json& v = member(object, key);
  if (!v.is_string()) return keyed(key, []() -> std::string { throw DecodingError::typeMismatch("a string"); });
  return std::move(v.get_ref<std::string&>());
}

std::optional<std::string> optionalText(Json& object, std::string_view key) {
  const auto it = object.find(key);
  // Null and a missing key both read as absent; a value of another type still throws, through
  // text().
  if (it == object.end() || it->is_null()) return std::nullopt;
  return text(object, key);
}

std::vector<std::string> texts(Json& object, std::string_view key) {
  Json& v = member(object, key);
  return keyed(key, [&] {
    if (!v.is_array()) throw DecodingError::typeMismatch("a list");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (auto& item : v) {
      // The error names the key of the list, not the position of the bad item.
      if (!item.is_string()) throw DecodingError::typeMismatch("a list of strings");
      out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return out;
  });
}

Json& list(Json& object, std::string_view key) {
  Json& v = member(object, key);
  // The lambda only throws; its int return type is there because keyed() returns what it is given.
  // Nothing is moved out here, so a list may be looked up more than once.
  if (!v.is_array()) keyed(key, []() -> int { throw DecodingError::typeMismatch("a list"); });
  return v;
}

// Whether the text is "YYYY-MM-DDTHH:MM:SSZ", a real day and time of day.
bool wholeSecondUtcDate(std::string_view v) {
  static constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
  if (v.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? (v[i] < '0' || v[i] > '9') : v[i] != form[i]) return false;
  // Relies on the form check above: at these positions there are digits only, so no sign, blank or
  // overflow can occur.
  const auto number = [&](std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (v[i] - '0');
    return n;
  };
  using namespace std::chrono;
  const year_month_day day{year(number(0, 4)), month(unsigned(number(5, 2))), std::chrono::day(unsigned(number(8, 2)))};
  // ok() knows the length of months and leap years: 2024-02-29 passes, 2026-02-29 does not. A leap
  // second, written as 60, is refused.
  return day.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// An internet date and time in UTC with whole seconds, as the brain writes them.
std::string date(Json& object, std::string_view key) {
  std::string value = text(object, key);
  if (!wholeSecondUtcDate(value))
    keyed(key, []() -> int { throw DecodingError::described("is not a date and time such as 2026-01-31T09:30:00Z"); });
  return value;
}

// In the order of the enumerators of Signal::Kind, because readSignal() turns a position into a
// kind and rawValue() a kind into a position. A new kind needs its name at the same place here, or
// stored signals change their meaning.
constexpr std::string_view kSignalKinds[] = {"instantPicked", "modelKept", "versionRestored", "versionsCombined",
                                             "styleRated"};

CreatorBrain::Signal readSignal(Json& signal) {
  if (!signal.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorBrain::Signal out;
  const auto kind = text(signal, "kind");
  const auto* found = std::ranges::find(kSignalKinds, kind);
  // An unknown kind is not skipped: the error leaves fromJson() and the whole brain fails to
  // decode.
  if (found == std::end(kSignalKinds)) keyed("kind", [&]() -> int { throw DecodingError::unknownValue(kind); });
  out.kind = static_cast<CreatorBrain::Signal::Kind>(found - std::begin(kSignalKinds));
  out.value = text(signal, "value");
  out.at = date(signal, "at");
  out.project = optionalText(signal, "project");
  return out;
}

CreatorBrain::Take readTake(Json& take) {
  if (!take.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorBrain::Take t;
  t.id = text(take, "id");
  t.name = text(take, "name");
  t.recordedAt = date(take, "recordedAt");
  const Json& seconds = member(take, "seconds");
  // Whole numbers are accepted as well; 90 and 90.0 both read as the double 90.
  if (!seconds.is_number()) keyed("seconds", []() -> int { throw DecodingError::typeMismatch("a number"); });
  t.seconds = seconds.get<double>();
  t.summary = text(take, "summary");
  t.topics = texts(take, "topics");
  t.indexedAt = date(take, "indexedAt");
  t.kind = optionalText(take, "kind");
  t.kept = optionalText(take, "kept");
  return t;
}

// Brings text to Unicode form NFC, so that "é" as one code point and as "e" with a combining
// accent become the same map key. If ICU fails, the text is used as it came, and such spellings
// then count apart.
std::string canonical(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return utf8;
  const auto normalized = nfc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
  if (U_FAILURE(status)) return utf8;
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::int64_t unixSeconds(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Rounds down to the second, also for times before 1970: 09:30:00.9 becomes 09:30:00.
std::string wholeSecondDate(std::chrono::system_clock::time_point at) {
  return encodeInternetDate(std::chrono::floor<std::chrono::seconds>(at));
}

constexpr OwnFileKind kOwnFile{CreatorBrain::unreadablePrefix, CreatorBrain::largestFileBytes};

CreatorBrain decodeBrain(const std::string& bytes) { return CreatorBrain::fromJson(parseJson(bytes)); }

OwnFileReading reading(const std::filesystem::path& file) {
  OwnFileReading how;
  how.lock = file.parent_path() / CreatorBrain::lockFileName;
  return how;
}

// The brain in the file; a new one when it is missing or was just set aside (which
// is logged). Throws FileError when it is there but cannot be read.
CreatorBrain readBrain(const std::filesystem::path& file, const OwnFileReading& how) {
  auto read = readOwnFile<CreatorBrain>(file, kOwnFile, decodeBrain, how);
  if (read.wasSetAside())
    qCWarning(Log::ai, "brain.json could not be read (%s); it was kept as %s and a new brain begins.",
              printable(read.problem).c_str(), printable(read.setAside.string()).c_str());
  return read.content.value_or(CreatorBrain{});
}

// Under the lock: the brain in the file. A file that is there but does not read is
// first kept beside it (so the save that follows replaces nothing the person had),
// and the brain starts anew; throws FileError when it cannot be kept.
CreatorBrain loadForWriting(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  OwnFileReading how = reading(file);
  // Both callers, save() and update(), come here from inside underLock(), which holds this very
  // lock.
  how.lockHeld = true;
  how.unixSeconds = unixSeconds(now);
  return readBrain(file, how);
}

// The texts that reach an assistant's instructions are stored one line each.
void writeBrain(const std::filesystem::path& file, CreatorBrain brain) {
  for (auto& take : brain.takes) take = take.tidied();
  for (auto& insight : brain.insights) insight = CreatorBrain::oneLine(insight, CreatorBrain::longestInsight);
  writeFileAtomically(file, brain.fileText());
}

// Runs `work` with the lock held and turns any std::exception from it, or from getting the lock,
// into a log line and false. A throw before the write therefore leaves the brain file unwritten.
template <class Work>
bool underLock(const std::filesystem::path& file, Work work) {
  try {
    // Thrown inside the try, so that an empty path is logged and reported like every other
    // failure.
    if (file.empty()) throw FileError("The brain has no file.", 0);
    // The lock file lies in the same folder, which must exist before the lock can be taken.
    std::filesystem::create_directories(file.parent_path());
    const FileLock lock(file.parent_path() / CreatorBrain::lockFileName, CreatorBrain::lockPatience);
    work();
    return true;
  } catch (const std::exception& e) {
    qCCritical(Log::ai, "Saving the brain failed: %s", printable(e.what()).c_str());
    return false;
  }
}

}  // namespace

std::filesystem::path CreatorBrain::fileURL(const std::filesystem::path& supportFolder) {
  // An empty folder must not yield the bare name "brain.json", which would point into the working
  // directory; load() and recordSignal() take an empty path to mean no brain file.
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

// Takes the tree by value because the readers empty its strings as they go.
CreatorBrain CreatorBrain::fromJson(Json j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorBrain brain;
  const Json& version = member(j, "version");
  // Lets signed and unsigned integers through, but not 1.0. The two are then clamped separately:
  // read as signed, a number of 2^63 or more would turn negative instead of stopping at INT32_MAX.
  if (!version.is_number_integer())
    keyed("version", []() -> int { throw DecodingError::typeMismatch("a whole number"); });
  // Written, and ignored when read: any whole number will do.
  brain.version = version.is_number_unsigned()
                      ? static_cast<int>(std::min<std::uint64_t>(version.get<std::uint64_t>(), INT32_MAX))
                      : static_cast<int>(std::clamp<std::int64_t>(version.get<std::int64_t>(), INT32_MIN, INT32_MAX));
  const auto each = [&](std::string_view key, auto read) {
    Json& items = list(j, key);
    for (std::size_t i = 0; i < items.size(); ++i) {
      try {
        read(items[i]);
      } catch (JsonError& e) {
        // Index before key, since each goes to the front of the path: a missing name in the fourth
        // take ends up as "takes", 3, "name".
        e.prependIndex(i);
        e.prependKey(key);
        throw;
      }
    }
  };
  brain.takes.reserve(list(j, "takes").size());
  each("takes", [&](Json& take) { brain.takes.push_back(readTake(take)); });
  each("signals", [&](Json& signal) { brain.choiceSignals.push_back(readSignal(signal)); });
  brain.learned = texts(j, "learned");
  brain.insights = texts(j, "insights");
  brain.runLog = texts(j, "runLog");
  if (const auto it = j.find("youtube"); it != j.end() && !it->is_null()) {
    // Only the shape is checked, a list of objects; what the objects hold is kept as it is. The
    // walk adds and removes no keys, so `it` is still valid when the list is moved out below.
    each("youtube", [](const Json& video) {
      if (!video.is_object()) throw DecodingError::typeMismatch("an object");
    });
    brain.youtube = StoredJson(std::move(*it));
  }
  if (const auto it = j.find("youtubeFetchedAt"); it != j.end() && !it->is_null())
    brain.youtubeFetchedAt = date(j, "youtubeFetchedAt");
  if (const auto it = j.find("lastRun"); it != j.end() && !it->is_null()) brain.lastRun = date(j, "lastRun");
  return brain;
}

// Unset optional fields are left out rather than written as null. fileText() writes the same
// record by hand, so a field added here has to be added there and in fromJson() too.
Json CreatorBrain::toJson() const {
  Json takeList = Json::array();
  for (const auto& take : takes) {
    Json t = {
        {"id", take.id},           {"name", take.name},     {"recordedAt", take.recordedAt}, {"seconds", take.seconds},
        {"summary", take.summary}, {"topics", take.topics}, {"indexedAt", take.indexedAt}};
    if (!std::isfinite(take.seconds)) t["seconds"] = 0.0;  // JSON has no form for it
    if (take.kind) t["kind"] = *take.kind;
    if (take.kept) t["kept"] = *take.kept;
    takeList.push_back(std::move(t));
  }
  Json signalList = Json::array();
  for (const auto& signal : choiceSignals) {
    Json s = {{"kind", rawValue(signal.kind)}, {"value", signal.value}, {"at", signal.at}};
    if (signal.project) s["project"] = *signal.project;
    signalList.push_back(std::move(s));
  }
  Json j = {{"version", version}, {"takes", std::move(takeList)}, {"signals", std::move(signalList)},
            {"learned", learned}, {"insights", insights},         {"runLog", runLog}};
  if (youtube) j["youtube"] = youtube->get();
  if (youtubeFetchedAt) j["youtubeFetchedAt"] = *youtubeFetchedAt;
  if (lastRun) j["lastRun"] = *lastRun;
  return j;
}

// The order of the calls is the order in the file: keys stand alphabetically at each level ("id",
// "indexedAt", "kept", "kind"). Put a new key in its alphabetical place.
std::string CreatorBrain::fileText() const {
  JsonWriter w;
  const auto strings = [&w](std::string_view key, const std::vector<std::string>& list) {
    w.key(key);
    w.beginArray();
    for (const auto& item : list) w.string(item);
    w.endArray();
  };
  // Writes key and value together or neither, so that no key is left without a value.
  const auto optional = [&w](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    w.key(key);
    w.string(*value);
  };
  w.beginObject();
  strings("insights", insights);
  optional("lastRun", lastRun);
  strings("learned", learned);
  strings("runLog", runLog);
  w.key("signals");
  w.beginArray();
  for (const auto& signal : choiceSignals) {
    w.beginObject();
    w.key("at");
    w.string(signal.at);
    w.key("kind");
    w.string(rawValue(signal.kind));
    optional("project", signal.project);
    w.key("value");
    w.string(signal.value);
    w.endObject();
  }
  w.endArray();
  w.key("takes");
  w.beginArray();
  for (const auto& take : takes) {
    w.beginObject();
    w.key("id");
    w.string(take.id);
    w.key("indexedAt");
    w.string(take.indexedAt);
    optional("kept", take.kept);
    optional("kind", take.kind);
    w.key("name");
    w.string(take.name);
    w.key("recordedAt");
    w.string(take.recordedAt);
    w.key("seconds");
    w.real(std::isfinite(take.seconds) ? take.seconds : 0.0);  // JSON has no form for it
    w.key("summary");
    w.string(take.summary);
    strings("topics", take.topics);
    w.endObject();
  }
  w.endArray();
  w.key("version");
  w.integer(version);
  if (youtube) {
    w.key("youtube");
    w.tree(youtube->get());
  }
  optional("youtubeFetchedAt", youtubeFetchedAt);
  w.endObject();
  return w.take();
}

CreatorBrain CreatorBrain::load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  try {
    // Unlike the writers, load() does not run inside underLock(), so `lockHeld` is not set here.
    return readBrain(file, reading(file));
  } catch (const std::exception&) {
    return {};  // there but unreadable: left as it is, and saves refuse to go over it
  }
}

std::string_view CreatorBrain::rawValue(Signal::Kind kind) { return kSignalKinds[static_cast<std::size_t>(kind)]; }

std::string CreatorBrain::oneLine(std::string_view text, std::size_t longest) {
  // Printable ASCII, each byte a character of its own: only the runs of spaces to
  // close up and the length to cut, without walking the text by characters.
  if (std::ranges::all_of(text, [](char c) { return c >= ' ' && c <= '~'; })) {
    std::string out;
    out.reserve(std::min(text.size(), longest));
    for (const char c : text) {
      // Drops a space at the start or after another space. One space may still be the last
      // character kept, and is removed after the loop: "ab  cd" cut to 3 gives "ab ", then "ab".
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      if (out.size() == longest) break;
      out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string out;
  // A code point takes at most four bytes in UTF-8.
  out.reserve(std::min(text.size(), longest * 4));
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU's macros index with 32-bit integers, so text past INT32_MAX bytes is ignored.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  // A space is owed, not written, until the next visible character arrives. Runs at the start or
  // end thus leave nothing, and a run of line breaks and blanks inside leaves one space.
  bool gap = false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes. The replacement character counts as
    // visible text, so it does not open a gap.
    if (c < 0) c = 0xFFFD;
    if (u_isUWhiteSpace(c) || isUnprintable(static_cast<char32_t>(c))) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    char bytes[4];
    std::int32_t n = 0;
    // This macro checks nothing; it needs a valid code point, which the replacement above ensures,
    // and room for four bytes.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), n, c);
    out.append(bytes, static_cast<std::size_t>(n));
    // Enough bytes for `longest` characters of any length is more than this.
    if (out.size() > longest * 64 + 64) break;
  }
  // Trimmed after the cut, because the cut can fall just behind a space.
  return std::string(trimWhitespace(firstCharacters(out, longest)));
}

// Topics with nothing left after tidying are dropped, while a kind that becomes empty stays set.
// The id, name and `kept` pass through unchanged.
CreatorBrain::Take CreatorBrain::Take::tidied() const {
  Take t = *this;
  t.summary = oneLine(summary, longestSummary);
  t.topics.clear();
  for (const auto& topic : topics)
    if (auto line = oneLine(topic, longestTopic); !line.empty()) t.topics.push_back(std::move(line));
  if (kind) t.kind = oneLine(*kind, longestKind);
  return t;
}

// Replaces the file with `brain` as given, so whatever others wrote since it was loaded is lost. A
// change to an existing brain belongs in update().
void CreatorBrain::save(const std::filesystem::path& file, const CreatorBrain& brain) {
  underLock(file, [&] {
    // The result is dropped on purpose: the call is made to keep an unreadable file aside, and to
    // throw, which stops the write below, when that fails.
    loadForWriting(file, std::chrono::system_clock::now());
    writeBrain(file, brain);
  });
}

bool CreatorBrain::update(const std::filesystem::path& file, const std::function<void(CreatorBrain&)>& change,
                          std::chrono::system_clock::time_point now) {
  return underLock(file, [&] {
    CreatorBrain brain = loadForWriting(file, now);
    // Runs with the lock held, so slow work in `change` keeps other writers waiting, and they give
    // up after lockPatience. If it throws, nothing is written and update() returns false.
    change(brain);
    writeBrain(file, brain);
  });
}

// Changes only this record in memory; to reach the file it has to be called within update(). A
// replaced take keeps its position in the list.
void CreatorBrain::storeTake(const Take& take) {
  const auto same = std::ranges::find(takes, take.id, &Take::id);
  if (same != takes.end())
    *same = take;
  else
    takes.push_back(take);
}

void CreatorBrain::recordSignal(const std::filesystem::path& file, Signal::Kind kind, std::string_view value,
                                const std::optional<std::filesystem::path>& project,
                                std::chrono::system_clock::time_point at) {
  // Without a file there is nothing to record, and returning here avoids the error that
  // underLock() would log.
  if (file.empty()) return;
  Signal signal{kind, std::string(value), std::nullopt, wholeSecondDate(at)};
  // The limit is the length in bytes, which the number of characters cannot exceed, so ill-formed
  // text is repaired without being cut. Well-formed text is stored untouched, line breaks
  // included.
  if (!wellFormedUtf8(signal.value)) signal.value = oneLine(signal.value, signal.value.size());
  if (project) {
    if (wellFormedUtf8(project->native()))
      signal.project = project->native();
    else
      qCWarning(Log::ai, "A choice was recorded without its project, whose path is not UTF-8: %s",
                printable(project->native()).c_str());
  }
  update(
      file,
      [&](CreatorBrain& brain) {
        brain.choiceSignals.push_back(signal);
        // The oldest stand first, so the surplus goes from the front: with 501 signals, one is
        // erased.
        if (brain.choiceSignals.size() > keptSignals)
          brain.choiceSignals.erase(
              brain.choiceSignals.begin(),
              brain.choiceSignals.begin() + static_cast<std::ptrdiff_t>(brain.choiceSignals.size() - keptSignals));
        // Replaced as a whole, after the trimming, so a habit that the kept signals no longer show
        // disappears.
        brain.learned = learnedLines(brain.choiceSignals);
      },
      at);
}

std::vector<std::string> CreatorBrain::learnedLines(const std::vector<Signal>& recorded) {
  constexpr std::size_t kNewest = 30;
  std::vector<std::string> out;
  for (const Signal::Kind kind : {Signal::Kind::instantPicked, Signal::Kind::modelKept}) {
    std::vector<std::string> values;
    // Walks back from the newest signal and counts only this kind towards the 30, so signals of
    // other kinds in between do not shrink the sample.
    for (auto it = recorded.rbegin(); it != recorded.rend() && values.size() < kNewest; ++it)
      if (it->kind == kind) values.push_back(it->value);
    const std::size_t n = values.size();
    if (n < 3) continue;
    std::map<std::string, std::size_t> counts;
    for (const auto& v : values) ++counts[canonical(v)];
    const auto best =
        std::ranges::max_element(counts, [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::size_t count = best->second;
    // At least three, and at least half of the sample: 3 of 6 passes, 3 of 7 does not (6 < 7).
    // Doubling the count avoids the rounding of a division.
    if (count < 3 || count * 2 < n) continue;
    const std::string value = oneLine(best->first, longestLearnedValue);
    // Closes the bracket opened below, as in "(12 of the last 20).".
    const std::string tally = std::to_string(count) + " of the last " + std::to_string(n) + ").";
    out.push_back(kind == Signal::Kind::instantPicked ? "Usually picks the " + value + " instant version (" + tally
                                                      : "Usually keeps edits by " + value + " (" + tally);
  }
  return out;
}

std::vector<std::string> CreatorBrain::mostFrequent(const std::vector<std::string>& texts, std::size_t limit) {
  std::map<std::string, std::size_t> counts;  // by canonical form, in text order
  for (const auto& t : texts) ++counts[canonical(t)];
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  // Stability matters: equal counts keep the text order of the map, so a:1, b:3, c:3 ranks as b,
  // c, a.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].first);
  return out;
}

std::string CreatorBrain::promptText(const YouTubeLines& youtubeLines) const {
  std::vector<std::string> lines;
  if (!takes.empty()) {
    std::vector<std::string> topics;
    // Lowercased before counting, so "Music" and "music" are one topic.
    for (const auto& take : takes)
      for (const auto& topic : take.topics) topics.push_back(lowercased(topic));
    std::string line = "Library: " + std::to_string(takes.size()) + " takes indexed; frequent topics: ";
    const auto frequent = mostFrequent(topics, 8);
    for (std::size_t i = 0; i < frequent.size(); ++i) line += (i ? ", " : "") + frequent[i];
    lines.push_back(line + ".");
    // Pointers spare copying the takes; they stay valid because this method does not change the
    // list.
    std::vector<const Take*> newest;
    for (const auto& take : takes) newest.push_back(&take);
    // The dates have a fixed width with the largest unit first, so comparing them as text puts the
    // newest first.
    std::stable_sort(newest.begin(), newest.end(),
                     [](const Take* a, const Take* b) { return a->recordedAt > b->recordedAt; });
    for (std::size_t i = 0; i < newest.size() && i < 5; ++i) {
      const Take& t = *newest[i];
      lines.push_back("- " + t.name + " (" + std::to_string(clampedInt64(t.seconds / 60)) + " min" +
                      (t.kind ? ", " + *t.kind : "") + "): " + t.summary);
    }
  }
  const auto joined = [](const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < count; ++i) out += (i ? " " : "") + parts[i];
    return out;
  };
  if (!learned.empty()) lines.push_back("Learned from their choices: " + joined(learned, learned.size()));
  // The first three in stored order; the learned sentences above are all used.
  if (!insights.empty()) lines.push_back("Noticed: " + joined(insights, 3));
  // The default `youtubeLines` is an empty function, and calling one throws, hence the test.
  if (youtube && youtubeLines)
    for (auto& line : youtubeLines(*this)) lines.push_back(std::move(line));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace brevanto
