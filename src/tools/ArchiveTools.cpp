// archive_search, archive_categories and archive_film_shots: free archival film and
// period records for the assistant. Every record or reel found is remembered on the
// registry, and so is every shot listed, so the add tools can check and fetch them
// later without searching again. script_broll: the archive notes of a take's script,
// timed by its transcript, with the person's own drone clips for an aerial note.
// Before any Qt header: its function named "slots" would read as Qt's keyword.
#include "director/DroneSlots.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <QDate>

#include "assistant/AgentTool.h"
#include "assistant/ToolRegistry.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "library/ProjectSummary.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/script/ArchiveCues.h"
#include "model/script/Script.h"
#include "model/transcript/Transcript.h"
#include "stock/ArchiveCategories.h"
#include "stock/ArchiveLibrary.h"
#include "stock/MovingImageArchive.h"
#include "tools/DroneLibrary.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// The same sentence serves as the refusal in the declared `kind` parameter and as the error thrown
// inside archiveSearch, so a caller reads one wording whichever check stops it.
constexpr std::string_view kFilmOrMusic = "kind is film or music.";

// The limit for archiveCache and shotCache separately. It is tested before new entries go in, so a
// cache can pass it for a while: 500 remembered reels plus a search returning 50 rows makes 550,
// and the next search that gets that far empties it first.
constexpr std::size_t kMostRemembered = 500;
// Titles and credits come from the archives: each is shown as printable text, a
// credit (title, creator, page, rights) at most this long.
constexpr std::size_t kLongestCredit = 1000;
// Marks a whole film, while a single shot is "mia:" plus its id. Neither prefix begins with the
// other, so the two kinds of id cannot be confused. filmRow puts the prefix on and filmShots cuts
// it off again, so both must use this constant.
constexpr std::string_view kFilmPrefix = "miafilm:";
constexpr std::string_view kPassFilm = "Pass `film` (miafilm:\u2026 from archive_search).";
// archive_search: how many rows of each source, and the years a filter may name.
constexpr std::int64_t kSearchRows = 12;
constexpr std::int64_t kMostSearchRows = 50;
// Years beyond these two bounds are pulled in to the nearest one, which also keeps the later
// narrowing to int from losing anything.
constexpr std::int64_t kEarliestYear = -9999;
constexpr std::int64_t kLatestYear = 9999;
constexpr std::string_view kBothSources = "both";
constexpr bool kOnlyVerified = false;
// archive_film_shots: the page of shots listed.
constexpr std::int64_t kFirstShot = 1;
constexpr std::int64_t kShotsListed = 12;
constexpr std::int64_t kMostShotsListed = 24;
constexpr bool kWithThumbnails = true;
// script_broll: the drone clips offered for an aerial note.
constexpr std::size_t kMostDroneClips = 5;
constexpr std::string_view kNoArchiveNotes = "The script has no [note: archive: \u2026] lines.";

// Offered to remote callers, changing nothing; the registry files them under media.
AgentTool readOnlyTool(std::string name, std::string title, std::string description,
                       std::vector<ToolParameter> parameters) {
  // Starts from an ordinary editing tool and changes one flag, so whatever else editingTool sets
  // up holds for these tools too.
  AgentTool tool = editingTool(std::move(name), std::move(title), std::move(description), std::move(parameters));
  tool.readOnly = true;
  return tool;
}

// One decimal, halves away from zero.
double oneDecimal(double value) { return std::round(value * 10) / 10; }

// Takes a std::optional and writes a JSON null when it is empty. The key therefore stays in the
// row, and a reader can tell an unknown value from a field that does not exist.
Json orNull(const auto& optional) { return optional ? Json(*optional) : Json(nullptr); }

// A row for a film whose shots can be opened one by one. Minutes are rounded to a tenth by
// dividing the seconds by 6 and then the rounded result by 10: 754 s gives 125.67, rounded to 126,
// shown as 12.6. These rows are not put in the registry's cache; the shots are, once filmShots
// lists them.
Json filmRow(const MovingImageArchive::Film& film) {
  return {{"id", std::string(kFilmPrefix) + film.slug},
          {"title", printable(film.title)},
          {"year", orNull(film.year)},
          {"source", "film cut into shots"},
          {"shots", orNull(film.shotCount)},
          {"minutes", film.durationSeconds ? Json(std::round(*film.durationSeconds / 6) / 10) : Json(nullptr)},
          {"cleared", true},
          {"next", "archive_film_shots"}};
}

