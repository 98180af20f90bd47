/*
 * Covers the life of an edit document: reading and writing its JSON, comparing it, creating it
 * from a recording's manifest, loading and saving it in a bundle folder, and resolving the media
 * paths it names. The JSON tests splice extra members beside a minimal timeline, and fullDocument
 * supplies a document with its optional parts filled in for the round trip, equality and save
 * tests. The file tests run in a bundle folder with a fixed clock, so the names given to set-aside
 * files can be predicted. Loading ties these parts together: it decodes the file, or starts a new
 * edit from the manifest, and seeds camera offsets unless the file had to be set aside.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "model/edit/EditDocument.h"
#include "model/edit/EditVersion.h"

namespace brevanto {
namespace {

using namespace document_testing;

const std::string kTimeline = R"({"sourceDurationMs": 10000, "segments": [{"id": "s1", "sourceStartMs": 0,
    "sourceEndMs": 10000, "speed": 1}]})";

// `rest` is raw JSON members without outer braces, such as "version": 1. An empty one must drop
// the comma as well, or the text would end in ", }" and fail to parse.
std::string withTimeline(const std::string& rest) {
  return "{\"timeline\": " + kTimeline + (rest.empty() ? "" : ", " + rest) + "}";
}

// Every field set to something other than its default.
EditDocument fullDocument() {
  // Other tests lean on what is set here. EditDocumentEquality changes segments[1] and reaches
  // through captions, effect, multicam, personLook and dub without checking them, so these must
  // stay filled; the key count in the writing test needs each optional field present too.
  EditDocument d = twoSegmentDocument();
  d.version = 1;
  d.canvas.padding = 0.1;
  d.canvas.aspect = CanvasStyle::Aspect::vertical;
  d.bubble = BubbleLook{.shape = BubbleShape::circle, .size = BubbleSize::small, .facecamEdge = "shadow"};
  d.cursor = CursorStyle{2, 0.3, false, true, false};
  d.captions = CaptionStyle::fromJson(Json{{"preset", "bold"}, {"size", 1.2}});
  d.grade = Grade{.look = Grade::Look::warm, .intensity = 0.5};
  d.effect = FrameEffect{Json{{"kind", "vhs"}}};
  d.voiceCleanup = true;
  d.cameraHidesInSilence = true;
  d.zoomMotionBlur = true;
  d.palette = StylePalette{"#00ff00", "#ff0000", "Georgia"};
  d.style = "tutorial";
  Multicam multicam;
  multicam.switches = {Multicam::Switch{2000, "camera-2.mov", "camera.mov", Multicam::Pair::inset}};
  multicam.color = {{"camera-2.mov", Multicam::ColorFix{1.1, 1, 0.9}}};
  // Offsets are in milliseconds and optional as a whole, apart from the switches and colours, so a
  // multicam record can exist without them.
  multicam.offsets = std::map<std::string, double>{{"camera-2.mov", -250}};
  d.multicam = multicam;
  d.atmosphere = Atmosphere{.fog = 0.3, .light = 0.2, .color = "#7CF7FF", .pulls = std::nullopt};
  d.personLook = PersonLook{.outline = 0.3};
  // The result is dereferenced unchecked, so the sample has to be one that yields settings.
  d.cameraEnhance = *CameraEnhance::settings({CameraEnhance::Sample{0.3, 0.4, 0.5, 0.4, 0.2}});
  d.dub = DubTrack{"de", "dub/de.m4a", "dub/de.json"};
  d.timeline.tracks = {track("t1", Track::Kind::music, {item("i1", TrackItem::Kind::audio, "Tune by A", true)})};
  return d;
}

// ---- reading and writing the JSON object ---------------------------------------------------

TEST(EditDocumentJson, AbsentAndNullKeysTakeTheirDefaults) {
  // The same expectations run on both texts, so a key set to null has to behave just like a
  // missing one. This includes the older music, sounds and overlays keys, which must not create a
  // track.
  for (const std::string& text :
       {withTimeline(""), withTimeline(R"("version": null, "canvas": null, "cursor": null, "bubble": null,
            "voiceCleanup": null, "multicam": null, "dub": null, "music": null, "sounds": null, "overlays": null)")}) {
    SCOPED_TRACE(text);
    const auto d = EditDocument::decode(text);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.canvas, CanvasStyle{});
    EXPECT_EQ(d.canvas.padding, 0.06);
    // std::get throws if the backdrop holds another alternative, so this line checks the kind of
    // backdrop as well as its preset.
    EXPECT_EQ(std::get<CanvasStyle::Backdrop::Gradient>(d.canvas.backdrop.value).preset, GradientPreset::dusk);
    EXPECT_EQ(d.cursor, (CursorStyle{1.5, 0.6, true, true, true}));
    EXPECT_FALSE(d.voiceCleanup || d.cameraHidesInSilence || d.zoomMotionBlur);
    EXPECT_FALSE(d.bubble || d.captions || d.grade || d.effect || d.palette || d.style || d.multicam || d.atmosphere ||
                 d.personLook || d.cameraEnhance || d.dub);
    EXPECT_TRUE(d.timeline.tracks.empty());
  }
}

TEST(EditDocumentJson, ABadlyShapedKeyFailsTheWholeRead) {
  // Each row is wrong in one place, and that alone must reject the document instead of falling
  // back to a default. A present cursor or dub needs its required members, and the older sounds
  // and music keys are held to the same rule although they are only converted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no timeline", R"({"version": 1})"},
      {"null timeline", R"({"timeline": null})"},
      {"cursor with only a scale", withTimeline(R"("cursor": {"scale": 2})")},
      {"dub without words", withTimeline(R"("dub": {"language": "de", "mix": "dub/de.m4a"})")},
      {"version as text", withTimeline(R"("version": "1")")},
      {"switch as a number", withTimeline(R"("voiceCleanup": 1)")},
      {"style as a number", withTimeline(R"("style": 3)")},
      {"multicam without colours", withTimeline(R"("multicam": {"switches": []})")},
      {"an unreadable legacy sound", withTimeline(R"("sounds": [{"id": "x"}])")},
      {"an unreadable legacy music bed", withTimeline(R"("music": {"file": "a.m4a"})")},
      {"an unknown caption entrance", withTimeline(R"("captions": {"preset": "bold", "size": 1, "entrance": "zoom"})")},
      {"an unknown caption position", withTimeline(R"("captions": {"preset": "bold", "size": 1, "position": "left"})")},
      {"caption emphasis as text", withTimeline(R"("captions": {"preset": "bold", "size": 1, "emphasis": "on"})")},
      {"not an object", "[1, 2]"},
      {"not JSON", "{\"timeline\": "},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(EditDocument::decode(text), DecodingError);
  }
}

// A hand-edited number beyond what the editor can set once made an export of an
// edit lasting 0 s report success, and `info` print a length of 309 digits.
TEST(EditDocumentJson, NumbersTheEditorCannotSetAreRefusedNamingTheKey) {
  // The second segment is a freeze at speed 0.01, far below the 0.25 floor of an ordinary segment,
  // so the base also shows that the two kinds have different lower limits.
  const Json base = parseJson(R"({"timeline": {"sourceDurationMs": 10000,
      "segments": [{"id": "s1", "sourceStartMs": 0, "sourceEndMs": 10000, "speed": 1},
                   {"id": "s2", "sourceStartMs": 0, "sourceEndMs": 33, "speed": 0.01, "freeze": true}],
      "zooms": [{"id": "z1", "sourceStartMs": 0, "sourceEndMs": 500, "scale": 2, "centerX": 0.5, "centerY": 0.5,
                 "followsCursor": false}],
      "tracks": [{"id": "t1", "kind": "music", "name": "Music", "isMuted": false, "isLocked": false,
                  "isHidden": false, "items": [{"id": "i1", "kind": "audio", "file": "a.m4a", "title": "A",
                  "anchor": {"outputMs": 0}, "durationMs": 1000, "inMs": 0, "fillsEdit": false, "loops": false,
                  "box": {"x": 0.5, "y": 0.5, "w": 1, "h": 1}, "fit": "cover", "opacity": 1, "volume": 1,
                  "ducks": false, "duckedVolume": 0.08, "fadeInMs": 0, "fadeOutMs": 0}]}],
      "markers": [{"id": "m1", "sourceMs": 100, "label": "", "color": "red"}]}})");
  // If the base itself were refused, the cases below would report its error instead of the one
  // they provoke, so the test stops here.
  ASSERT_NO_THROW(EditDocument::fromJson(base)) << "every value of the base lies in range, a slow freeze too";

  // This is the range for a freeze: its floor is lower than an ordinary segment's but the ceiling
  // of 4 is shared, which is why 5 is refused too.
  const std::string speeds = "should be from 0.00111111 to 4.";
  // The range is symmetric, so a time is not refused merely for being negative.
  const std::string times = "should be from -31536000000 to 31536000000.";
  const struct {
    std::string pointer;
    Json value;
    std::string sentence;
  } cases[] = {
      {"/timeline/segments/0/speed", 1e308, "Key \"timeline.segments[0].speed\" should be from 0.25 to 4."},
      {"/timeline/segments/0/speed", 1e-300, "Key \"timeline.segments[0].speed\" should be from 0.25 to 4."},
      {"/timeline/segments/0/speed", 0, "Key \"timeline.segments[0].speed\" should be from 0.25 to 4."},
      {"/timeline/segments/0/speed", -1, "Key \"timeline.segments[0].speed\" should be from 0.25 to 4."},
      {"/timeline/segments/1/speed", 1e-300, "Key \"timeline.segments[1].speed\" " + speeds},
      {"/timeline/segments/1/speed", 5, "Key \"timeline.segments[1].speed\" " + speeds},
      {"/timeline/segments/0/sourceEndMs", 1e300, "Key \"timeline.segments[0].sourceEndMs\" " + times},
      {"/timeline/segments/0/sourceStartMs", -1e300, "Key \"timeline.segments[0].sourceStartMs\" " + times},
      {"/timeline/sourceDurationMs", 1e300, "Key \"timeline.sourceDurationMs\" " + times},
      {"/timeline/zooms/0/sourceEndMs", 1e300, "Key \"timeline.zooms[0].sourceEndMs\" " + times},
      {"/timeline/tracks/0/items/0/volume", 1e9, "Key \"timeline.tracks[0].items[0].volume\" should be from 0 to 2."},
      {"/timeline/tracks/0/items/0/volume", -1, "Key \"timeline.tracks[0].items[0].volume\" should be from 0 to 2."},
      {"/timeline/tracks/0/items/0/duckedVolume", 3,
       "Key \"timeline.tracks[0].items[0].duckedVolume\" should be from 0 to 2."},
      {"/timeline/tracks/0/items/0/speed", 1e308,
       "Key \"timeline.tracks[0].items[0].speed\" should be from 0.25 to 4."},
      {"/timeline/tracks/0/items/0/durationMs", 1e300, "Key \"timeline.tracks[0].items[0].durationMs\" " + times},
      {"/timeline/tracks/0/items/0/anchor/outputMs", 1e300,
       "Key \"timeline.tracks[0].items[0].anchor.outputMs\" " + times},
      {"/timeline/markers/0/sourceMs", -1e300, "Key \"timeline.markers[0].sourceMs\" " + times},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer + " = " + c.value.dump());
    // Each case edits its own copy, so one bad value can't hide the next.
    Json j = base;
    // Indexing with a JSON pointer creates a key that is absent. The item speed case depends on
    // this, because the base item has no speed.
    j[Json::json_pointer(c.pointer)] = c.value;
    try {
      EditDocument::fromJson(j);
      // This failure isn't fatal, so the remaining cases still run after a value slips through.
      ADD_FAILURE() << "read as it is";
    } catch (const DecodingError& e) {
      // The whole sentence is compared, so the key path with its indexes and the printed limits
      // are all part of what must hold.
      EXPECT_EQ(std::string(e.what()), c.sentence);
    }
  }
}

TEST(EditDocumentJson, ALookThatDoesNotReadStrictlyKeepsTheEdit) {
  // The bubble is the exception to strict reading. Here shape, size and corner are picked out of
  // an object holding other members as well, and the rest of the look takes its defaults.
  const auto old = EditDocument::decode(withTimeline(R"("bubble": {"mirrored": true, "background": "none",
      "shape": "circle", "size": "small", "corner": "topRight"}, "voiceCleanup": true)"));
  ASSERT_TRUE(old.bubble);
  EXPECT_EQ(*old.bubble,
            (BubbleLook{.shape = BubbleShape::circle, .size = BubbleSize::small, .corner = BubbleCorner::topRight}));
  EXPECT_TRUE(old.voiceCleanup);
  // An array offers nothing to pick from, so the whole default look stands in. That differs from a
  // null or missing bubble, which leaves the field empty. voiceCleanup shows that the rest of the
  // edit was still read.
  const auto broken = EditDocument::decode(withTimeline(R"("bubble": [1, 2], "voiceCleanup": true)"));
  EXPECT_EQ(broken.bubble, defaultBubbleLook());
  EXPECT_TRUE(broken.voiceCleanup);
}

TEST(EditDocumentJson, UnknownKeysAreIgnoredAtEveryLevel) {
  // The extra members sit at the top level, in the cursor and in the dub. The cursor and dub are
  // otherwise complete, so a failure could only come from the unknown keys.
  const auto d = EditDocument::decode(withTimeline(R"("future": 1,
      "cursor": {"scale": 2, "smoothing": 0.5, "showsClicks": false, "hidesWhenIdle": true, "isVisible": true, "x": 1},
      "dub": {"language": "de", "mix": "m", "words": "w", "y": 2})"));
  EXPECT_EQ(d.cursor.scale, 2);
  EXPECT_EQ(d.dub, (DubTrack{"de", "m", "w"}));
}

TEST(EditDocumentJson, EveryFieldSurvivesWritingAndReading) {
  const EditDocument full = fullDocument();
  EXPECT_EQ(EditDocument::decode(full.encoded()), full);
  // The plain document goes through as well, to show that fields left empty come back empty and
  // not filled with defaults.
  const EditDocument plain = twoSegmentDocument();
  EXPECT_EQ(EditDocument::decode(plain.encoded()), plain);
}

TEST(EditDocumentJson, WritesSortedKeysAlwaysTheSwitchesAndNeverAnAbsentField) {
  const std::string text = twoSegmentDocument().encoded();
  // The search covers the whole text, so it holds only while no id or other string in the document
  // contains "null".
  EXPECT_EQ(text.find("null"), std::string::npos);
  const Json j = parseJson(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Seven keys remain for a document without optional parts: the three switches appear although
  // they are false, while bubble, captions, dub and the like leave no key at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"cameraHidesInSilence", "canvas", "cursor", "timeline", "version",
                                            "voiceCleanup", "zoomMotionBlur"}));
  // Pretty-printed, and the keys appear in sorted order in the text itself.
  EXPECT_NE(text.find("\n  \"cameraHidesInSilence\": false"), std::string::npos) << text;
  EXPECT_LT(text.find("\"canvas\""), text.find("\"cursor\""));
  EXPECT_LT(text.find("\"timeline\""), text.find("\"voiceCleanup\""));

  const Json full = fullDocument().toJson();
  // The seven keys that are always written plus eleven optional ones: bubble, captions, grade,
  // effect, palette, style, multicam, atmosphere, personLook, cameraEnhance and dub. A field that
  // fullDocument leaves empty would lower the count.
  EXPECT_EQ(full.size(), 18u);
}

TEST(EditDocumentJson, TheTextWrittenStraightIsTheObjectDumped) {
  // Every kind of field, stand-ins and the timeline fixture's items included.
  EditDocument withEverything = fullDocument();
  // The fixture replaces the whole timeline, so it has to come before the transition below. It
  // must hold at least one segment and a track with an item, since both are indexed without a
  // check.
  withEverything.timeline = Timeline::fromJson(parseJson(readFile(BV_FIXTURES_DIR "/model/timeline-full.json")));
  // The half millisecond makes both ways of writing format a fraction, not just whole numbers.
  withEverything.timeline.segments[0].transitionIn = Transition{Transition::Kind::dipBlack, 250.5};
  withEverything.canvas.backdrop.value = CanvasStyle::Backdrop::Solid{0.1, 0.2, 1};
  withEverything.canvas.tallDesign = *LayoutDesign::builtin("spotlight");
  for (const EditDocument& d : {EditDocument{}, twoSegmentDocument(), fullDocument(), withEverything}) {
    // There are two ways to the text: encoded() writes it directly, and toJson() builds an object
    // that is then dumped. They must agree byte for byte, so a field added to one and not the
    // other fails here.
    EXPECT_EQ(d.encoded(), dumpPretty(d.toJson()));
    // The quotes in the name make the direct writer escape a string, and the version wraps the
    // document one level deeper, this time in the compact style.
    const EditVersion version{"v1", "Draft \"one\"", {}, d};
    JsonWriter compact(JsonWriter::Style::compact);
    version.writeJson(compact);
    EXPECT_EQ(compact.take(), dumpCompact(version.toJson()));
  }

  EditDocument broken = withEverything;
  // JSON has no way to write NaN, so both ways have to fail instead of putting out a number that
  // can't be read back.
  broken.timeline.tracks[0].items[0].box.w = NAN;
  // Gives the error's text, or an empty string when nothing was thrown.
  const auto failure = [](const std::function<void()>& write) -> std::string {
    try {
      write();
    } catch (const EncodingError& e) {
      return e.what();
    }
    return "";
  };
  // Two empty strings would also be equal, so this line alone would pass if neither way failed.
  // The search for the field's path below rules that out.
  EXPECT_EQ(failure([&] { broken.encoded(); }), failure([&] { broken.toJson(); }));
  EXPECT_NE(failure([&] { broken.encoded(); }).find("timeline.tracks[0].items[0].box.w"), std::string::npos);
}

TEST(EditDocumentJson, LegacyMediaBecomesTrackItemsAndIsNeverWrittenBack) {
  // A bare member without braces, so it can go into withTimeline and also be joined to the
  // hand-written document further down.
  const std::string music = R"("music": {"assetID": "m1", "file": "music/a.m4a", "title": "Tune", "volume": 0.5,
      "duckedVolume": 0.1, "ducks": true, "fadeInMs": 300, "fadeOutMs": 900})";

  // Empty lists without music leave the timeline as it is.
  auto untouched = EditDocument::decode(withTimeline(R"("sounds": [], "overlays": [])"));
  EXPECT_TRUE(untouched.timeline.tracks.empty());

  // With no music track to hold the bed, reading makes one named "Music" and puts the bed in as
  // its single item.
  auto migrated = EditDocument::decode(withTimeline(music));
  ASSERT_EQ(migrated.timeline.tracks.size(), 1u);
  EXPECT_EQ(migrated.timeline.tracks[0].name, "Music");
  EXPECT_EQ(migrated.timeline.tracks[0].kind, Track::Kind::music);
  ASSERT_EQ(migrated.timeline.tracks[0].items.size(), 1u);
  EXPECT_EQ(migrated.timeline.tracks[0].items[0].file, "music/a.m4a");

  // An existing music track takes the bed instead of a new one.
  const std::string withMusicTrack = R"({"timeline": {"sourceDurationMs": 10000, "segments": [{"id": "s1",
      "sourceStartMs": 0, "sourceEndMs": 10000, "speed": 1}], "tracks": [{"id": "t4", "kind": "music",
      "name": "Score", "items": [], "isMuted": false, "isLocked": false, "isHidden": false}]}, )" +
                                     music + "}";
  auto onExisting = EditDocument::decode(withMusicTrack);
  ASSERT_EQ(onExisting.timeline.tracks.size(), 1u);
  // The track keeps its own name, which shows that the bed was added to it and that it was not
  // replaced.
  EXPECT_EQ(onExisting.timeline.tracks[0].name, "Score");
  EXPECT_EQ(onExisting.timeline.tracks[0].items.size(), 1u);

  const std::string rewritten = migrated.encoded();
  const Json j = parseJson(rewritten);
  // If the old music key were written beside the new track, the next read would convert it again
  // and add the bed a second time. Reading the rewritten text back and comparing it shows that the
  // conversion happens once.
  EXPECT_FALSE(j.contains("music") || j.contains("sounds") || j.contains("overlays"));
  EXPECT_EQ(EditDocument::decode(rewritten), migrated);
}

// ---- equality -------------------------------------------------------------------------------

TEST(EditDocumentEquality, EveryFieldTakesPart) {
  const EditDocument base = fullDocument();
  // One small change for each field. Some clear an optional and others alter a value inside it, so
  // both presence and content have to count in the comparison.
  const std::vector<std::pair<std::string, std::function<void(EditDocument&)>>> changes = {
      {"version", [](EditDocument& d) { d.version = 2; }},
      {"timeline", [](EditDocument& d) { d.timeline.segments[1].speed = 1.5; }},
      {"canvas", [](EditDocument& d) { d.canvas.shadow = false; }},
      {"bubble", [](EditDocument& d) { d.bubble.reset(); }},
      {"cursor", [](EditDocument& d) { d.cursor.isVisible = true; }},
      {"captions", [](EditDocument& d) { d.captions->size = 1.3; }},
      {"grade", [](EditDocument& d) { d.grade.reset(); }},
      {"effect", [](EditDocument& d) { d.effect->value["kind"] = "film"; }},
      {"voiceCleanup", [](EditDocument& d) { d.voiceCleanup = false; }},
      {"cameraHidesInSilence", [](EditDocument& d) { d.cameraHidesInSilence = false; }},
      {"zoomMotionBlur", [](EditDocument& d) { d.zoomMotionBlur = false; }},
      {"palette", [](EditDocument& d) { d.palette.reset(); }},
      {"style", [](EditDocument& d) { d.style = "vlog"; }},
      {"multicam", [](EditDocument& d) { d.multicam->offsets.reset(); }},
      {"atmosphere", [](EditDocument& d) { d.atmosphere.reset(); }},
      {"personLook", [](EditDocument& d) { d.personLook->outline = 0.4; }},
      {"cameraEnhance", [](EditDocument& d) { d.cameraEnhance.reset(); }},
      {"dub", [](EditDocument& d) { d.dub->language = "fr"; }},
  };
  // This matches the 18 keys that the full document writes. A new field needs a row here, a value
  // in fullDocument and a higher count in both places.
  ASSERT_EQ(changes.size(), 18u);
  // A copy has to compare equal first, or the inequalities below would prove nothing.
  EXPECT_EQ(EditDocument(base), base);
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    EditDocument changed = base;
    change(changed);
    EXPECT_NE(changed, base);
    // The change is also written, so a save keeps it.
    EXPECT_NE(changed.toJson(), base.toJson());
    // Equality and writing could both notice a change that reading then drops, so the changed
    // document is also read back.
    EXPECT_EQ(EditDocument::decode(changed.encoded()), changed);
  }
}

// ---- new documents and camera offsets --------------------------------------------------------

TEST(EditDocumentNew, FromAManifestCoversTheWholeRecording) {
  // The manifest gives the length in seconds and the timeline holds milliseconds: 6.4 becomes
  // 6400, as one segment from 0 to the end at normal speed.
  Manifest m = manifestOf(6.4);
  EditDocument plain(m);
  EXPECT_EQ(plain.timeline.sourceDurationMs, 6400);
  ASSERT_EQ(plain.timeline.segments.size(), 1u);
  EXPECT_EQ(plain.timeline.segments[0], seg("s1", 0, 6400));
  EXPECT_EQ(plain.canvas, CanvasStyle{});
  EXPECT_FALSE(plain.bubble);
  EXPECT_EQ(plain.cursor, CursorStyle{});

  // Canvas and bubble are optional in the manifest. When present they are carried into the new
  // edit; when absent, as above, the canvas takes its default and the bubble stays empty.
  m.canvas = CanvasStyle{};
  m.canvas->aspect = CanvasStyle::Aspect::square;
  m.bubble = BubbleLook{.shape = BubbleShape::rectangle};
  EditDocument styled(m);
  EXPECT_EQ(styled.canvas.aspect, CanvasStyle::Aspect::square);
  EXPECT_EQ(styled.bubble, m.bubble);
  EXPECT_FALSE(styled.multicam);
}

TEST(EditDocumentNew, CameraOffsetsAreSeededOnlyForShiftedExtraCameras) {
  Manifest m = manifestOf(10);
  // An offset is the start shift negated and turned into milliseconds: 0.25 s late gives -250, and
  // 0.1 s early gives 100. The main camera gets none although it is shifted by 0.5 s itself.
  m.cameras = std::vector<Manifest::CameraInfo>{
      camera("camera.mov", 0.5),             // the main camera is the reference
      camera("camera-2.mov", 0.25),          // seeded
      camera("camera-3.mov", 0),             // no shift
      camera("camera-4.mov", std::nullopt),  // no shift known
      camera("camera-5.mov", -0.1),          // started early
      camera("phone.mov", 0.3, true),        // the companion syncs itself
  };
  EditDocument d = twoSegmentDocument();
  d.seedCameraOffsets(m);
  ASSERT_TRUE(d.multicam);
  // Seeding had to create the multicam record, and it fills in the offsets alone, so no camera
  // switch or colour fix appears by itself.
  EXPECT_TRUE(d.multicam->switches.empty());
  EXPECT_TRUE(d.multicam->color.empty());
  EXPECT_EQ(d.multicam->offsets, (std::map<std::string, double>{{"camera-2.mov", -250}, {"camera-5.mov", 100}}));

  // Entries already there stay, and a record without offsets gains them.
  EditDocument existing = twoSegmentDocument();
  existing.multicam = Multicam{};
  existing.multicam->switches = {Multicam::Switch{1000, "camera-2.mov", std::nullopt, std::nullopt}};
  existing.multicam->offsets = std::nullopt;
  existing.seedCameraOffsets(m);
  EXPECT_EQ(existing.multicam->switches.size(), 1u);
  EXPECT_EQ(existing.multicam->offsets, (std::map<std::string, double>{{"camera-2.mov", -250}, {"camera-5.mov", 100}}));
  // The manifest would give -250 for this camera. The 40 must survive, because seeding runs on
  // each load and would otherwise undo an adjusted offset.
  existing.multicam->offsets = std::map<std::string, double>{{"camera-2.mov", 40}};
  existing.seedCameraOffsets(m);
  EXPECT_EQ(existing.multicam->offsets->at("camera-2.mov"), 40);

  // Nothing to seed: no record is made.
  Manifest single = manifestOf(10);
  single.cameras = std::vector<Manifest::CameraInfo>{camera("camera.mov", 1), camera("phone.mov", 2, true)};
  EditDocument untouched = twoSegmentDocument();
  untouched.seedCameraOffsets(single);
  EXPECT_FALSE(untouched.multicam);
}

TEST(EditDocumentNew, PhoneAnglesAreSeededWithTheExtraCameras) {
  Manifest m = manifestOf(10);
  // Unlike seedCameraOffsets, this seeding includes phones: 1.75 s becomes -1750. The last
  // camera's 1e306 s times 1000 exceeds the largest double and becomes infinite, which JSON can't
  // hold, so it gets no entry.
  m.cameras = std::vector<Manifest::CameraInfo>{
      camera("camera.mov", 0.5),                   // the reference, phone or not
      camera("camera-2.mov", 1.75, true),          // a phone that started 1.75 s in
      camera("camera-3.mov", 0, true),             // no shift
      camera("camera-4.mov", std::nullopt, true),  // no shift known
      camera("camera-5.mov", 0.25),                // an extra camera of this computer
      camera("camera-6.mov", 1e306, true),         // too large to write
  };
  EditDocument d = twoSegmentDocument();
  d.seedAngleOffsets(m);
  ASSERT_TRUE(d.multicam);
  EXPECT_EQ(d.multicam->offsets, (std::map<std::string, double>{{"camera-2.mov", -1750}, {"camera-5.mov", -250}}));

  // An offset already there is the person's (or a sync's): kept.
  d.multicam->offsets->at("camera-2.mov") = 120;
  d.seedAngleOffsets(m);
  EXPECT_EQ(d.multicam->offsets->at("camera-2.mov"), 120);

  // Only the main camera and unshifted phones: no record is made.
  Manifest plain = manifestOf(10);
  // The main camera is skipped for its place as the reference, even though it is a phone shifted
  // by 1 s here, and the second has a shift of 0.
  plain.cameras = std::vector<Manifest::CameraInfo>{camera("camera.mov", 1, true), camera("camera-2.mov", 0, true)};
  EditDocument untouched = twoSegmentDocument();
  untouched.seedAngleOffsets(plain);
  EXPECT_FALSE(untouched.multicam);
}

// ---- loading and saving -------------------------------------------------------------------------

class EditDocumentFiles : public BundleTest {
 protected:
  // One extra camera shifted by 0.5 s, so any load that seeds offsets leaves -500 for
  // "camera-2.mov" as its trace.
  Manifest shiftedManifest() const {
    Manifest m = manifestOf(6.4);
    m.cameras = std::vector<Manifest::CameraInfo>{camera("camera.mov", 0), camera("camera-2.mov", 0.5)};
    return m;
  }
  fs::path editFile() const { return bundle / "edit.json"; }
  // A fixed time, because the name of a set-aside file contains these seconds and the tests have
  // to spell it out.
  static constexpr std::int64_t kSeconds = 1772716029;
  EditDocument::Date now() const { return EditDocument::Date{std::chrono::seconds(kSeconds)}; }
};

TEST_F(EditDocumentFiles, AMissingFileGivesANewEditWithCameraOffsets) {
  // The origin tells the caller which way the document came about: created here, read from the
  // file, or recovered after the file could not be decoded.
  const auto loaded = EditDocument::loadReporting(bundle, shiftedManifest(), now());
  EXPECT_EQ(loaded.origin, EditDocument::Loaded::Origin::created);
  EXPECT_EQ(loaded.document.timeline.segments.at(0).sourceEndMs, 6400);
  ASSERT_TRUE(loaded.document.multicam);
  EXPECT_EQ(loaded.document.multicam->offsets->at("camera-2.mov"), -500);
  EXPECT_FALSE(fs::exists(editFile()));  // loading writes nothing
}

TEST_F(EditDocumentFiles, SavesAtomicallyAndReadsBackWhatWasSaved) {
  const EditDocument full = fullDocument();
  full.save(bundle);
  EXPECT_EQ(readFile(editFile()), full.encoded());
  // This manifest must bring no offsets of its own, or the loaded document would differ from the
  // saved one.
  const auto loaded = EditDocument::loadReporting(bundle, manifestOf(10), now());
  EXPECT_EQ(loaded.origin, EditDocument::Loaded::Origin::file);
  EXPECT_EQ(loaded.document, full);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(bundle)) ++entries;
  // The count is exact, so it also relies on the bundle folder starting out empty.
  EXPECT_EQ(entries, 1);
}

TEST_F(EditDocumentFiles, AFileReadFromDiskGetsCameraOffsetsToo) {
  // The saved document has no multicam record, so the offset found after loading can only come
  // from the manifest.
  twoSegmentDocument().save(bundle);
  const auto d = EditDocument::load(bundle, shiftedManifest());
  ASSERT_TRUE(d.multicam);
  EXPECT_EQ(d.multicam->offsets->at("camera-2.mov"), -500);
}

TEST_F(EditDocumentFiles, LoadingSeedsAPhoneAngleThatArrivedAfterTheTake) {
  // The phone's file is placed after the edit was first saved; the next load gives
  // it its offset.
  twoSegmentDocument().save(bundle);
  Manifest m = shiftedManifest();
  m.cameras->push_back(camera("camera-3.mov", 1.75, true));
  // load and read are separate entry points and have to seed alike, or the same edit would play
  // with different camera timing depending on which one opened it.
  for (const auto& d : {EditDocument::load(bundle, m), EditDocument::read(bundle, m)}) {
    ASSERT_TRUE(d.multicam);
    EXPECT_EQ(d.multicam->offsets, (std::map<std::string, double>{{"camera-2.mov", -500}, {"camera-3.mov", -1750}}));
  }
}

TEST_F(EditDocumentFiles, AnUndecodableFileIsSetAsideAndTheNextSaveWritesAFreshOne) {
  // The cursor lacks its other members, so the text is valid JSON that still doesn't decode. The
  // reported problem names the first missing one by its path.
  const std::string broken = withTimeline(R"("cursor": {"scale": 2})");
  writeRaw(editFile(), broken);
  const auto loaded = EditDocument::loadReporting(bundle, shiftedManifest(), now());
  EXPECT_EQ(loaded.origin, EditDocument::Loaded::Origin::recovered);
  const fs::path aside = bundle / ("edit-unreadable-" + std::to_string(kSeconds) + ".json");
  ASSERT_EQ(loaded.setAside, aside);
  EXPECT_NE(loaded.problem.find("cursor.smoothing"), std::string::npos) << loaded.problem;
  EXPECT_EQ(readRaw(aside), broken);
  // The file is moved and not copied, which leaves its place free for the next save.
  EXPECT_FALSE(fs::exists(editFile()));
  // A new edit from the manifest, without the offsets step.
  EXPECT_EQ(loaded.document, EditDocument(shiftedManifest()));

  // Saving after a recovery must write a fresh edit.json and leave the kept copy alone, so the
  // unreadable content stays available afterwards.
  loaded.document.save(bundle);
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(6.4)).timeline, loaded.document.timeline);
  EXPECT_EQ(readRaw(aside), broken);
}

TEST_F(EditDocumentFiles, SettingAsideNeverReplacesAnEarlierCopy) {
  // The same fixed time is used for both loads, so they ask for the same name. The plain one is
  // taken by "earlier", so the first load moves on to -2 and the second to -3.
  const std::string prefix = "edit-unreadable-" + std::to_string(kSeconds);
  writeRaw(bundle / (prefix + ".json"), "earlier");
  writeRaw(editFile(), "second");
  auto first = EditDocument::loadReporting(bundle, manifestOf(1), now());
  writeRaw(editFile(), "third");
  auto second = EditDocument::loadReporting(bundle, manifestOf(1), now());

  EXPECT_EQ(first.setAside, bundle / (prefix + "-2.json"));
  EXPECT_EQ(second.setAside, bundle / (prefix + "-3.json"));
  EXPECT_EQ(readRaw(bundle / (prefix + ".json")), "earlier");
  EXPECT_EQ(readRaw(bundle / (prefix + "-2.json")), "second");
  EXPECT_EQ(readRaw(bundle / (prefix + "-3.json")), "third");
}

TEST_F(EditDocumentFiles, AFileThatExistsButCannotBeReadFailsTheLoadAndIsLeftAlone) {
  // A folder in the file's place cannot be read, whoever runs the test.
  fs::create_directories(editFile() / "inside");
  // Failing to read isn't the same as failing to decode. The content is unknown, so the load
  // throws instead of setting the file aside and starting a new edit that a later save would write
  // over it.
  EXPECT_THROW(EditDocument::load(bundle, manifestOf(1)), FileError);
  EXPECT_TRUE(fs::is_directory(editFile() / "inside"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(bundle)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(EditDocumentFiles, AFileWithoutReadRightsFailsTheLoad) {
  // The superuser can read the file whatever its permissions, so the expected error would not
  // occur.
  if (::geteuid() == 0) GTEST_SKIP() << "rights do not stop the superuser";
  twoSegmentDocument().save(bundle);
  fs::permissions(editFile(), fs::perms::none);
  EXPECT_THROW(EditDocument::load(bundle, manifestOf(1)), FileError);
  // With the rights restored the same file loads in full, which shows that the failed load neither
  // moved nor changed it.
  fs::permissions(editFile(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(EditDocument::load(bundle, manifestOf(1)), twoSegmentDocument());
}

TEST_F(EditDocumentFiles, AnUndecodableFileThatCannotBeKeptFailsTheLoadAndStays) {
  // A folder so deep that "edit.json" still fits in a path but no set-aside name does.
  fs::path deep = root;
  // A Linux path may hold 4095 bytes. Adding "/edit.json" makes 4080, which fits, while
  // "/edit-unreadable-" with ten digits of seconds and ".json" adds 32 and makes 4102, which
  // doesn't.
  const std::size_t target = 4070;
  while (deep.native().size() + 201 < target) deep /= std::string(200, 'd');
  // Each pass above adds 201 bytes, a separator and 200 letters, which keeps single names under
  // the usual limit of 255. This last part makes up the difference to the target, less one byte
  // for its separator.
  deep /= std::string(target - deep.native().size() - 1, 'e');
  ASSERT_EQ(deep.native().size(), target);
  fs::create_directories(deep);
  writeRaw(deep / "edit.json", "not json");

  try {
    EditDocument::load(deep, manifestOf(1));
    FAIL() << "the load should fail";
  } catch (const FileError& e) {
    // The file can't be kept under another name, so the load has to fail: returning a new edit
    // would let the next save overwrite the only copy.
    EXPECT_NE(std::string(e.what()).find("left as it is"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readRaw(deep / "edit.json"), "not json");
}

// ---- media paths and queries ----------------------------------------------------------------------

TEST_F(EditDocumentFiles, MediaPathsStayInsideTheBundle) {
  fs::create_directories(bundle / "assets" / "music");
  fs::create_directories(root / "outside");
  // One link leads to a folder that exists and the other to a file that doesn't, because a check
  // that only follows existing targets would let the second one through.
  fs::create_symlink(root / "outside", bundle / "escape");
  fs::create_symlink(root / "outside" / "later.m4a", bundle / "later.m4a");

  // Refused are empty, absolute and home paths, paths that name the bundle itself, and those that
  // leave it through ".." or a link. The explicit length of 10 keeps the null byte and the "b"
  // after it in the string. Accepted paths needn't exist yet: neither dub nor assets/new has been
  // created.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"/etc/passwd", false},
      {"~/notes.txt", false},
      {"../outside/x.m4a", false},
      {"assets/../../outside/x.m4a", false},
      {".", false},
      {"./", false},
      {"assets/..", false},
      {"escape/x.m4a", false},
      // A missing folder climbed out of by ".." must not hide the link behind it.
      {"missing/../escape/x.m4a", false},
      {"assets/missing/../../escape/x.m4a", false},
      // Nor a link out to a file not made yet: one written there lands outside.
      {"later.m4a", false},
      {std::string("assets/a\0b", 10), false},
      {"assets/music/a.m4a", true},
      {"assets/../dub/de.m4a", true},
      {"assets/new/", true},
  };
  for (const auto& [path, accepted] : cases) {
    SCOPED_TRACE(path);
    const auto resolved = EditDocument::resolveMediaPath(path, bundle);
    EXPECT_EQ(resolved.has_value(), accepted);
  }
  // The result is the real path with ".." folded away, although the dub folder doesn't exist, so
  // callers get one spelling for one file.
  EXPECT_EQ(EditDocument::resolveMediaPath("assets/../dub/de.m4a", bundle), fs::canonical(bundle) / "dub" / "de.m4a");
}

TEST_F(EditDocumentFiles, ABundleBehindASymbolicLinkStillAcceptsItsOwnFiles) {
  fs::create_directory_symlink(bundle, root / "link.brevn");
  // The bundle's own path must be resolved before the two are compared. Otherwise the real
  // location of the file would not start with the link's path and would look as if it were
  // outside.
  const auto resolved = EditDocument::resolveMediaPath("assets/a.png", root / "link.brevn");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, fs::canonical(bundle) / "assets" / "a.png");
}

TEST_F(EditDocumentFiles, TranscriptsAreReadByPathAndEveryFailureGivesNone) {
  Transcript t;
  t.locale = "de-DE";
  t.words = {Word{"Hallo", 0, 400, std::nullopt, std::nullopt}};
  fs::create_directories(bundle / "dub");
  t.save(bundle / "dub");
  // This is valid JSON whose words are a number and not a list, so it gets past the parser and
  // fails in decoding. The caller sees the same empty result as for a missing file.
  writeRaw(bundle / "dub" / "broken.json", "{\"words\": 3}");

  const auto read = EditDocument::transcript("dub/transcript.json", bundle);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->words, t.words);
  EXPECT_FALSE(EditDocument::transcript("dub/broken.json", bundle));
  EXPECT_FALSE(EditDocument::transcript("dub/missing.json", bundle));
  // The same file reached from outside the bundle is refused; back inside it is fine.
  fs::create_directories(root / "outside");
  t.save(root / "outside");
  EXPECT_FALSE(EditDocument::transcript("../outside/transcript.json", bundle));
  // The path leaves the bundle and comes back by the bundle's own folder name. What counts is
  // where it ends, not whether it contains "..".
  EXPECT_TRUE(EditDocument::transcript("../p.brevn/dub/transcript.json", bundle));
}

TEST(EditDocumentQueries, ItemsMusicAndCredits) {
  EditDocument d = twoSegmentDocument();
  d.timeline.tracks = {
      track("t1", Track::Kind::overlay,
            {item("i1", TrackItem::Kind::image, "A"), item("i2", TrackItem::Kind::image, "")}),
      track("t2", Track::Kind::music, {item("i3", TrackItem::Kind::audio, "B")}),
      track("t3", Track::Kind::music, {item("i4", TrackItem::Kind::audio, "A", true)}),
  };
  // Items come out track by track in timeline order, whatever the kind of track.
  std::vector<std::string> ids;
  for (const auto& i : d.allItems()) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"i1", "i2", "i3", "i4"}));
  // "A" is the title of two items but is credited once, and the item with an empty title gives no
  // credit.
  EXPECT_EQ(d.credits(), (std::vector<std::string>{"A", "B"}));
  // Only the first music track counts, and its item does not fill the edit.
  EXPECT_FALSE(d.musicItem());

  // The new item is second in the first music track, so the search has to go past i3, which
  // doesn't fill the edit. i4 does fill it but sits in a later music track and is not chosen.
  d.timeline.tracks[1].items.push_back(item("i5", TrackItem::Kind::audio, std::nullopt, true));
  ASSERT_TRUE(d.musicItem());
  EXPECT_EQ(d.musicItem()->id, "i5");
}

}  // namespace
}  // namespace brevanto
