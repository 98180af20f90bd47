/*
 * Brings results from several media sources into one GalleryMedia shape and turns a chosen result
 * back into the tool call that adds it. Each media overload, memeTemplate and footageMedia fill
 * the display fields and keep the original record in `source`. addCall later looks at which type
 * `source` holds to pick the tool and its arguments, so a new source type needs both a converter
 * and a branch there. KLIPY items take their own way through klipyCall, which needs a file. The
 * functions share no changing state, only constants and the fixed provider lists.
 */
#include "editor/gallery/MediaGalleryModel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QUrl>

#include "foundation/Formatting.h"
#include "stock/ArchiveCategories.h"
#include "stock/Arrivals.h"

namespace brevanto::MediaGallery {

namespace fs = std::filesystem;

namespace {

constexpr double kLongestMs = 1'200'000;
// Below both caps, so a clip of unknown length is never shortened further.
constexpr double kClipWithoutLengthMs = 5000;
constexpr double kLibraryClipMs = 6000;
constexpr double kOpenClipMs = 8000;

// The result is always above 0 and at most `cap`. A missing, infinite, NaN, zero or negative
// length counts as 5000; with a cap of 6000, a length of 12000 gives 6000 and 3000 stays.
double clipMs(const std::optional<double>& length, double cap) {
  const double ms = length && std::isfinite(*length) && *length > 0 ? *length : kClipWithoutLengthMs;
  return std::min(ms, cap);
}

}  // namespace

// These texts also feed title, prompt and cacheKey, so changing one changes what is shown and the
// keys of kept searches.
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
  // rawText never returns an empty text, so there is a first character. The cast is needed because
  // toupper is undefined for negative values.
  out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Footage counts as visual. For library items this also decides whether the file becomes a
// playable preview.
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

// The lists are built on the first call and live until the program ends, so the returned reference
// stays valid. Footage gets an empty list, which lets it return a reference too.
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

// GIFs leave early because their title isn't a plain word to be put in lower case; "Videos"
// becomes "Search videos".
std::string prompt(Kind kind) {
  if (kind == Kind::gifs) return "Search KLIPY";
  std::string out = title(kind);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return "Search " + out;
}

// Everything but images and videos ends as audio, gifs and footage included, so an audio answer
// doesn't show that the gallery kind is one of sound.
OpenMedia::Kind mediaKind(Kind kind) {
  return kind == Kind::images   ? OpenMedia::Kind::image
         : kind == Kind::videos ? OpenMedia::Kind::video
                                : OpenMedia::Kind::audio;
}

// Empty parts keep their separators, so each part has a fixed place: "images|nasa|||mars". The
// term comes last, so a "|" inside it can't shift the others.
std::string cacheKey(Kind kind, const std::string& provider, const std::string& category, const std::string& film,
                     const std::string& term) {
  return std::string(rawText(kind)) + "|" + provider + "|" + category + "|" + film + "|" + term;
}

// Works on its own copy of the list and keeps the order of what stays.
std::vector<GalleryMedia> suitable(std::vector<GalleryMedia> results, Kind kind) {
  std::erase_if(results, [kind](const GalleryMedia& r) {
    // A result whose length is missing or not finite stays, as does one of exactly 1200000 ms.
    if (r.durationMs && std::isfinite(*r.durationMs) && *r.durationMs > kLongestMs) return true;
    return kind == Kind::videos && ArchiveCategories::isCivic(r.title + " " + r.detail);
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
  // Pictures and videos are left without a preview.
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
  // Only an image can stand in as its own picture; the file of another kind isn't used as a
  // thumbnail.
  if (!m.thumb && kind == Kind::images) m.thumb = item.url;
  if (!isVisual(kind)) m.preview = item.url;
  m.durationMs = item.durationMs;
  m.source = item;
  return m;
}

GalleryMedia memeTemplate(const LibraryItem& item) {
  GalleryMedia m;
  m.id = item.id;
  m.title = item.title;
  m.detail = "lumasto \u00B7 meme template";
  m.thumb = item.thumbURL.value_or(item.url);
  // Stored as a library item, so addCall treats it by the item's own kind, without a case for
  // templates.
  m.source = item;
  return m;
}

GalleryMedia media(const Klipy::Item& item, Klipy::Product product) {
  GalleryMedia m;
  // The product is part of the id, so equal item ids under two products stay apart. It is the
  // product searched for, whereas klipyCall reads the one in the item.
  m.id = "klipy:" + std::string(Klipy::rawText(product)) + ":" + item.id;
  m.title = item.title.empty() ? "KLIPY" : item.title;
  m.detail = std::string("KLIPY \u00B7 ") + (product == Klipy::Product::gifs       ? "GIF"
                                             : product == Klipy::Product::stickers ? "Sticker"
                                                                                   : "Meme");
  m.thumb = item.previewURL.value_or(item.url);
  m.source = item;
  return m;
}

GalleryMedia media(const ArchiveLibrary::Found& record) {
  GalleryMedia m;
  // addCall builds this same "ia:" text again from the identifier, so the two must change
  // together.
  m.id = "ia:" + record.identifier;
  m.title = record.title;
  m.detail = (record.year ? std::to_string(*record.year) : std::string("78rpm")) + " \u00B7 " + record.rights.basis;
  m.source = record;
  return m;
}

GalleryMedia media(const MovingImageArchive::Film& film) {
  GalleryMedia m;
  m.id = "miafilm:" + film.slug;
  m.title = film.title;
  // A missing shot count shows as "0 shots".
  m.detail = (film.year ? std::to_string(*film.year) : std::string("Archive")) + " \u00B7 " +
             std::to_string(film.shotCount.value_or(0)) + " shots";
  m.thumb = film.thumbnailUrl;
  // The film's length is in seconds, durationMs in milliseconds: 90 becomes 90000.
  if (film.durationSeconds) m.durationMs = *film.durationSeconds * 1000;
  m.source = film;
  return m;
}

GalleryMedia media(const MovingImageArchive::Clip& shot, const MovingImageArchive::Film& film) {
  GalleryMedia m;
  m.id = "mia:" + shot.id;
  // Positions count from 0, so position 4 is "Shot 5"; a shot without a position shows as "Shot
  // 1".
  m.title = "Shot " + std::to_string(shot.position.value_or(0) + 1);
  m.detail = (film.year ? std::to_string(*film.year) : std::string("Archive")) + " \u00B7 public domain";
  m.thumb = shot.thumbnailUrl;
  m.durationMs = shot.durationSeconds * 1000;
  m.source = shot;
  return m;
}

// Being a video is tested first, so a meme that is a video also becomes the small clip in the
// corner. Only among pictures does the product change place and size.
AddCall klipyCall(const Klipy::Item& item, const std::string& file, double t) {
  if (item.isVideo())
    return AddCall{"add_clip", Json{{"file", file},
                                    {"output_ms", t},
                                    {"duration_ms", 2000},
                                    {"placement", "topRight"},
                                    {"size", 0.32},
                                    {"volume", 0}}};
  const bool meme = item.product == Klipy::Product::memes;
  return AddCall{"add_image", Json{{"file", file},
                                   {"output_ms", t},
                                   {"duration_ms", 2500},
                                   {"placement", meme ? "center" : "topRight"},
                                   {"size", meme ? 0.5 : 0.25}}};
}

// The type held in `source` chooses the branch, and `kind` matters in one case only, open-media
// audio. An empty answer means there is nothing to add by this way.
std::optional<AddCall> addCall(const GalleryMedia& result, Kind kind, double t) {
  if (const auto* item = std::get_if<LibraryItem>(&result.source)) {
    // The item's own kind counts here, not the gallery page it was found under.
    switch (item->kind) {
      case LibraryItem::Kind::sound:
        return AddCall{"add_sound", Json{{"sound_id", item->id}, {"output_ms", t}}};
      case LibraryItem::Kind::image:
        return AddCall{"add_image", Json{{"image_id", item->id}, {"output_ms", t}}};
      case LibraryItem::Kind::video:
        return AddCall{"add_clip", Json{{"clip_id", item->id},
                                        {"output_ms", t},
                                        {"duration_ms", clipMs(item->durationMs, kLibraryClipMs)},
                                        {"placement", "full"}}};
      case LibraryItem::Kind::music:
        // Music takes no "output_ms", here and in the branches below: the playhead plays no part
        // in it.
        return AddCall{"add_music", Json{{"track_id", item->id}}};
    }
  }
  if (const auto* hit = std::get_if<OpenMedia::Found>(&result.source)) {
    const std::string key = hit->id();
    switch (hit->kind) {
      case OpenMedia::Kind::image:
        return AddCall{"add_image", Json{{"image_id", key}, {"output_ms", t}}};
      case OpenMedia::Kind::video:
        return AddCall{"add_clip",
                       Json{{"clip_id", key}, {"output_ms", t}, {"duration_ms", clipMs(hit->durationMs, kOpenClipMs)}}};
      case OpenMedia::Kind::audio:
        // An audio hit doesn't tell music from sound effects, so the page searched decides.
        if (kind == Kind::music) return AddCall{"add_music", Json{{"track_id", key}}};
        return AddCall{"add_sound", Json{{"sound_id", key}, {"output_ms", t}}};
    }
  }
  if (const auto* record = std::get_if<ArchiveLibrary::Found>(&result.source))
    return AddCall{"add_music", Json{{"track_id", "ia:" + record->identifier}}};
  if (const auto* shot = std::get_if<MovingImageArchive::Clip>(&result.source))
    return AddCall{"add_clip", Json{{"clip_id", "mia:" + shot->id}, {"output_ms", t}}};
  if (const auto* footage = std::get_if<GalleryMedia::Footage>(&result.source)) {
    // For a stretch from 3500 to 8000 ms the call asks for 2.5 to 9 s. One that starts at 400 ms
    // would begin at -0.6 s and is held at 0.
    if (footage->editMs) return std::nullopt;
    // A second more at each end of the stretch found.
    return AddCall{"add_recording", Json{{"recording", footage->project},
                                         {"track", footage->track},
                                         {"from_s", std::max(footage->fromMs / 1000 - 1, 0.0)},
                                         {"to_s", footage->toMs / 1000 + 1},
                                         {"output_ms", t},
                                         {"placement", "full"}}};
  }
  // KLIPY items and films end here: the first need klipyCall with a file, the second are opened
  // rather than added.
  return std::nullopt;
}

std::optional<GalleryMedia> footageMedia(const Json& moment, const std::string& term, const std::string& openProject,
                                         const std::optional<std::string>& still) {
  if (!moment.is_object()) return std::nullopt;
  // A field of the wrong type counts as missing, so a number under "project" drops the moment
  // instead of throwing. The lambda for numbers works the same way.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = moment.find(key);
    return it != moment.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
  };
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = moment.find(key);
    return it != moment.end() && it->is_number() ? std::optional(it->get<double>()) : std::nullopt;
  };
  const auto project = text("project"), track = text("track");
  const auto from = number("from_s"), to = number("to_s");
  if (!project || !track || !from || !to) return std::nullopt;
  // Compares the path texts after removing "." and ".." parts, without touching the disk, so
  // symbolic links aren't followed.
  const bool own = fs::path(*project).lexically_normal() == fs::path(openProject).lexically_normal();
  // The shortest decimal text with at least one fractional digit: 12 gives "12.0".
  std::string seconds = fmt::format("{}", *from);
  // A text with an exponent, such as "1e+20", already has an "e" and must not get ".0" after it.
  if (seconds.find_first_of(".eE") == std::string::npos) seconds += ".0";
  GalleryMedia m;
  m.id = *project + "#" + *track + "#" + seconds;
  const auto matched = text("matched");
  // An empty match text would leave the tile without a title, so the searched term takes its
  // place.
  m.title = matched && !matched->empty() ? *matched : term;
  // The start is cut down to whole milliseconds before formatting: 12.3456 s becomes 12.345.
  m.detail = (own ? std::string("This recording") : text("recording").value_or("Recording")) + " \u00B7 " +
             formatElapsed(std::floor(*from * 1000) / 1000);
  // The still arrives as a file path and is turned into a file URL, escaping and all left to Qt.
  if (still) m.thumb = QUrl::fromLocalFile(QString::fromStdString(*still)).toString().toStdString();
  // At least one second is shown: 12 to 12.4 s is 400 ms and becomes 1000. The footage below keeps
  // the true times.
  m.durationMs = std::max((*to - *from) * 1000, 1000.0);
  GalleryMedia::Footage footage{*project, *from * 1000, *to * 1000, *track, std::nullopt};
  // "edit_s" counts only for the open project. A moment of another project keeps editMs unset, so
  // addCall can still add it.
  if (own)
    if (const auto edit = number("edit_s")) footage.editMs = *edit * 1000;
  m.source = footage;
  return m;
}

std::string nothingMatches(const std::string& term) { return "Nothing matches \u201C" + term + "\u201D."; }

// Only blanks give an empty term. For two spaces, "mars rover" and a tab, the first kept index is
// 2 and the last 11, so 11 - 2 + 1 = 10 characters remain. Once the first search succeeds, the
// second can't fail.
std::string trimmedTerm(const std::string& query) {
  const auto a = query.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return query.substr(a, query.find_last_not_of(" \t") - a + 1);
}

}  // namespace brevanto::MediaGallery
