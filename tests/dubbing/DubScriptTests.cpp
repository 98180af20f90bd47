// A dub as it is stored: dub.json's keys and what decodes, the folder of each
// language (and tags that must never become folders), the saved dubs, the lines
// planned from the words the edit keeps, a take's words placed in source time,
// fit verdicts, speaking rates and the take cache.
#include <gtest/gtest.h>

#include <fstream>

#include "dubbing/DubCost.h"
#include "dubbing/DubError.h"
#include "dubbing/DubFit.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubLineCache.h"
#include "dubbing/DubScript.h"
#include "dubbing/DubText.h"
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "support/EventWait.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Times are in milliseconds; the remaining fields stay unset because the tests here do not depend
// on them.
Word word(std::string text, double from, double to) { return Word{std::move(text), from, to, std::nullopt, {}}; }

// The base script most tests start from and then change: one line with a 1500 ms slot and a 300 ms
// pause after it, neither translated nor spoken. The target is a regional tag, "hi-IN", so saving
// it also exercises the reduction to the folder "hi".
DubScript hindiDub() {
  DubScript s;
  s.sourceLanguage = "en-US";
  s.targetLanguage = "hi-IN";
  s.voice = {DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  s.translator = DubTranslator::sarvam;
  s.createdAt = *decodeInternetDate("2026-03-01T09:30:00Z");
  DubLine line;
  line.sourceStartMs = 1000;
  line.sourceEndMs = 2500;
  line.pauseAfterMs = 300;
  line.original = "Hello there.";
  s.lines.push_back(line);
  return s;
}

TEST(DubErrors, EachCaseSaysWhatToDo) {
  struct Case {
    DubError error;
    const char* text;
  };
  const Case cases[] = {
      {DubError::notTranslated(0), "Line 1 has no translation yet. Translate first (dub_translate)."},
      {DubError::notTranslated(9), "Line 10 has no translation yet. Translate first (dub_translate)."},
      {DubError::noTranslator("English to French"),
       "Nothing here can translate English to French: add a Sarvam key (Indian languages) or a language model in "
       "Settings \u203A AI, or use ElevenLabs Automatic."},
      {DubError::noVoice("Hindi"),
       "None of your voices speak Hindi. Add an ElevenLabs key (Eleven v4 speaks it) in Settings \u203A AI."},
      {DubError::automaticFailed(""), "ElevenLabs couldn't dub it: "},
      {DubError::noLine(7), "There's no line 7 in this dub."},
      {DubError::noDub("Tamil"), "There's no Tamil dub for this project yet. Plan one with dub_plan."},
      {DubError::noTranscript(), "There's no transcript yet. It's made right after recording; try again in a moment."},
      {DubError::noMicrophone(), "Dubbing replaces the microphone, and this recording has none."},
      {DubError::nothingToDub(), "No spoken words survive the edit, so there's nothing to dub."},
      {DubError::needsClone(),
       "Your voice isn't cloned yet. Clone it in the Dub sheet (it asks for your consent), or pick a stock voice."},
      {DubError::cloneConsent(), "Cloning needs your consent first: tick the box that says this is your own voice."},
      {DubError::lostJob(), "The ElevenLabs job for this dub was lost. Start it again."},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
  // Two errors of the same case differ when their details differ, so comparing errors is stricter
  // than comparing which().
  EXPECT_FALSE(DubError::noDub("Hindi") == DubError::noDub("Tamil"));
  EXPECT_EQ(DubError::lostJob(), DubError::lostJob());
}

TEST(DubLanguages, CodesPairsAndRates) {
  // The base code is the part before "-" or "_", in lower case; an empty tag stays empty instead
  // of failing.
  EXPECT_EQ(DubLanguages::baseCode("EN-us"), "en");
  EXPECT_EQ(DubLanguages::baseCode("pt_BR"), "pt");
  EXPECT_EQ(DubLanguages::baseCode(""), "");
  // Odia goes by two codes, "or" and "od", and both must reach the same entry.
  for (auto tag : {"or", "od", "OD-in"}) EXPECT_EQ(DubLanguages::language(tag)->name, "Odia") << tag;
  EXPECT_FALSE(DubLanguages::language("sa"));
  EXPECT_FALSE(DubLanguages::language("xx"));

  // A pair needs two different languages that Sarvam handles on both sides. "hi" and "hi-IN" are
  // the same language after reduction, and Spanish or an unknown code as the source rules the pair
  // out.
  EXPECT_TRUE(DubLanguages::sarvamTranslates("en", "hi"));
  EXPECT_TRUE(DubLanguages::sarvamTranslates("ta", "te"));
  EXPECT_FALSE(DubLanguages::sarvamTranslates("hi", "hi-IN"));
  EXPECT_FALSE(DubLanguages::sarvamTranslates("es", "hi"));
  EXPECT_FALSE(DubLanguages::sarvamTranslates("xx", "hi"));
  // The first element names the pair type and the braces after it follow, so the tags are plain C
  // strings here.
  for (auto [tag, dubs] :
       {std::pair{"bn", false}, {"or", false}, {"od", false}, {"hi", true}, {"es", true}, {"xx", false}})
    EXPECT_EQ(DubLanguages::automaticDubbingSupports(tag), dubs) << tag;
  EXPECT_EQ(DubLanguages::typicalRate("zh"), 5.5);
  // "sa" has a typical rate although language() does not know it: the two lookups cover different
  // sets of codes, so a hit in one says nothing about the other.
  EXPECT_EQ(DubLanguages::typicalRate("sa"), 10.5);
  EXPECT_FALSE(DubLanguages::typicalRate("id"));

  // Folder codes: only a plain code of the table ever names a folder.
  for (auto [tag, code] : {std::pair{"hi-IN", "hi"}, {"od", "or"}, {"OD_in", "or"}, {"ta", "ta"}})
    EXPECT_EQ(DubLanguages::folderCode(tag), code) << tag;
  // Besides paths and wrong lengths, this refuses "xx" and "sa", which are well-formed two-letter
  // codes: looking right is not enough, the code must be in the language table. "hi/../../x" shows
  // that a valid beginning does not rescue a tag.
  for (auto tag : {"../x", "..", "h", "hind", "xx", "h1", "", "/etc", "hi/../../x", "sa"})
    EXPECT_FALSE(DubLanguages::folderCode(tag)) << tag;
}

TEST(DubScript, TheFileKeepsEveryFieldAndRefusesWhatIsMissing) {
  testing::ScratchFolder scratch;
  DubScript s = hindiDub();
  s.keepAsIs = {"Brevanto"};
  s.versionID = "ab12cd34";
  s.lines[0].translation = "\u0928\u092E\u0938\u094D\u0924\u0947";
  // The take's speech begins 40 ms into its file and lasts 900 ms, which agrees with its one word,
  // 40 to 940. Placed in a 1500 ms slot it fits without being sped up, hence the "fits" read back
  // below.
  s.lines[0].take =
      DubTake{"k", "dub/cache/k.wav", "x", 1.1, 2, 40, 900, {word("x", 40, 940)}, DubFit::place(900, 1500, 300)};
  s.save(scratch.path());
  const fs::path file = scratch.path() / "dub" / "hi" / "dub.json";
  // Reading the raw JSON pins the stored names and spellings. A round trip alone would still pass
  // if a key were renamed in both the writer and the reader, and dubs already saved would then
  // stop loading.
  const Json j = parseJsonFile(file);
  EXPECT_EQ(j["createdAt"], "2026-03-01T09:30:00Z");
  EXPECT_EQ(j["voice"]["kind"], "indian");
  EXPECT_EQ(j["lines"][0]["take"]["placement"]["verdict"], "fits");
  // An unset optional is left out of the file, not written as null.
  EXPECT_FALSE(j.contains("automaticJobID"));
  EXPECT_EQ(DubScript::load(scratch.path(), "hi"), s);

  // Absent optional fields decode; a missing required one makes the dub unreadable.
  Json bare = s.toJson();
  bare.erase("versionID");
  bare["lines"][0].erase("take");
  bare["lines"][0].erase("translation");
  EXPECT_NO_THROW(DubScript::fromJson(bare));
  for (auto key : {"billed", "keepAsIs", "createdAt"}) {
    // Starting again from the full script each time means exactly one key is missing per round.
    Json broken = s.toJson();
    broken.erase(key);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // load reads it.
    std::ofstream(file) << dumpPretty(broken);
    // load turns an unreadable dub into an empty result, whereas fromJson throws, as the unknown
    // voice kind below shows.
    EXPECT_FALSE(DubScript::load(scratch.path(), "hi")) << key;
  }
  Json unknown = s.toJson();
  unknown["voice"]["kind"] = "robot";
  EXPECT_THROW(DubScript::fromJson(unknown), std::exception);
}

TEST(DubScript, EachLanguageHasOneFolderAndNoTagLeadsOutOfIt) {
  testing::ScratchFolder scratch;
  // "od" and "OD_in" share the folder "or", so the second save replaces the first: a language has
  // one dub however its tag is spelled.
  for (auto [tag, folder] : {std::pair{"hi-IN", "hi"}, {"od", "or"}, {"OD_in", "or"}}) {
    DubScript s = hindiDub();
    s.targetLanguage = tag;
    s.save(scratch.path());
    EXPECT_TRUE(fs::exists(scratch.path() / "dub" / folder / "dub.json")) << tag;
    // The paths are relative to the bundle and use the same folder code as save, so the mix and
    // the words land beside dub.json.
    EXPECT_EQ(DubScript::mixPath(tag), std::string("dub/") + folder + "/mix.caf");
    EXPECT_EQ(DubScript::wordsPath(tag), std::string("dub/") + folder + "/transcript.json");
  }
  for (auto tag : {"../../escape", "xx", "h/"}) {
    DubScript s = hindiDub();
    s.targetLanguage = tag;
    try {
      // Reaching the line after save means the tag was accepted. An exception of another type is
      // not caught here and fails the test as well.
      s.save(scratch.path());
      ADD_FAILURE() << tag;
    } catch (const DubError& e) {
      EXPECT_EQ(e.which(), DubError::Case::noDub);
    }
    // Reading refuses the tag too, but by returning nothing instead of throwing.
    EXPECT_FALSE(DubScript::load(scratch.path(), tag));
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "escape"));
  EXPECT_FALSE(fs::exists(scratch.path() / "dub" / "xx"));
}

TEST(DubScript, SavedDubsAreListedOldestFirst) {
  testing::ScratchFolder scratch;
  const fs::path bundle = scratch.path();
  // Tamil gets the earlier creation time. Sorting by folder name would put "hi" before "ta", so
  // the expected order has to come from createdAt.
  DubScript tamil = hindiDub();
  tamil.targetLanguage = "ta";
  tamil.createdAt = *decodeInternetDate("2026-01-01T00:00:00Z");
  tamil.save(bundle);
  hindiDub().save(bundle);
  fs::create_directories(bundle / "dub" / "cache");
  // This dub.json is perfectly readable; it is passed over because "cache" is not a language's
  // folder. The loose bed.caf beside the folders must not disturb the listing either.
  std::ofstream(bundle / "dub" / "cache" / "dub.json") << dumpPretty(hindiDub().toJson());
  std::ofstream(bundle / "dub" / "bed.caf") << "bed";
  fs::create_directories(bundle / "dub" / "te");
  // One damaged dub is skipped, and the others are still listed.
  std::ofstream(bundle / "dub" / "te" / "dub.json") << "{ damaged";
  const auto saved = DubScript::savedLanguages(bundle);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].targetLanguage, "ta");
  EXPECT_EQ(saved[1].targetLanguage, "hi-IN");
  EXPECT_TRUE(DubScript::savedLanguages(bundle / "nowhere").empty());
}

