/*
 * Loads four lists of catalogue entries and answers searches and id lookups from them in memory. A
 * list that throws while loading comes back empty and leaves the others alone. A search takes one
 * kind's entries, cuts the query and each entry into words with the same splitter, counts the
 * query words that match, and converts the best entries with the static item function. The shared
 * catalogue is built on first use and handed out as a const reference.
 */
#include "stock/LumastoCatalog.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include "foundation/Files.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Measured with characters(). A query such as "a" leaves no word at all, and search then lists
// entries unscored instead of finding nothing.
constexpr std::size_t kShortestQueryWord = 2;
constexpr std::size_t kLongerMatch = 3;  // an entry word may run this many characters past a query word

// Lower-cased words of a text, cut at every character that is neither a letter nor a digit.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> out;
  const QString lower = QString::fromStdString(text).toLower();
  QString word;
  // Two separators in a row leave an empty word, which is dropped: "lo-fi  beat" gives "lo", "fi"
  // and "beat".
  auto flush = [&] {
    if (!word.isEmpty()) out.push_back(word.toStdString());
    word.clear();
  };
  for (const QChar c : lower) {
    // Combining marks stay with their letter; without isMark a decomposed accent would cut a word
    // in two.
    if (c.isLetterOrNumber() || c.isMark())
      word += c;
    else
      flush();
  }
  // A word that runs to the end of the text has no separator after it and would be lost without
  // this call.
  flush();
  return out;
}

// Counts UTF-16 units, not UTF-8 bytes, so that accented words are held to the same limits: "été"
// is 3 here but 5 bytes long.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(QString::fromStdString(text).size());
}

bool matches(const std::string& queryWord, const std::set<std::string>& words) {
  if (words.contains(queryWord)) return true;
  const std::size_t length = characters(queryWord);
  // The set is sorted, so the words beginning with the query word stand together from lower_bound
  // on, and the first one that does not ends the loop. "rain" (4) accepts "rainbow" (7) but not
  // "rainstorm" (9).
  for (auto it = words.lower_bound(queryWord); it != words.end() && it->starts_with(queryWord); ++it)
    if (characters(*it) <= length + kLongerMatch) return true;
  return false;
}

fs::path bundledFolder() {
  // The executable's folder is known only through the application object. Without one the path is
  // empty and bundled() turns to the built-in files.
  if (!QCoreApplication::instance()) return {};
  const fs::path executable = QCoreApplication::applicationDirPath().toStdString();
  if (executable.empty()) return {};
  // Works on the text of the path alone: "/opt/x/bin" gives "/opt/x/share/brevanto/lumasto".
  // Whether the folder exists is for the caller to test.
  return (executable / ".." / "share" / "brevanto" / "lumasto").lexically_normal();
}

}  // namespace

// The keys read here must stay the same as those toJson writes, or a field would be lost between
// the two.
LumastoCatalog::Entry LumastoCatalog::Entry::fromJson(const Json& j) {
  requireObject(j);
  Entry e;
  e.id = readRequired<std::string>(j, "id");
  e.title = readOptional<std::string>(j, "title");
  e.artist = readOptional<std::string>(j, "artist");
  e.licence = readOptional<std::string>(j, "licence");
  e.attribution = readOptional<std::string>(j, "attribution");
  e.moods = readOptional<std::vector<std::string>>(j, "moods");
  e.genre = readOptional<std::string>(j, "genre");
  e.energy = readOptional<std::string>(j, "energy");
  e.niches = readOptional<std::vector<std::string>>(j, "niches");
  e.category = readOptional<std::string>(j, "category");
  e.tags = readOptional<std::string>(j, "tags");
  e.kind = readOptional<std::string>(j, "kind");
  e.r2Key = readRequired<std::string>(j, "r2_key");
  e.previewKey = readOptional<std::string>(j, "preview_key");
  e.thumbKey = readOptional<std::string>(j, "thumb_key");
  e.width = readOptional<std::int64_t>(j, "width");
  e.height = readOptional<std::int64_t>(j, "height");
  e.durationMs = readOptional<double>(j, "duration_ms");
  e.orientation = readOptional<std::string>(j, "orientation");
  e.credit = readOptional<std::string>(j, "credit");
  return e;
}

