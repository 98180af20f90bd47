// memory_get, remember, set_profile and forget: what the program remembers about the
// person (their words, usual choices, notes and creator profile), read and changed
// through the one memory store, each change one update saved to memory.json.
#include <chrono>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "memory/CreatorMemory.h"
#include "memory/MemoryStore.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace {

// A longer note is cut to this, not refused: a note of 600 characters keeps its first 500.
// rememberCard cuts at the same limit, so the card shows the same text that remember stores.
constexpr std::size_t kLongestNote = 500;
constexpr std::size_t kLongestSource = 40;
constexpr std::string_view kDefaultSource = "agent";
// Seconds from 1 January 1970 to 1 January 2001, the epoch the memory's dates are
// given from.
constexpr std::int64_t kReferenceEpoch = 978'307'200;
// Thrown by remember, set_profile and forget when the store's update returns false, so a call
// never reports success for a change that didn't reach the disk.
constexpr std::string_view kNotSaved =
    "Brevanto couldn't save its memory (memory.json): the change holds only until Brevanto quits. Check that the "
    "disk has room and try again.";

// Turns a missing store into an error the caller can read, so the handlers below work on a
// reference and need no null check of their own.
MemoryStore& storeOf(ToolHost& host) {
  MemoryStore* store = host.memoryStore();
  if (!store) throw ToolError("The person's memory isn't kept here.");
  return *store;
}

// The memory as the encoder writes it, with each note's date in seconds since 2001.
Json memoryJSON(const CreatorMemory& memory) {
  Json out;
  // If encoding or dating the notes throws, the partly filled object is dropped for an empty one,
  // and memory_get still answers with the summary added below.
  try {
    out = memory.toJson();
    // Notes and their encoded entries are paired by index, so this relies on toJson writing them
    // in the order of memory.notes; the double bound stops at the shorter list. A note made
    // 978307260 seconds after 1970 gets a `created` of 60.
    if (out.contains("notes"))
      for (std::size_t i = 0; i < memory.notes.size() && i < out["notes"].size(); ++i)
        out["notes"][i]["created"] =
            std::chrono::duration_cast<std::chrono::seconds>(memory.notes[i].created.time_since_epoch()).count() -
            kReferenceEpoch;
  } catch (const std::exception&) {
    out = Json::object();
  }
  // Setting a key on an array or a string would throw, and this is outside the try, so anything
  // but an object is replaced first.
  if (!out.is_object()) out = Json::object();
  out["summary"] = memory.promptText();
  return out;
}

// Returns nullopt alike for a missing key, a value that isn't a string and a word fromText doesn't
// know. setProfile then leaves that field as it was instead of failing the call.
template <typename E>
std::optional<E> choiceArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return fromText<E>(it->get_ref<const std::string&>());
}

// The known values of a list argument; none when it is no list of strings.
template <typename E>
std::optional<std::set<E>> choicesArgument(const Json& arguments, std::string_view key) {
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_array()) return std::nullopt;
  std::set<E> out;
  for (const auto& item : *it) {
    // One item of the wrong type discards the whole list, while an unknown word is only skipped: a
    // known word followed by the number 5 gives nullopt, and followed by an unknown word gives a
    // set of one.
    if (!item.is_string()) return std::nullopt;
    if (const auto value = fromText<E>(item.get_ref<const std::string&>())) out.insert(*value);
  }
  // An empty list still returns a set, so setProfile empties the field; nullopt would have left it
  // unchanged.
  return out;
}

// Reads the words from EnumTable in table order, so a value added to the table appears in
// set_profile's schema with no change here.
template <typename E>
std::vector<std::string> wordsOf() {
  std::vector<std::string> out;
  for (const auto& [value, text] : EnumTable<E>::entries) out.emplace_back(text);
  return out;
}

// The words the schema shows; the handler keeps what it knows and drops the rest.
ToolParameter wordsShown(std::string name, std::string text, std::vector<std::string> words) {
  return param::string(std::move(name), std::move(text)).suggesting(std::move(words));
}
ToolParameter listShown(std::string name, std::vector<std::string> words) {
  return param::strings(std::move(name), "").suggesting(std::move(words));
}

QCoro::Task<ToolValue> memoryGet(ToolHost* host) {
  Json out = memoryJSON(storeOf(*host).memory());
  co_return out;
}