TEST(DubScript, LinesFollowTheSpeechTheEditKeeps) {
  using testing::seg;
  struct Case {
    const char* name;
    std::vector<Word> words;
    std::vector<Timeline::Segment> segments;
    std::vector<std::string> originals;
  };
  auto muted = seg("m", 5000, 9000);
  // A muted segment counts as not kept, so its words are dropped just like those outside all
  // segments.
  muted.muted = true;
  // Words every 500 ms with 50 ms gaps and no punctuation, 19.95 s in all, so neither a pause nor
  // a sentence end can split them and the length limit has to.
  std::vector<Word> longRun;
  for (int i = 0; i < 40; ++i) longRun.push_back(word("w", i * 500.0, i * 500.0 + 450));
  // A line ends at a long pause, at the end of a long enough sentence, or where the kept speech
  // breaks off. In the first case 50 ms keeps "a" and "b" together while 800 ms sets "c" apart.
  // "Hi." closes its sentence after 500 ms and runs on, but "Hello." has lasted 1300 ms, past the
  // 1.2 s limit, and ends its line. The danda counts like a full stop.
  const Case cases[] = {
      {"a gap of 700 ms",
       {word("a", 0, 400), word("b", 450, 900), word("c", 1700, 2000)},
       {seg("s", 0, 10000)},
       {"a b", "c"}},
      {"a short sentence goes on", {word("Hi.", 0, 500), word("there", 550, 900)}, {seg("s", 0, 10000)}, {"Hi. there"}},
      {"a sentence of 1.2 s ends the line",
       {word("Hello.", 0, 1300), word("there", 1350, 1700)},
       {seg("s", 0, 10000)},
       {"Hello.", "there"}},
      {"a devanagari danda ends it too",
       {word("\u0928\u092E\u0938\u094D\u0924\u0947\u0964", 0, 1300), word("b", 1350, 1700)},
       {seg("s", 0, 10000)},
       {"\u0928\u092E\u0938\u094D\u0924\u0947\u0964", "b"}},
      {"a cut between segments",
       {word("a", 0, 400), word("b", 450, 900)},
       {seg("s", 0, 420), seg("t", 420, 2000)},
       {"a", "b"}},
      {"muted and dropped words end lines",
       {word("a", 4000, 4400), word("gone", 5000, 5400), word("b", 9100, 9300), word("out", 30000, 30100)},
       {seg("s", 0, 5000), muted, seg("t", 9000, 12000)},
       {"a", "b"}},
      {"no kept segment", {word("a", 0, 400)}, {muted}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = DubScript::planLines(c.words, c.segments);
    std::vector<std::string> originals;
    for (const auto& l : lines) originals.push_back(l.original);
    EXPECT_EQ(originals, c.originals);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Ids are the lines' positions, counted from zero across all segments, not restarted in
      // each.
      EXPECT_EQ(lines[i].id, int(i));
      EXPECT_EQ(lines[i].pace, 1);
      // A planned line carries no translation, take or manual change.
      EXPECT_FALSE(lines[i].translation || lines[i].take || lines[i].edited);
    }
  }

  // No line lasts more than 14 s.
  const auto cut = DubScript::planLines(longRun, {seg("s", 0, 60000)});
  ASSERT_GE(cut.size(), 2u);
  for (const auto& l : cut) EXPECT_LE(l.sourceEndMs - l.sourceStartMs, 14000);

  // Short words last 200 ms; pauses run to the next line or the segment's end.
  const auto lines =
      DubScript::planLines({word("a", 0, 100), word("b", 1000, 1400), word("c", 1500, 1900)}, {seg("s", 0, 3000)});
  ASSERT_EQ(lines.size(), 2u);
  // "a" ends at 100 but is stretched to 200, and the pause is counted from there: the next line
  // starts at 1000, which leaves 800. "b" and "c", 100 ms apart, form one line ending at 1900, and
  // the segment's end at 3000 leaves it 1100.
  EXPECT_EQ(lines[0].sourceEndMs, 200);
  EXPECT_EQ(lines[0].pauseAfterMs, 800);
  EXPECT_EQ(lines[1].pauseAfterMs, 1100);
  // A line whose first word starts before its segment has no pause.
  const auto early = DubScript::planLines({word("a", 900, 1300)}, {seg("s", 1000, 3000)});
  ASSERT_EQ(early.size(), 1u);
  // The word starts 100 ms before the segment yet still gives a line. Counting from its end to the
  // segment's end would have made the pause 1700.
  EXPECT_EQ(early[0].pauseAfterMs, 0);
}

