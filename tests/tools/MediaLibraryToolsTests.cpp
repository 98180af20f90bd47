// library_search over a catalogue of the test's own, the rules that turn a tool's id
// or file into a local file, add_sound's start and item, and the timing helpers the
// media tools share.
#include <gtest/gtest.h>

#include <cmath>

#include "ToolsFixture.h"
#include "foundation/Files.h"
#include "library/ProjectAssets.h"
#include "stock/Lumasto.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "tools/MediaTiming.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Entry = LumastoCatalog::Entry;

// The argument is a copy, so the key can be filled in here. An entry without `r2_key` gets one
// from its id: "calm-1" becomes "files/calm-1.wav". A missing `id` throws from `at`, so each entry
// of the fixture must name one.
Entry entry(Json j) {
  if (!j.contains("r2_key")) j["r2_key"] = "files/" + j.at("id").get<std::string>() + ".wav";
  return Entry::fromJson(j);
}

// The path a conversion gives, or its failure's sentence.
QCoro::Task<std::pair<bool, std::string>> outcome(QCoro::Task<std::string> task) {
  try {
    // The task is a by-value parameter and so lives in this coroutine's frame until the await
    // ends. An exception it throws surfaces at the `co_await`, inside the try, and becomes an
    // ordinary value the test can print.
    co_return std::pair{true, co_await std::move(task)};
  } catch (const std::exception& e) {
    co_return std::pair{false, std::string(e.what())};
  }
}

// Takes the arguments by value, so a row of a case table can be passed again and again without the
// project sticking to it.
Json at(const fs::path& project, Json arguments) {
  arguments["project"] = project.string();
  return arguments;
}

// Runs the library tools over the small catalogue below. The environment hands out a pointer to
// `catalogue`, not a copy, so a test that changes the catalogue midway changes what the next call
// finds.
class MediaLibraryTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The entries are chosen for their gaps. 75050 and 75049 ms lie on either side of a rounding
    // step (75.1 and 75.0 s), "calm-2" has no moods and can match "calm" only by its title or id,
    // and "loud-3" has neither length nor attribution, so those come out null.
    catalogue.music = {entry({{"id", "calm-1"},
                              {"title", "Calm"},
                              {"artist", "Ola"},
                              {"moods", {"calm"}},
                              {"duration_ms", 75050},
                              {"attribution", "Calm by Ola (CC BY)"}}),
                       entry({{"id", "calm-2"}, {"title", "Calm again"}, {"duration_ms", 75049}}),
                       entry({{"id", "loud-3"}, {"title", "Loud"}, {"moods", {"angry"}}})};
    // The one sound of the catalogue. The sound tests ask for it as "lumasto:ding", the prefix
    // being added to the id given here.
    catalogue.sfx = {entry({{"id", "ding"}, {"title", "Ding"}, {"category", "bells"}})};
    catalogue.stock = {entry({{"id", "v1"}, {"kind", "video"}, {"category", "night-tunnel"}})};
    // The catalogue's sound, fetched before: the library finds it in its cache.
    testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=0.5", (dir / "ding.wav").string()});
    LumastoLibrary library(environment());
    // The path comes from the library itself, over the same environment the tools get, so the file
    // lands just where add_sound will look. `item` has to find the entry, as its result is
    // dereferenced unchecked.
    const fs::path cached = library.cachedFile(*library.item("lumasto:ding"));
    // `copy_file` creates no folders, so the parent has to exist first.
    fs::create_directories(cached.parent_path());
    fs::copy_file(dir / "ding.wav", cached);
  }

  // With no key and a base address on the loopback, nothing here can be served by the real
  // library: a sound has to come from the cache folder that SetUp filled. Each call builds a fresh
  // environment over the same folder and catalogue.
  LumastoLibrary::Environment environment() {
    LumastoLibrary::Environment e;
    e.key = [] { return std::optional<std::string>(); };
    e.baseURL = [] { return std::string("https://127.0.0.1:9"); };
    e.cacheFolder = dir / "cache";
    e.catalogue = &catalogue;
    return e;
  }

  // Tests call this again and again and expect the same registry behind it: a search made through
  // `ask` must still be visible in `tools().libraryCache`, and a record put in `archiveCache` must
  // be there for the next call.
  ToolRegistry& tools() {
    return registryWithLibrary([this] { return environment(); });
  }
  ToolResult ask(const std::string& name, Json arguments, ToolCallContext context = ToolCallContext::assistant()) {
    return testing::callTool(tools(), name, std::move(arguments), std::move(context));
  }
  // Loads the saved edit into the member `edit` and returns a reference into it, the first sfx
  // track. The next call replaces `edit`, so a track or item taken from an earlier call must not
  // be used after it.
  const Track& sounds(const fs::path& project) {
    edit = savedEdit(project);
    for (const auto& t : edit.timeline.tracks)
      if (t.kind == Track::Kind::sfx) return t;
    // Throwing fails the test with a reason; there is no track a reference could be returned to.
    throw std::runtime_error("no sound track");
  }

  LumastoCatalog catalogue;
  EditDocument edit;
};

