// brevanto places QUERY and brevanto map-beats: the gazetteer's answer to a place
// name, and the map beats of a take's words (or of a text), as JSON.
#include <fmt/format.h>

#include "Commands.h"
#include "DataCommands.h"
#include "maps/MapBeats.h"
#include "maps/Places.h"

namespace brevanto::cli {

namespace {

// Answers two map questions as JSON arrays: which places match a name, and which map beats a run
// of words suggests. Beats come from typed text or from a project's transcript, and both go
// through the same MapBeats::suggest(). Only the transcript has times, so only its beats gain
// startMs, endMs and the words they cover.
constexpr const char* kPlacesUsage = "Usage: brevanto places QUERY [--limit N]";
constexpr const char* kBeatsUsage = "Usage: brevanto map-beats PROJECT | --text TEXT";

// Splits on ASCII white space. Runs of it yield no empty words, so "a", two spaces and "b" give
// two words, and blank text gives an empty list.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered in it.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

int places(const std::vector<std::string>& args) {
  std::optional<std::string> query;
  int limit = 3;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--limit") {
      if (i + 1 >= args.size()) return fail(kPlacesUsage);
      try {
        // A number outside the range is moved to its nearest end: 0 becomes 1 and 50 becomes 10.
        // Text with no leading number throws and gets the message.
        limit = std::clamp(std::stoi(args[++i]), 1, 10);
      } catch (const std::exception&) {
        return fail("The limit is a whole number from 1 to 10.");
      }
    } else if (!query && !args[i].starts_with("--")) {
      query = args[i];
    } else {
      return fail(kPlacesUsage);
    }
  }
  if (!query) return fail(kPlacesUsage);
  // Tells a missing gazetteer from a name without a match, which would otherwise both print an
  // empty array.
  if (Places::all().empty()) return fail("The gazetteer isn't among the program's resources.");
  Json found = Json::array();
  for (const Place& place : Places::find(*query, limit)) found.push_back(place.toJson());
  fmt::print("{}\n", dumpForTerminal(found, true));
  // The empty array is still printed; status 1 lets a script see that nothing matched without
  // reading the JSON.
  return found.empty() ? 1 : 0;
}

int mapBeats(const std::vector<std::string>& args) {
  try {
    Json out = Json::array();
    if (args.size() == 2 && args[0] == "--text") {
      for (const MapBeats::Beat& beat : MapBeats::suggest(splitWords(args[1]))) out.push_back(beat.toJson());
    } else if (args.size() == 1 && !args[0].starts_with("--")) {
      const OpenProject project = openProject(args[0]);
      const Transcript transcript = projectTranscript(project);
      std::vector<std::string> words;
      // One entry per transcript word, in the same order, so a beat's word numbers index both
      // lists. Skipping or splitting a word here would attach the wrong times to the beats below.
      for (const Word& w : transcript.words) words.push_back(w.text);
      for (const MapBeats::Beat& beat : MapBeats::suggest(words)) {
        Json j = beat.toJson();
        j["startMs"] = transcript.words[std::size_t(beat.firstWord)].startMs;
        j["endMs"] = transcript.words[std::size_t(beat.lastWord)].endMs;
        std::string said;
        // lastWord is included: a beat from 2 to 4 joins three words with two spaces.
        for (int i = beat.firstWord; i <= beat.lastWord; ++i) said += (said.empty() ? "" : " ") + words[std::size_t(i)];
        j["words"] = said;
        out.push_back(std::move(j));
      }
    } else {
      return fail(kBeatsUsage);
    }
    fmt::print("{}\n", dumpForTerminal(out, true));
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