TEST(DubScript, ACurrentTakesWordsArePlacedAtTheLinesSlot) {
  DubLine line;
  line.sourceStartMs = 10000;
  line.sourceEndMs = 10200;
  line.translation = "x";
  line.pace = 1.1;
  // The take matches the line in both text and pace, which makes it current. Its speech begins 200
  // ms into the file and the word at 1300, so the word comes 1100 ms after the speech starts.
  line.take = DubTake{"k", "dub/cache/k.mp3", "x", 1.1, 0, 200, 2000, {word("x", 1300, 1500)}, {}};
  line.take->placement.rate = 1.0;
  // For eleven_v4 the pace is applied when the take is played: 1100 / 1.1 = 1000 ms after the
  // line's start at 10000. For eleven_v3 the word keeps its full 1100 ms, since the audio was
  // already made at that pace.
  EXPECT_NEAR(line.outputWords("eleven_v4")[0].startMs, 11000, 1e-9);
  EXPECT_NEAR(line.outputWords("eleven_v3")[0].startMs, 11100, 1e-9);
  EXPECT_EQ(line.outputWords("eleven_v3")[0].confidence, 1.0);
  // Both paces change together to keep the take current. Playback speed for eleven_v4 stops at
  // 1.15, so a pace of 1.3 does not move the word any earlier than that.
  line.pace = line.take->pace = 1.3;
  EXPECT_NEAR(line.outputWords("eleven_v4")[0].startMs, 10000 + 1100 / 1.15, 1e-9);
  // A new translation makes the take stale, and a stale take gives no words, so subtitles cannot
  // show text the line no longer has.
  line.translation = "changed";
  EXPECT_TRUE(line.outputWords("eleven_v3").empty());

  DubScript s = hindiDub();
  s.lines[0].translation = "y";
  s.lines.push_back(line);
  EXPECT_EQ(s.translatedLineCount(), 2);
  // Both lines have a translation, but the first has no take and the second a stale one, so
  // neither counts as spoken.
  EXPECT_EQ(s.spokenLineCount(), 0);
  // The span reaches 200 ms before the first line, 1000 to 800, and 400 ms past the last, 10200 to
  // 10600.
  EXPECT_EQ(s.dubSpan(), (std::pair<double, double>{800, 10000 + 200 + 400}));
}

