// Reading a drone's SRT flight log: subtitles, their key and value pairs and GPS
// triples, thinned to a few samples a second, with speeds, headings, the capture
// rate and a summary of the flight.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

#include "foundation/Json.h"
#include "model/timeline/DroneAnalysis.h"

namespace brevanto {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Twice the mean radius of 6371 km, since the haversine formula in greatCircle multiplies the
// arcsine by the diameter.
constexpr double kEarthDiameter = 12742000;  // metres
constexpr double kNoFix = 0.000001;          // degrees: a position of (0, 0) is none

// The result is a view into the caller's text, so that text must outlive it. Input made only of
// the trimmed characters gives an empty view.
std::string_view trim(std::string_view s, std::string_view chars = " \t") {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The whole text as a finite decimal; none for anything else ("inf", "1.2.3", "").
std::optional<double> decimal(std::string_view text) {
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  // The first character is checked because from_chars would also read "inf" and "nan". A "-inf"
  // gets past this test and is stopped by the isfinite check below.
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-' || text.front() == '.'))
    return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must use up the whole text: "1.2.3" stops at the second point and gives none.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Reads hours:minutes:seconds into seconds, with a comma or a point before the fraction:
// "00:01:02,500" becomes 0 + 60 + 2.5 = 62.5. Empty pieces are skipped, but exactly three numbers
// must remain.
std::optional<double> clockTime(std::string_view piece) {
  std::string text(trim(piece, " \t\r\n"));
  std::ranges::replace(text, ',', '.');
  std::vector<double> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto colon = text.find(':', at);
    const std::string_view part =
        std::string_view(text).substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (!part.empty()) {
      const auto v = decimal(part);
      if (!v) return std::nullopt;
      parts.push_back(*v);
    }
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

double radians(double degrees) { return degrees * kPi / 180; }

// Ground distance in metres by the haversine formula, ignoring altitude. Both samples must be
// located, as the positions are dereferenced unchecked. A step of 0.001° in latitude comes to
// about 111 m.
double greatCircle(const DroneTelemetry::Sample& a, const DroneTelemetry::Sample& b) {
  const double p1 = radians(*a.latitude), p2 = radians(*b.latitude);
  const double dl = radians(*b.longitude - *a.longitude);
  const double h = std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2) + std::pow(std::sin((p2 - p1) / 2), 2);
  // Rounding can push the root slightly above 1 for opposite points, where asin would return NaN.
  return kEarthDiameter * std::asin(std::min(std::sqrt(h), 1.0));
}

double roundedTo(double value, int places) {
  const double scale = std::pow(10.0, places);
  return std::round(value * scale) / scale;  // halves away from zero
}

// The numbers in the order they are written; parse takes them as longitude, latitude and absolute
// altitude.
struct Gps {
  double first, second;
  std::optional<double> third;
};

// Splits the text between the brackets of "GPS(...)" at its commas. Pieces that are not decimals
// are passed over, and fewer than two numbers give none.
std::optional<Gps> gpsIn(const std::string& body) {
  static const std::regex pattern(R"(GPS\s*\(([^)]*)\))");
  std::smatch m;
  if (!std::regex_search(body, m, pattern)) return std::nullopt;
  const std::string inside = m[1].str();
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at <= inside.size()) {
    const auto comma = inside.find(',', at);
    const std::string_view piece = trim(
        std::string_view(inside).substr(at, comma == std::string::npos ? std::string::npos : comma - at), " \t\r\n");
    if (const auto v = decimal(piece)) numbers.push_back(*v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (numbers.size() < 2) return std::nullopt;
  return Gps{numbers[0], numbers[1], numbers.size() > 2 ? std::optional(numbers[2]) : std::nullopt};
}

std::optional<std::string> startedAtIn(const std::string& body) {
  static const std::regex pattern(R"(\d{4}[-.]\d{2}[-.]\d{2} \d{2}:\d{2}:\d{2}(?:[.,]\d+)?)");
  std::smatch m;
  if (!std::regex_search(body, m, pattern)) return std::nullopt;
  return m.str(0);
}

// Derives speed, and heading where the log gave none, from each sample and the one before it. It
// runs on the thinned list, so a speed covers the whole step between two kept samples.
void fillSpeedAndHeading(std::vector<DroneTelemetry::Sample>& samples) {
  for (std::size_t i = 1; i < samples.size(); ++i) {
    auto& s = samples[i];
    const auto& before = samples[i - 1];
    // Without two positions there is no distance, and without time moving forward the division
    // below would fail or give a negative speed.
    if (!s.located() || !before.located() || !(s.t > before.t)) continue;
    const double d = greatCircle(before, s);
    const double v = s.relativeAltitude.value_or(0) - before.relativeAltitude.value_or(0);
    // Speed along the slanted path: 3 m over ground and 4 m up in 0.5 s is 5 m / 0.5 s = 10 m/s.
    s.speed = std::sqrt(v * v + d * d) / (s.t - before.t);
    // Below 5 cm the direction between two positions is mostly rounding noise, so no heading is
    // derived. A heading from the log is kept.
    if (d > 0.05 && !s.heading) {
      const double p1 = radians(*before.latitude), p2 = radians(*s.latitude);
      const double dl = radians(*s.longitude - *before.longitude);
      const double bearing = std::atan2(std::sin(dl) * std::cos(p2),
                                        std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
      // atan2 gives -180 to 180 degrees; adding 360 before the remainder brings that into 0 to
      // 360, so -90 becomes 270.
      s.heading = std::fmod(bearing * 180 / kPi + 360, 360);
    }
  }
  // The first sample has no predecessor to measure from, so it borrows the speed of the second,
  // which may itself be missing.
  if (samples.size() >= 2 && !samples[0].speed) samples[0].speed = samples[1].speed;
}

DroneTelemetry::Summary summarize(const std::vector<DroneTelemetry::Sample>& samples, double lastEnd) {
  DroneTelemetry::Summary sum;
  // These pointers refer into `samples`, which must not change while they are in use.
  std::vector<const DroneTelemetry::Sample*> located;
  for (const auto& s : samples)
    if (s.located()) located.push_back(&s);
  if (!located.empty()) {
    sum.startLatitude = located.front()->latitude;
    sum.startLongitude = located.front()->longitude;
    sum.endLatitude = located.back()->latitude;
    sum.endLongitude = located.back()->longitude;
    double lat = 0, lon = 0;
    for (const auto* s : located) {
      lat += *s->latitude;
      lon += *s->longitude;
    }
    sum.centerLatitude = lat / double(located.size());
    sum.centerLongitude = lon / double(located.size());
    // Distance joins neighbouring positioned samples, so a stretch without positions is bridged by
    // a straight step.
    for (std::size_t i = 1; i < located.size(); ++i) sum.distance += greatCircle(*located[i - 1], *located[i]);
  }
  for (const auto& s : samples)
    if (s.relativeAltitude) {
      sum.minAltitude = std::min(sum.minAltitude.value_or(*s.relativeAltitude), *s.relativeAltitude);
      sum.maxAltitude = std::max(sum.maxAltitude.value_or(*s.relativeAltitude), *s.relativeAltitude);
    }
  std::vector<double> speeds;
  for (const auto& s : samples)
    if (s.speed) speeds.push_back(*s.speed);
  if (!speeds.empty()) {
    // The top speed is the highest average over five neighbouring speeds, or over all when there
    // are fewer, so one jump in position counts less: 5, 5, 30, 5, 5 gives 10, not 30.
    const std::size_t w = std::min<std::size_t>(5, speeds.size());
    for (std::size_t i = 0; i + w <= speeds.size(); ++i) {
      double total = 0;
      for (std::size_t k = i; k < i + w; ++k) total += speeds[k];
      sum.maxSpeed = std::max(sum.maxSpeed.value_or(total / double(w)), total / double(w));
    }
  }
  // `lastEnd` is the end of the last subtitle, which normally lies after the start time its sample
  // carries. The larger of the two is the length.
  sum.seconds = std::max(lastEnd, samples.empty() ? 0.0 : samples.back().t);
  if (!located.empty() && sum.seconds > 0) sum.averageSpeed = sum.distance / sum.seconds;
  return sum;
}

// The sample keys of the JSON form, each with its field.
using SampleField = std::optional<double> DroneTelemetry::Sample::*;
// Reading and writing both walk this table, so one new row adds a field to both directions. The
// time "t" is not in it because it is required.
const std::vector<std::pair<const char*, SampleField>>& sampleFields() {
  using S = DroneTelemetry::Sample;
  static const std::vector<std::pair<const char*, SampleField>> table{{"latitude", &S::latitude},
                                                                      {"longitude", &S::longitude},
                                                                      {"relativeAltitude", &S::relativeAltitude},
                                                                      {"absoluteAltitude", &S::absoluteAltitude},
                                                                      {"speed", &S::speed},
                                                                      {"heading", &S::heading},
                                                                      {"pitch", &S::pitch},
                                                                      {"iso", &S::iso},
                                                                      {"shutter", &S::shutter},
                                                                      {"fnumber", &S::fnumber},
                                                                      {"ev", &S::ev},
                                                                      {"colorTemperature", &S::colorTemperature}};
  return table;
}

using SummaryField = std::optional<double> DroneTelemetry::Summary::*;
// Holds only the optional numbers. Distance, seconds and frames are required, and the two texts
// have another type, so fromJson and toJson handle those by hand.
const std::vector<std::pair<const char*, SummaryField>>& summaryFields() {
  using S = DroneTelemetry::Summary;
  static const std::vector<std::pair<const char*, SummaryField>> table{
      {"startLatitude", &S::startLatitude},   {"startLongitude", &S::startLongitude},
      {"endLatitude", &S::endLatitude},       {"endLongitude", &S::endLongitude},
      {"centerLatitude", &S::centerLatitude}, {"centerLongitude", &S::centerLongitude},
      {"minAltitude", &S::minAltitude},       {"maxAltitude", &S::maxAltitude},
      {"averageSpeed", &S::averageSpeed},     {"maxSpeed", &S::maxSpeed},
      {"captureFps", &S::captureFps}};
  return table;
}

// A finite number under the key; absent or null gives none.
std::optional<double> finiteAt(const Json& j, const char* key) {
  const auto v = readOptional<double>(j, key);
  // The whole record fails instead of losing the value quietly, and the error carries the key so
  // the reader can tell which field was wrong.
  if (v && !std::isfinite(*v)) {
    auto e = DecodingError::typeMismatch("a finite number");
    e.prependKey(key);
    throw e;
  }
  return v;
}

}  // namespace

// Walks the text line by line with at most one subtitle open. A valid timing line opens one, later
// lines join its body, and a blank line, the next timing line or the end of the text closes it.
// Lines before the first timing line, such as the counter, are dropped.
std::vector<DroneTelemetry::Entry> DroneTelemetry::entries(std::string_view srt) {
  std::vector<Entry> out;
  std::optional<Entry> open;
  // Views into `srt`, joined into an owned string when the subtitle closes.
  std::vector<std::string_view> body;
  auto close = [&] {
    if (!open) return;
    std::string joined;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (i) joined += ' ';
      joined += body[i];
    }
    open->body = std::move(joined);
    out.push_back(std::move(*open));
    open.reset();
    body.clear();
  };
  std::size_t at = 0;
  while (at <= srt.size()) {
    auto end = srt.find_first_of("\r\n", at);
    std::string_view line = srt.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end == std::string_view::npos)
      at = srt.size() + 1;
    else
      at = end + ((srt[end] == '\r' && end + 1 < srt.size() && srt[end + 1] == '\n') ? 2 : 1);
    line = trim(line, " \t\v\f");
    if (line.empty()) {
      close();
      continue;
    }
    // A timing line has exactly one arrow and a readable time on both sides; anything else is
    // treated as body text.
    if (const auto arrow = line.find("-->");
        arrow != std::string_view::npos && line.find("-->", arrow + 3) == std::string_view::npos) {
      const auto start = clockTime(line.substr(0, arrow));
      const auto stop = clockTime(line.substr(arrow + 3));
      if (start && stop) {
        close();
        open = Entry{*start, *stop, {}};
        continue;
      }
    }
    if (open) body.push_back(line);
  }
  // The last subtitle may end without a blank line after it.
  close();
  return out;
}

std::map<std::string, std::string> DroneTelemetry::fields(std::string_view body) {
  // Markup tags are replaced by a space, not by nothing, so that texts on either side of a tag do
  // not run together.
  static const std::regex tags("<[^>]+>");
  // A value is either a number, which may hold slashes and end in "ms", or a single word. Several
  // pairs may share one bracket: "[rel_alt: 1.300 abs_alt: 132.8]" gives two entries, because each
  // value stops at the space.
  static const std::regex pair(R"(([A-Za-z][A-Za-z_]*)\s*:\s*([-+]?[0-9][0-9./]*(?:ms)?|[A-Za-z][A-Za-z0-9_.\-]*))");
  const std::string text = std::regex_replace(std::string(body), tags, " ");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
    out.emplace(lower((*it)[1].str()), (*it)[2].str());
  return out;
}

// Strips a unit made of m, s or spaces, so "33ms" reads 33. If the rest is still not a decimal,
// the leading run of number characters is tried, which reads "12.5m/s" as 12.5.
std::optional<double> DroneTelemetry::number(std::string_view value) {
  if (const auto v = decimal(trim(value, "ms "))) return v;
  const auto prefix = value.substr(0, value.find_first_not_of("-+.0123456789"));
  return decimal(prefix);
}

std::optional<double> DroneTelemetry::shutterSeconds(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at <= value.size()) {
    const auto slash = value.find('/', at);
    const auto piece = value.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  // A fraction is divided out: "1/1000.0" gives 0.001 s. A zero or negative divisor falls through
  // to the plain reading, which rejects the slash and gives none.
  if (pieces.size() == 2) {
    const auto a = decimal(pieces[0]), b = decimal(pieces[1]);
    if (a && b && *b > 0) return *a / *b;
  }
  const auto v = decimal(value);
  if (!v) return std::nullopt;
  // A plain number of 2 or more is taken as the lower part of a fraction, so "500" means 1/500 =
  // 0.002 s, while "0.5" stays half a second.
  return *v >= 2 ? 1 / *v : *v;
}

std::optional<double> DroneTelemetry::fNumber(std::string_view value) {
  const auto v = decimal(trim(value, "Ff/ "));
  if (!v) return std::nullopt;
  // Values from 50 up are taken as hundredths: "280" becomes 2.8, and "f/2.8" is already 2.8 after
  // trimming.
  return *v >= 50 ? *v / 100 : *v;
}

std::optional<double> DroneTelemetry::captureFps(const std::vector<double>& difftimesMs) {
  std::vector<double> kept;
  for (double d : difftimesMs)
    if (std::isfinite(d) && d > 1 && d < 1000) kept.push_back(d);
  if (kept.empty()) return std::nullopt;
  std::ranges::sort(kept);
  // The median, the upper one for an even count, keeps a few odd intervals from shifting the rate.
  const double m = kept[kept.size() / 2];
  const double c = 1000 / m;
  constexpr std::array<double, 13> kRates{23.976, 24, 25, 29.97, 30, 48, 50, 59.94, 60, 100, 120, 200, 240};
  double r = kRates[0];
  for (double rate : kRates)
    if (std::abs(rate - c) < std::abs(r - c)) r = rate;
  // Snaps to the nearest common rate when within 3 percent, or within 0.6 ms of its interval,
  // since logs may round to whole milliseconds. An interval of 8 ms is 125 fps, over 4 percent
  // from 120 but only 0.33 ms off, so it gives 120. An interval of 15 ms fits neither test and
  // stays 66.67.
  if (std::abs(r - c) / r < 0.03 || std::abs(1000 / r - m) <= 0.6) return r;
  return roundedTo(c, 2);
}

std::vector<DroneTelemetry::Sample> DroneTelemetry::thinned(std::vector<Sample> samples, double rate) {
  if (!(rate > 0) || samples.empty()) return samples;
  std::vector<Sample> kept{samples.front()};
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i].t >= kept.back().t + 1 / rate - 0.000000001) kept.push_back(samples[i]);
  // The last sample is kept even when it comes sooner than a full step, so the flight's end
  // survives: at 5 a second, times 0, 0.1, 0.2, 0.3 become 0, 0.2, 0.3.
  if (!(kept.back() == samples.back())) kept.push_back(samples.back());
  return kept;
}

