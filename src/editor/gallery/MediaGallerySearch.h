#pragma once
// Thread: main. The Media page's searches without their view: the chosen kind,
// source and query; every search numbered so that only the newest writes; the
// sources of a kind asked at once, their answers merged in source order as each
// arrives (interim lists shown before the slowest answers); finished searches kept
// by key so a repeat is served at once; a single source's failure told in one
// sentence, the same failures under "All" silent.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include "editor/gallery/MediaGalleryModel.h"
#include "stock/ArchiveCategories.h"

namespace brevanto {

class MediaGallerySearch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPerSource = 18;
  static constexpr int kKlipyItems = 24;
  static constexpr int kRecords = 18, kRecordsInCategory = 36;
  static constexpr int kMemeTemplates = 30;
  static constexpr int kFilms = 18, kFilmsInCategory = 36, kShotsOfFilm = 40;
  static constexpr std::string_view kNoKlipyKey =
      "Add the KLIPY key in Settings \u203A AI to use GIFs, stickers and memes.";

  struct Environment {
    // One open-media source's hits, and whether it can be asked (Pexels needs its key).
    std::function<QCoro::Task<std::vector<OpenMedia::Found>>(OpenMedia::Provider, OpenMedia::Kind, std::string term)>
        openMedia;
    std::function<bool(OpenMedia::Provider)> available;
    // The lumasto library's items of a kind.
    std::function<QCoro::Task<std::vector<LibraryItem>>(LibraryItem::Kind, std::string term)> library;
    // The lumasto library's meme templates (pictures) for a term, at most `limit`.
    std::function<std::vector<LibraryItem>(std::string term, int limit)> memeTemplates;
    // The KLIPY key; none or empty: no key. With one, a page of a product's items.
    std::function<std::optional<std::string>()> klipyKey;
    std::function<QCoro::Task<std::vector<Klipy::Item>>(Klipy::Product, std::string term, int perPage)> klipy;
    // The Internet Archive's cleared records (78s) for a term, at most `limit`; and
    // the address of a record's file to play (throws its sentence).
    std::function<QCoro::Task<std::vector<ArchiveLibrary::Found>>(std::string term, int limit)> records;
    std::function<QCoro::Task<QUrl>(std::string identifier)> recordFile;
    // The Moving Image Archive's whole film catalogue, and one film's shots in order
    // (both throw their sentence).
    std::function<QCoro::Task<std::vector<MovingImageArchive::Film>>()> films;
    std::function<QCoro::Task<std::vector<MovingImageArchive::Clip>>(std::string slug)> shots;
    // Adding a KLIPY item: its file fetched into the cache (throws its sentence), and
    // the report to KLIPY that it was used, found by a search text.
    std::function<QCoro::Task<std::filesystem::path>(Klipy::Item)> klipyDownload;
    std::function<void(const Klipy::Item&, const std::string& query)> klipyShare;
    // search_footage's answer for a term (throws its sentence), the still of a
    // project's track at a time (none when it can't be made), and the open project.
    std::function<QCoro::Task<Json>(std::string term)> footage;
    std::function<QCoro::Task<std::optional<std::string>>(std::string project, std::string track, double atMs)> still;
    std::string openProject;
  };

  // The open-media and lumasto sources asked through these clients, kept alive by
  // every search; the rest of the environment left empty.
  static Environment asking(std::shared_ptr<OpenMedia::Client> open, std::shared_ptr<LumastoLibrary> library);

  explicit MediaGallerySearch(Environment environment, QObject* parent = nullptr);

  const Environment& environment() const { return environment_; }

  MediaGallery::Kind kind() const { return kind_; }
  const std::string& provider() const { return provider_; }
  const std::string& query() const { return query_; }
  const std::optional<ArchiveCategories::Category>& category() const { return category_; }
  // The archive film opened to pick one of its shots.
  const std::optional<MovingImageArchive::Film>& film() const { return film_; }
  // The kind's categories (none for footage; the archive's films by decade, then topic).
  const std::vector<ArchiveCategories::Category>& categories() const;
  // Category tiles stand in for results while nothing is chosen or typed.
  bool showsCategories() const;
  const std::vector<GalleryMedia>& results() const { return results_; }
  const std::optional<std::string>& error() const { return error_; }
  bool searching() const { return searching_; }
  int generation() const { return generation_; }

  // A new kind starts from "All" and an empty query; a new source keeps the query.
  // Both start a search.
  void setKind(MediaGallery::Kind kind);
  void setProvider(std::string provider);
  void setQuery(std::string query) { query_ = std::move(query); }
  // Choosing a category searches it; going back clears the results and starts no
  // search (with an empty query the category tiles show again).
  void chooseCategory(ArchiveCategories::Category category);
  void leaveCategory();
  // Opening a film lists its shots; going back brings the film list again.
  void openFilm(MovingImageArchive::Film film);
  void leaveFilm();
  // The error line's text, set by what the page does besides searching.
  void setError(std::optional<std::string> error);
  // A result's preview, once found, so the next play starts at once.
  void setPreview(const std::string& id, const std::string& preview);

  // Brings the results up to date for the current choice.
  QCoro::Task<> search();
  // The term a search with the current choice uses.
  std::string term() const;

 signals:
  void changed();

 private:
  QCoro::Task<std::vector<GalleryMedia>> fetch(std::string term, int number);
  QCoro::Task<std::vector<GalleryMedia>> searchFootage(std::string term);
  QCoro::Task<std::vector<GalleryMedia>> searchFilms(std::string term);
  QCoro::Task<std::vector<GalleryMedia>> searchProvider(std::string id, std::string term, MediaGallery::Kind kind);

  Environment environment_;
  MediaGallery::Kind kind_ = MediaGallery::Kind::images;
  std::string provider_ = "all";
  std::string query_;
  std::optional<ArchiveCategories::Category> category_;
  std::optional<MovingImageArchive::Film> film_;
  std::vector<GalleryMedia> results_;
  std::optional<std::string> error_;
  bool searching_ = false;
  int generation_ = 0;
  std::map<std::string, std::vector<GalleryMedia>> cache_;
};

}  // namespace brevanto
