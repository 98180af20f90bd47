/*
 * Holds fixed tables of ready-made searches and the code that looks them up and applies them.
 * gallery() serves the tabs, while film() and music() serve the archive and are searched by
 * find(). A film row's words are plain and space-separated, and become an archive query through
 * titleQuery(); a music row's query is already written in that syntax. films() applies a film row
 * to a given list of films, after isCivic() has taken out recordings of proceedings. The tables
 * are built once, on first use, and handed out by reference, so callers share the same rows.
 */
#include "stock/ArchiveCategories.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/Text.h"

namespace brevanto::ArchiveCategories {

// The first call builds the tables of every tab, whichever is asked for; later calls just compare
// the name. The prefix in the ids keeps like topics apart across tabs, as in "img-nature",
// "vid-nature" and "snd-nature".
const std::vector<Category>& gallery(std::string_view tab) {
  static const std::vector<Category> images{
      {"img-nature", "Nature", "leaf", "nature landscape"},
      {"img-city", "City", "building.2", "city skyline street"},
      {"img-people", "People", "person.2", "people portrait"},
      {"img-work", "Work & office", "briefcase", "office desk laptop"},
      {"img-tech", "Technology", "cpu", "technology computer"},
      {"img-food", "Food & drink", "fork.knife", "food coffee"},
      {"img-space", "Space", "moon.stars", "space galaxy stars"},
      {"img-animals", "Animals", "pawprint", "animals wildlife"},
      {"img-travel", "Travel", "airplane", "travel landmark"},
      {"img-texture", "Textures", "square.grid.3x3", "texture background pattern"},
      {"img-sky", "Sky & weather", "cloud.sun", "sky clouds sunset"},
      {"img-water", "Water & sea", "water.waves", "ocean water beach"},
  };
  static const std::vector<Category> videos{
      {"vid-nature", "Nature", "leaf", "nature forest wildlife"},
      {"vid-city", "City & streets", "building.2", "city street traffic"},
      {"vid-sky", "Sky & time-lapse", "cloud.sun", "clouds sky timelapse"},
      {"vid-water", "Water & sea", "water.waves", "ocean waves water"},
      {"vid-space", "Space", "moon.stars", "space rocket earth"},
      {"vid-tech", "Technology", "cpu", "technology computer"},
      {"vid-people", "People", "person.3", "people crowd"},
      {"vid-transport", "Travel & transport", "airplane", "train airplane travel"},
      {"vid-science", "Science", "atom", "science laboratory"},
      {"vid-animals", "Animals", "pawprint", "animals birds"},
  };
  static const std::vector<Category> gifs{
      {"gif-mindblown", "Mind blown", "sparkles", "mind blown"},
      {"gif-laugh", "Laughing", "face.smiling", "laughing"},
      {"gif-applause", "Applause", "hands.clap", "applause"},
      {"gif-facepalm", "Facepalm", "hand.raised", "facepalm"},
      {"gif-wow", "Wow", "exclamationmark.circle", "wow"},
      {"gif-yes", "Yes!", "hand.thumbsup", "yes thumbs up"},
      {"gif-no", "Nope", "hand.thumbsdown", "nope"},
      {"gif-thinking", "Thinking", "brain", "thinking"},
      {"gif-party", "Celebrate", "party.popper", "celebrate party"},
      {"gif-sad", "Sad", "cloud.rain", "sad crying"},
      {"gif-confused", "Confused", "questionmark", "confused"},
      {"gif-micdrop", "Mic drop", "mic", "mic drop"},
  };
  static const std::vector<Category> sounds{
      {"snd-whoosh", "Whoosh", "wind", "whoosh swoosh"},
      {"snd-click", "Clicks & UI", "cursorarrow.click", "click"},
      {"snd-pop", "Pops", "circle.circle", "pop"},
      {"snd-impact", "Impacts", "burst", "impact hit"},
      {"snd-ding", "Dings & alerts", "bell", "ding notification"},
      {"snd-riser", "Risers", "arrow.up.right", "riser"},
      {"snd-typing", "Typing", "keyboard", "typing keyboard"},
      {"snd-applause", "Applause", "hands.clap", "applause"},
      {"snd-camera", "Camera", "camera", "camera shutter"},
      {"snd-nature", "Nature", "leaf", "birds rain nature"},
  };
  static const std::vector<Category> music{
      {"mus-piano", "Calm piano", "pianokeys", "calm piano"},
      {"mus-lofi", "Lo-fi", "headphones", "lofi"},
      {"mus-upbeat", "Upbeat", "sun.max", "upbeat happy"},
      {"mus-cinematic", "Cinematic", "film", "cinematic"},
      {"mus-corporate", "Corporate", "building.2", "corporate"},
      {"mus-acoustic", "Acoustic", "guitars", "acoustic guitar"},
      {"mus-electronic", "Electronic", "waveform", "electronic"},
      {"mus-hiphop", "Hip-hop beats", "music.mic", "hip hop beat"},
      {"mus-ambient", "Ambient", "cloud", "ambient"},
      {"mus-jazz", "Jazz", "music.quarternote.3", "jazz"},
  };
  // Static because the function returns a reference: an empty vector local to the call would be
  // gone by the time the caller looked at it.
  static const std::vector<Category> none;
  if (tab == "images") return images;
  if (tab == "videos") return videos;
  if (tab == "gifs") return gifs;
  if (tab == "sounds") return sounds;
  if (tab == "music") return music;
  return none;
}

// Words are compared whole, so each form that should count needs its own entry: "hearings" is
// listed beside "hearing", while "budgets" matches nothing. Entries must be lower case and letters
// only, or they could never equal a word cut out below.
bool isCivic(std::string_view text) {
  static constexpr std::array<std::string_view, 20> words{
      "hearing", "hearings",    "subcommittee", "committee",  "budget",   "fiscal",      "judicial",
      "markup",  "testimony",   "senate",       "senator",    "senators", "congress",    "congressional",
      "cspan",   "legislative", "legislature",  "deposition", "briefing", "confirmation"};
  std::string lower = lowercased(text);
  // Done before the cutting, since the hyphen would split the name into "c" and "span". The search
  // goes on from the place just replaced, where "cspan" cannot match again, so the loop ends.
  for (std::size_t at = 0; (at = lower.find("c-span", at)) != std::string::npos;) lower.replace(at, 6, "cspan");
  // A word is a run of letters of any script: "senateé" is no civic word.
  std::string word;
  // Closes the current word: says whether it is in the list, and empties it for the next. Two
  // separators in a row give an empty word, which is never a match.
  auto ends = [&] {
    const bool found = !word.empty() && std::find(words.begin(), words.end(), word) != words.end();
    word.clear();
    return found;
  };
  const auto* s = reinterpret_cast<const uint8_t*>(lower.data());
  const auto length = static_cast<int32_t>(lower.size());
  for (int32_t at = 0; at < length;) {
    const int32_t from = at;
    UChar32 c;
    // Reads one code point and moves `at` past it; malformed bytes give a negative value and so
    // end a word like a space does. Digits end one too: "budget2019" is found as "budget".
    U8_NEXT(s, at, length, c);
    if (c >= 0 && u_isalpha(c))
      word.append(lower, std::size_t(from), std::size_t(at - from));
    else if (ends())
      return true;
  }
  // A text that ends in a letter has no separator after its last word, so that word is tested
  // here: "Moon hearing" is recognised only by this call.
  return ends();
}

// The table is filled by a lambda run once, so it can have rows made by a loop and still be const
// afterwards. Each topic's words are separated by spaces, the form that titleQuery() splits.
const std::vector<Category>& film() {
  static const std::vector<Category> table = [] {
    std::vector<Category> rows{
        {"space", "Space", "moon.stars", "space apollo moon nasa rocket satellite"},
        {"sky", "Sky & weather", "cloud.sun", "clouds cloud storm stormy rain weather wind lapse foggy snow"},
        {"city", "City & streets", "building.2", "city town york francisco street highway traffic"},
        {"nature", "Nature", "leaf", "wildlife river mountain trees bird forest refuge lake"},
        {"water", "Water & sea", "water.waves", "water ocean island beach creek pacific harbor"},
        {"science", "Science & tech", "atom", "science technology research energy computer machine atomic laboratory"},
        {"transport", "Travel & transport", "airplane",
         "railroad train flight flying pilot transportation aircraft wings airport ship"},
        {"work", "School & work", "building.columns", "school education working office factory industry worker"},
        {"home", "Home & family", "house", "home house mother family kitchen children"},
        {"crowds", "Fairs & crowds", "person.3", "fair parade coney concert carnival circus crowd"},
        {"health", "Health", "cross.case", "health medicus safety hospital doctor"},
        {"history", "History & war", "flag", "history historical ancient war army navy"},
    };
    // The bound is inclusive, which gives six rows, from "1920s" with 1920 to 1929 up to "1970s"
    // with 1970 to 1979. Their query is empty, so titleQuery() gives an empty text for them and
    // the years do the selecting.
    for (int year = 1920; year <= 1970; year += 10) {
      const std::string decade = std::to_string(year) + "s";
      rows.push_back({decade, decade, "calendar", "", year, year + 9});
    }
    return rows;
  }();
  return table;
}

// These queries are meant to be used as they stand. titleQuery() would cut them at the spaces and
// turn "comedy OR monologue" into "comedy OR OR OR monologue".
const std::vector<Category>& music() {
  static const std::vector<Category> table{
      {"jazz", "Jazz", "music.quarternote.3", "jazz"},
      {"blues", "Blues", "music.note", "blues"},
      {"dance", "Dance bands", "figure.dance", "\"dance band\" OR \"fox trot\" OR \"one-step\""},
      {"waltz", "Waltzes", "music.note.list", "waltz"},
      {"march", "Marches", "flag.2.crossed", "march"},
      {"ragtime", "Ragtime", "pianokeys", "ragtime"},
      {"opera", "Opera", "theatermasks", "opera"},
      {"hawaiian", "Hawaiian", "sun.horizon", "hawaiian"},
      {"comedy", "Comedy & talk", "face.smiling", "comedy OR monologue"},
      {"tango", "Tango & polka", "figure.socialdance", "tango OR polka"},
      {"hymn", "Hymns", "bell", "hymn OR sacred"},
      {"piano", "Piano", "pianokeys.inverse", "piano"},
      {"violin", "Violin", "music.mic", "violin"},
      {"banjo", "Banjo", "guitars", "banjo"},
  };
  return table;
}

// Cuts the query at spaces and joins the pieces: "wildlife river" becomes "title:(wildlife OR
// river)".
std::string Category::titleQuery() const {
  std::string words;
  for (std::size_t at = 0; at < query.size();) {
    // After the last word find() gives npos, which min() brings down to the end of the text; `end
    // + 1` then lies past the size and stops the loop.
    const auto end = std::min(query.find(' ', at), query.size());
    // Two spaces in a row, or one at the start, give a piece of no length. It is skipped, as it
    // would leave an OR with nothing beside it.
    if (end > at) words += (words.empty() ? "" : " OR ") + query.substr(at, end - at);
    at = end + 1;
  }
  return words.empty() ? std::string() : "title:(" + words + ")";
}

std::optional<Category> find(std::string_view text, ArchiveLibrary::Kind kind) {
  // Spaces and tabs around the name go; a line break is part of what was asked.
  const std::string wanted = lowercased(trimHorizontalWhitespace(text));
  // Ids are compared as stored, which is why they must be lower case; titles are lowered here. "
  // Sky & Weather " finds the film row "sky" by its title. Blank text finds nothing, since no row
  // has an empty id or title. The row is returned as a copy.
  for (const auto& category : kind == ArchiveLibrary::Kind::film ? film() : music())
    if (category.id == wanted || lowercased(category.title) == wanted) return category;
  return std::nullopt;
}

// Proceedings are taken out before the search, so they don't use up places within `limit`. A
// decade row passes no words but both years, such as 1930 and 1939; a topic row passes its words
// and no years.
std::vector<MovingImageArchive::Film> films(const std::vector<MovingImageArchive::Film>& films,
                                            const Category& category, int limit) {
  std::vector<MovingImageArchive::Film> kept;
  for (const auto& f : films)
    if (!isCivic(f.title)) kept.push_back(f);
  return MovingImageArchive::search(kept, category.query, category.fromYear, category.toYear, limit);
}

}  // namespace brevanto::ArchiveCategories
