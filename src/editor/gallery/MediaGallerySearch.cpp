/*
 * Turns the chosen kind, source, category, film and typed query into one list of gallery results,
 * an error sentence or category tiles. The setters that change the choice end in search(), which
 * serves a kept list or awaits fetch(). fetch() starts one searchProvider() per source and shows
 * the merged list as answers arrive. The coroutines share this object's members while the person
 * goes on choosing, so they copy what they need before waiting and check the object and the search
 * number before writing. A view reads the outcome after changed().
 */
#include "editor/gallery/MediaGallerySearch.h"

#include <algorithm>

#include <QPointer>

#include "editor/gallery/GalleryTools.h"
#include "stock/Arrivals.h"

namespace brevanto {

using MediaGallery::Kind;

MediaGallerySearch::Environment MediaGallerySearch::asking(std::shared_ptr<OpenMedia::Client> open,
                                                           std::shared_ptr<LumastoLibrary> library) {
  Environment e;
  e.openMedia = [open](OpenMedia::Provider p, OpenMedia::Kind k,
                       std::string term) -> QCoro::Task<std::vector<OpenMedia::Found>> {
    // The captures belong to the lambda object, which can be destroyed with the page while this
    // coroutine waits. The copy lives in the coroutine's own frame and keeps the client until the
    // answer is in.
    auto keep = open;
    auto searching = keep->searchOne(p, k, std::move(term), false, kPerSource);
    co_return co_await std::move(searching);
  };
  e.available = [open](OpenMedia::Provider p) { return open->isAvailable(p); };
  e.library = [library](LibraryItem::Kind k, std::string term) -> QCoro::Task<std::vector<LibraryItem>> {
    auto keep = library;
    auto searching = keep->search(k, std::move(term), {});
    co_return co_await std::move(searching);
  };
  return e;
}

MediaGallerySearch::MediaGallerySearch(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

// Source ids and categories depend on the kind, so none of the old choice is carried over. With
// the query empty too, a kind that has categories ends on their tiles and asks no source.
void MediaGallerySearch::setKind(Kind kind) {
  kind_ = kind;
  provider_ = "all";
  category_.reset();
  film_.reset();
  query_.clear();
  search();
}

void MediaGallerySearch::setProvider(std::string provider) {
  provider_ = std::move(provider);
  category_.reset();
  film_.reset();
  search();
}

const std::vector<ArchiveCategories::Category>& MediaGallerySearch::categories() const {
  // The archive's old records are searched, not browsed.
  static const std::vector<ArchiveCategories::Category> kNone;
  if (kind_ == Kind::music && provider_ == "archive") return kNone;
  if (kind_ == Kind::videos && provider_ == "archive") {
    // Built once, on first use. The stable partition moves the entries with a start year to the
    // front and keeps the order inside both groups: topic A, 1930s, topic B, 1940s becomes 1930s,
    // 1940s, A, B.
    static const std::vector<ArchiveCategories::Category> decadesFirst = [] {
      auto rows = ArchiveCategories::film();
      std::stable_partition(rows.begin(), rows.end(), [](const auto& c) { return c.fromYear.has_value(); });
      return rows;
    }();
    return decadesFirst;
  }
  return ArchiveCategories::gallery(MediaGallery::rawText(kind_));
}

bool MediaGallerySearch::showsCategories() const {
  return !categories().empty() && !category_ && !film_ && MediaGallery::trimmedTerm(query_).empty();
}

void MediaGallerySearch::chooseCategory(ArchiveCategories::Category category) {
  category_ = std::move(category);
  search();
}

void MediaGallerySearch::leaveCategory() {
  category_.reset();
  results_.clear();
  error_.reset();
  emit changed();
}

// The category stays set, so leaveFilm() returns to the same film list, from the cache if that
// search had finished and the query is unchanged.
void MediaGallerySearch::openFilm(MovingImageArchive::Film film) {
  film_ = std::move(film);
  search();
}

void MediaGallerySearch::leaveFilm() {
  film_.reset();
  search();
}

void MediaGallerySearch::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  emit changed();
}

// Changes the shown list only and emits nothing. An id that has left the results is ignored.
void MediaGallerySearch::setPreview(const std::string& id, const std::string& preview) {
  const auto it = std::ranges::find(results_, id, &GalleryMedia::id);
  if (it != results_.end()) it->preview = preview;
}

// Typed text wins over an open category, whose own query wins over the kind's default term.
std::string MediaGallerySearch::term() const {
  const std::string typed = MediaGallery::trimmedTerm(query_);
  if (!typed.empty()) return typed;
  return category_ ? category_->query : std::string(MediaGallery::defaultTerm(kind_));
}

QCoro::Task<> MediaGallerySearch::search() {
  // Taken before the early returns below, so that showing tiles or a kept list also outdates a
  // search still waiting: if number 4 waits and this one becomes 5, the answer to 4 is dropped.
  const int number = ++generation_;
  QPointer<MediaGallerySearch> self(this);
  if (showsCategories()) {
    results_.clear();
    error_.reset();
    searching_ = false;
    emit changed();
    co_return;
  }
  searching_ = true;
  const std::string searched = term();
  // Built before waiting, since the choice may differ by the time the answer comes. All five parts
  // shape the result, so leaving one out would serve one choice's list for another.
  const std::string key =
      MediaGallery::cacheKey(kind_, provider_, category_ ? category_->id : "", film_ ? film_->slug : "", searched);
  // An empty list is a kept answer too and gives its sentence again without asking. A search that
  // threw is not stored, so repeating it asks anew.
  if (const auto it = cache_.find(key); it != cache_.end()) {
    results_ = it->second;
    error_ = results_.empty() ? std::optional(MediaGallery::nothingMatches(searched)) : std::nullopt;
    searching_ = false;
    emit changed();
    co_return;
  }
  results_.clear();
  error_.reset();
  emit changed();
  std::optional<std::vector<GalleryMedia>> found;
  std::optional<std::string> failure;
  try {
    auto fetching = fetch(searched, number);
    found = co_await std::move(fetching);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Only the newest search writes; an older one's answer is dropped without a trace.
  if (!self || generation_ != number) co_return;
  if (found) {
    results_ = *found;
    cache_[key] = std::move(*found);
    error_ = results_.empty() ? std::optional(MediaGallery::nothingMatches(searched)) : std::nullopt;
  } else {
    // Sources may already have put interim results here; a failed search leaves only its sentence.
    results_.clear();
    error_ = failure;
  }
  searching_ = false;
  emit changed();
}

// Runs one numbered search and returns its final list. The order of ids is the merge order,
// whichever source answers first.
QCoro::Task<std::vector<GalleryMedia>> MediaGallerySearch::fetch(std::string searched, int number) {
  if (kind_ == Kind::footage) {
    auto finding = searchFootage(searched);
    co_return co_await std::move(finding);
  }
  std::vector<std::string> ids;
  if (provider_ == "all")
    for (const auto& [id, title] : MediaGallery::providers(kind_)) ids.push_back(id);
  else
    ids.push_back(provider_);
  // These are copied because the page may be gone after the first wait; from then on members are
  // touched only behind the self check.
  const bool all = provider_ == "all";
  const Kind kind = kind_;
  QPointer<MediaGallerySearch> self(this);
  Arrivals<std::vector<GalleryMedia>> arrivals;
  for (const auto& id : ids) arrivals.start(id, searchProvider(id, searched, kind));
  std::map<std::string, std::vector<GalleryMedia>> stored;
  std::exception_ptr held;
  for (std::size_t i = 0; i < arrivals.started(); ++i) {
    auto arrival = co_await arrivals.next();
    // The first failure is held and its source counts as an empty list, so the other sources still
    // get shown.
    if (arrival.error && !held) held = arrival.error;
    stored[arrival.key] =
        arrival.value ? MediaGallery::suitable(std::move(*arrival.value), kind) : std::vector<GalleryMedia>{};
    if (self && generation_ == number) {
      results_ = MediaGallery::interleave(Gallery::orderedResultLists(ids, stored));
      emit changed();
    }
  }
  const auto lists = Gallery::orderedResultLists(ids, stored);
  // With one source chosen, its failure reaches search() and becomes the error line. Under "all",
  // three sources giving 5, 0 and a failure yield the 5 and no error.
  if (Gallery::allEmpty(lists) && held && !all) std::rethrow_exception(held);
  co_return MediaGallery::interleave(lists);
}

QCoro::Task<std::vector<GalleryMedia>> MediaGallerySearch::searchFootage(std::string searched) {
  std::vector<GalleryMedia> out;
  if (!environment_.footage) co_return out;
  // Copies: the page may go while the stills are cut.
  const auto still = environment_.still;
  const std::string open = environment_.openProject;
  auto asking = environment_.footage(searched);
  const Json answer = co_await std::move(asking);
  // An answer without a moments array gives an empty list, which search() reports as nothing
  // matching, not as a failure.
  const auto moments = answer.is_object() ? answer.find("moments") : answer.end();
  if (!answer.is_object() || moments == answer.end() || !moments->is_array()) co_return out;
  for (const Json& moment : *moments) {
    // A first pass without a picture screens the moment, so no still is cut for one that will be
    // dropped.
    if (!MediaGallery::footageMedia(moment, searched, open, std::nullopt)) continue;
    std::optional<std::string> file;
    if (still) {
      // The moment's start is in seconds and the still is asked for in milliseconds: 12.5 becomes
      // 12500.
      auto cutting = still(moment["project"].get<std::string>(), moment["track"].get<std::string>(),
                           moment["from_s"].get<double>() * 1000);
      file = co_await std::move(cutting);
    }
    out.push_back(*MediaGallery::footageMedia(moment, searched, open, file));
  }
  co_return out;
}

QCoro::Task<std::vector<GalleryMedia>> MediaGallerySearch::searchFilms(std::string searched) {
  std::vector<GalleryMedia> out;
  if (film_) {
    if (!environment_.shots) co_return out;
    // Copied because another film may be open by the time these shots arrive, and they are
    // labelled with the film they were asked for.
    const MovingImageArchive::Film film = *film_;
    auto asking = environment_.shots(film.slug);
    const auto shots = co_await std::move(asking);
    for (std::size_t i = 0; i < shots.size() && i < std::size_t(kShotsOfFilm); ++i)
      out.push_back(MediaGallery::media(shots[i], film));
    co_return out;
  }
  if (!environment_.films) co_return out;
  const auto category = category_;
  const bool typed = !MediaGallery::trimmedTerm(query_).empty();
  auto loading = environment_.films();
  const auto films = co_await std::move(loading);
  // A category is browsed only while nothing is typed. Typing with a category open searches the
  // whole catalogue by text, with the limit of 18 instead of 36.
  const auto found = category && !typed ? ArchiveCategories::films(films, *category, kFilmsInCategory)
                                        : MovingImageArchive::search(films, searched, {}, {}, kFilms);
  for (const auto& f : found) out.push_back(MediaGallery::media(f));
  co_return out;
}

QCoro::Task<std::vector<GalleryMedia>> MediaGallerySearch::searchProvider(std::string id, std::string searched,
                                                                          Kind kind) {
  std::vector<GalleryMedia> out;
  // The key is read on every search, so one added meanwhile counts at once. Without it the
  // sentence is thrown, which fetch() passes on only when this source was chosen alone. The
  // product name is what follows the six characters of the prefix.
  if (id.starts_with("klipy-")) {
    const auto key = environment_.klipyKey ? environment_.klipyKey() : std::nullopt;
    if (!key || key->empty()) throw Error(std::string(kNoKlipyKey));
    const auto product = Klipy::productNamed(std::string_view(id).substr(6));
    if (!product || !environment_.klipy) co_return out;
    auto asking = environment_.klipy(*product, searched, kKlipyItems);
    for (const auto& item : co_await std::move(asking)) out.push_back(MediaGallery::media(item, *product));
    co_return out;
  }
  if (id == "lumasto-memes") {
    if (environment_.memeTemplates)
      for (const auto& item : environment_.memeTemplates(searched, kMemeTemplates))
        out.push_back(MediaGallery::memeTemplate(item));
    co_return out;
  }
  if (id == "archive") {
    if (kind == Kind::videos) {
      auto finding = searchFilms(searched);
      co_return co_await std::move(finding);
    }
    if (!environment_.records) co_return out;
    auto asking = environment_.records(searched, category_ ? kRecordsInCategory : kRecords);
    for (const auto& record : co_await std::move(asking)) out.push_back(MediaGallery::media(record));
    co_return out;
  }
  if (id == "lumasto") {
    if (!environment_.library) co_return out;
    using L = LibraryItem::Kind;
    const L libraryKind = kind == Kind::music    ? L::music
                          : kind == Kind::images ? L::image
                          : kind == Kind::videos ? L::video
                                                 : L::sound;
    auto asking = environment_.library(libraryKind, searched);
    const std::vector<LibraryItem> items = co_await std::move(asking);
    // The library call takes no limit, so the list is cut to 18 here.
    for (std::size_t i = 0; i < items.size() && i < std::size_t(kPerSource); ++i)
      out.push_back(MediaGallery::media(items[i], kind));
    co_return out;
  }
  const auto provider = OpenMedia::providerNamed(id);
  if (!provider || !environment_.openMedia) co_return out;
  const OpenMedia::Kind mediaKind = MediaGallery::mediaKind(kind);
  // An unknown name, a kind the source lacks or a source that can't be asked gives an empty list
  // without a request. A missing availability hook counts as available.
  if (!OpenMedia::carries(*provider, mediaKind)) co_return out;
  if (environment_.available && !environment_.available(*provider)) co_return out;
  auto asking = environment_.openMedia(*provider, mediaKind, searched);
  for (const auto& hit : co_await std::move(asking)) out.push_back(MediaGallery::media(hit));
  co_return out;
}

}  // namespace brevanto
