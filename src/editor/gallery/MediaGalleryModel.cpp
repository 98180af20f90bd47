#include "editor/gallery/MediaGalleryModel.h"

#include <cmath>

#include "media/ArchiveCategories.h"
#include "media/Arrivals.h"

namespace brevanto::MediaGallery {

namespace {

constexpr double kLongestMs = 1'200'000;

}  // namespace

std::string_view rawText(Kind kind) {
  switch (kind) {
    case Kind::images:
      return "images";
    case Kind::videos:
      return "videos";
    case Kind::gifs:
      return "gifs";
    case Kind::sounds:
      return "sounds";
    case Kind::music:
      return "music";
    case Kind::footage:
      return "footage";
  }
  return "images";
}

std::string title(Kind kind) {
  if (kind == Kind::gifs) return "GIFs";
  std::string out(rawText(kind));
  out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

bool isVisual(Kind kind) { return kind != Kind::sounds && kind != Kind::music; }

std::string_view defaultTerm(Kind kind) {
  switch (kind) {
    case Kind::images:
      return "city skyline";
    case Kind::videos:
      return "space";
    case Kind::gifs:
      return "mind blown";
    case Kind::sounds:
      return "whoosh";
    case Kind::music:
      return "calm piano";
    case Kind::footage:
      return "dashboard";
  }
  return "city skyline";
}

const std::vector<std::pair<std::string, std::string>>& providers(Kind kind) {
  using List = std::vector<std::pair<std::string, std::string>>;
  static const List images{{"lumasto", "lumasto"},
                           {"commons", "Commons"},
                           {"openverse", "Openverse"},
                           {"nasa", "NASA"},
                           {"pexels", "Pexels"}};
  static const List videos{{"lumasto", "lumasto"}, {"archive", "Archive"}, {"nasa", "NASA"}, {"pexels", "Pexels"}};
  static const List gifs{{"klipy-gifs", "GIFs"},
                         {"klipy-stickers", "Stickers"},
                         {"klipy-memes", "Memes"},
                         {"lumasto-memes", "Meme templates"}};
  static const List sounds{{"lumasto", "lumasto"}, {"openverse", "Openverse"}, {"commons", "Commons"}};
  static const List music{{"lumasto", "lumasto"}, {"archive", "Archive 78s"}, {"openverse", "Openverse"}};
  static const List none;
  switch (kind) {
    case Kind::images:
      return images;
    case Kind::videos:
      return videos;
    case Kind::gifs:
      return gifs;
    case Kind::sounds:
      return sounds;
    case Kind::music:
      return music;
    case Kind::footage:
      return none;
  }
  return none;
}

std::string prompt(Kind kind) {
  if (kind == Kind::gifs) return "Search KLIPY";
  std::string out = title(kind);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return "Search " + out;
}

OpenMedia::Kind mediaKind(Kind kind) {
  return kind == Kind::images   ? OpenMedia::Kind::image
         : kind == Kind::videos ? OpenMedia::Kind::video
                                : OpenMedia::Kind::audio;
}

std::string cacheKey(Kind kind, const std::string& provider, const std::string& category, const std::string& film,
                     const std::string& term) {
  return std::string(rawText(kind)) + "|" + provider + "|" + category + "|" + film + "|" + term;
}

std::vector<GalleryMedia> suitable(std::vector<GalleryMedia> results, Kind kind) {
  std::erase_if(results, [kind](const GalleryMedia& r) {
    if (r.durationMs && std::isfinite(*r.durationMs) && *r.durationMs > kLongestMs) return true;
    return kind == Kind::videos && ArchiveCategories::isProceedings(r.title + " " + r.detail);
  });
  return results;
}

std::vector<GalleryMedia> interleave(const std::vector<std::vector<GalleryMedia>>& lists) { return takenInTurn(lists); }

GalleryMedia media(const OpenMedia::Found& hit) {
  GalleryMedia m;
  m.id = hit.id();
  m.title = hit.title;
  m.detail = std::string(OpenMedia::title(hit.provider)) + " \u00B7 " + hit.licence.name;
  m.thumb = hit.thumbURL;
  if (hit.kind == OpenMedia::Kind::audio) m.preview = hit.fileURL;
  m.durationMs = hit.durationMs;
  m.source = hit;
  return m;
}

GalleryMedia media(const LibraryItem& item, Kind kind) {
  GalleryMedia m;
  m.id = item.id;
  m.title = item.title;
  m.detail = "lumasto" + (item.credit ? " \u00B7 " + *item.credit : std::string());
  m.thumb = item.thumbURL;
  if (!m.thumb && kind == Kind::images) m.thumb = item.url;
  if (!isVisual(kind)) m.preview = item.url;
  m.durationMs = item.durationMs;
  m.source = item;
  return m;
}

std::string nothingMatches(const std::string& term) { return "Nothing matches \u201C" + term + "\u201D."; }

std::string trimmedTerm(const std::string& query) {
  const auto a = query.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return query.substr(a, query.find_last_not_of(" \t") - a + 1);
}

}  // namespace brevanto::MediaGallery