std::optional<DroneTelemetry> DroneTelemetry::parse(const std::vector<std::pair<std::string, double>>& parts,
                                                    double rate) {
  std::vector<Entry> all;
  for (const auto& [text, offset] : parts)
    for (Entry e : entries(text)) {
      // Subtitle times count from the start of their own part; the offset moves them to clip time.
      e.start += offset;
      e.end += offset;
      all.push_back(std::move(e));
    }
  if (all.empty()) return std::nullopt;
  std::vector<double> difftimes;
  std::optional<std::string> colorMode, startedAt;
  std::vector<Sample> samples;
  samples.reserve(all.size());
  bool anyLatitude = false, anyIso = false;
  for (const Entry& e : all) {
    const auto f = fields(e.body);
    // The first key present decides, even if its text is not a number, so the lists below are in
    // order of preference.
    auto read = [&](std::initializer_list<const char*> keys) -> std::optional<double> {
      for (const char* key : keys)
        if (const auto it = f.find(key); it != f.end()) return number(it->second);
      return std::nullopt;
    };
    if (const auto it = f.find("difftime"); it != f.end())
      if (const auto d = number(it->second)) difftimes.push_back(*d);
    if (!colorMode)
      if (const auto it = f.find("color_md"); it != f.end()) colorMode = it->second;
    if (!startedAt) startedAt = startedAtIn(e.body);
    Sample s;
    s.t = e.start;
    s.latitude = read({"latitude"});
    s.longitude = read({"longitude", "longtitude"});
    s.relativeAltitude = read({"rel_alt", "altitude", "h", "barometer"});
    s.absoluteAltitude = read({"abs_alt"});
    // The bracketed GPS triple only fills what the named fields left empty.
    if (const auto gps = gpsIn(e.body)) {
      if (!s.longitude) s.longitude = gps->first;
      if (!s.latitude) s.latitude = gps->second;
      if (!s.absoluteAltitude && gps->third) s.absoluteAltitude = gps->third;
    }
    // Noted before the position check below, so a log whose drone never got a fix still counts as
    // a flight log.
    if (s.latitude) anyLatitude = true;
    // (0, 0) is a drone without a fix; anything off the globe is no fix either.
    if (s.latitude && s.longitude &&
        ((std::abs(*s.latitude) < kNoFix && std::abs(*s.longitude) < kNoFix) || std::abs(*s.latitude) > 90 ||
         std::abs(*s.longitude) > 180)) {
      s.latitude.reset();
      s.longitude.reset();
    }
    s.heading = read({"gb_yaw", "yaw"});
    s.pitch = read({"gb_pitch", "pitch"});
    s.iso = read({"iso"});
    if (s.iso) anyIso = true;
    s.ev = read({"ev"});
    s.colorTemperature = read({"ct"});
    if (const auto it = f.find("shutter"); it != f.end()) s.shutter = shutterSeconds(it->second);
    if (const auto it = f.find("fnum"); it != f.end()) s.fnumber = fNumber(it->second);
    samples.push_back(std::move(s));
  }
  if (!anyLatitude && !anyIso && difftimes.empty()) return std::nullopt;
  DroneTelemetry telemetry;
  // Thinning comes before the speeds and the summary, so both are worked out from the kept
  // samples. The frame count and capture rate below still use every subtitle.
  telemetry.samples = thinned(std::move(samples), rate);
  fillSpeedAndHeading(telemetry.samples);
  telemetry.summary = summarize(telemetry.samples, all.back().end);
  telemetry.summary.frames = static_cast<int>(all.size());
  telemetry.summary.captureFps = captureFps(difftimes);
  telemetry.summary.colorMode = colorMode;
  telemetry.summary.startedAt = startedAt;
  return telemetry;
}

