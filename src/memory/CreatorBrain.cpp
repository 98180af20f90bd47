#include "memory/CreatorBrain.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "model/project/Manifest.h"

namespace brevanto {

namespace {

const Json& member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    auto e = DecodingError::missing();
    e.prependKey(key);
    throw e;
  }
  return *it;
}

template <class F>
auto keyed(std::string_view key, F read) {
  try {
    return read();
  } catch (JsonError& e) {
    e.prependKey(key);
    throw;
  }
}

std::string text(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (!v.is_string()) return keyed(key, []() -> std::string { throw DecodingError::typeMismatch("a string"); });
  return v.get<std::string>();
}

std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return text(object, key);
}

std::vector<std::string> texts(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  return keyed(key, [&] {
    if (!v.is_array()) throw DecodingError::typeMismatch("a list");
    std::vector<std::string> out;
    for (const auto& item : v) {
      if (!item.is_string()) throw DecodingError::typeMismatch("a list of strings");
      out.push_back(item.get<std::string>());
    }
    return out;
  });
}

const Json& list(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (!v.is_array()) keyed(key, []() -> int { throw DecodingError::typeMismatch("a list"); });
  return v;
}

// An internet date and time in UTC with whole seconds, as the brain writes them.
std::string date(const Json& object, std::string_view key) {
  std::string value = text(object, key);
  static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$)");
  std::smatch m;
  bool valid = std::regex_match(value, m, form);
  if (valid) {
    using namespace std::chrono;
    const year_month_day day{year(std::stoi(m[1])), month(unsigned(std::stoi(m[2]))),
                             std::chrono::day(unsigned(std::stoi(m[3])))};
    valid = day.ok() && std::stoi(m[4]) < 24 && std::stoi(m[5]) < 60 && std::stoi(m[6]) < 60;
  }
  if (!valid)
    keyed(key, []() -> int { throw DecodingError::described("is not a date and time such as 2026-01-31T09:30:00Z"); });
  return value;
}

constexpr std::string_view kSignalKinds[] = {"instantPicked", "modelKept", "versionRestored", "versionsCombined",
                                             "styleRated"};

void checkSignal(const Json& signal) {
  const auto kind = text(signal, "kind");
  if (std::ranges::find(kSignalKinds, kind) == std::end(kSignalKinds))
    keyed("kind", [&]() -> int { throw DecodingError::unknownValue(kind); });
  text(signal, "value");
  date(signal, "at");
  optionalText(signal, "project");
}

CreatorBrain::Take readTake(const Json& take) {
  if (!take.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorBrain::Take t;
  t.id = text(take, "id");
  t.name = text(take, "name");
  t.recordedAt = date(take, "recordedAt");
  const Json& seconds = member(take, "seconds");
  if (!seconds.is_number()) keyed("seconds", []() -> int { throw DecodingError::typeMismatch("a number"); });
  t.seconds = seconds.get<double>();
  t.summary = text(take, "summary");
  t.topics = texts(take, "topics");
  t.indexedAt = date(take, "indexedAt");
  t.kind = optionalText(take, "kind");
  t.kept = optionalText(take, "kept");
  return t;
}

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

// A file URL of the path, as the brain's "project" fields hold them: every byte
// but letters, digits, "-._~" and "/" percent-encoded.
std::string fileUrl(const std::filesystem::path& path) {
  std::string out = "file://";
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::filesystem::path CreatorBrain::fileURL(const std::filesystem::path& supportFolder) {
  if (supportFolder.empty()) return {};
  return supportFolder / fileName;
}

CreatorBrain CreatorBrain::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  CreatorBrain brain;
  const Json& version = member(j, "version");
  if (!version.is_number_integer())
    keyed("version", []() -> int { throw DecodingError::typeMismatch("a whole number"); });
  brain.version = version.get<int>();
  const Json& takes = list(j, "takes");
  for (std::size_t i = 0; i < takes.size(); ++i) {
    try {
      brain.takes.push_back(readTake(takes[i]));
    } catch (JsonError& e) {
      e.prependIndex(i);
      e.prependKey("takes");
      throw;
    }
  }
  const Json& signalList = list(j, "signals");
  for (std::size_t i = 0; i < signalList.size(); ++i) {
    try {
      if (!signalList[i].is_object()) throw DecodingError::typeMismatch("an object");
      checkSignal(signalList[i]);
    } catch (JsonError& e) {
      e.prependIndex(i);
      e.prependKey("signals");
      throw;
    }
  }
  brain.learned = texts(j, "learned");
  brain.insights = texts(j, "insights");
  texts(j, "runLog");
  if (j.contains("youtubeFetchedAt") && !j["youtubeFetchedAt"].is_null()) date(j, "youtubeFetchedAt");
  if (j.contains("lastRun") && !j["lastRun"].is_null()) date(j, "lastRun");
  return brain;
}

CreatorBrain CreatorBrain::load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  try {
    return fromJson(parseJsonFile(file, ReadBounds(largestFileBytes)));
  } catch (const std::exception&) {
    return {};
  }
}