Json LumastoCatalog::Entry::toJson() const {
  Json j{{"id", id}, {"r2_key", r2Key}};
  putOptional(j, "title", title);
  putOptional(j, "artist", artist);
  putOptional(j, "licence", licence);
  putOptional(j, "attribution", attribution);
  putOptional(j, "moods", moods);
  putOptional(j, "genre", genre);
  putOptional(j, "energy", energy);
  putOptional(j, "niches", niches);
  putOptional(j, "category", category);
  putOptional(j, "tags", tags);
  putOptional(j, "kind", kind);
  putOptional(j, "preview_key", previewKey);
  putOptional(j, "thumb_key", thumbKey);
  putOptional(j, "width", width);
  putOptional(j, "height", height);
  putOptional(j, "duration_ms", durationMs);
  putOptional(j, "orientation", orientation);
  putOptional(j, "credit", credit);
  return j;
}

std::set<std::string> LumastoCatalog::Entry::words() const {
  std::string all;
  auto add = [&](const std::optional<std::string>& part) {
    // The space keeps the last word of one field from fusing with the first of the next.
    if (part) all += (all.empty() ? "" : " ") + *part;
  };
  for (const auto* part : {&title, &genre, &energy, &category, &tags, &orientation}) add(*part);
  for (const auto* list : {&moods, &niches})
    if (*list)
      for (const auto& word : **list) add(word);
  const auto words = wordsOf(all);
  // The set drops repeated words and gives the sorted order that matches() depends on.
  return {words.begin(), words.end()};
}

// Storage keys are appended directly, so the closing slash has to stay.
std::string LumastoCatalog::publicPrefix() { return std::string(lumasto_settings::kDefaultBaseURL) + "/v1/public/"; }

std::vector<LumastoCatalog::Entry> LumastoCatalog::loadFile(const fs::path& file) {
  try {
    return readJsonFile<std::vector<Entry>>(file);
  } catch (const std::exception&) {
    return {};
  }
}

LumastoCatalog LumastoCatalog::load(const fs::path& folder) {
  LumastoCatalog catalog;
  catalog.music = loadFile(folder / "lumasto-music.json");
  catalog.sfx = loadFile(folder / "lumasto-sfx.json");
  catalog.stock = loadFile(folder / "lumasto-stock.json");
  catalog.memes = loadFile(folder / "lumasto-memes.json");
  return catalog;
}

std::vector<LumastoCatalog::Entry> LumastoCatalog::loadBytes(std::string_view bytes) {
  try {
    return decodeJson<std::vector<Entry>>(parseJson(bytes));
  } catch (const std::exception&) {
    return {};
  }
}

const LumastoCatalog& LumastoCatalog::bundled() {
  static const LumastoCatalog catalog = [] {
    // A snapshot installed beside the program comes first, then the one built in.
    const fs::path folder = bundledFolder();
    // With an error code, a folder that can't be examined counts as absent instead of throwing.
    std::error_code ec;
    // An installed folder replaces the built-in catalogue as a whole: a file missing from it
    // leaves that list empty and is not made up from the resources.
    if (!folder.empty() && fs::is_directory(folder, ec)) return load(folder);
    LumastoCatalog built;
    const auto resource = [](const char* word) {
      QFile file(QStringLiteral(":/lumasto/lumasto-%1.json").arg(QLatin1String(word)));
      if (!file.open(QIODevice::ReadOnly)) return std::vector<Entry>{};
      const QByteArray bytes = file.readAll();
      // The view points into `bytes`, which stays alive until loadBytes has returned its own
      // entries.
      return loadBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    };
    built.music = resource("music");
    built.sfx = resource("sfx");
    built.stock = resource("stock");
    built.memes = resource("memes");
    return built;
  }();
  return catalog;
}