std::vector<std::array<double, 3>> DroneTelemetry::track(int maxPoints) const {
  std::vector<const Sample*> located;
  for (const auto& s : samples)
    if (s.located()) located.push_back(&s);
  if (located.empty()) return {};
  const std::size_t n = located.size();
  // A maximum of zero or less is treated as 1, which keeps the division below valid.
  const std::size_t most = static_cast<std::size_t>(std::max(1, maxPoints));
  // Rounded up so the stride alone stays within the maximum: 1000 positions with a maximum of 300
  // give a stride of 4 and 250 points.
  const std::size_t stride = std::max<std::size_t>(1, (n + most - 1) / most);
  std::vector<const Sample*> taken;
  for (std::size_t i = 0; i < n; i += stride) taken.push_back(located[i]);
  // Adding the end position can exceed the maximum by one: 10 positions with a maximum of 5 give
  // indices 0, 2, 4, 6, 8 and then 9.
  if (!(*taken.back() == *located.back())) taken.push_back(located.back());
  std::vector<std::array<double, 3>> out;
  // Six decimals of a degree are about 11 cm on the ground. A position without a relative altitude
  // is written with altitude 0.
  for (const Sample* s : taken)
    out.push_back(
        {roundedTo(*s->latitude, 6), roundedTo(*s->longitude, 6), roundedTo(s->relativeAltitude.value_or(0), 1)});
  return out;
}

