// memory_get, remember, set_profile and forget through the registry's dispatch, on a
// memory.json of the test's own: what each keeps, what it refuses, that a change
// which alters nothing writes nothing, and that a failed save is a failed call.
#include <gtest/gtest.h>

#include "ToolsFixture.h"
#include "foundation/Files.h"
#include "memory/MemoryStore.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// A note, a word, a profile and a key a later program wrote.
constexpr std::string_view kStored = R"({
  "version": 1,
  "vocabulary": [{"text": "Zorbit", "heardAs": ["sore bit"], "uses": 3}],
  "preferences": {"exportPreset": "youtube4K"},
  "notes": [{"id": "0C1F2D2E-0000-4000-8000-000000000002", "text": "no music", "source": "you",
             "created": "2025-12-29T09:20:02Z"}],
  "profile": {"making": ["tutorials"], "destinations": ["youtube"], "appearance": "cameraAndScreen",
              "delivery": "script", "polish": "tight"},
  "laterKey": {"kept": [1, 2]}
})";

// Each test gets a fresh fixture with its own store. Tests drive the tools with the base class's
// `call` and then look at the result in up to three places: the reply, the store in memory, and
// the file read back.
class MemoryTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Only the path is set here. A test that calls `open` without `stored` therefore starts with
    // no memory.json, while `stored` puts one in place first.
    file = dir / "support" / "memory.json";
  }
  // The store on the file as it is now, given to the host.
  void open() {
    // Replacing the store destroys the previous one, so `host.memories` points at a dead object
    // until the next line resets it. Keep the two together.
    store = std::make_unique<MemoryStore>(file);
    host.memories = store.get();
  }
  // The folder has to exist before the write, and the write has to come before `open`, so that the
  // new store starts from this text.
  void stored(std::string_view text) {
    fs::create_directories(file.parent_path());
    writeFileAtomically(file, std::string(text));
    open();
  }
  // Parses the raw file instead of asking the store, so a test sees what was really saved,
  // including keys that `CreatorMemory` has no field for.
  Json onDisk() const { return parseJson(readFile(file)); }

  fs::path file;
  // Owns the store; the host holds only a raw pointer to it.
  std::unique_ptr<MemoryStore> store;
};

