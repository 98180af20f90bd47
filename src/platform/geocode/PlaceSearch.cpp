/*
 * Turns a place name into positions through a web service, and a country with a position into a
 * time zone name through the tz table. search checks the base address, builds the URL with
 * searchURL, waits for its turn, fetches the answer and hands the body to places. The zone lookup
 * is separate: places leaves timeZone unset, and nearestZone can be given the country code and
 * position that places fills in. Searches share the time of the last request, which has no lock,
 * so they must run on one thread.
 */
#include "platform/geocode/PlaceSearch.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include <QNetworkRequest>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "platform/net/Web.h"

namespace brevanto {

namespace {

constexpr auto kPause = std::chrono::milliseconds(1000);
// 2 MiB; search treats a longer answer as no list of places.
constexpr qint64 kLargestPlaces = 2 << 20;

// When the last request went out, for all searches of the program.
std::chrono::steady_clock::time_point& lastRequest() {
  static std::chrono::steady_clock::time_point last{};
  return last;
}

bool isLocalHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
         host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

// A member of an answer's object; none when it is absent or the value is no object.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString textAt(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// A number, given as one or as text.
double numberAt(const Json& object, std::string_view key) {
  // Gives NaN for an absent or unreadable number, which places then drops with its isfinite test.
  // Text such as "51.5" goes through textAt, which returns an empty string for other types, and
  // that fails to parse.
  const Json* value = member(object, key);
  if (value != nullptr && value->is_number()) return value->get<double>();
  bool ok = false;
  const double parsed = textAt(object, key).toDouble(&ok);
  return ok ? parsed : std::nan("");
}

}  // namespace

NominatimSearch::NominatimSearch(QUrl base) : base_(std::move(base)) {}

bool NominatimSearch::usableBase(const QUrl& base) {
  if (!base.isValid() || base.host().isEmpty()) return false;
  const QString scheme = base.scheme().toLower();
  // Plain http is accepted for the local host names alone, so a query to another machine is
  // encrypted on its way.
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLocalHost(base.host()));
}

QUrl NominatimSearch::searchURL(const std::string& query, const std::optional<Area>& near) const {
  QUrl url = base_;
  url.setPath(url.path().endsWith('/') ? url.path() + "search" : url.path() + "/search");
  QUrlQuery items;
  items.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
  items.addQueryItem(QStringLiteral("q"), QString::fromStdString(query));
  items.addQueryItem(QStringLiteral("limit"), QStringLiteral("10"));
  items.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
  if (near && std::isfinite(near->latitude) && std::isfinite(near->longitude)) {
    // Half the side north and south, and east and west at the area's latitude.
    const double half = near->metres / 2;
    const double dLat = half / 111320.0;
    // A degree of longitude shrinks with the cosine of the latitude. With 40000 metres at latitude
    // 60, dLat is 20000/111320 = 0.18 and dLon twice that, 0.36. The floor of 0.01 keeps the
    // division finite at the poles, where the cosine reaches zero.
    const double cosLat = std::max(std::cos(near->latitude * std::numbers::pi / 180), 0.01);
    const double dLon = half / (111320.0 * cosLat);
    const auto text = [](double v) { return QString::number(v, 'f', 6); };
    // The corners go as left, top, right, bottom: longitude before latitude, the north-west corner
    // first.
    items.addQueryItem(QStringLiteral("viewbox"), text(near->longitude - dLon) + ',' + text(near->latitude + dLat) +
                                                      ',' + text(near->longitude + dLon) + ',' +
                                                      text(near->latitude - dLat));
    // Makes the view box a limit; without it the service takes the box as a mere preference.
    items.addQueryItem(QStringLiteral("bounded"), QStringLiteral("1"));
  }
  url.setQuery(items);
  return url;
}

