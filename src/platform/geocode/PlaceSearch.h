#pragma once
// Thread: main. Places found by name: a service answers a query, optionally held to
// an area around a known place, with names, short addresses and positions. The
// answers carry no time zone of their own unless the service knows it; the nearest
// zone of the place's country stands in (the tz database's zone1970.tab). Failures
// are SearchError with a sentence of our own, never the service's address.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include <QCoro/QCoroTask>

#include "foundation/Error.h"

namespace brevanto {

struct FoundPlace {
  std::string name;     // may be empty
  std::string address;  // short, may be empty
  double latitude = 0;
  double longitude = 0;
  std::string countryCode;              // "US", or empty
  std::optional<std::string> timeZone;  // when the service knows it
  bool operator==(const FoundPlace&) const = default;
};

class SearchError : public Error {
 public:
  using Error::Error;
};

class PlaceSearch {
 public:
  // Centre and size of the area a search is held to: a square `metres` on a side.
  struct Area {
    double latitude = 0;
    double longitude = 0;
    double metres = 40000;
  };
  virtual ~PlaceSearch() = default;
  // The places the query names, best first. Throws SearchError.
  virtual QCoro::Task<std::vector<FoundPlace>> search(std::string query, std::optional<Area> near) = 0;
};

// A Nominatim-compatible service's /search (jsonv2, ten answers at most), held to
// the area with a view box when one is given. Requests carry the program's
// User-Agent and go out at most one a second, as the public service asks.
class NominatimSearch final : public PlaceSearch {
 public:
  // "https://host[/path]"; plain http only to this computer (127.0.0.1, ::1, localhost).
  explicit NominatimSearch(QUrl base);
  static bool usableBase(const QUrl& base);
  QCoro::Task<std::vector<FoundPlace>> search(std::string query, std::optional<Area> near) override;
  // The request of a query as sent.
  QUrl searchURL(const std::string& query, const std::optional<Area>& near) const;
  // The places of a /search answer; throws SearchError for an answer that isn't one.
  static std::vector<FoundPlace> places(const QByteArray& answer);

 private:
  QUrl base_;
};

namespace TimeZoneAtlas {

// The zone1970.tab zone whose principal place is nearest, among the zones listing
// the country (ISO 3166 alpha-2, any case); none for a country no zone lists.
std::optional<std::string> nearestZone(std::string_view countryCode, double latitude, double longitude);
// The same from the text of a zone1970.tab file.
std::optional<std::string> nearestZone(std::string_view countryCode, double latitude, double longitude,
                                       std::string_view table);

}  // namespace TimeZoneAtlas

}  // namespace brevanto