// A row for an Internet Archive item. Its id is the same "ia:" string that archiveSearch uses as
// the cache key, so an id copied from the answer finds the remembered item; change one and the
// other must follow. The client is needed for the credit wording and the base of the page address.
Json archiveRow(const ArchiveLibrary::Found& found, const ArchiveLibrary::Client& client, ArchiveLibrary::Kind kind) {
  return {{"id", "ia:" + found.identifier},
          {"title", printable(found.title)},
          {"year", orNull(found.year)},
          {"source", kind == ArchiveLibrary::Kind::film ? "reel" : "record"},
          {"collection", printable(found.collection)},
          {"cleared", found.rights.cleared},
          {"rights", printable(found.rights.basis)},
          {"credit", printable(client.credit(found), kLongestCredit)},
          {"page", client.baseURL() + "/details/" + found.identifier}};
}

// Joined with commas for the error text, so that a caller who guessed a wrong category can pick a
// valid one from the message. An empty list gives an empty string.
std::string categoryIDs(const std::vector<ArchiveCategories::Category>& list) {
  std::string ids;
  for (const auto& category : list) ids += (ids.empty() ? "" : ", ") + category.id;
  return ids;
}

// Checks the arguments, works out one query and one pair of year bounds, then asks up to two
// sources in turn: the film catalogue, filtered here after loading, and the Internet Archive,
// searched by query text. Rows keep that order. `limit` goes to each source by itself, so with
// both sources a limit of 12 can give 24 rows.
QCoro::Task<ToolValue> archiveSearch(ToolRegistry* registry, Json arguments) {
  if (!registry) co_return Json::array();
  using ArchiveLibrary::Kind;
  const auto kindText = stringArgument(arguments, "kind");
  const auto kind = kindText == "film"    ? std::optional(Kind::film)
                    : kindText == "music" ? std::optional(Kind::music)
                                          : std::nullopt;
  if (!kind) throw ToolError(std::string(kFilmOrMusic));
  const int currentYear = QDate::currentDate().year();
  // Clamped while still 64 bits wide, then narrowed. A request for 5,000,000,000 rows becomes 50;
  // narrowing first could turn it into an unrelated number.
  const int limit =
      int(std::clamp<std::int64_t>(intArgument(arguments, "limit").value_or(kSearchRows), 1, kMostSearchRows));
  const std::string source = stringArgument(arguments, "source").value_or(std::string(kBothSources));
  std::optional<int> fromYear, toYear;
  if (const auto y = intArgument(arguments, "from_year"))
    fromYear = int(std::clamp<std::int64_t>(*y, kEarliestYear, kLatestYear));
  if (const auto y = intArgument(arguments, "to_year"))
    toYear = int(std::clamp<std::int64_t>(*y, kEarliestYear, kLatestYear));
  const auto q = stringArgument(arguments, "q");
  std::optional<ArchiveCategories::Category> category;
  if (const auto asked = stringArgument(arguments, "category")) {
    // The lookup is made within the asked kind. An unknown id is refused before anything is loaded
    // or searched, with the ids of that kind listed in the error.
    category = ArchiveCategories::find(*asked, *kind);
    if (!category) {
      const bool film = *kind == Kind::film;
      throw ToolError("No " + std::string(film ? "film" : "music") + " category \u201C" + *asked + "\u201D. Try: " +
                      categoryIDs(film ? ArchiveCategories::film() : ArchiveCategories::music()) + ".");
    }
  }
  // A category stands in for the search words only when `q` is absent. With both given, `q` is the
  // text searched for and the category contributes just its years, through the two bounds below.
  const bool browsing = category && !q;
  std::string query;
  if (q) {
    query = *q;
  } else if (category && *kind == Kind::film) {
    // Film categories are searched by a title query built for them, music categories by their
    // stored query. With neither words nor a category the query stays empty.
    query = category->titleQuery();
  } else if (category) {
    query = category->query;
  }
  // Each bound is settled separately: the caller's year wins, then the category's, else it stays
  // open. For a category covering 1920 to 1929, a `from_year` of 1925 gives 1925 to 1929.
  const std::optional<int> lower = fromYear ? fromYear : category ? category->fromYear : std::nullopt;
  const std::optional<int> upper = toYear ? toYear : category ? category->toYear : std::nullopt;

  Json rows = Json::array();
  std::unique_ptr<Settings> settings = Settings::standard();
  try {
    // Only film has two sources, so `source` has no effect on a music search. "reels" skips the
    // catalogue, "shots" returns before the Internet Archive is asked, and any other value uses
    // both.
    if (*kind == Kind::film && source != "reels") {
      MovingImageArchive::Client films = MovingImageArchive::Client::standard(*settings);
      auto loading = films.loadFilms();
      const std::vector<MovingImageArchive::Film> catalogue = co_await std::move(loading);
      const auto found = browsing ? ArchiveCategories::films(catalogue, *category, limit)
                                  : MovingImageArchive::search(catalogue, q.value_or(""), lower, upper, limit);
      for (const auto& film : found) rows.push_back(filmRow(film));
      if (source == "shots") co_return rows;
    }
    // The years are added to the query text because the Internet Archive does the filtering. An
    // open end is filled in: `to_year` 1950 alone gives "year:[1890 TO 1950]", and an open upper
    // end becomes the current year. The " AND " is left out when there is nothing before it.
    if (lower || upper) {
      query += std::string(query.empty() ? "" : " AND ") + "year:[" + std::to_string(lower.value_or(1890)) + " TO " +
               std::to_string(upper.value_or(currentYear)) + "]";
    }
    const bool unverified = boolArgument(arguments, "include_unverified").value_or(kOnlyVerified);
    ArchiveLibrary::Client archive = ArchiveLibrary::Client::standard(*settings);
    auto searching = archive.search(*kind, query, unverified, limit, currentYear);
    const std::vector<ArchiveLibrary::Found> found = co_await std::move(searching);
    // Emptied before this answer's items are stored, not after, so every id returned below can
    // still be looked up. Ids from earlier answers may be forgotten at this point.
    if (registry->archiveCache.size() > kMostRemembered) registry->archiveCache.clear();
    for (const auto& item : found) {
      // An item found again replaces its older entry, so the add tools see the latest details and
      // repeats do not make the cache grow.
      registry->archiveCache.insert_or_assign("ia:" + item.identifier, item);
      rows.push_back(archiveRow(item, archive, *kind));
    }
  } catch (const ToolError&) {
    // Caught ahead of the general handler so that a ToolError leaves unchanged. Other Errors from
    // loading or searching are turned into a ToolError with the same message.
    throw;
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  co_return rows;
}

// An absent `kind` is an empty optional, which differs from both words, so both tests pass and
// both lists are given. "film" fails only the second test and "music" only the first.
Json categoriesAnswer(const Json& arguments) {
  const auto kind = stringArgument(arguments, "kind");
  auto list = [](const std::vector<ArchiveCategories::Category>& categories) {
    Json out = Json::array();
    for (const auto& c : categories) out.push_back({{"id", c.id}, {"title", c.title}});
    return out;
  };
  Json answer = Json::object();
  if (kind != "music") answer["film"] = list(ArchiveCategories::film());
  if (kind != "film") answer["music"] = list(ArchiveCategories::music());
  return answer;
}

// Positions count from 0 in the data and from 1 in the answer, so position 4 is shown as shot 5.
// The id carries the prefix that shotCache is keyed by.
Json shotRow(const MovingImageArchive::Clip& shot) {
  return {{"id", "mia:" + shot.id},
          {"shot", shot.position.value_or(0) + 1},
          {"startSeconds", orNull(shot.startSeconds)},
          {"seconds", oneDecimal(shot.durationSeconds)},
          {"color", orNull(shot.colorMode)},
          {"aspect", orNull(shot.aspectRatio)}};
}

// Looks for "black" anywhere in the colour mode, whatever its case, so "Black & White" matches. A
// shot with no colour mode counts as colour.
bool blackAndWhite(const MovingImageArchive::Clip& shot) {
  if (!shot.colorMode) return false;
  std::string lower = *shot.colorMode;
  // std::tolower is defined only for values an unsigned char can hold, hence the parameter type: a
  // plain char may be negative for bytes outside ASCII.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("black") != std::string::npos;
}

// Fetches all the film's shots, narrows them by colour, cuts out one page, then remembers and
// lists only that page. Shots on other pages do not enter shotCache until they are listed
// themselves.
QCoro::Task<ToolValue> filmShots(ToolRegistry* registry, Json arguments) {
  if (!registry) co_return Json::array();
  const auto film = stringArgument(arguments, "film");
  if (!film || !film->starts_with(kFilmPrefix)) throw ToolError(std::string(kPassFilm));
  std::unique_ptr<Settings> settings = Settings::standard();
  MovingImageArchive::Client client = MovingImageArchive::Client::standard(*settings);
  std::vector<MovingImageArchive::Clip> shots;
  try {
    // The client knows the film by its bare slug, so "miafilm:abc" is asked for as "abc".
    auto fetching = client.clips(film->substr(kFilmPrefix.size()));
    shots = co_await std::move(fetching);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  // Tested before the colour filter. A film without shots is an error, while a filter that removes
  // every shot gives a normal answer with a total of 0 and an empty list.
  if (shots.empty()) throw ToolError("No shots found for " + printable(*film) + ".");
  if (const auto color = stringArgument(arguments, "color")) {
    const bool keepBlackAndWhite = *color == "bw";
    // Removes the shots whose colour does not match the wish. With "bw", a shot without a colour
    // mode goes too, because it counts as colour.
    std::erase_if(shots, [&](const auto& shot) { return blackAndWhite(shot) != keepBlackAndWhite; });
  }
  // Turns the 1-based `from` into an index, with anything below 1 meaning the start. `from` 13
  // with `limit` 12 covers indexes 12 to 23. The count is made over the shots left by the colour
  // filter, as is `total`, so under a filter it can differ from the `shot` number in a row.
  const std::int64_t from = std::max<std::int64_t>(intArgument(arguments, "from").value_or(kFirstShot) - kFirstShot, 0);
  const std::int64_t count = std::max<std::int64_t>(
      std::min<std::int64_t>(intArgument(arguments, "limit").value_or(kShotsListed), kMostShotsListed), 1);
  std::vector<MovingImageArchive::Clip> page;
  for (std::int64_t i = from; i < std::int64_t(shots.size()) && i < from + count; ++i)
    page.push_back(shots[std::size_t(i)]);

  if (registry->shotCache.size() > kMostRemembered) registry->shotCache.clear();
  Json listed = Json::array();
  for (const auto& shot : page) {
    registry->shotCache.insert_or_assign("mia:" + shot.id, shot);
    listed.push_back(shotRow(shot));
  }
  // The film's own title is taken from the first shot on the page. Without one, the id the caller
  // passed stands in its place.
  const bool titled = !page.empty() && !page.front().sourceTitle.empty();
  Json answer = {
      {"film", printable(titled ? page.front().sourceTitle : *film)},
      {"total", shots.size()},
      {"shots", std::move(listed)},
      {"credit", page.empty() ? std::string()
                              : printable(MovingImageArchive::credit(page.front(), client.baseURL()), kLongestCredit)}};
  // Only a boolean or a number turns them off; the text "false" does not.
  if (!boolArgument(arguments, "thumbnails").value_or(kWithThumbnails)) co_return answer;
  WithImages withImages{std::move(answer), {}};
  // A page past the last shot is empty and asks for no pictures; the answer then goes out with an
  // empty image list.
  if (!page.empty()) {
    auto fetching = client.shotThumbnails(page);
    for (auto& picture : co_await std::move(fetching))
      withImages.images.push_back({picture.bytes.toStdString(), "image/jpeg", std::move(picture.label)});
  }
  co_return withImages;
}

// Needs the script and the transcript: the script supplies the archive notes, the transcript's
// words tell when each line was said. Either one lacking stops the tool with its own message. The
// registry is only tested for null here; the drone clips come through the host.
QCoro::Task<ToolValue> scriptBroll(ToolHost& host, ToolRegistry* registry, Json arguments, ToolCallContext call) {
  if (!registry) co_return Json::array();
  const ProjectContext context = projectContext(host, arguments, call);
  std::string text;
  try {
    text = readFile(context.bundle.url / "script.md");
  } catch (const std::exception&) {
    throw ToolError("This recording has no script.");
  }
  // A script that is not valid UTF-8 is treated like a missing one, before it reaches the parser.
  if (!wellFormedUtf8(text)) throw ToolError("This recording has no script.");
  std::optional<Transcript> transcript;
  try {
    transcript = Transcript::load(context.bundle.url);
  } catch (const std::exception&) {
  }
  // A transcript that fails to load and one that does not exist end up here alike, since the
  // handler above leaves the optional empty.
  if (!transcript) throw ToolError("No transcript yet; try again once it's transcribed.");
  const Script script = Script::parse(text, context.bundle.url / "script.md");
  const std::vector<ArchiveCues::Cue> cues = ArchiveCues::find(script, transcript->words);
  if (cues.empty()) co_return Json{{"cues", Json::array()}, {"note", std::string(kNoArchiveNotes)}};
  Json rows = Json::array();
  for (const ArchiveCues::Cue& cue : cues) {
    // A cue without a known time or length gets null in that field and is still listed, so no note
    // is lost just because its line was not matched to a time.
    Json row{{"what", printable(cue.what)},
             {"line", printable(cue.line, kLongestCredit)},
             {"source_ms", cue.sourceMs ? Json(clampedInt64(*cue.sourceMs)) : Json(nullptr)},
             {"duration_ms", cue.durationMs ? Json(clampedInt64(*cue.durationMs)) : Json(nullptr)}};
    if (DroneSlots::asksForAerial(cue.what)) {
      // The library is looked at afresh for every aerial note.
      Json clips = co_await DroneLibrary::libraryCandidates(host, DroneSlots::requestedMove(cue.what), kMostDroneClips);
      // Both keys are added together or not at all, so a row without `drone_clips` means there is
      // nothing to offer for that note.
      if (!clips.empty()) {
        row["drone_clips"] = std::move(clips);
        row["next"] = std::string(DroneLibrary::kCandidatesNext);
      }
    }
    rows.push_back(std::move(row));
  }
  co_return Json{{"cues", std::move(rows)}};
}

}  // namespace

// Builds the four tools. Their run functions keep plain pointers to the host and the registry, so
// both must outlive the tools. A null registry is allowed: the three tools that hold it answer
// with an empty array.
std::vector<AgentTool> archiveTools(ToolHost& host, ToolRegistry* registry) {
  std::vector<AgentTool> tools;
  AgentTool search = readOnlyTool(
      "archive_search", "Find archival film or old records",
      "Find archival footage and period music, free, no key. kind=film searches the Moving Image Archive's ~2,300 "
      "public-domain films, already cut into ~122,000 single shots (ids miafilm:\u2026; open one with "
      "archive_film_shots to see its shots and pick, the best b-roll), and the Internet Archive's Prelinger and "
      "FedFlix films (whole reels: ads, industrials, educational and government films; ids ia:\u2026); `source` "
      "shots or reels picks one. Films match title words, so try broad words (computer, office, city, factory, "
      "space, telephone). kind=music finds the Internet Archive's 78rpm records for period music. Filters: "
      "from_year, to_year, `category` (archive_categories lists them: space, sky, city, nature\u2026 and decades for "
      "film; jazz, blues, waltz\u2026 for music), which stands in for q when you just want to browse. Only items "
      "cleared for reuse come back (public domain, CC0, CC BY, US government works, US recordings released 101+ "
      "years ago), each with a credit line that goes into the video's description. `include_unverified` also "
      "returns untagged Prelinger films, marked unverified: tell the person before using one. Then add_clip "
      "`clip_id` or add_music `track_id`. Downloads can be large (films are whole reels): trim with "
      "in_ms/duration_ms. US rules.",
      {param::string("kind", "What to find", {"film", "music"}).needed().refusing(std::string(kFilmOrMusic)),
       param::string("q",
                     "Words to match in titles; for reels and records the Internet Archive's own search syntax works "
                     "too"),
       param::string("source", "For film: shots, reels, or both", {"shots", "reels", "both"})
           .defaultsTo(std::string(kBothSources)),
       param::integer("from_year", "Earliest year").range(kEarliestYear, kLatestYear).clamped(),
       param::integer("to_year", "Latest year").range(kEarliestYear, kLatestYear).clamped(),
       param::string("category", "A category id from archive_categories"),
       param::boolean("include_unverified", "Also untagged Prelinger films").defaultsTo(kOnlyVerified),
       param::integer("limit", "Default 12").range(1, kMostSearchRows).clamped().defaultsTo(kSearchRows)});
  search.openWorld = true;
  // Not a coroutine itself: it hands the pointer and the arguments over as parameters, which the
  // coroutine keeps in its own frame, so nothing depends on this closure during the waits.
  search.run = [registry](Json arguments) -> QCoro::Task<ToolValue> {
    return archiveSearch(registry, std::move(arguments));
  };
  tools.push_back(std::move(search));

  AgentTool categories = readOnlyTool(
      "archive_categories", "Archive categories",
      "Categories to browse the archives by, for archive_search `category`: film (Space, Sky & weather, City & "
      "streets, Nature\u2026 and decades 1920s\u20131970s) or music (78rpm genres: Jazz, Blues, Waltzes, "
      "Marches\u2026).",
      // Any other kind, or none, lists both.
      {param::string("kind", "film or music; both when left out").suggesting({"film", "music"})});
  categories.run = [](Json arguments) -> QCoro::Task<ToolValue> {
    Json answer = categoriesAnswer(arguments);
    co_return answer;
  };
  tools.push_back(std::move(categories));

  AgentTool shots = readOnlyTool(
      "archive_film_shots", "A film's shots",
      "The shots of a Moving Image Archive film (`film`: miafilm:\u2026 from archive_search), in order: id "
      "(mia:\u2026), start in the film, seconds, colour, aspect, with thumbnails attached so you can see each one. "
      "`from` (1-based shot number) and `limit` page through long films; `color` "
      "(color, bw) narrows. Put one in with add_clip `clip_id`.",
      {param::string("film", "miafilm:\u2026 id").needed().whenMissing(std::string(kPassFilm)),
       param::integer("from", "First shot number").atLeast(kFirstShot).clamped().defaultsTo(kFirstShot),
       param::integer("limit", "How many").range(1, kMostShotsListed).clamped().defaultsTo(kShotsListed),
       // Only "bw" exactly keeps the black-and-white shots; any other word keeps the colour ones.
       param::string("color", "color or bw").suggesting({"color", "bw"}),
       param::boolean("thumbnails", "Attach thumbnails").defaultsTo(kWithThumbnails)});
  shots.openWorld = true;
  shots.run = [registry](Json arguments) -> QCoro::Task<ToolValue> {
    return filmShots(registry, std::move(arguments));
  };
  tools.push_back(std::move(shots));

  AgentTool broll = readOnlyTool(
      "script_broll", "Archival shots the script asks for",
      "The script's `[note: archive: \u2026]` notes for a recording, each with the line it goes over and when that "
      "line was said (source_ms, duration_ms). A note asking for an aerial (drone, aerial, establishing\u2026) also "
      "lists the person's own drone clips, best move first (drone_clips: put one in with add_drone_clip). For each: "
      "archive_search kind film with a few broad words from the note, archive_film_shots to look at the shots, then "
      "add_clip clip_id at that source_ms (placement full, duration_ms about the line's length, 2\u20135 s). Needs "
      "the transcript.",
      {param::project()});
  broll.openWorld = true;
  broll.run = [h = &host, registry](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    return scriptBroll(*h, registry, std::move(arguments), std::move(call));
  };
  tools.push_back(std::move(broll));
  return tools;
}

}  // namespace brevanto