std::vector<FoundPlace> NominatimSearch::places(const QByteArray& answer) {
  const std::optional<Json> document =
      tryParseJson(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
  if (!document || !document->is_array())
    throw SearchError("The place search gave an answer that isn't a list of places.");
  std::vector<FoundPlace> out;
  for (const Json& item : *document) {
    FoundPlace place;
    place.latitude = numberAt(item, "lat");
    place.longitude = numberAt(item, "lon");
    // One bad entry is skipped without losing the rest. An entry that is no object also ends here,
    // since member finds nothing in it and both numbers are NaN.
    if (!std::isfinite(place.latitude) || !std::isfinite(place.longitude) || std::abs(place.latitude) > 90 ||
        std::abs(place.longitude) > 180)
      continue;
    place.name = textAt(item, "name").trimmed().toStdString();
    const QString display = textAt(item, "display_name");
    // The short address: the display name's first parts after the name.
    QStringList parts = display.split(',', Qt::SkipEmptyParts);
    for (QString& part : parts) part = part.trimmed();
    // With the name "Luna" and the display name "Luna, 12, High Street, Oldtown, Kent", the first
    // part goes and the address becomes "12, High Street, Oldtown". With an empty name, the next
    // line moves "Luna" into the name instead, so it doesn't appear twice.
    if (!parts.isEmpty() && parts.front().toStdString() == place.name) parts.removeFirst();
    if (place.name.empty() && !parts.isEmpty()) place.name = parts.takeFirst().toStdString();
    place.address = parts.mid(0, 3).join(QStringLiteral(", ")).toStdString();
    const Json* address = member(item, "address");
    place.countryCode = address != nullptr ? textAt(*address, "country_code").toUpper().toStdString() : std::string();
    out.push_back(std::move(place));
  }
  return out;
}

QCoro::Task<std::vector<FoundPlace>> NominatimSearch::search(std::string query, std::optional<Area> near) {
  // Tested here and not in the constructor, so an unusable address shows up as a SearchError when
  // the task is awaited.
  if (!usableBase(base_)) throw SearchError("The place search's address in Settings isn't a https address.");
  const QUrl url = searchURL(query, near);
  // One request a second across the program.
  const auto wait = lastRequest() + kPause - std::chrono::steady_clock::now();
  // The slot is booked before the wait, because another search can start while this one is
  // suspended. If the last request went at 0 ms, a search at 300 waits 700 and books 1000; one at
  // 400 then sees 1000, waits 1600 and books 2000. Booked after the wait, both would go out
  // together.
  lastRequest() = std::chrono::steady_clock::now() + std::max(wait, std::chrono::steady_clock::duration::zero());
  if (wait > std::chrono::steady_clock::duration::zero())
    co_await QCoro::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Brevanto (place search)"));
  request.setTransferTimeout(15000);
  // Through the one request layer, which lets the reply go once it is done with it:
  // deleted here, it went while Qt was still inside its finish or its time-out's abort.
  const WebAnswer answer = co_await getFromWeb(request, kLargestPlaces);
  // An answer without an HTTP status counts as 0, which falls through to the "couldn't be reached"
  // sentence below.
  const int status = answer.status.value_or(0);
  if (answer.tooLarge) throw SearchError("The place search gave an answer that isn't a list of places.");
  if (answer.failure != WebFailure::none || status != 200) {
    // Stands before the general test for 400 and above, which would otherwise take 429 as a plain
    // refusal.
    if (status == 429) throw SearchError("The place search asks to slow down; try again in a minute.");
    if (status >= 400) throw SearchError("The place search refused the request (HTTP " + std::to_string(status) + ").");
    throw SearchError("The place search couldn't be reached.");
  }
  co_return places(answer.body);
}

// ---- zones --------------------------------------------------------------------------

namespace TimeZoneAtlas {

namespace {

// "+3745-12225" or "+374500-1222500": degrees, minutes and maybe seconds of each.
std::optional<std::pair<double, double>> coordinates(std::string_view text) {
  // Starts at 1 to pass over the latitude's own sign; the next sign begins the longitude.
  const auto split = text.find_first_of("+-", 1);
  if (split == std::string_view::npos) return std::nullopt;
  const auto part = [](std::string_view p, int degreeDigits) -> std::optional<double> {
    // Asks for a sign, the degrees and two digits of minutes, so the substrings read by stod below
    // are never empty.
    if (p.size() < 1 + static_cast<std::size_t>(degreeDigits) + 2) return std::nullopt;
    const double sign = p[0] == '-' ? -1 : 1;
    const std::string digits(p.substr(1));
    for (const char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    const double degrees = std::stod(digits.substr(0, degreeDigits));
    const double minutes = std::stod(digits.substr(degreeDigits, 2));
    const double seconds =
        digits.size() >= static_cast<std::size_t>(degreeDigits) + 4 ? std::stod(digits.substr(degreeDigits + 2, 2)) : 0;
    // The sign covers the whole sum: "-12225" is -(122 + 25/60) = -122.42, not -122 + 0.42.
    return sign * (degrees + minutes / 60 + seconds / 3600);
  };
  const auto lat = part(text.substr(0, split), 2), lon = part(text.substr(split), 3);
  if (!lat || !lon) return std::nullopt;
  return std::pair{*lat, *lon};
}

// The haversine formula, giving the angle between two points in radians. It isn't turned into
// kilometres because nearestZone only compares the results. Longitudes on either side of the 180
// degree line come out close together, as the sines are periodic.
double distance(double lat1, double lon1, double lat2, double lon2) {
  const double r = std::numbers::pi / 180;
  const double dLat = (lat2 - lat1) * r, dLon = (lon2 - lon1) * r;
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

}  // namespace

std::optional<std::string> nearestZone(std::string_view countryCode, double latitude, double longitude,
                                       std::string_view table) {
  if (countryCode.size() != 2 || !std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  const std::string code = QString::fromUtf8(countryCode.data(), 2).toUpper().toStdString();
  std::optional<std::string> best;
  // Larger than an angle from distance can be, so the first usable line is taken.
  double nearest = 1e9;
  std::istringstream lines{std::string(table)};
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string codes, where, zone;
    if (!std::getline(fields, codes, '\t') || !std::getline(fields, where, '\t') || !std::getline(fields, zone, '\t'))
      continue;
    bool listed = false;
    // Codes are two letters and a comma, hence the step of 3: "US,CA" is compared at 0 and 3.
    for (std::size_t at = 0; at + 2 <= codes.size(); at += 3) listed = listed || codes.compare(at, 2, code) == 0;
    if (!listed) continue;
    const auto point = coordinates(where);
    if (!point) continue;
    const double d = distance(latitude, longitude, point->first, point->second);
    // On equal distances the earlier line of the table stays.
    if (d < nearest) {
      nearest = d;
      best = zone;
    }
  }
  return best;
}

std::optional<std::string> nearestZone(std::string_view countryCode, double latitude, double longitude) {
  std::ifstream file("/usr/share/zoneinfo/zone1970.tab");
  // An unreadable table gives the same empty result as a country that no zone lists. The file is
  // read anew on each call.
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return nearestZone(countryCode, latitude, longitude, text.str());
}

}  // namespace TimeZoneAtlas

}  // namespace brevanto