// The arguments are taken by value so that the coroutine's frame owns them. A note and a word
// passed together go into one update, so they share one save and one success or failure.
QCoro::Task<ToolValue> remember(ToolHost* host, Json arguments) {
  MemoryStore& store = storeOf(*host);
  const auto note = stringArgument(arguments, "note");
  const auto word = stringArgument(arguments, "word");
  // `heard_as` and `source` only qualify the other two, so a call with just those is refused.
  if (!note && !word) throw ToolError("Pass a `note` and/or a `word`.");
  const std::string source = stringArgument(arguments, "source").value_or(std::string(kDefaultSource));
  const auto heardAs = stringArgument(arguments, "heard_as");
  const bool saved = store.update([&](CreatorMemory& memory) {
    // Each note gets a new random id, which forget later matches against. The text isn't compared
    // with earlier notes, so repeating a call adds a second entry.
    if (note)
      memory.notes.push_back({Uuid::random(), std::string(firstCharacters(*note, kLongestNote)),
                              std::string(firstCharacters(source, kLongestSource)),
                              std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())});
    if (word) {
      // The misheard form goes first: a `word` of "Teodor" with a `heard_as` of "tea door" calls
      // learnTerm("tea door", "Teodor").
      if (heardAs)
        memory.learnTerm(*heardAs, *word);
      else
        memory.addTerm(*word);
    }
  });
  if (!saved) throw ToolError(std::string(kNotSaved));
  std::string what = note && word ? "note and word" : note ? "note" : "word";
  std::string answer = "Remembered the " + what + ".";
  // Reached only after a successful save, since a failed one has already thrown; any text the
  // store returns is added to the answer.
  if (const std::string kept = store.takeSetAsideNote(); !kept.empty()) answer += " " + kept;
  co_return Json(answer);
}

// Starts from a copy of the stored profile, or a default one if none is stored, lays the
// recognized arguments over it and hands the whole to applyProfile. Passing only `polish`
// therefore keeps the other four fields.
QCoro::Task<ToolValue> setProfile(ToolHost* host, Json arguments) {
  CreatorProfile profile = storeOf(*host).memory().profile.value_or(CreatorProfile{});
  if (auto making = choicesArgument<CreatorProfile::Making>(arguments, "making")) profile.making = std::move(*making);
  if (auto places = choicesArgument<CreatorProfile::Destination>(arguments, "destinations"))
    profile.destinations = std::move(*places);
  if (const auto a = choiceArgument<CreatorProfile::Appearance>(arguments, "appearance")) profile.appearance = *a;
  if (const auto d = choiceArgument<CreatorProfile::Delivery>(arguments, "delivery")) profile.delivery = *d;
  if (const auto p = choiceArgument<CreatorProfile::Polish>(arguments, "polish")) profile.polish = *p;
  // storeOf has already thrown if there is no store, so the other reason for applyProfile below to
  // return false, a failed save, is the one reported.
  if (!host->applyProfile(profile)) throw ToolError(std::string(kNotSaved));
  co_return Json(profile.summary());
}

// A note and a word can be removed in one call, through one update. An id or word that matches
// nothing removes nothing, and the call still answers "Forgotten."
QCoro::Task<ToolValue> forget(ToolHost* host, Json arguments) {
  MemoryStore& store = storeOf(*host);
  std::optional<Uuid> id;
  if (const auto text = stringArgument(arguments, "note_id")) id = Uuid::parse(*text);
  std::optional<std::string> key;
  // Both sides of the comparison below go through termKey, so each vocabulary entry whose key
  // equals this one is removed, even if it is spelled differently from the argument.
  if (const auto word = stringArgument(arguments, "word")) key = CreatorMemory::termKey(*word);
  if (!id && !key) throw ToolError("Pass `note_id` or `word`.");
  const bool saved = store.update([&](CreatorMemory& memory) {
    if (id) std::erase_if(memory.notes, [&](const CreatorMemory::Note& n) { return n.id == *id; });
    if (key)
      std::erase_if(memory.vocabulary,
                    [&](const CreatorMemory::Term& t) { return CreatorMemory::termKey(t.text) == *key; });
  });
  if (!saved) throw ToolError(std::string(kNotSaved));
  std::string answer = "Forgotten.";
  if (const std::string kept = store.takeSetAsideNote(); !kept.empty()) answer += " " + kept;
  co_return Json(answer);
}

// Words and notes on the cards come from the call's arguments, so they pass through printable
// before the curly quotes go around them.
std::string inQuotes(std::string_view text) { return "\u201C" + printable(text) + "\u201D"; }

// What remember would change, for the person's card: the words later transcripts
// are written with, and the notes the assistant and agents are told.
std::optional<std::string> rememberCard(const Json& arguments) {
  const auto note = stringArgument(arguments, "note");
  const auto word = stringArgument(arguments, "word");
  std::string line;
  // Follows the same branches as remember, so the card matches the change: `heard_as` counts only
  // beside a `word`, and the word's sentence comes before the note's.
  if (word) {
    if (const auto heardAs = stringArgument(arguments, "heard_as"))
      line = "Teaches your vocabulary " + inQuotes(*word) + ": every later transcript writes it where the " +
             "recognizer hears " + inQuotes(*heardAs) + ".";
    else
      line = "Adds " + inQuotes(*word) + " to your vocabulary, which every later transcript listens for.";
  }
  if (note) {
    if (!line.empty()) line += " ";
    line += "Adds a note to what Brevanto remembers about you, which the assistant and agents are told: " +
            inQuotes(firstCharacters(*note, kLongestNote)) + ".";
  }
  if (line.empty()) return std::nullopt;  // nothing to keep: the call fails as it is
  return line;
}

