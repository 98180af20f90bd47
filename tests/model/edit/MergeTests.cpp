/*
 * Checks three-way merging from the bottom up: single JSON values, JSON objects, whole documents,
 * then segments and lists, and at last saving over a file that may have changed. Throughout, base
 * is the common starting point, mine is the later change and theirs is the one made meanwhile.
 * Where both changed the same thing, mine wins and overridesTheirs reports it. saveChange relies
 * on that report: it decides whether the document on disk must be kept as a version before it is
 * overwritten.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <set>

#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/DocumentMerge.h"

namespace brevanto {
namespace {

using namespace document_testing;

// The arguments are pointers so that a missing key (nullptr) can be told from a key holding JSON
// null. Numbers compare by value, so 1 equals 1.0 even when nested; key order does not matter,
// array order does.
TEST(SameJSONValue, AbsentValuesAndDeepEquality) {
  const Json one = 1, oneReal = 1.0, two = 2, null = nullptr;
  const Json ab = parseJson(R"({"a": 1, "b": [1, 2]})"), ba = parseJson(R"({"b": [1, 2], "a": 1.0})");
  const Json reversed = parseJson(R"({"a": 1, "b": [2, 1]})");
  EXPECT_TRUE(sameJSONValue(nullptr, nullptr));
  EXPECT_FALSE(sameJSONValue(&one, nullptr));
  EXPECT_FALSE(sameJSONValue(nullptr, &null));  // null is a value, not an absence
  EXPECT_TRUE(sameJSONValue(&one, &oneReal));
  EXPECT_FALSE(sameJSONValue(&one, &two));
  EXPECT_TRUE(sameJSONValue(&ab, &ba));
  EXPECT_FALSE(sameJSONValue(&ab, &reversed));
}

// Each key is judged against base. mineRemoved shows that a removal counts as a change: theirs set
// it to 9, yet it stays gone. both ends as 2, mine's value, and a key that just one side added is
// taken from that side.
TEST(MergeObjects, MineWinsWhereItChangedTheirsEverywhereElse) {
  const Json base = parseJson(R"({"kept": 1, "mineChanged": 1, "theirsChanged": 1, "mineRemoved": 1, "both": 1})");
  const Json mine = parseJson(R"({"kept": 1, "mineChanged": 2, "theirsChanged": 1, "both": 2, "mineAdded": 5})");
  const Json theirs = parseJson(R"({"kept": 1, "mineChanged": 1, "theirsChanged": 3, "mineRemoved": 9, "both": 3,
      "theirsAdded": 7})");
  EXPECT_EQ(mergeObjects(base, mine, theirs), parseJson(R"({"kept": 1, "mineChanged": 2, "theirsChanged": 3,
      "both": 2, "mineAdded": 5, "theirsAdded": 7})"));
}

// The members are initialised in the order they are declared, so base has to come before the two
// copies made from it. A test that changes base afterwards must copy it again.
class DocumentMerged : public ::testing::Test {
 protected:
  EditDocument base = twoSegmentDocument();
  EditDocument mine = base;
  EditDocument theirs = base;
};

// When one side still equals base, the result is the other side exactly, including what it
// removed.
TEST_F(DocumentMerged, AnUnchangedSideTakesTheOther) {
  theirs.zoomMotionBlur = true;
  theirs.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::red}};
  EXPECT_EQ(EditDocument::merged(base, base, theirs), theirs);

  mine.style = "vlog";
  mine.timeline.segments.pop_back();
  EXPECT_EQ(EditDocument::merged(base, mine, base), mine);
}

TEST_F(DocumentMerged, ChangesToDifferentKeysAreBothKept) {
  mine.captions = CaptionStyle::fromJson(Json{{"preset", "bold"}, {"size", 1}});
  theirs.timeline.segments[0].sourceEndMs = 3000;
  auto merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->captions, mine.captions);
  // Mine left the timeline as it was, so theirs arrives whole.
  EXPECT_EQ(merged->timeline, theirs.timeline);
}

// Both sides changed the timeline here. Were it merged as one value, mine would win and theirs'
// marker would vanish, so the keys inside it are merged one by one.
TEST_F(DocumentMerged, TimelinesMergeOneLevelDown) {
  mine.timeline.segments[0].sourceEndMs = 3000;
  theirs.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::red}};
  auto merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->timeline.segments, mine.timeline.segments);
  EXPECT_EQ(merged->timeline.markers, theirs.timeline.markers);
}

using Range = std::pair<double, double>;

// Keeps the order of the timeline and does not sort, so that a wrong playing order shows up as
// well as a wrong cut.
std::vector<Range> rangesOf(const Timeline& timeline) {
  std::vector<Range> out;
  for (const auto& s : timeline.segments) out.emplace_back(s.sourceStartMs, s.sourceEndMs);
  return out;
}

bool identifiersDistinct(const Timeline& timeline) {
  std::set<std::string> ids;
  for (const auto& s : timeline.segments)
    if (!ids.insert(s.id).second) return false;
  return true;
}

// Both sides cut the segments (as the applier cuts them, each making up the next
// identifiers for the pieces): what is left is what both kept.
TEST(SegmentsMerge, CutsOfBothSidesAreAllMade) {
  using Cuts = std::vector<Timeline::SourceRange>;
  // Ranges are source milliseconds. The cases below rest on a base of two segments, 0 to 4000 and
  // 5000 to 10000, and left lists what must remain in playing order.
  struct Case {
    const char* name;
    bool reversed;  // the second segment plays backwards
    Cuts mine, theirs;
    std::vector<Range> left;
  };
  // In the overlapping case the cuts 1000 to 2000 and 1500 to 2500 together remove 1000 to 2500,
  // so the first segment leaves 0 to 1000 and 2500 to 4000. In the reversed case the second
  // segment loses the same parts as in the forward one, but its pieces come out last part first,
  // because that is how they play.
  const Case cases[] = {
      {"apart", false, {{1000, 2000}}, {{6000, 7000}}, {{0, 1000}, {2000, 4000}, {5000, 6000}, {7000, 10000}}},
      {"one segment", false, {{1000, 2000}}, {{3000, 3500}}, {{0, 1000}, {2000, 3000}, {3500, 4000}, {5000, 10000}}},
      {"overlapping", false, {{1000, 2000}}, {{1500, 2500}}, {{0, 1000}, {2500, 4000}, {5000, 10000}}},
      {"a whole segment", false, {{0, 4000}}, {{6000, 7000}}, {{5000, 6000}, {7000, 10000}}},
      {"the same cut", false, {{1000, 2000}}, {{1000, 2000}}, {{0, 1000}, {2000, 4000}, {5000, 10000}}},
      {"backwards", false, {{6000, 7000}}, {{8000, 9000}}, {{0, 4000}, {5000, 6000}, {7000, 8000}, {9000, 10000}}},
      {"backwards", true, {{6000, 7000}}, {{8000, 9000}}, {{0, 4000}, {9000, 10000}, {7000, 8000}, {5000, 6000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.reversed ? ", reversed" : ""));
    EditDocument base = twoSegmentDocument();
    base.timeline.segments[1].reversed = c.reversed ? std::optional<bool>(true) : std::nullopt;
    EditDocument mine = base, theirs = base;
    mine.timeline = base.timeline.cutting(c.mine);
    theirs.timeline = base.timeline.cutting(c.theirs);
    auto merged = mergeEdits(base, mine, theirs);
    ASSERT_TRUE(merged);
    EXPECT_EQ(rangesOf(merged->document.timeline), c.left);
    // Each side cut its own copy of base, so different pieces can carry the same new identifier;
    // the merge has to rename them.
    EXPECT_TRUE(identifiersDistinct(merged->document.timeline));
    // Both cuts are in the result, so nothing of theirs counts as overridden.
    EXPECT_FALSE(merged->overridesTheirs);
    // The same the other way round, but for the names of the pieces.
    auto swapped = mergeEdits(base, theirs, mine);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(rangesOf(swapped->document.timeline), c.left);
  }
}

// Theirs changed the speed of a segment that mine cut in two. The change belongs to the source
// time and not to one identifier, so both remaining pieces, 5000 to 6000 and 7000 to 10000, must
// get speed 2.
TEST(SegmentsMerge, AStyleOfOneSideAndACutOfTheOtherAreBothKept) {
  const EditDocument base = twoSegmentDocument();
  EditDocument mine = base, theirs = base;
  mine.timeline = base.timeline.cutting({{6000, 7000}});
  theirs.timeline.segments[1].speed = 2;
  theirs.timeline.segments[0].muted = true;
  auto merged = mergeEdits(base, mine, theirs);
  ASSERT_TRUE(merged);
  const auto& segments = merged->document.timeline.segments;
  EXPECT_EQ(rangesOf(merged->document.timeline), (std::vector<Range>{{0, 4000}, {5000, 6000}, {7000, 10000}}));
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_TRUE(segments[0].isMuted());
  EXPECT_EQ(segments[1].speed, 2);
  EXPECT_EQ(segments[2].speed, 2);
  EXPECT_FALSE(merged->overridesTheirs);
}

// What is not a cut on both sides, or would leave nothing, is left to the later
// side whole, and the merge says it overrode the other.
TEST(SegmentsMerge, AnythingButTwoCutsGoesToTheLaterSideWhole) {
  const EditDocument base = twoSegmentDocument();
  // Each side is a function that edits its own copy of base, because these changes cannot all be
  // written as lists of cuts.
  struct Case {
    const char* name;
    std::function<void(Timeline&)> mine, theirs;
  };
  // Extending the first segment to 4500 adds time that base did not have, and swapping changes the
  // order, so neither is a cut. In the third case each side alone is a valid cut, but mine keeps
  // just the second segment and theirs just the first, which have nothing in common. In the last,
  // theirs' new speed sits on the segment mine removed.
  const Case cases[] = {
      {"time added back", [](Timeline& t) { t.segments[0].sourceEndMs = 4500; },
       [](Timeline& t) {
         t = t.cutting({{6000, 7000}});
       }},
      {"reordered", [](Timeline& t) { std::swap(t.segments[0], t.segments[1]); },
       [](Timeline& t) {
         t = t.cutting({{6000, 7000}});
       }},
      {"nothing left", [](Timeline& t) { t.segments.erase(t.segments.begin()); },
       [](Timeline& t) { t.segments.pop_back(); }},
      {"a restyled piece cut away", [](Timeline& t) { t.segments.pop_back(); },
       [](Timeline& t) { t.segments[1].speed = 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument mine = base, theirs = base;
    c.mine(mine.timeline);
    c.theirs(theirs.timeline);
    auto merged = mergeEdits(base, mine, theirs);
    ASSERT_TRUE(merged);
    // Mine's list is compared whole: no part of theirs may be mixed in once the segments cannot be
    // combined.
    EXPECT_EQ(merged->document.timeline.segments, mine.timeline.segments);
    EXPECT_TRUE(merged->overridesTheirs);
  }
}

// Markers, zooms, tracks and items that both sides added under one made-up
// identifier are all kept, the later side's taking a fresh one; things changed on
// both sides keep both changes where they touch different keys.
TEST(ListsMerge, NewThingsOfBothSidesAreKept) {
  EditDocument base = twoSegmentDocument();
  base.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::orange}};
  base.timeline.zooms = {Timeline::Zoom{"z1", 0, 1000, 2, 0.5, 0.5, false}};
  EditDocument mine = base, theirs = base;
  mine.timeline.markers.push_back(Marker{"m2", 2000, "Mine", Marker::Color::blue});
  theirs.timeline.markers.push_back(Marker{"m2", 3000, "Theirs", Marker::Color::red});
  // m1 exists in base, so it is one marker changed twice: mine's label and theirs' colour end up
  // on the same marker.
  mine.timeline.markers[0].label = "Opening";
  theirs.timeline.markers[0].color = Marker::Color::green;
  mine.timeline.zooms.push_back(Timeline::Zoom{"z2", 2000, 3000, 2, 0.5, 0.5, false});
  theirs.timeline.zooms.push_back(Timeline::Zoom{"z2", 5000, 6000, 2, 0.5, 0.5, false});
  // Both sides used t1 and i1 for unrelated things of different kinds, which must not be taken for
  // one track.
  mine.timeline.tracks.push_back(track("t1", Track::Kind::music, {item("i1", TrackItem::Kind::audio)}));
  theirs.timeline.tracks.push_back(track("t1", Track::Kind::overlay, {item("i1", TrackItem::Kind::image)}));

  auto merged = mergeEdits(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->overridesTheirs);
  const Timeline& t = merged->document.timeline;

  std::map<std::string, std::string> markers;
  for (const auto& m : t.markers) markers[m.id] = m.label;
  // Theirs keeps m2 because it was there first; mine's new marker moves on to m3. The zooms below
  // follow the same rule.
  EXPECT_EQ(markers, (std::map<std::string, std::string>{{"m1", "Opening"}, {"m2", "Theirs"}, {"m3", "Mine"}}));
  EXPECT_EQ(t.markers.front().color, Marker::Color::green);

  std::map<std::string, double> zooms;
  for (const auto& z : t.zooms) zooms[z.id] = z.sourceStartMs;
  EXPECT_EQ(zooms, (std::map<std::string, double>{{"z1", 0}, {"z2", 5000}, {"z3", 2000}}));

  std::map<std::string, std::string> items;  // track and item identifiers by kind
  // The two tracks have different kinds, so the kind can serve as the map key whatever the order
  // of the tracks.
  for (const auto& tr : t.tracks)
    for (const auto& i : tr.items) items[std::string(toText(tr.kind))] = tr.id + "/" + i.id;
  // Mine's item becomes i2 although it sits in another track, so item identifiers are distinct
  // across the whole timeline and not just within a track.
  EXPECT_EQ(items, (std::map<std::string, std::string>{{"overlay", "t1/i1"}, {"music", "t2/i2"}}));
}

TEST(ListsMerge, AThingOneSideRemovedAndTheOtherChangedIsGoneAndSaidOverridden) {
  EditDocument base = twoSegmentDocument();
  base.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::orange},
                           Marker{"m2", 200, "Outro", Marker::Color::orange}};
  EditDocument mine = base, theirs = base;
  mine.timeline.markers.erase(mine.timeline.markers.begin());
  theirs.timeline.markers[1].label = "End";
  auto merged = mergeEdits(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->overridesTheirs);  // mine removed m1, which theirs left alone
  EXPECT_EQ(merged->document.timeline.markers, (std::vector<Marker>{Marker{"m2", 200, "End", Marker::Color::orange}}));

  // Now theirs changed the very marker mine removed. The removal stands, so one marker is left,
  // but a change of theirs is lost and has to be reported.
  theirs.timeline.markers[0].label = "Hello";
  merged = mergeEdits(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->overridesTheirs);
  EXPECT_EQ(merged->document.timeline.markers.size(), 1u);
}

TEST_F(DocumentMerged, RemovalsByMineStandAndAdditionsByTheirsArrive) {
  base.grade = Grade{.look = Grade::Look::warm};
  mine = base;
  theirs = base;
  // Both sides touch the grade: mine removes it, theirs turns it cool. An empty grade in the
  // result shows that removing wins like any other change of mine, while the dub that mine never
  // touched comes in.
  mine.grade.reset();
  theirs.grade = Grade{.look = Grade::Look::cool};
  theirs.dub = DubTrack{"de", "dub/de.m4a", "dub/de.json"};
  auto merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->grade);
  EXPECT_EQ(merged->dub, theirs.dub);
}

TEST_F(DocumentMerged, AnythingThatCannotBeWrittenOrReadGivesNothing) {
  // NaN has no form in JSON, so this document cannot be turned into the objects the merge works
  // on. The result is then empty, not an exception.
  mine.timeline.segments[0].speed = std::nan("");
  // Theirs has to differ from base too; otherwise one side would be unchanged and no real merge
  // would be needed.
  theirs.style = "vlog";
  EXPECT_FALSE(EditDocument::merged(base, mine, theirs));

  // The JSON merge itself can produce an object that is no document.
  const Json b = parseJson(R"({"timeline": {"sourceDurationMs": 1, "segments": []}})");
  // Mine lacks the timeline that base and theirs have. The merge counts that as a removal and
  // gives an empty object, which reading then refuses.
  const Json m = parseJson(R"({})");
  EXPECT_THROW(EditDocument::fromJson(mergeObjects(b, m, b)), DecodingError);
}

// ---- saving a change made while the file may have changed ----------------------------------------

class ChangeSaving : public BundleTest {
 protected:
  // base is on disk before each test, so a test that saves nothing more sees an unchanged file.
  void SetUp() override {
    BundleTest::SetUp();
    base.save(bundle);
  }
  // Decodes the file without a manifest, so the tests see what was really written and not values
  // that loading fills in.
  EditDocument onDisk() const { return EditDocument::decode(readFile(bundle / "edit.json")); }
  std::vector<EditVersion> versions() const { return EditVersion::list(bundle); }

  const Manifest manifest = manifestOf(10);
  // A fixed time handed to saveChange, so the results do not depend on the clock.
  const EditDocument::Date now = EditDocument::Date{std::chrono::seconds(1772716029)};
  EditDocument base = twoSegmentDocument();
  EditDocument mine = base;
  EditDocument theirs = base;
};

TEST_F(ChangeSaving, AnUnchangedFileTakesTheChangeAsItIs) {
  mine.style = "vlog";
  const auto saved = saveChange(bundle, manifest, base, mine, now);
  EXPECT_EQ(saved.outcome, ChangeSave::Outcome::saved);
  EXPECT_EQ(onDisk(), mine);
  EXPECT_TRUE(saved.note.empty());
  EXPECT_TRUE(versions().empty());

  // A missing file counts as unchanged: there is nothing to merge with, so mine is written as it
  // is.
  fs::remove(bundle / "edit.json");
  EXPECT_EQ(saveChange(bundle, manifest, base, mine, now).outcome, ChangeSave::Outcome::saved);
  EXPECT_EQ(onDisk(), mine);
}

TEST_F(ChangeSaving, OffsetsSeededWhileLoadingDoNotCountAsAChangeOnDisk) {
  Manifest shifted = manifest;
  shifted.cameras = std::vector<Manifest::CameraInfo>{camera("camera-2.mov", 0.5)};
  // Loading with a camera in the manifest seeds its offset in memory only. base therefore differs
  // from the file although nobody edited it, and a plain comparison of the two would wrongly end
  // in a merge.
  base = EditDocument::load(bundle, shifted);  // edit.json itself has no offsets
  mine = base;
  mine.timeline.segments.pop_back();
  const auto saved = saveChange(bundle, shifted, base, mine, now);
  EXPECT_EQ(saved.outcome, ChangeSave::Outcome::saved);
  EXPECT_EQ(onDisk(), mine);
}

TEST_F(ChangeSaving, AChangeSavedMeanwhileIsMergedIn) {
  theirs.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::red}};
  theirs.save(bundle);
  mine.captions = CaptionStyle::fromJson(Json{{"preset", "bold"}, {"size", 1}});
  const auto saved = saveChange(bundle, manifest, base, mine, now);
  EXPECT_EQ(saved.outcome, ChangeSave::Outcome::merged);
  EXPECT_EQ(onDisk().timeline.markers, theirs.timeline.markers);
  EXPECT_EQ(onDisk().captions, mine.captions);
  EXPECT_EQ(saved.document, onDisk());
  EXPECT_FALSE(saved.keptVersion);  // nothing of theirs was overwritten
  EXPECT_TRUE(versions().empty());
  EXPECT_EQ(saved.note, "The edit was changed meanwhile; the two changes were merged.");
}

TEST_F(ChangeSaving, AChangeSavedMeanwhileThatTheMergeOverwritesIsKeptAsAVersion) {
  // Mine removes the segment that theirs sped up, so the merge must override theirs, and the
  // document from disk has to survive as a version.
  theirs.timeline.segments[1].speed = 2;
  theirs.save(bundle);
  mine.timeline.segments.pop_back();
  const auto saved = saveChange(bundle, manifest, base, mine, now);
  EXPECT_EQ(saved.outcome, ChangeSave::Outcome::merged);
  EXPECT_EQ(onDisk().timeline.segments, mine.timeline.segments);
  ASSERT_TRUE(saved.keptVersion);
  const auto kept = EditVersion::load(saved.keptVersion->id, bundle);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->document, theirs);
  EXPECT_EQ(kept->name, keptMeanwhileVersionName);
  // The note names the version's identifier, so that whoever reads it can find the edit that was
  // replaced.
  EXPECT_NE(saved.note.find(saved.keptVersion->id), std::string::npos) << saved.note;
}

TEST_F(ChangeSaving, WhenTheMergeGivesNothingTheChangeIsSavedAndTheOtherKept) {
  theirs.style = "vlog";
  theirs.save(bundle);
  mine.zoomMotionBlur = true;
  // Stands in for the merge through saveChange's last argument and gives an empty result, which
  // leads to the fallback: mine is written whole and theirs is kept as a version.
  const auto nothing = [](const EditDocument&, const EditDocument&, const EditDocument&) {
    return std::optional<MergedEdit>{};
  };
  const auto saved = saveChange(bundle, manifest, base, mine, now, nothing);
  EXPECT_EQ(saved.outcome, ChangeSave::Outcome::mine);
  EXPECT_EQ(onDisk(), mine);
  ASSERT_EQ(versions().size(), 1u);
  EXPECT_EQ(versions()[0].document, theirs);
  EXPECT_EQ(saved.note,
            "The edit was changed meanwhile and the two changes could not be merged, so this change was saved. "
            "The edit saved meanwhile was kept as the version \"Edit saved meanwhile\" (" +
                saved.keptVersion->id + ").");
}

TEST_F(ChangeSaving, NothingIsOverwrittenWhenTheChangeSavedMeanwhileCannotBeKept) {
  theirs.style = "vlog";
  theirs.save(bundle);
  // A plain file where the versions folder belongs makes storing a version fail. The version has
  // to be stored before edit.json is written: in the opposite order, theirs would already be gone
  // when the error comes.
  writeRaw(bundle / "versions", "a file where the folder belongs");
  mine.style = "tutorial";  // both changed the same key
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), FileError);
  EXPECT_EQ(onDisk(), theirs);
}

TEST_F(ChangeSaving, AnUnreadableFileIsSetAsideOrLeftAlone) {
  writeRaw(bundle / "edit.json", "{ damaged");
  mine.style = "vlog";
  const auto saved = saveChange(bundle, manifest, base, mine, now);
  // The damaged text is moved to another file, not merged and not thrown away, and mine then takes
  // its place.
  ASSERT_TRUE(saved.setAside);
  EXPECT_EQ(readRaw(*saved.setAside), "{ damaged");
  EXPECT_EQ(onDisk(), mine);

  fs::remove(bundle / "edit.json");
  // A folder with something in it stands where the file should be. It can be neither read nor
  // replaced as a file, so saving throws and leaves its content alone.
  fs::create_directories(bundle / "edit.json" / "x");
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), FileError);
  EXPECT_TRUE(fs::is_directory(bundle / "edit.json" / "x"));
}

TEST_F(ChangeSaving, AChangeThatCannotBeWrittenLeavesTheDamagedFileInPlace) {
  writeRaw(bundle / "edit.json", "{ damaged");
  // Infinity cannot be written as JSON. The document must be encoded before the damaged file is
  // set aside; otherwise a failed save would leave the project without any edit.json.
  mine.timeline.sourceDurationMs = std::numeric_limits<double>::infinity();
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), EncodingError);
  EXPECT_EQ(readRaw(bundle / "edit.json"), "{ damaged");
  for (const auto& entry : fs::directory_iterator(bundle))
    EXPECT_FALSE(entry.path().filename().string().starts_with("edit-unreadable-")) << entry.path();
}

}  // namespace
}  // namespace brevanto