std::string_view CreatorBrain::rawValue(Signal::Kind kind) { return kSignalKinds[static_cast<std::size_t>(kind)]; }

void CreatorBrain::recordSignal(const std::filesystem::path& file, Signal::Kind kind, std::string_view value,
                                const std::optional<std::filesystem::path>& project,
                                std::chrono::system_clock::time_point at) {
  if (file.empty()) return;
  try {
    Json brain;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      brain = parseJsonFile(file, ReadBounds(largestFileBytes));
      fromJson(brain);  // a brain that does not read stays as it is
    } else {
      brain = {{"version", 1},
               {"takes", Json::array()},
               {"signals", Json::array()},
               {"learned", Json::array()},
               {"insights", Json::array()},
               {"runLog", Json::array()}};
    }
    Json signal = {{"kind", rawValue(kind)},
                   {"value", std::string(value)},
                   {"at", encodeInternetDate(std::chrono::floor<std::chrono::seconds>(at))}};
    if (project) signal["project"] = fileUrl(*project);
    Json& kept = brain["signals"];
    kept.push_back(std::move(signal));
    if (kept.size() > keptSignals)
      kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - keptSignals));
    std::filesystem::create_directories(file.parent_path(), ec);
    writeFileAtomically(file, dumpPretty(brain));
  } catch (const std::exception& e) {
    qCWarning(Log::app, "Recording a signal in the creator brain failed: %s", e.what());
  }
}

std::vector<std::string> CreatorBrain::mostFrequent(const std::vector<std::string>& texts, std::size_t limit) {
  std::map<std::string, std::size_t> counts;  // by canonical form, in text order
  for (const auto& t : texts) ++counts[canonical(t)];
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].first);
  return out;
}

std::string CreatorBrain::promptText() const {
  std::vector<std::string> lines;
  if (!takes.empty()) {
    std::vector<std::string> topics;
    for (const auto& take : takes)
      for (const auto& topic : take.topics) topics.push_back(lowercased(topic));
    std::string line = "Library: " + std::to_string(takes.size()) + " takes indexed; frequent topics: ";
    const auto frequent = mostFrequent(topics, 8);
    for (std::size_t i = 0; i < frequent.size(); ++i) line += (i ? ", " : "") + frequent[i];
    lines.push_back(line + ".");
    std::vector<const Take*> newest;
    for (const auto& take : takes) newest.push_back(&take);
    std::stable_sort(newest.begin(), newest.end(),
                     [](const Take* a, const Take* b) { return a->recordedAt > b->recordedAt; });
    for (std::size_t i = 0; i < newest.size() && i < 5; ++i) {
      const Take& t = *newest[i];
      const double minutes = std::isfinite(t.seconds) ? std::clamp(std::trunc(t.seconds / 60), -1e15, 1e15) : 0;
      lines.push_back("- " + t.name + " (" + std::to_string(static_cast<long long>(minutes)) + " min" +
                      (t.kind ? ", " + *t.kind : "") + "): " + t.summary);
    }
  }
  const auto joined = [](const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < count; ++i) out += (i ? " " : "") + parts[i];
    return out;
  };
  if (!learned.empty()) lines.push_back("Learned from their choices: " + joined(learned, learned.size()));
  if (!insights.empty()) lines.push_back("Noticed: " + joined(insights, 3));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace brevanto
