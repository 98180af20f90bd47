#pragma once
// Thread: any (pure). What the gallery's Media page shows, apart from its view: one
// result with where it came from, the six kinds with their titles, sources and
// default searches, the key finished searches are kept under, the rules that leave
// results out, and the merge that takes every source's results in turn.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Json.h"
#include "stock/ArchiveLibrary.h"
#include "stock/Klipy.h"
#include "stock/Lumasto.h"
#include "stock/MovingImageArchive.h"
#include "stock/OpenMedia.h"

namespace brevanto {

struct GalleryMedia {
  // A stretch of one of the person's recordings.
  struct Footage {
    std::string project;  // that project's folder
    double fromMs = 0, toMs = 0;
    std::string track;             // the track file's name without extension
    std::optional<double> editMs;  // where it already plays in this very edit
    bool operator==(const Footage&) const = default;
  };
  using Source = std::variant<OpenMedia::Found, LibraryItem, Footage, Klipy::Item, ArchiveLibrary::Found,
                              MovingImageArchive::Film, MovingImageArchive::Clip>;

  std::string id;
  std::string title;
  std::string detail;
  std::optional<std::string> thumb;
  std::optional<std::string> preview;
  std::optional<double> durationMs;
  Source source;

  bool operator==(const GalleryMedia&) const = default;
};

namespace MediaGallery {

enum class Kind { images, videos, gifs, sounds, music, footage };
inline constexpr std::array<Kind, 6> kKinds{Kind::images, Kind::videos, Kind::gifs,
                                            Kind::sounds, Kind::music,  Kind::footage};

std::string_view rawText(Kind kind);
std::string title(Kind kind);  // "GIFs", else the raw value capitalised
bool isVisual(Kind kind);      // tiles rather than rows
std::string_view defaultTerm(Kind kind);
// The kind's sources in chip order: (provider id, chip title); "All" goes in front.
const std::vector<std::pair<std::string, std::string>>& providers(Kind kind);
// The search field's prompt: "Search KLIPY" for GIFs, else "Search " and the title in lower case.
std::string prompt(Kind kind);
// The open-media kind a gallery kind searches for.
OpenMedia::Kind mediaKind(Kind kind);

// Kind, provider, category id, film slug and term joined with "|".
std::string cacheKey(Kind kind, const std::string& provider, const std::string& category, const std::string& film,
                     const std::string& term);

// Without results longer than 20 minutes and, under videos, recordings of proceedings.
std::vector<GalleryMedia> suitable(std::vector<GalleryMedia> results, Kind kind);
// Every list's first result, then every second one, and so on.
std::vector<GalleryMedia> interleave(const std::vector<std::vector<GalleryMedia>>& lists);

// An open-media hit as a result: its id, title, "Provider · licence", its picture,
// and for sounds its file as the preview.
GalleryMedia media(const OpenMedia::Found& hit);
// A lumasto item as a result under the kind.
GalleryMedia media(const LibraryItem& item, Kind kind);

// A lumasto meme template (a picture) as a result: "lumasto · meme template", its
// picture its thumbnail, else its file.
GalleryMedia memeTemplate(const LibraryItem& item);

// A KLIPY item as a result: "klipy:", the searched product, ":" and the item's id;
// "KLIPY" for an empty title; the detail "KLIPY · GIF", "Sticker" or "Meme".
GalleryMedia media(const Klipy::Item& item, Klipy::Product product);

// An Internet Archive record as a result: "ia:" and its identifier, its title, and
// its year ("78rpm" without one) with its rights' basis. Its preview is found when played.
GalleryMedia media(const ArchiveLibrary::Found& record);

// An archive film as a result (it opens to its shots): "miafilm:" and its slug, its
// title, its year ("Archive" without one) with its shot count.
GalleryMedia media(const MovingImageArchive::Film& film);
// One shot of the open film: "mia:" and its id, "Shot " and its place from 1, the
// film's year ("Archive" without one) and " · public domain".
GalleryMedia media(const MovingImageArchive::Clip& shot, const MovingImageArchive::Film& film);

// What adding a result runs: one media tool with its arguments (the runner adds the
// project). Footage that already plays in this edit and archive films are not added
// (the page seeks to the one and opens the other): none.
struct AddCall {
  std::string tool;
  Json arguments;
  bool operator==(const AddCall&) const = default;
};
std::optional<AddCall> addCall(const GalleryMedia& result, Kind kind, double playheadMs);

// What adding a downloaded KLIPY item at `playheadMs` runs: a video as a muted 2 s
// clip in the top-right corner at 0.32 of the width; a meme as a 2.5 s picture in
// the centre at half the width; a sticker as a 2.5 s picture top right at 0.25.
AddCall klipyCall(const Klipy::Item& item, const std::string& file, double playheadMs);

// One moment of search_footage's answer as a result: none when it lacks its project,
// track or times. `openProject` is the open project's folder; `still` the still's file.
std::optional<GalleryMedia> footageMedia(const Json& moment, const std::string& term, const std::string& openProject,
                                         const std::optional<std::string>& still);

// "Nothing matches “term”."
std::string nothingMatches(const std::string& term);
// The term trimmed of spaces and tabs at both ends (line breaks stay).
std::string trimmedTerm(const std::string& query);

}  // namespace MediaGallery
}  // namespace brevanto