TEST(DubFit, TakesFitPlayFasterUseThePauseOrAreTooLong) {
  struct Case {
    double spoken, slot, pause;
    DubFit::Verdict verdict;
    double rate, played, overrun;
  };
  using V = DubFit::Verdict;
  // Speeding up stops at 1.12. 2200 ms fits 2000 exactly at 1.1. 2300 would need 1.15, so it plays
  // at 1.12 for about 2054 ms and borrows 54 from the pause. 3000 still takes about 2679 ms, and
  // just 20 ms of the 100 ms pause may be used, so it overruns the 2020 allowed. An empty slot is
  // treated as 1 ms, which keeps the division defined.
  const Case cases[] = {
      {2000, 2000, 0, V::fits, 1, 2000, 0},
      {2200, 2000, 0, V::stretched, 1.1, 2000, 0},
      {2300, 2000, 300, V::usesPause, 1.12, 2300 / 1.12, 0},
      {3000, 2000, 100, V::tooLong, 1.12, 3000 / 1.12, 3000 / 1.12 - 2020},
      {2, 0, 0, V::tooLong, 1.12, 2 / 1.12, 2 / 1.12 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken);
    const auto p = DubFit::place(c.spoken, c.slot, c.pause);
    EXPECT_EQ(p.verdict, c.verdict);
    EXPECT_NEAR(p.rate, c.rate, 1e-9);
    EXPECT_NEAR(p.playedMs, c.played, 1e-9);
    EXPECT_NEAR(p.overrunMs, c.overrun, 1e-9);
  }
  // No rate is measured below the minimum length or when trimming leaves no characters; the caller
  // must then supply its own. Above that, 2 + 2 characters over 4 s give 1.0.
  EXPECT_FALSE(DubFit::measuredRate({{"abc", 3999}}, 4000));
  EXPECT_FALSE(DubFit::measuredRate({{"   ", 9000}}, 4000));
  EXPECT_EQ(DubFit::measuredRate({{" ab ", 2000}, {"\u0928\u092E", 2000}}, 4000), 1.0);

  // This script has no takes, so its rate comes from the table. For "sw", which the table lacks,
  // the fallback happens to equal the Hindi rate.
  DubScript s = hindiDub();
  EXPECT_EQ(s.speakingRate(), 13.0);
  s.targetLanguage = "zh-CN";
  EXPECT_EQ(s.speakingRate(), 5.5);
  s.targetLanguage = "sw";
  EXPECT_EQ(s.speakingRate(), 13.0);
}