TEST_F(MediaLibraryTools, LibrarySearchRowsAndItsCache) {
  // Two entries match "calm" and the limit lets one through, which is what makes the later look
  // into the cache for "calm-2" meaningful.
  const ToolResult all = ask("library_search", {{"kind", "music"}, {"q", "calm"}, {"limit", 1}});
  ASSERT_TRUE(all.ok) << all.text;
  const Json rows = *all.structured;
  ASSERT_EQ(rows.size(), 1u);
  // The whole row is compared, so an added or renamed field fails here. The title joins title and
  // artist with a middle dot, the tags are the entry's moods, and 75050 ms rounds up to 75.1 s.
  EXPECT_EQ(rows[0], (Json{{"id", "lumasto:calm-1"},
                           {"title", "Calm \u00B7 Ola"},
                           {"seconds", 75.1},
                           {"tags", {"calm"}},
                           {"credit", "Calm by Ola (CC BY)"}}));
  // Every item found is kept, shown or not.
  EXPECT_EQ(tools().libraryCache.count("lumasto:calm-2"), 1u);
  struct Case {
    Json arguments;
    std::vector<std::string> ids;
  };
  // A mood of blanks filters nothing. With mood "angry" the category "calm" doesn't narrow the
  // search, or "loud-3", which has no category, would be gone. A limit of 0 or below gives no rows
  // and still succeeds, and 1e300 must be clamped before it becomes an integer, giving the three
  // entries there are.
  const Case cases[] = {
      {{{"kind", "music"}, {"q", "calm"}}, {"lumasto:calm-1", "lumasto:calm-2"}},
      {{{"kind", "music"}, {"mood", "   "}}, {"lumasto:calm-1", "lumasto:calm-2", "lumasto:loud-3"}},
      {{{"kind", "music"}, {"mood", "angry"}, {"category", "calm"}}, {"lumasto:loud-3"}},
      {{{"kind", "music"}, {"limit", 0}}, {}},
      {{{"kind", "music"}, {"limit", -4}}, {}},
      {{{"kind", "music"}, {"limit", 1e300}}, {"lumasto:calm-1", "lumasto:calm-2", "lumasto:loud-3"}},
      {{{"kind", "video"}}, {"lumasto:v1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const ToolResult found = ask("library_search", c.arguments);
    ASSERT_TRUE(found.ok) << found.text;
    std::vector<std::string> ids;
    // Ids are collected in row order and compared as a list, so the catalogue's order is checked
    // along with the matches.
    for (const auto& row : *found.structured) ids.push_back(row["id"]);
    EXPECT_EQ(ids, c.ids);
  }
  const ToolResult second = ask("library_search", {{"kind", "music"}, {"q", "calm again"}});
  // 75049 ms is 75.049 s and rounds down to 75.0, the other side of the step from 75050.
  EXPECT_EQ(second.structured->at(0)["seconds"], 75.0);
  // A length that isn't known is null in the row, not 0, which the model could take for a real
  // length.
  EXPECT_EQ(ask("library_search", {{"kind", "music"}, {"q", "loud"}}).structured->at(0)["seconds"], nullptr);
  EXPECT_EQ(ask("library_search", {{"kind", "music"}, {"q", "loud"}}).structured->at(0)["credit"], nullptr);
  // A kind out of the list is refused before any search.
  const ToolResult clip = ask("library_search", {{"kind", "clip"}});
  EXPECT_FALSE(clip.ok);
  // Sounds need the key where the program carries none of them: the library says so.
  catalogue.sfx.clear();
  EXPECT_EQ(ask("library_search", {{"kind", "sound"}}).text, LibraryError::noKey().what());
}

// The program carries no catalogue of music, sounds or images of its own: the tool
// tells the model what the library needs and where it goes, as the refusal does.
TEST_F(MediaLibraryTools, LibrarySearchSaysTheLibraryNeedsTheKeyAndWhereItGoes) {
  // The wording checked below holds only while the carried catalogue is empty for these three
  // kinds. The day one is carried, this stops the test with a message saying the description may
  // change too.
  const LumastoCatalog& carried = LumastoCatalog::bundled();
  for (const auto kind : {LibraryItem::Kind::music, LibraryItem::Kind::sound, LibraryItem::Kind::image})
    ASSERT_TRUE(carried.entries(kind).empty()) << "a catalogue is carried: the description may say so again";
  const AgentTool* search = tools().tool("library_search");
  ASSERT_NE(search, nullptr);
  // `npos` means the phrase is absent. These two phrases would promise a library that works
  // without a key; the next check asks for the opposite, that the place to add the key is named.
  EXPECT_EQ(search->description.find("no key needed"), std::string::npos) << search->description;
  EXPECT_EQ(search->description.find("bundled in Brevanto"), std::string::npos) << search->description;
  EXPECT_NE(search->description.find("lumasto API key, which they add in Settings \u203A AI \u203A Media library"),
            std::string::npos)
      << search->description;
  // The refusal must point to the same settings page as the description, so the model sends the
  // user to one place whichever it read.
  EXPECT_NE(std::string(LibraryError::noKey().what()).find("Settings \u203A AI"), std::string::npos);
}

TEST_F(MediaLibraryTools, ReferencesResolveByTheirRulesInOrder) {
  const fs::path project = demo();
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", (dir / "own.wav").string()});
  // The record is put straight into the registry's cache, as if archive_search had found it, with
  // rights that don't clear it. Its key must be "ia:" and the identifier, since that is the id the
  // tools look up.
  ArchiveLibrary::Found record;
  record.identifier = "old-78";
  record.title = "An Old Song";
  record.rights = {false, "no licence found"};
  tools().archiveCache["ia:old-78"] = record;
  struct Case {
    Json arguments;
    std::string text;  // the refusal; empty: added
    ToolCallContext context = ToolCallContext::assistant();
  };
  const std::string own = (dir / "own.wav").string();
  // "mia:abc" holds "ia:" but not at its start, so it must be treated as a library id. The
  // relative "own.wav" is refused though a file of that name lies in the test's folder, and
  // /dev/zero exists but is no regular file. A remote caller is refused a path even to a real
  // file, while the same caller may use a library id.
  const Case cases[] = {
      {{{"sound_id", "lumasto:ding"}}, ""},
      {{{"sound_id", "lumasto:nope"}}, "No sound lumasto:nope in the library; search first."},
      {{{"sound_id", "mia:abc"}}, "No sound mia:abc in the library; search first."},
      {{{"sound_id", "ia:old-78"}}, "Internet Archive films go in with add_clip `clip_id`."},
      {{{"sound_id", "openverse:zz"}}, "Find openverse:zz with media_search first, so its licence is checked."},
      {{{"file", "  "}}, "Pass `sound_id` (from library_search) or `file`."},
      {{{"file", own}, {"sound_id", "lumasto:nope"}}, ""},  // the file wins
      {{{"file", own}}, "Remote callers use library ids, not file paths.", ToolCallContext::agent("Phone", true)},
      {{{"sound_id", "lumasto:ding"}}, "", ToolCallContext::agent("Phone", true)},
      {{{"file", "own.wav"}}, "No file at own.wav."},
      {{{"file", "/dev/zero"}}, "No file at /dev/zero."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    // A valid start is given to each case, so a refusal can only be about the id or the file.
    arguments["output_ms"] = 100;
    const ToolResult result = ask("add_sound", at(project, arguments), c.context);
    EXPECT_EQ(result.ok, c.text.empty()) << result.text;
    if (!c.text.empty()) {
      EXPECT_EQ(result.text, c.text);
    }
  }
  // The same id that add_sound sends to add_clip gets as far as the rights check in add_music, and
  // the sentence is put together from the record's title and the reason in its rights.
  EXPECT_EQ(ask("add_music", at(project, {{"track_id", "ia:old-78"}})).text,
            "An Old Song isn't cleared for reuse: no licence found.");
  EXPECT_EQ(ask("add_music", at(project, {{"track_id", "ia:unseen"}})).text,
            "Find ia:unseen with archive_search first, so its rights are checked.");
}

TEST_F(MediaLibraryTools, AddSoundStartsWhereItsArgumentsSayAndKeepsItsFile) {
  const fs::path project = demo();
  // Named like a sound but holding plain text: it exists and can be copied, yet no length can be
  // read from it.
  writeFileAtomically(dir / "notes.wav", "not a sound");
  struct Case {
    Json arguments;
    Anchor anchor;
    std::optional<std::string> word;
    double volume = 0.8;
  };
  // `at_word` is trimmed and wins over `source_ms`: " demo " gives the word's time 1975, not 50. A
  // number sent as text counts as absent, so "1200" falls through to `output_ms` and a volume of
  // "0.5" leaves the default 0.8. Volumes are clamped to 0 to 1, and a `source_ms` of 0 is a real
  // start.
  const Case cases[] = {
      {{{"at_word", " demo "}, {"source_ms", 50}}, Anchor::source(1975), "demo"},
      {{{"source_ms", "1200"}, {"output_ms", 800}}, Anchor::output(800), std::nullopt},
      {{{"source_ms", 0}, {"volume", 2}}, Anchor::source(0), std::nullopt, 1},
      {{{"output_ms", 10}, {"volume", "0.5"}}, Anchor::output(10), std::nullopt},
      {{{"output_ms", 10}, {"volume", -1}}, Anchor::output(10), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["sound_id"] = "lumasto:ding";
    const ToolResult added = ask("add_sound", at(project, arguments));
    ASSERT_TRUE(added.ok) << added.text;
    // The new item is the last on its track. The reference points into the fixture's `edit` and
    // stays good through this pass, as `sounds` isn't called again until the next one.
    const TrackItem& item = sounds(project).items.back();
    EXPECT_EQ(added.text, "Added Ding (id " + item.id + ").");
    EXPECT_EQ(item.anchor, c.anchor);
    EXPECT_EQ(item.word, c.word);
    EXPECT_EQ(item.volume, c.volume);
    EXPECT_EQ(item.file, "assets/sound-lumasto-ding.wav") << "every call reuses the one copy";
    EXPECT_EQ(item.assetID, "lumasto:ding");
    EXPECT_NEAR(item.durationMs, 500, 30);
    // The sound plays whole: its length on the timeline is the length of its media.
    EXPECT_EQ(item.mediaDurationMs, item.durationMs);
    EXPECT_FALSE(item.ducks || item.loops || item.fillsEdit);
  }
  EXPECT_EQ(sounds(project).name, "Sounds");
  // Five cases, one item each. The failed reads further down rely on this count too, which ends at
  // 5 + 1 + 1 = 7.
  EXPECT_EQ(sounds(project).items.size(), 5u);

  // A file whose length can't be read plays for a second, under its own name.
  const ToolResult unread = ask("add_sound", at(project, {{"file", (dir / "notes.wav").string()}, {"output_ms", 0}}));
  ASSERT_TRUE(unread.ok) << unread.text;
  EXPECT_EQ(sounds(project).items.back().durationMs, 1000);
  EXPECT_EQ(sounds(project).items.back().mediaDurationMs, 1000);
  EXPECT_EQ(sounds(project).items.back().title, "notes");
  // A sound given as a path has no library id to remember.
  EXPECT_FALSE(sounds(project).items.back().assetID);

  // An sfx track of another name is the one used; nothing else moves.
  EditDocument renamed = savedEdit(project);
  // The track is found by its kind, then renamed and saved, so the next call has to recognise it
  // without the name "Sounds". Had the tool matched by name, the track count would grow by one.
  for (auto& t : renamed.timeline.tracks)
    if (t.kind == Track::Kind::sfx) t.name = "Hits";
  renamed.save(project);
  const std::size_t tracks = renamed.timeline.tracks.size();
  ASSERT_TRUE(ask("add_sound", at(project, {{"sound_id", "lumasto:ding"}, {"output_ms", 0}})).ok);
  EXPECT_EQ(savedEdit(project).timeline.tracks.size(), tracks);
  EXPECT_EQ(sounds(project).name, "Hits");
  EXPECT_EQ(sounds(project).items.size(), 7u);
}

TEST_F(MediaLibraryTools, TimingHelpersReadLengthsAndShapes) {
  testing::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2.5", (dir / "tone.wav").string()});
  // 108 by 192 is 0.5625, exact in binary, so it can be compared closely; the fallback of 16:9 is
  // far from it, so the two can't be confused.
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=108x192", "-frames:v", "1", (dir / "tall.png").string()});
  // A wide clip stored sideways with a 90° display rotation reads as portrait.
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=192x108:r=10", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (dir / "flat.mp4").string()});
  // `-c copy` leaves the stored picture at 192 by 108 and changes the rotation alone, so a reader
  // that ignores rotation would give 1.78 in place of 0.5625.
  testing::ffmpeg(
      {"-i", (dir / "flat.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", (dir / "turned.mp4").string()});
  writeFileAtomically(dir / "notes.txt", "two\nlines\n");
  ASSERT_TRUE(MediaTiming::assetDuration(dir / "tone.wav"));
  EXPECT_NEAR(*MediaTiming::assetDuration(dir / "tone.wav"), 2500, 25);
  // What can't be read is answered differently by each helper: a length or a video's aspect is
  // empty, while an image's aspect falls back to 16:9, so its callers always have a number.
  EXPECT_FALSE(MediaTiming::assetDuration(dir / "notes.txt"));
  EXPECT_DOUBLE_EQ(MediaTiming::imageAspect(dir / "tall.png"), 0.5625);
  EXPECT_DOUBLE_EQ(MediaTiming::imageAspect(dir / "notes.txt"), 16.0 / 9.0);
  ASSERT_TRUE(MediaTiming::videoAspect(dir / "turned.mp4"));
  EXPECT_DOUBLE_EQ(*MediaTiming::videoAspect(dir / "turned.mp4"), 0.5625);
  EXPECT_FALSE(MediaTiming::videoAspect(dir / "tone.wav"));
  // 1250 ms is 1.25 s, a tie that binary holds exactly, and it must go up to 1.3. No length gives
  // JSON null, the value the search rows carry.
  EXPECT_EQ(MediaTiming::secondsToOneDecimal(1250), 1.3);
  EXPECT_EQ(MediaTiming::secondsToOneDecimal(std::nullopt), nullptr);
}

TEST_F(MediaLibraryTools, AnHdrClipIsConvertedOnceAndAnyOtherCopiedIn) {
  const fs::path project = demo();
  // Ten-bit HEVC tagged with BT.2020 colours and the PQ transfer, the marks of an HDR clip. The
  // tags matter more than the picture, which is a plain test pattern.
  testing::ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=s=64x36:r=10",
                   "-t",
                   "1",
                   "-c:v",
                   "libx265",
                   "-preset",
                   "ultrafast",
                   "-pix_fmt",
                   "yuv420p10le",
                   "-color_primaries",
                   "bt2020",
                   "-color_trc",
                   "smpte2084",
                   "-colorspace",
                   "bt2020nc",
                   "-x265-params",
                   "log-level=error",
                   (dir / "hdr.mov").string()});
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=10", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", (dir / "sdr.mov").string()});
  // Runs the conversion to its end and gives the path relative to the project. `runTask` yields
  // either the pair from `outcome` or a string of its own; in the second case the check fails with
  // that string and an empty path is returned.
  const auto conform = [&](const fs::path& source, std::string name) {
    const auto ran = testing::runTask(outcome(MediaTiming::conformIntoAssets(source, project, std::move(name))));
    const auto* done = std::get_if<std::pair<bool, std::string>>(&ran);
    EXPECT_TRUE(done && done->first) << (done ? done->second : std::get<std::string>(ran));
    return done ? done->second : std::string();
  };
  // Each run of characters that a file name shouldn't hold becomes one dash, so "My Trip (1)"
  // turns into "My-Trip-1-"; the suffix "-709" then gives the double dash. Later steps need this
  // file, hence the assertion.
  ASSERT_EQ(conform(dir / "hdr.mov", "clip-My Trip (1)"), "assets/clip-My-Trip-1--709.mov");
  // The write time shows whether the file was made again, which an equal path alone would not.
  const auto madeAt = fs::last_write_time(project / "assets/clip-My-Trip-1--709.mov");
  // Named alike, even another file: the converted clip is there already.
  EXPECT_EQ(conform(dir / "sdr.mov", "clip-My Trip (1)"), "assets/clip-My-Trip-1--709.mov");
  EXPECT_EQ(fs::last_write_time(project / "assets/clip-My-Trip-1--709.mov"), madeAt) << "converted once";
  EXPECT_EQ(conform(dir / "sdr.mov", "clip-Plain"), "assets/clip-Plain.mov");
  // Names starting with a dot are counted as unfinished output. None may be left in the assets
  // once the conversions have ended.
  std::size_t partial = 0;
  for (const auto& file : fs::directory_iterator(project / "assets"))
    partial += file.path().filename().string().starts_with(".") ? 1 : 0;
  EXPECT_EQ(partial, 0u);
}

TEST(ProjectAssetsNames, AGeneratedFileKeepsItsNameOnlyForTheSameBytes) {
  testing::ScratchFolder scratch;
  const fs::path project = scratch.path() / "P.brevn";
  fs::create_directories(scratch.path() / "job1");
  fs::create_directories(scratch.path() / "job2");
  // Two jobs write the same file name with different bytes, so only a comparison of the contents
  // can tell them apart.
  writeFileAtomically(scratch.path() / "job1" / "Out put!.mp4", "first");
  writeFileAtomically(scratch.path() / "job2" / "Out put!.mp4", "second");
  const fs::path first = copyGeneratedIntoAssets(scratch.path() / "job1" / "Out put!.mp4", project);
  // The result is the full path, unlike `copyIntoProjectAssets`, which gives one relative to the
  // project. The name gets "generated-" in front, and the blank and the "!" each become a dash.
  EXPECT_EQ(first, project / "assets" / "generated-Out-put-.mp4");
  EXPECT_EQ(copyGeneratedIntoAssets(scratch.path() / "job1" / "Out put!.mp4", project), first) << "the same bytes";
  // ComfyUI's names repeat: another job's file of that name is a new asset, the first stays.
  const fs::path second = copyGeneratedIntoAssets(scratch.path() / "job2" / "Out put!.mp4", project);
  // The cleaned name already ends in a dash, so the counter "-2" after it makes two.
  EXPECT_EQ(second, project / "assets" / "generated-Out-put--2.mp4");
  EXPECT_EQ(readFile(first), "first");
  EXPECT_EQ(readFile(second), "second");
  EXPECT_EQ(copyGeneratedIntoAssets(first, project), first) << "a file already in the assets is its own copy";
  // A folder with a film's extension: the name alone must not get it copied.
  fs::create_directories(scratch.path() / "folder.mp4");
  EXPECT_THROW(copyGeneratedIntoAssets(scratch.path() / "folder.mp4", project), fs::filesystem_error)
      << "only regular files are copied";
}

TEST(ProjectAssetsNames, NamesAreCleanedAndOtherBytesNeverReuseAName) {
  testing::ScratchFolder scratch;
  const fs::path project = scratch.path() / "P.brevn";
  // Writes an input under "in", outside the project, and returns its path, so that the table below
  // can make its files in place.
  const auto file = [&](const std::string& name, const std::string& bytes) {
    const fs::path path = scratch.path() / "in" / name;
    fs::create_directories(path.parent_path());
    writeFileAtomically(path, bytes);
    return path;
  };
  struct Case {
    fs::path source;
    std::string name, path;
  };
  // The order matters, as each case meets the files left by those before. Empty, "." and ".." fall
  // back to "asset"; the source's extension is added even to "sound.mp3". "f" has no extension, so
  // its "asset" doesn't clash with "asset.wav". "g.mov" holds the same "A" as the first and reuses
  // its name, while "H" needs the "-2".
  const Case cases[] = {
      {file("a.mov", "A"), "My Clip (1)", "assets/My-Clip-1-.mov"},
      {file("b.mp3", "B"), "sound.mp3", "assets/sound.mp3.mp3"},
      {file("noext", "C"), "plain", "assets/plain"},
      {file("d.wav", "D"), "", "assets/asset.wav"},
      {file("e.wav", "E"), ".", "assets/asset-2.wav"},  // "asset.wav" holds other bytes
      {file("f", "F"), "..", "assets/asset"},
      {file("g.mov", "A"), "My Clip (1)", "assets/My-Clip-1-.mov"},  // the same bytes: reused
      {file("h.mov", "H"), "My Clip (1)", "assets/My-Clip-1--2.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copyIntoProjectAssets(c.source, project, c.name), c.path);
    EXPECT_EQ(readFile(project / c.path), readFile(c.source));
  }
  // A file already in the assets folder, also through a link, is taken as it is.
  fs::create_directories(project / "assets/sub");
  fs::copy_file(file("s.png", "S"), project / "assets/sub/s.png");
  EXPECT_EQ(copyIntoProjectAssets(project / "assets/sub/s.png", project, "x"), "assets/x.png");
  // The link lies outside the project but leads to a file in the assets, so that file is returned
  // and the name "other" goes unused.
  fs::create_symlink(project / "assets/asset.wav", scratch.path() / "link.wav");
  EXPECT_EQ(copyIntoProjectAssets(scratch.path() / "link.wav", project, "other"), "assets/asset.wav");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A 997 Hz sine of amplitude a, spread over two channels (each at a / sqrt 2, as
// ffmpeg's -ac 2 does), reads 20 log10(a) - 3.01 LUFS, as `ffmpeg -af ebur128` says
// too: the voice at 0.2 reads -16.99, the music at 0.1 -23.01, so the bed plays
// 13.98 dB down between speech and 18.48 dB down under it.
TEST_F(MediaLibraryTools, TheBedIsLevelledFromFilesOfKnownLoudness) {
  const fs::path project = demo();
  const auto sine = [](double amplitude, const fs::path& file) {
    testing::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + std::to_string(amplitude) + "*sin(2*PI*997*t):s=48000:d=6",
                     "-ac", "2", "-c:a", "pcm_s24le", "-f", "mov", file.string()});
  };
  // The voice has to be the project's mic.mov, since that is what the music is levelled against.
  // The bed stays outside and comes in as a file.
  sine(0.2, project / "mic.mov");
  sine(0.1, dir / "bed.mov");
  const ToolResult added = ask("add_music", at(project, {{"file", (dir / "bed.mov").string()}}));
  ASSERT_TRUE(added.ok) << added.text;
  const auto bed = savedEdit(project).musicItem();
  ASSERT_TRUE(bed);
  // The bed should sit 20 dB under -16.99, at -36.99; from -23.01 that is a gain of -13.98 dB, or
  // 0.2. Another 4.5 dB down under speech gives 0.119.
  EXPECT_NEAR(bed->volume, std::pow(10, -13.98 / 20), 0.003);
  EXPECT_NEAR(bed->duckedVolume, std::pow(10, -18.48 / 20), 0.002);
  // The note rounds for reading: -16.99 shows as -17, and 20 + 4.5 = 24.5 as 24.
  EXPECT_EQ(added.text, "Music: bed (id " + bed->id +
                            "), ducking under speech. Set from your voice (-17 LUFS): 20 dB under it in the gaps, 24 "
                            "dB while you talk.");
  EXPECT_EQ(bed->file, "assets/bed.mov");
}

}  // namespace
}  // namespace brevanto
