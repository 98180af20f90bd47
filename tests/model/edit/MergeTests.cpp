#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "model/edit/DocumentMerge.h"

namespace brevanto {
namespace {

using namespace document_testing;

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

TEST(MergeObjects, MineWinsWhereItChangedTheirsEverywhereElse) {
  const Json base = parseJson(R"({"kept": 1, "mineChanged": 1, "theirsChanged": 1, "mineRemoved": 1, "both": 1})");
  const Json mine = parseJson(R"({"kept": 1, "mineChanged": 2, "theirsChanged": 1, "both": 2, "mineAdded": 5})");
  const Json theirs = parseJson(R"({"kept": 1, "mineChanged": 1, "theirsChanged": 3, "mineRemoved": 9, "both": 3,
      "theirsAdded": 7})");
  EXPECT_EQ(mergeObjects(base, mine, theirs), parseJson(R"({"kept": 1, "mineChanged": 2, "theirsChanged": 3,
      "both": 2, "mineAdded": 5, "theirsAdded": 7})"));
}

class DocumentMerged : public ::testing::Test {
 protected:
  EditDocument base = twoSegmentDocument();
  EditDocument mine = base;
  EditDocument theirs = base;
};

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
  EXPECT_EQ(merged->timeline, theirs.timeline);
}

TEST_F(DocumentMerged, TimelinesMergeOneLevelDownAndListsWinWhole) {
  mine.timeline.segments[0].sourceEndMs = 3000;
  theirs.timeline.markers = {Marker{"m1", 100, "Intro", Marker::Color::red}};
  auto merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->timeline.segments, mine.timeline.segments);
  EXPECT_EQ(merged->timeline.markers, theirs.timeline.markers);

  // Both changed the segments: mine win whole, theirs' other segment change is not mixed in.
  theirs.timeline.segments[1].speed = 2;
  merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->timeline.segments, mine.timeline.segments);
}

TEST_F(DocumentMerged, RemovalsByMineStandAndAdditionsByTheirsArrive) {
  base.grade = Grade{Json{{"look", "warm"}}};
  mine = base;
  theirs = base;
  mine.grade.reset();
  theirs.grade = Grade{Json{{"look", "cold"}}};
  theirs.dub = DubTrack{"de", "dub/de.m4a", "dub/de.json"};
  auto merged = EditDocument::merged(base, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->grade);
  EXPECT_EQ(merged->dub, theirs.dub);
}

TEST_F(DocumentMerged, AnythingThatCannotBeWrittenOrReadGivesNothing) {
  mine.timeline.segments[0].speed = std::nan("");
  theirs.style = "vlog";
  EXPECT_FALSE(EditDocument::merged(base, mine, theirs));

  // The JSON merge itself can produce an object that is no document.
  const Json b = parseJson(R"({"timeline": {"sourceDurationMs": 1, "segments": []}})");
  const Json m = parseJson(R"({})");
  EXPECT_THROW(EditDocument::fromJson(mergeObjects(b, m, b)), DecodingError);
}

// ---- saving a change made while the file may have changed ----------------------------------------

class ChangeSaving : public BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    base.save(bundle);
  }
  EditDocument onDisk() const { return EditDocument::decode(readFile(bundle / "edit.json")); }
  std::vector<EditVersion> versions() const { return EditVersion::list(bundle); }

  const Manifest manifest = manifestOf(10);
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

  fs::remove(bundle / "edit.json");
  EXPECT_EQ(saveChange(bundle, manifest, base, mine, now).outcome, ChangeSave::Outcome::saved);
  EXPECT_EQ(onDisk(), mine);
}

TEST_F(ChangeSaving, OffsetsSeededWhileLoadingDoNotCountAsAChangeOnDisk) {
  Manifest shifted = manifest;
  shifted.cameras = std::vector<Manifest::CameraInfo>{camera("camera-2.mov", 0.5)};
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
  EXPECT_NE(saved.note.find(saved.keptVersion->id), std::string::npos) << saved.note;
}

TEST_F(ChangeSaving, WhenTheMergeGivesNothingTheChangeIsSavedAndTheOtherKept) {
  theirs.style = "vlog";
  theirs.save(bundle);
  mine.zoomMotionBlur = true;
  const auto nothing = [](const EditDocument&, const EditDocument&, const EditDocument&) {
    return std::optional<EditDocument>{};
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
  writeRaw(bundle / "versions", "a file where the folder belongs");
  mine.style = "tutorial";  // both changed the same key
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), FileError);
  EXPECT_EQ(onDisk(), theirs);
}

TEST_F(ChangeSaving, AnUnreadableFileIsSetAsideOrLeftAlone) {
  writeRaw(bundle / "edit.json", "{ damaged");
  mine.style = "vlog";
  const auto saved = saveChange(bundle, manifest, base, mine, now);
  ASSERT_TRUE(saved.setAside);
  EXPECT_EQ(readRaw(*saved.setAside), "{ damaged");
  EXPECT_EQ(onDisk(), mine);

  fs::remove(bundle / "edit.json");
  fs::create_directories(bundle / "edit.json" / "x");
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), FileError);
  EXPECT_TRUE(fs::is_directory(bundle / "edit.json" / "x"));
}

TEST_F(ChangeSaving, AChangeThatCannotBeWrittenLeavesTheDamagedFileInPlace) {
  writeRaw(bundle / "edit.json", "{ damaged");
  mine.timeline.sourceDurationMs = std::numeric_limits<double>::infinity();
  EXPECT_THROW(saveChange(bundle, manifest, base, mine, now), EncodingError);
  EXPECT_EQ(readRaw(bundle / "edit.json"), "{ damaged");
  for (const auto& entry : fs::directory_iterator(bundle))
    EXPECT_FALSE(entry.path().filename().string().starts_with("edit-unreadable-")) << entry.path();
}

}  // namespace
}  // namespace brevanto