DroneTelemetry::Summary DroneTelemetry::Summary::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  Summary s;
  for (const auto& [key, field] : summaryFields()) s.*field = finiteAt(j, key);
  s.distance = readRequired<double>(j, "distance");
  s.seconds = readRequired<double>(j, "seconds");
  s.frames = readRequired<int>(j, "frames");
  if (!std::isfinite(s.distance) || !std::isfinite(s.seconds)) throw DecodingError::typeMismatch("a finite number");
  s.colorMode = readOptional<std::string>(j, "colorMode");
  s.startedAt = readOptional<std::string>(j, "startedAt");
  return s;
}

Json DroneTelemetry::Summary::toJson() const {
  Json j = Json::object();
  for (const auto& [key, field] : summaryFields()) putOptional<double>(j, key, this->*field);
  put<double>(j, "distance", distance);
  put<double>(j, "seconds", seconds);
  put<int>(j, "frames", frames);
  putOptional<std::string>(j, "colorMode", colorMode);
  putOptional<std::string>(j, "startedAt", startedAt);
  return j;
}

DroneTelemetry DroneTelemetry::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  DroneTelemetry t;
  const auto samples = readRequired<std::vector<Json>>(j, "samples");
  for (const Json& s : samples) {
    if (!s.is_object()) throw DecodingError::typeMismatch("an object");
    Sample sample;
    sample.t = readRequired<double>(s, "t");
    // Besides the promise of finite numbers, a NaN time would break the ordering that the sort
    // below relies on.
    if (!std::isfinite(sample.t)) throw DecodingError::typeMismatch("a finite number");
    for (const auto& [key, field] : sampleFields()) sample.*field = finiteAt(s, key);
    t.samples.push_back(sample);
  }
  // Stored samples may come in any order, but `samples` is promised in time order. The stable sort
  // keeps equal times as they were stored.
  std::ranges::stable_sort(t.samples, {}, &Sample::t);
  // The summary is taken as stored and not worked out again from the samples, which may be a
  // thinned selection of the flight.
  t.summary = Summary::fromJson(readRequired<Json>(j, "summary"));
  return t;
}

Json DroneTelemetry::toJson() const {
  Json list = Json::array();
  for (const Sample& s : samples) {
    Json o = Json::object();
    put<double>(o, "t", s.t);
    for (const auto& [key, field] : sampleFields()) putOptional<double>(o, key, s.*field);
    list.push_back(std::move(o));
  }
  return Json{{"samples", std::move(list)}, {"summary", summary.toJson()}};
}

}  // namespace brevanto