TEST(DubLineCache, TheKeyHoldsEverythingThatShapesTheAudio) {
  const DubVoice eleven{DubVoiceKind::elevenStock, "abc123", "Shown name", "eleven_v3"};
  const DubVoice bulbul{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  // The digests are written out on purpose: a change to the normalising, the fields or their
  // formatting changes them, and takes already cached under the old keys would no longer be found
  // and would have to be made again.
  EXPECT_EQ(DubLineCache::key("  \u0928\u092E\u0938\u094D\u0924\u0947 \t\n \u0926\u0941\u0928\u093F\u092F\u093E ",
                              eleven, "hi-IN", 1.0, 0),
            "03f383c13e64345edd26c5fe5f1c0e2a");
  EXPECT_EQ(DubLineCache::key("hello world", bulbul, "od", 1.1, 2), "473aa4bf65e6d48c2428660de5cf7432");

  const auto k = [&](std::string_view text, const DubVoice& v, double pace, int variant) {
    return DubLineCache::key(text, v, "hi", pace, variant);
  };
  DubVoice v4 = eleven;
  v4.model = "eleven_v4";
  // eleven_v4 takes are sped up at playback, so the same audio serves each pace and the key leaves
  // the pace out. For eleven_v3 the pace is part of the audio.
  EXPECT_EQ(k("a", v4, 1.0, 0), k("a", v4, 1.1, 0));
  // The pace enters the key rounded to hundredths: 1.004 becomes 1.00 and shares the take, 1.01
  // does not.
  EXPECT_EQ(k("a", eleven, 1.0, 0), k("a", eleven, 1.004, 0));
  EXPECT_NE(k("a", eleven, 1.0, 0), k("a", eleven, 1.01, 0));
  EXPECT_NE(k("a", eleven, 1.0, 0), k("a", eleven, 1.0, 1));
  // A negative variant is treated as variant 0.
  EXPECT_EQ(k("a", eleven, 1.0, 0), k("a", eleven, 1.0, -1));
  EXPECT_NE(k("a", eleven, 1.0, 0), k("A", eleven, 1.0, 0));
  // The shown name does not shape the sound, so renaming a voice must not cost a new take.
  DubVoice renamed = eleven;
  renamed.name = "Another name";
  EXPECT_EQ(k("a", eleven, 1.0, 0), k("a", renamed, 1.0, 0));
}

TEST(DubLineCache, AnEntryCountsOnlyWhileItsAudioIsInsideTheCache) {
  testing::ScratchFolder scratch;
  const fs::path bundle = scratch.path() / "Take.brevanto";
  fs::create_directories(DubLineCache::folder(bundle));
  const std::string key = "0123456789abcdef0123456789abcdef";
  const DubLineCache::Entry entry{key + ".mp3", 900, {word("x", 0, 900)}};
  // Storing an entry does not check that its audio exists; lookup does, and it misses until the
  // file is there.
  DubLineCache::store(key, entry, bundle);
  EXPECT_FALSE(DubLineCache::lookup(key, bundle)) << "no audio yet";
  std::ofstream(DubLineCache::folder(bundle) / entry.file) << "mp3";
  EXPECT_EQ(DubLineCache::lookup(key, bundle), entry);

  // An entry naming a file elsewhere, a damaged entry and a key that is not one are misses.
  std::ofstream(bundle / "secret.mp3") << "outside";
  for (const std::string file : {"../../secret.mp3", "/etc/passwd", "..", ""}) {
    // The entry is written by hand because store refuses such names, as the last check shows.
    std::ofstream(DubLineCache::folder(bundle) / (key + ".json"))
        << dumpCompact(DubLineCache::Entry{file, 1, {}}.toJson());
    EXPECT_FALSE(DubLineCache::lookup(key, bundle)) << file;
  }
  std::ofstream(DubLineCache::folder(bundle) / (key + ".json")) << "{ damaged";
  EXPECT_FALSE(DubLineCache::lookup(key, bundle));
  EXPECT_FALSE(DubLineCache::lookup("../" + key, bundle));
  EXPECT_THROW(DubLineCache::store(key, {"../x.mp3", 1, {}}, bundle), Error);
}

TEST(DubCost, WhatIsLeftToPayAndItsPriceLine) {
  DubScript s = hindiDub();  // en-US to hi-IN, a Bulbul voice, Sarvam translating
  s.lines[0].original = "Hello there.";
  // This copy is already translated and has a take of the same text at the same pace, so it must
  // add nothing to the estimate.
  DubLine spoken = s.lines[0];
  spoken.id = 1;
  spoken.translation = "\u0928\u092E";
  spoken.take = DubTake{"k", "dub/cache/k.wav", "\u0928\u092E", 1, 0, 0, 500, {}, {}};
  s.lines.push_back(spoken);
  auto items = DubCost::estimate(s, {});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].what, "Translate 12 characters (Sarvam)");
  // 12 characters at 0.002 rupees each.
  EXPECT_NEAR(*items[0].inr, 0.024, 1e-12);
  EXPECT_EQ(items[1].what, "Speak 15 characters (Bulbul)") << "12 English characters grow by 1.25 into Hindi";
  EXPECT_EQ(DubCost::estimate(s, {0}).size(), 1u) << "a line the cache holds is not paid for";
  s.lines[0].translation = "x";
  EXPECT_EQ(DubCost::estimate(s, {0}).size(), 0u) << "a cached line costs nothing";
  EXPECT_EQ(DubCost::priceLine({}), "Free");

  DubScript automatic = hindiDub();
  automatic.translator = DubTranslator::automatic;
  automatic.lines[0].sourceStartMs = 0;
  automatic.lines[0].sourceEndMs = 90000;
  items = DubCost::estimate(automatic, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].what, "Dub 1:30 of speech (ElevenLabs dubbing)");
  EXPECT_EQ(items[0].credits, 4500);
  // 1.5 minutes at 2.20 dollars a minute.
  EXPECT_EQ(DubCost::priceLine(items), "\u2248 $3.30");
  automatic.automaticJobID = "job";
  EXPECT_TRUE(DubCost::estimate(automatic, {}).empty());

  struct Case {
    double usd, inr;
    const char* line;
  };
  // Amounts under a cent are not rounded down to nothing, both currencies are joined when both are
  // due, and a zero amount is left out.
  for (const Case c : {Case{0.004, 0, "\u2248 < $0.01"}, Case{0.5, 2.35, "\u2248 $0.50 + \u20B92.35"},
                       Case{0, 1.5, "\u2248 \u20B91.50"}})
    EXPECT_EQ(DubCost::priceLine({{"", "", std::nullopt, c.usd, c.inr}}), c.line);
  // Seconds are rounded before the form is chosen: 59.4 stays "59 s", while 59.6 becomes 60 and so
  // reads "1:00", not "60 s".
  for (auto [minutes, label] : {std::pair{0.5, "30 s"}, {59.4 / 60, "59 s"}, {59.6 / 60, "1:00"}, {1.25, "1:15"}})
    EXPECT_EQ(DubCost::durationLabel(minutes), label);
  // "e" and its combining accent count separately and the emoji once, which makes three for two
  // visible characters.
  EXPECT_EQ(DubCost::characters("e\u0301\U0001F600"), 3) << "scalars, not what the person sees";
}