TEST_F(MemoryTools, AStoredMemoryRoundTripsThroughTheToolsWithItsUnknownKeys) {
  stored(kStored);
  const ToolResult got = call("memory_get", Json::object());
  ASSERT_TRUE(got.ok) << got.text;
  const Json& memory = *got.structured;
  EXPECT_EQ(memory.at("notes")[0].at("text"), "no music");
  EXPECT_EQ(memory.at("notes")[0].at("id"), "0C1F2D2E-0000-4000-8000-000000000002");
  // The tool answers with a number where the file has text: 09:20:02Z on 29 December 2025 is
  // 1,767,000,002 in Unix time, and taking off the 978,307,200 seconds from 1970 to 2001 leaves
  // 788,692,802.
  EXPECT_EQ(memory.at("notes")[0].at("created"), 1'767'000'002 - 978'307'200) << "seconds since 2001";
  EXPECT_EQ(memory.at("profile").at("polish"), "tight");
  EXPECT_TRUE(memory.at("summary").get<std::string>().starts_with("Profile:"));

  const ToolResult kept = call("remember", {{"note", "intro says hi"}});
  ASSERT_TRUE(kept.ok) << kept.text;
  const Json after = onDisk();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(after.at("laterKey"), (Json{{"kept", {1, 2}}})) << "a key this program does not read stays";
  EXPECT_EQ(after.at("notes").size(), 2u);
  // Saving puts the date back as the same ISO text, although `memory_get` reported it as a number.
  EXPECT_EQ(after.at("notes")[0].at("created"), "2025-12-29T09:20:02Z");
  EXPECT_EQ(after.at("profile").at("delivery"), "script");
  EXPECT_EQ(after.at("vocabulary")[0].at("heardAs"), (Json{"sore bit"}));
}

TEST_F(MemoryTools, RememberKeepsNotesAndWordsWithinTheirLimits) {
  open();
  // Both are longer than what is kept: 600 characters are cut to 500 for a note, and 60 to 40 for
  // a source.
  const std::string longNote(600, 'n');
  const std::string longSource(60, 's');
  struct Case {
    std::string name;
    Json arguments;
    std::string answer;  // a failure's sentence when `fails`
    bool fails = false;
  };
  // The cases share one store and run in order, and the checks after the loop count on that. The
  // two failures add nothing; the rest leave three notes (long, short, birds) and two words
  // (Zorbit, Kestrel). A new case that succeeds changes those counts.
  const std::vector<Case> cases{
      {"heard_as alone is nothing", {{"heard_as", "sore bit"}}, "Pass a `note` and/or a `word`.", true},
      {"blank texts count as absent", {{"note", "  "}, {"word", "\n"}}, "Pass a `note` and/or a `word`.", true},
      {"a long note and source are cut", {{"note", longNote}, {"source", longSource}}, "Remembered the note."},
      {"a note from no one is the agent's", {{"note", " short "}}, "Remembered the note."},
      {"a word with what was heard", {{"word", "Zorbit"}, {"heard_as", "sore bit"}}, "Remembered the word."},
      {"both, in that order", {{"word", "Kestrel"}, {"note", "likes birds"}}, "Remembered the note and word."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("remember", c.arguments);
    EXPECT_EQ(result.ok, !c.fails);
    EXPECT_EQ(result.text, c.answer);
  }
  const CreatorMemory& memory = store->memory();
  ASSERT_EQ(memory.notes.size(), 3u);
  EXPECT_EQ(memory.notes[0].text, std::string(500, 'n'));
  EXPECT_EQ(memory.notes[0].source, std::string(40, 's'));
  EXPECT_EQ(memory.notes[1].text, "short");
  EXPECT_EQ(memory.notes[1].source, "agent");
  ASSERT_EQ(memory.vocabulary.size(), 2u);
  EXPECT_EQ(memory.vocabulary[0].text, "Zorbit");
  EXPECT_FALSE(memory.vocabulary[0].heardAs.empty());
  // `load` reads the file afresh, so this compares the saved state with the one in memory.
  EXPECT_EQ(MemoryStore::load(file), memory) << "saved as held";

  // A word already known, without what was heard: answered, but nothing is written.
  const auto before = fs::last_write_time(file);
  const std::string bytes = readFile(file);
  // "zorbit!" matches the stored "Zorbit" because case and punctuation are ignored. Comparing
  // bytes alone would miss a rewrite with identical content, which is why the write time is
  // compared as well.
  const ToolResult again = call("remember", {{"word", "zorbit!"}});
  EXPECT_EQ(again.text, "Remembered the word.");
  EXPECT_EQ(readFile(file), bytes);
  EXPECT_EQ(fs::last_write_time(file), before);
}

TEST_F(MemoryTools, RememberIsOnlyForThisComputer) {
  open();
  // The same kind of note is accepted elsewhere with the default context, so the refusal here
  // comes from the context passed as the third argument.
  const ToolResult remote = call("remember", {{"note", "x"}}, ToolCallContext::agent("far", true));
  EXPECT_FALSE(remote.ok);
  EXPECT_TRUE(store->memory().notes.empty());
}

TEST_F(MemoryTools, ForgetRemovesByIdOrWordKeyAndNeedsOne) {
  stored(kStored);
  const std::string bytes = readFile(file);
  // A malformed id counts as no id at all and gets the same sentence as an empty call. A
  // well-formed id that matches nothing succeeds, since the note is absent either way.
  const struct {
    const char* name;
    Json arguments;
    std::string answer;
    bool ok;
  } untouched[] = {
      {"an id that is no UUID, no word", {{"note_id", "note-1"}}, "Pass `note_id` or `word`.", false},
      {"nothing at all", Json::object(), "Pass `note_id` or `word`.", false},
      {"an id that matches no note", {{"note_id", "0C1F2D2E-0000-4000-8000-0000000000FF"}}, "Forgotten.", true},
  };
  for (const auto& c : untouched) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("forget", c.arguments);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.answer);
    EXPECT_EQ(readFile(file), bytes) << "nothing written";
  }
  const ToolResult word = call("forget", {{"word", " ZORBIT? "}});
  EXPECT_EQ(word.text, "Forgotten.");
  EXPECT_TRUE(store->memory().vocabulary.empty()) << "case and punctuation do not count";
  const ToolResult note = call("forget", {{"note_id", "0C1F2D2E-0000-4000-8000-000000000002"}});
  EXPECT_EQ(note.text, "Forgotten.");
  EXPECT_TRUE(onDisk().at("notes").empty());
}