// Has only the arguments to work from, not the store, so it names a note by the id passed and
// can't show its text. With neither argument there is no card, and forget refuses the call itself.
std::optional<std::string> forgetCard(const Json& arguments) {
  const auto noteId = stringArgument(arguments, "note_id");
  const auto word = stringArgument(arguments, "word");
  if (!noteId && !word) return std::nullopt;
  std::string line;
  if (word)
    line = "Takes " + inQuotes(*word) + " out of your vocabulary, so later transcripts no longer listen for it.";
  if (noteId) {
    if (!line.empty()) line += " ";
    line += "Deletes the note " + printable(*noteId) + " from what Brevanto remembers about you.";
  }
  return line;
}

}  // namespace

// Rewrites the clean-up and export preferences from the profile on each call, replacing whatever
// was set there before, even if the profile is unchanged. The three assignments share one update
// so that they are saved together. False means there is no store or the save failed.
bool ToolHost::applyProfile(const CreatorProfile& profile) {
  MemoryStore* store = memoryStore();
  if (!store) return false;
  return store->update([&](CreatorMemory& memory) {
    memory.preferences.cleanup = profile.cleanup();
    memory.preferences.exportPreset = profile.exportPreset();
    memory.profile = profile;
  });
}

std::vector<AgentTool> memoryTools(ToolHost& host) {
  // The run functions keep this pointer, so the host must outlive the returned tools and any run
  // still under way.
  ToolHost* h = &host;

  AgentTool get = coreFamilyTool(
      "memory_get", "What Brevanto knows about you",
      "The person's vocabulary (names and jargon, with what the recognizer mishears them as), usual captions, "
      "cleanup and export preset, and saved notes. Read it before editing or writing so you match their style.",
      true, true);
  get.run = [h](Json) { return memoryGet(h); };

  AgentTool keep = coreFamilyTool(
      "remember", "Remember something",
      "Save a `note` (a fact or preference worth keeping, e.g. \"intro always says: Hey, I'm Teodor\"), and/or a "
      "`word` the speech recognizer should know (with `heard_as`, what it was misheard as, so future transcripts are "
      "fixed automatically).",
      false, false);
  keep.declare({
      param::string("note", "A fact or preference"),
      param::string("word", "A name or term, spelled right"),
      param::string("heard_as", "What the recognizer heard instead"),
      param::string("source", "Your name, e.g. Claude or Grok"),
  });
  // The card is built from each call's arguments, so the person sees the actual word and note
  // before they are kept.
  keep.consent = ToolConsent::when({ToolConsent::Reach::memory}, rememberCard);
  keep.run = [h](Json arguments) { return remember(h, std::move(arguments)); };

  AgentTool profile = coreFamilyTool(
      "set_profile", "Set the creator profile",
      "Update what the person makes and how (the first-run survey; memory_get shows it as `profile`). Only the fields "
      "you pass change. Also resets the defaults it implies: starting canvas shape, export preset, cleanup, and the "
      "camera off for screen-only.",
      false, true);
  // Laying the same fields over the profile twice gives the same profile. remember has no such
  // mark, as a repeated note is stored again.
  profile.idempotent = true;
  profile.declare({
      listShown("making", wordsOf<CreatorProfile::Making>()),
      listShown("destinations", wordsOf<CreatorProfile::Destination>()),
      wordsShown("appearance", "On camera or not", wordsOf<CreatorProfile::Appearance>()),
      wordsShown("delivery", "Script, notes or free talk", wordsOf<CreatorProfile::Delivery>()),
      wordsShown("polish", "How tight edits should be", wordsOf<CreatorProfile::Polish>()),
  });
  // The text is fixed because even a call that passes one field makes applyProfile rewrite the
  // clean-up and export preferences as well.
  profile.consent = ToolConsent::always(
      {ToolConsent::Reach::memory, ToolConsent::Reach::settings},
      "Changes your creator profile and the defaults it sets for every next take: the canvas shape, export preset, "
      "clean-up and camera.");
  profile.run = [h](Json arguments) { return setProfile(h, std::move(arguments)); };

  AgentTool drop =
      coreFamilyTool("forget", "Forget something",
                     "Remove a note (by `note_id` from memory_get) or a `word` from the vocabulary.", false, true);
  drop.declare({param::string("note_id", "A note's id"), param::string("word", "A vocabulary word")});
  // forget erases entries from the memory without keeping a copy to restore them from.
  drop.destructive = true;
  drop.consent = ToolConsent::when({ToolConsent::Reach::memory}, forgetCard);
  drop.run = [h](Json arguments) { return forget(h, std::move(arguments)); };

  return {std::move(get), std::move(keep), std::move(profile), std::move(drop)};
}

}  // namespace brevanto