TEST(DubCost, OneLineSpokenAgainAndTheTotals) {
  const std::string text(1234, 'a');
  const DubVoice bulbul{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};
  const DubVoice stock{DubVoiceKind::elevenStock, "v1", "Ana", "eleven_v4"};
  const DubVoice mine{DubVoiceKind::myVoice, "", "Your voice", "eleven_v4"};
  EXPECT_EQ(
      DubCost::speechItems(text, bulbul),
      (std::vector<DubCost::Item>{{"sarvam", "Speak 1234 characters (Bulbul)", std::nullopt, std::nullopt, 1.234 * 3}}))
      << "plain digits, rupees only";
  for (const DubVoice& v : {stock, mine}) {
    // Four code points cost four credits, whatever their size in bytes, at 0.08 dollars per
    // thousand.
    const auto items = DubCost::speechItems("नमस्", v);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].what, "Speak 4 characters (ElevenLabs)") << "billed in scalars";
    EXPECT_EQ(items[0].credits, 4);
    EXPECT_NEAR(*items[0].usd, 0.004 * 0.08, 1e-12);
  }
  EXPECT_EQ(DubCost::speechItems("", stock)[0].credits, 0) << "an empty line is spoken for nothing";

  // Each total skips items without a value in its currency. The 999 credits on the Sarvam item
  // must stay out of the ElevenLabs sum, 300 + 200.
  const std::vector<DubCost::Item> items{{"elevenLabs", "Speak", 300, 1.25, std::nullopt},
                                         {"sarvam", "Translate", 999, std::nullopt, 170},
                                         {"", "Translate (model)", std::nullopt, std::nullopt, std::nullopt},
                                         {"elevenLabs", "Dub", 200, 0.25, std::nullopt}};
  EXPECT_EQ(DubCost::elevenLabsCredits(items), 500) << "credits of other services are not ElevenLabs'";
  EXPECT_DOUBLE_EQ(DubCost::totalUSD(items), 1.5);
  EXPECT_DOUBLE_EQ(DubCost::totalINR(items), 170);
  EXPECT_EQ(DubCost::elevenLabsCredits({}), 0);
}