TEST_F(MemoryTools, SetProfileChangesOnlyTheFieldsGivenAndKnown) {
  open();
  const ToolResult first = call("memory_get", Json::object());
  // Until a profile is set the key is left out, not sent as null or as defaults.
  EXPECT_FALSE(first.structured->contains("profile"));

  // An empty call still has an effect: it creates the default profile, and the cleanup preference
  // is set from it.
  const ToolResult fresh = call("set_profile", Json::object());
  ASSERT_TRUE(fresh.ok) << fresh.text;
  EXPECT_TRUE(fresh.text.starts_with("Profile:")) << fresh.text;
  ASSERT_TRUE(store->memory().profile);
  EXPECT_EQ(*store->memory().profile, CreatorProfile{}) << "the default profile";
  EXPECT_EQ(store->memory().preferences.cleanup, CreatorProfile{}.cleanup());

  struct Case {
    std::string name;
    Json arguments;
    std::function<void(const CreatorProfile&)> check;
  };
  using P = CreatorProfile;
  // Each case builds on the profile the previous one left, so the order matters. The first leaves
  // making as {demos}; the second passes a bare string, which is ignored, so {demos} must survive.
  // A list holding only unknown items is still a list, and so it replaces the set with an empty
  // one.
  const std::vector<Case> cases{
      {"unknown making is dropped",
       {{"making", {"demos", "podcasts"}}},
       [](const P& p) { EXPECT_EQ(p.making, std::set{P::Making::demos}); }},
      {"a single string is no list",
       {{"making", "tutorials"}},
       [](const P& p) { EXPECT_EQ(p.making, std::set{P::Making::demos}); }},
      {"only unknown items empty the set",
       {{"destinations", {"tiktok"}}},
       [](const P& p) { EXPECT_TRUE(p.destinations.empty()); }},
      {"a known polish", {{"polish", "untouched"}}, [](const P& p) { EXPECT_EQ(p.polish, P::Polish::untouched); }},
      {"a misspelt one changes nothing",
       {{"polish", "Tight"}, {"appearance", "screenOnly"}},
       [](const P& p) {
         // "Tight" fails on its capital letter, so the value from the case before stays, while the
         // valid appearance in the same call is still applied.
         EXPECT_EQ(p.polish, P::Polish::untouched);
         EXPECT_EQ(p.appearance, P::Appearance::screenOnly);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = call("set_profile", c.arguments);
    // Unknown values are dropped without failing the call.
    ASSERT_TRUE(result.ok) << result.text;
    ASSERT_TRUE(store->memory().profile);
    c.check(*store->memory().profile);
    EXPECT_EQ(result.text, store->memory().profile->summary());
  }
  EXPECT_EQ(MemoryStore::load(file).profile, store->memory().profile);
}

TEST_F(MemoryTools, AFailedSaveFailsTheCall) {
  // The memory's folder is a file: nothing can be written there.
  writeFileAtomically(dir / "blocked", "x");
  // A path below a regular file cannot be created, so saving fails without touching permissions or
  // filling the disk.
  store = std::make_unique<MemoryStore>(dir / "blocked" / "memory.json");
  host.memories = store.get();
  // Both calls have something to save: a new note, and a default profile where there was none.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{{"remember", {{"note", "keep me"}}},
                                                                                 {"set_profile", Json::object()}}) {
    SCOPED_TRACE(tool);
    const ToolResult result = call(tool, arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text,
              "Brevanto couldn't save its memory (memory.json): the change holds only until Brevanto quits. Check "
              "that the disk has room and try again.");
  }
  // The failed call does not roll back the note, which matches the sentence that the change holds
  // until the program quits.
  EXPECT_EQ(store->memory().notes.size(), 1u) << "held for this run";
  EXPECT_FALSE(fs::exists(dir / "blocked" / "memory.json"));
}

}  // namespace
}  // namespace brevanto