std::vector<LumastoCatalog::Entry> LumastoCatalog::entries(LibraryItem::Kind kind) const {
  using K = LibraryItem::Kind;
  if (kind == K::music) return music;
  if (kind == K::sound) return sfx;
  // An entry without a kind equals neither word, so it appears under neither images nor videos.
  const std::string_view wanted = kind == K::image ? "image" : "video";
  std::vector<Entry> out;
  for (const auto& e : stock)
    if (e.kind == wanted) out.push_back(e);
  return out;
}

LibraryItem LumastoCatalog::item(const Entry& entry, LibraryItem::Kind kind) {
  using K = LibraryItem::Kind;
  LibraryItem item;
  item.kind = kind;
  // The member item(id) strips this same prefix, so an item's id can be looked up again.
  item.id = "lumasto:" + entry.id;
  switch (kind) {
    case K::music:
      // Title and artist are joined by a middle dot when both are there; one alone stands without
      // it, and with neither the title stays empty.
      for (const auto* part : {&entry.title, &entry.artist})
        if (*part) item.title += (item.title.empty() ? "" : " \u00B7 ") + **part;
      break;
    case K::sound:
      item.title = entry.title.value_or(entry.id);
      break;
    case K::image:
    case K::video:
      // Pictures and videos are named by category first, and by their own title only when there is
      // none.
      item.title = lumasto_text::capitalisedWords(entry.category ? *entry.category : entry.title.value_or("lumasto"));
      break;
  }
  const std::string prefix = publicPrefix();
  item.url = prefix + entry.r2Key;
  item.durationMs = entry.durationMs;
  // The moods are assigned, not appended, so this must come before the other tags are pushed.
  if (entry.moods) item.tags = *entry.moods;
  for (const auto* part : {&entry.genre, &entry.energy, &entry.category})
    if (*part) item.tags.push_back(**part);
  item.credit = entry.attribution ? entry.attribution : entry.credit;
  item.licence = entry.licence;
  if (entry.previewKey)
    item.thumbURL = prefix + *entry.previewKey;
  else if (entry.thumbKey)
    item.thumbURL = prefix + *entry.thumbKey;
  return item;
}

std::vector<LibraryItem> LumastoCatalog::search(LibraryItem::Kind kind, const std::optional<std::string>& query,
                                                const std::optional<std::string>& mood, std::size_t limit,
                                                const std::vector<Entry>* list) const {
  std::vector<Entry> own;
  // `own` must outlive the scoring below, which keeps pointers into the list.
  if (!list) {
    own = entries(kind);
    list = &own;
  }
  std::vector<std::string> queryWords;
  // Query and mood form one list and repeats count: "calm sea" with the mood "calm" gives an entry
  // holding "calm" 2 points and one holding only "sea" 1.
  for (auto& word : wordsOf(query.value_or("") + " " + mood.value_or("")))
    if (characters(word) >= kShortestQueryWord) queryWords.push_back(std::move(word));
  std::vector<LibraryItem> out;
  if (queryWords.empty()) {
    for (std::size_t i = 0; i < list->size() && out.size() < limit; ++i) out.push_back(item((*list)[i], kind));
    return out;
  }
  std::vector<std::pair<std::size_t, const Entry*>> scored;
  for (const auto& entry : *list) {
    const auto words = entry.words();
    const auto score = static_cast<std::size_t>(
        std::ranges::count_if(queryWords, [&](const std::string& w) { return matches(w, words); }));
    if (score > 0) scored.emplace_back(score, &entry);
  }
  std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < scored.size() && out.size() < limit; ++i) out.push_back(item(*scored[i].second, kind));
  return out;
}

std::optional<LibraryItem> LumastoCatalog::item(std::string_view id) const {
  using K = LibraryItem::Kind;
  if (id.starts_with("lumasto:")) id.remove_prefix(8);
  // The first entry with the id wins, so a duplicate in a later list is never reached.
  auto find = [&](const std::vector<Entry>& list, K kind) -> std::optional<LibraryItem> {
    for (const auto& e : list)
      if (e.id == id) return item(e, kind);
    return std::nullopt;
  };
  for (K kind : {K::music, K::sound, K::image, K::video})
    if (auto found = find(entries(kind), kind)) return found;
  // Memes belong to no kind in entries(), so they need this separate look.
  return find(memes, K::image);
}

}  // namespace brevanto