TEST(DubText, KeptTermsArePlaceheldAsWholeWordsAndPutBack) {
  struct Case {
    std::string text;
    std::vector<std::string> terms;
    std::string marked;
    std::vector<std::string> recorded;
  };
  // Matching ignores case but needs whole words: "ai" becomes a placeholder and "AIR" does not.
  // Longer terms go first, so "Max Pro" is taken before "Max" can claim part of it. Repeats share
  // one number, and blank or absent terms are not recorded.
  const Case cases[] = {
      {"AIR and AI, ai.", {"AI"}, "AIR and ZQX1, ZQX1.", {"AI"}},
      {"Max Pro is not Max", {"Max", "Max Pro"}, "ZQX1 is not ZQX2", {"Max Pro", "Max"}},
      {"nothing here", {"Brevanto", " \t "}, "nothing here", {}},
      {"\u092E\u0948\u0902 Brevanto", {"brevanto"}, "\u092E\u0948\u0902 ZQX1", {"brevanto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [marked, recorded] = DubText::protectTerms(c.text, c.terms);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(recorded, c.recorded);
  }
  std::vector<std::string> twelve;
  std::string all;
  for (int i = 1; i <= 12; ++i) {
    twelve.push_back("t" + std::to_string(i));
    all += "ZQX" + std::to_string(i) + " ";
  }
  EXPECT_EQ(DubText::restoreTerms(all, twelve).first, "t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12 ");
  // Placeholders are found in any case and in any order, since a translation may move or recase
  // them. Terms whose placeholder vanished are reported, so the caller can tell they were lost.
  const auto [back, missing] = DubText::restoreTerms("zqx3 and ZQX1", {"a", "b", "c"});
  EXPECT_EQ(back, "c and a");
  EXPECT_EQ(missing, (std::vector<std::string>{"b"}));
}

TEST(DubText, TheModelIsAskedInBatchesOfFortyAndItsAnswerRead) {
  // The slot lasts 2345 ms and is given to the model as 2.3 seconds. The quotes and backslash
  // check that the text is escaped as JSON, without which the line could not be read back.
  DubLine quoted;
  quoted.id = 4;
  quoted.sourceStartMs = 1000;
  quoted.sourceEndMs = 3345;
  quoted.original = "She said \"hi\" \\ left";
  const std::string prompt = DubText::translationPrompt({quoted}, "en-US", "hi", {});
  EXPECT_NE(prompt.find("from English to Hindi for a dub"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("original spelling: (none). Keep numbers"), std::string::npos) << prompt;
  EXPECT_TRUE(prompt.ends_with(R"({"id": 4, "seconds": 2.3, "text": "She said \"hi\" \\ left"})")) << prompt;

  // Texts are trimmed, the first answer for a repeated id wins, and an empty text is kept as an
  // answer. An answer without "lines" throws instead of passing for an empty one.
  EXPECT_EQ(DubText::parseAnswer(R"({"lines":[{"id":0,"text":"  ek "},{"id":0,"text":"again"},{"id":7,"text":""}]})"),
            (std::map<int, std::string>{{0, "ek"}, {7, ""}}));
  EXPECT_THROW(DubText::parseAnswer(R"({"items":[]})"), std::exception);

  testing::ensureCoreApplication();
  std::vector<DubLine> lines(85);
  for (int i = 0; i < 85; ++i) lines[std::size_t(i)].id = i;
  std::vector<std::size_t> batches;
  // The coroutine uses this lambda's captures, so the lambda, the line list and the batch record
  // must outlive the run; runTask below finishes before any of them goes away.
  DubText::Ask ask = [&](std::string, std::string p) -> QCoro::Task<std::string> {
    std::size_t n = 0;
    // Each line in the prompt is an object beginning with its id, so counting these beginnings
    // gives the batch's size.
    for (std::size_t at = p.find("{\"id\": "); at != std::string::npos; at = p.find("{\"id\": ", at + 1)) ++n;
    batches.push_back(n);
    co_return batches.size() == 1 ? R"({"lines":[{"id":0,"text":"a"},{"id":200,"text":"b"}]})" : R"({"lines":[]})";
  };
  const auto map = testing::runTask(DubText::translate(lines, "en", "hi", {}, ask));
  using Translated = std::map<int, std::string>;
  // The result holds either the translations or something else, so this is settled before the
  // first alternative is read.
  ASSERT_TRUE(std::holds_alternative<Translated>(map));
  EXPECT_EQ(batches, (std::vector<std::size_t>{40, 40, 5}));
  // Lines the model left out are simply absent, and no error is raised for them. The id 200, which
  // was not asked for, passes through, so a caller must match ids against its own lines.
  EXPECT_EQ(std::get<0>(map), (std::map<int, std::string>{{0, "a"}, {200, "b"}}));
}

}  // namespace
}  // namespace brevanto
