/*
 * Tells from file names, folders, subtitle text and camera metadata whether a video came from a
 * drone, and joins the parts of a split recording. recognise gathers the signs one after the other
 * into a Recognition, where a maker found later replaces an earlier one. group sorts the parts and
 * chains neighbours for which follows holds, comparing the kind of index, lens and timestamp that
 * parseName reads from a name. Only telemetrySidecar touches the disk; the others work on the
 * values passed in.
 */
#include "director/DroneClip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>

namespace brevanto::DroneClip {

namespace {

// Kept in lower case because isTelemetryText searches lowered text; a marker with a capital would
// never match.
constexpr std::array<std::string_view, 9> kTelemetryMarkers{
    "framecnt", "srtcnt", "latitude", "longitude", "longtitude", "rel_alt", "difftime", "color_md", "gps("};
constexpr std::array<std::string_view, 10> kMakers{"DJI",        "Autel",    "Skydio",   "Parrot",    "Yuneec",
                                                   "Holy Stone", "Potensic", "HoverAir", "Zero Zero", "Insta360"};

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// "yyyyMMddHHmmss" in local time, refused when any field is out of range (no
// rolling of month 13 into the next year).
std::optional<Time> localTime(const std::string& digits) {
  // Relies on fourteen digits, which the pattern in parseName ensures; std::stoi would throw on
  // anything else.
  auto field = [&](std::size_t at, std::size_t n) { return std::stoi(digits.substr(at, n)); };
  std::tm tm{};
  tm.tm_year = field(0, 4) - 1900;
  tm.tm_mon = field(4, 2) - 1;
  tm.tm_mday = field(6, 2);
  tm.tm_hour = field(8, 2);
  tm.tm_min = field(10, 2);
  tm.tm_sec = field(12, 2);
  // Minus one lets mktime work out whether daylight saving applied on that date.
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime rolls fields over instead of failing: 31 February 2024 comes back as 2 March, so month
  // and day differ from what was asked. The hour is only held to 23, since mktime may move an hour
  // that the change to daylight saving skips.
  if (t == static_cast<std::time_t>(-1) || tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon ||
      tm.tm_mday != asked.tm_mday || tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec || asked.tm_hour > 23)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

const std::set<std::string, std::less<>> videoExtensions{"mp4", "mov"};

std::optional<Name> parseName(std::string_view fileName) {
  static const std::regex longForm(R"(^DJI_(\d{14})_(\d{4})_([A-Z])\.(MP4|MOV)$)", std::regex::icase);
  static const std::regex shortForm(R"(^DJI_(\d{4})\.(MP4|MOV)$)", std::regex::icase);
  const std::string name(fileName);
  std::smatch m;
  // DJI_20240315143022_0007_D.MP4 gives index 7, lens D and 14:30:22 on 15 March 2024. Digits that
  // form no real time still give a Name, just without a timestamp.
  if (std::regex_match(name, m, longForm))
    return Name{std::stoi(m[2].str()), static_cast<char>(std::toupper(static_cast<unsigned char>(m[3].str()[0]))),
                localTime(m[1].str())};
  if (std::regex_match(name, m, shortForm)) return Name{std::stoi(m[1].str()), std::nullopt, std::nullopt};
  return std::nullopt;
}

bool isOnDroneCard(const std::filesystem::path& file) {
  std::vector<std::string> parts;
  for (const auto& part : file.parent_path()) parts.push_back(upper(part.string()));
  const auto dcim = std::ranges::find(parts, "DCIM");
  // A file lying directly in DCIM has no folder after it to judge by. /card/DCIM/100MEDIA/a.mp4
  // passes through the MEDIA ending.
  if (dcim == parts.end() || dcim + 1 == parts.end()) return false;
  const std::string& next = *(dcim + 1);
  return next.starts_with("DJI_") || next.ends_with("MEDIA");
}

bool isTelemetryText(std::string_view text) {
  const std::string l = lower(text);
  return std::ranges::any_of(kTelemetryMarkers, [&](std::string_view w) { return l.find(w) != std::string::npos; });
}

std::optional<std::string> makerName(const std::optional<std::string>& make, const std::optional<std::string>& model) {
  const std::string joined = lower(make.value_or("") + " " + model.value_or(""));
  if (trimmed(joined).empty()) return std::nullopt;
  // The first maker in list order wins and is returned in the list's spelling, not the metadata's.
  for (std::string_view maker : kMakers)
    if (joined.find(lower(maker)) != std::string::npos) return std::string(maker);
  static const std::regex cameraCode(R"(\bfc\d{4}\b)");
  if (std::regex_search(joined, cameraCode)) return "DJI";
  return std::nullopt;
}

std::optional<std::filesystem::path> telemetrySidecar(const std::filesystem::path& file) {
  const std::string wanted = lower(file.stem().string()) + ".srt";
  std::error_code error;
  // Names are compared lowered, so CLIP.SRT is found for clip.mp4 even where the file system tells
  // case apart, and the path returned keeps the spelling on disk.
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error))
    if (lower(it->path().filename().string()) == wanted && it->is_regular_file(error)) return it->path();
  return std::nullopt;
}

Recognition recognise(const std::filesystem::path& file, const std::vector<std::string>& siblings,
                      const std::optional<std::string>& srtText, const std::optional<std::string>& make,
                      const std::optional<std::string>& model) {
  Recognition r;
  const std::string base = file.stem().string();
  std::map<std::string, std::string> byLower;
  // The first of two names that differ only in case wins.
  for (const auto& s : siblings) byLower.emplace(lower(s), s);
  const auto folder = file.parent_path();
  using Evidence = DroneInfo::Evidence;
  // A subtitle file beside the video is no evidence by itself; its text must have been passed in
  // and hold a marker.
  if (const auto srt = byLower.find(lower(base) + ".srt");
      srt != byLower.end() && srtText && isTelemetryText(*srtText)) {
    r.evidence.push_back(Evidence::srt);
    r.srt = folder / srt->second;
  }
  if (const auto lrf = byLower.find(lower(base) + ".lrf"); lrf != byLower.end()) {
    r.evidence.push_back(Evidence::lrf);
    r.lrf = folder / lrf->second;
    r.maker = "DJI";
  }
  if (const auto name = parseName(file.filename().string())) {
    r.evidence.push_back(Evidence::name);
    r.maker = "DJI";
    r.timestamp = name->timestamp;
    r.index = name->index;
    r.lens = name->lens;
  } else if (isOnDroneCard(file)) {
    r.evidence.push_back(Evidence::name);
  }
  // Runs after the name checks so that a maker named in the metadata replaces the "DJI" assumed
  // from them.
  if (auto maker = makerName(make, model)) {
    r.evidence.push_back(Evidence::metadata);
    r.maker = std::move(maker);
    if (model && !trimmed(*model).empty()) r.model = trimmed(*model);
  } else if (!r.maker && !r.evidence.empty() && r.evidence.front() == Evidence::srt && upper(base).starts_with("DJI")) {
    // Reached for a name such as DJI_0007_edit, which parseName refuses but telemetry text backs
    // up.
    r.maker = "DJI";
  }
  return r;
}

bool follows(const Part& earlier, const Part& later, std::int64_t splitBytes) {
  if (!earlier.index || !later.index || *later.index != *earlier.index + 1) return false;
  // Compares optionals: two parts without a lens match, one with and one without do not.
  if (earlier.lens != later.lens) return false;
  if (earlier.url.parent_path() != later.url.parent_path()) return false;
  // A recorder starts a new part when the file is nearly full: with splitBytes at 4,000,000,000
  // the earlier part needs at least 3,600,000,000 bytes.
  if (static_cast<double>(earlier.bytes) < 0.9 * static_cast<double>(splitBytes)) return false;
  if (earlier.timestamp && later.timestamp) {
    const double gap = std::chrono::duration<double>(*later.timestamp - *earlier.timestamp).count();
    // A part stamped 14:00:00 and lasting 300 seconds accepts a successor stamped from 14:04:57 to
    // 14:05:03. Written as a negation so that a NaN length is refused too.
    if (!(std::abs(gap - earlier.seconds) <= 3.0)) return false;
  }
  return true;
}

std::vector<std::vector<Part>> group(std::vector<Part> parts, std::int64_t splitBytes) {
  std::ranges::stable_sort(parts, [](const Part& a, const Part& b) {
    if (a.index && b.index && *a.index != *b.index) return *a.index < *b.index;
    return a.url.filename().string() < b.url.filename().string();
  });
  std::vector<std::vector<Part>> recordings;
  for (auto& part : parts) {
    // Only the last part of the newest recording is tried, which is why the sort comes first: full
    // parts with indexes 1, 2 and 4 become {1, 2} and {4}.
    if (!recordings.empty() && follows(recordings.back().back(), part, splitBytes))
      recordings.back().push_back(std::move(part));
    else
      recordings.push_back({std::move(part)});
  }
  return recordings;
}

}  // namespace brevanto::DroneClip
