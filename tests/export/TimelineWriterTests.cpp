// The two interchange timeline writers: whole documents worked out by hand from the
// formats' rules, the skipped tally, lanes and shared assets, and the inputs a
// hand-edited file can hold (times no frame count can carry, characters XML cannot
// carry). Both forms are also checked by xmllint against schemas of the formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "TimelineFixtures.h"
#include "export/Fcpxml.h"
#include "export/PremiereXml.h"
#include "foundation/Files.h"
#include "support/Processes.h"
#include "support/ScratchTest.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;
using testing::editOf;
using testing::manifestOf;
using testing::marker;
using testing::seg;

// Builds a timeline item anchored in output time, that is milliseconds of the finished edit and
// not of the recording. A test that needs a source anchor overwrites the field afterwards, as the
// removed clip in ItemsLanesAndTheTally does.
TrackItem item(TrackItem::Kind kind, std::string file, double atMs, double durationMs) {
  TrackItem i;
  i.kind = kind;
  i.file = std::move(file);
  i.anchor = Anchor::output(atMs);
  i.durationMs = durationMs;
  return i;
}

// Two kept stretches, the second at 2x and muted, with a marker in the first and one
// in the removed stretch between them.
EditDocument twoSegments() {
  // 2000 ms of source at speed 2 lasts 1000 ms in the edit, so at 30 frames a second this segment
  // takes 30 output frames but spans source frames 90 to 150. Together with the 60 frames of s1
  // the edit is 90 frames long.
  auto second = seg("s2", 3000, 5000, 2);
  // Muting removes the sound clips only: the expected documents below still hold screen and camera
  // for this segment, but no second microphone clip.
  second.muted = true;
  EditDocument d = editOf({seg("s1", 0, 2000), second});
  // Markers are given in source time. 1000 ms falls in s1 and comes out at frame 30, while 2500 ms
  // lies between the segments and must leave no text in either document. The first name holds
  // characters that have to be escaped.
  d.timeline.markers = {marker(1000, "A & <b>"), marker(2500, "gone")};
  return d;
}

// The space and the ampersand take different routes into a URL: the space becomes %20 and the
// ampersand stays, to be escaped for XML as &amp; afterwards. No test here creates this folder, so
// the expected texts do not depend on recordings being on disk.
const fs::path kBundle = "/b/My Take &.brevn";

// Compares the text byte for byte, so indentation, attribute order and resource numbers are all
// part of what is checked. A deliberate change to the layout of the document has to be made in the
// expected string too.
TEST(FcpxmlWriter, WritesTheWholeDocument) {
  const auto written =
      FCPXML::document(twoSegments(), manifestOf({T::screen, T::camera, T::microphone}), kBundle, "T & <x>");
  // Percent-encoding comes first and XML escaping second. In the other order the semicolon and the
  // ampersand of &amp; would already stand in the path when it is encoded, and a file name could
  // no longer be read back from the URL.
  const std::string src = "file:///b/My%20Take%20&amp;.brevn/";
  // The second clip shows how speed is written. It sits at output frame 60 and lasts 30 frames,
  // and its timeMap leads from 90/30s to 150/30s of source while its own time runs from 90/30s to
  // 120/30s, which is 2x. The camera inside it is placed at 90/30s, because the offset of a nested
  // clip counts in its parent's time, which begins at the parent's start.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE fcpxml>\n"
      "<fcpxml version=\"1.10\">\n"
      "  <resources>\n"
      "    <format id=\"r1\" frameDuration=\"1/30s\" width=\"1920\" height=\"1080\"/>\n"
      "    <asset id=\"r2\" name=\"screen\" start=\"0s\" duration=\"300/30s\" hasVideo=\"1\" format=\"r1\">\n"
      "      <media-rep kind=\"original-media\" src=\"" +
      src +
      "screen.mov\"/>\n"
      "    </asset>\n"
      "    <asset id=\"r3\" name=\"camera\" start=\"0s\" duration=\"300/30s\" hasVideo=\"1\" format=\"r1\">\n"
      "      <media-rep kind=\"original-media\" src=\"" +
      src +
      "camera.mov\"/>\n"
      "    </asset>\n"
      "    <asset id=\"r4\" name=\"mic\" start=\"0s\" duration=\"300/30s\" hasAudio=\"1\" audioSources=\"1\" "
      "audioChannels=\"2\" audioRate=\"48000\">\n"
      "      <media-rep kind=\"original-media\" src=\"" +
      src +
      "mic.mov\"/>\n"
      "    </asset>\n"
      "  </resources>\n"
      "  <library>\n"
      "    <event name=\"Brevanto\">\n"
      "      <project name=\"T &amp; &lt;x&gt;\">\n"
      "        <sequence format=\"r1\" duration=\"90/30s\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" "
      "audioRate=\"48k\">\n"
      "          <spine>\n"
      "        <asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"60/30s\" name=\"screen\">\n"
      "          <asset-clip ref=\"r3\" lane=\"1\" offset=\"0s\" start=\"0s\" duration=\"60/30s\" name=\"camera\"/>\n"
      "          <asset-clip ref=\"r4\" lane=\"-1\" offset=\"0s\" start=\"0s\" duration=\"60/30s\" name=\"mic\"/>\n"
      "          <marker start=\"30/30s\" duration=\"1/30s\" value=\"A &amp; &lt;b&gt;\"/>\n"
      "        </asset-clip>\n"
      "        <asset-clip ref=\"r2\" offset=\"60/30s\" start=\"90/30s\" duration=\"30/30s\" name=\"screen\">\n"
      "          <timeMap><timept time=\"90/30s\" value=\"90/30s\" interp=\"linear\"/><timept time=\"120/30s\" "
      "value=\"150/30s\" interp=\"linear\"/></timeMap>\n"
      "          <asset-clip ref=\"r3\" lane=\"1\" offset=\"90/30s\" start=\"90/30s\" duration=\"60/30s\" "
      "name=\"camera\"/>\n"
      "        </asset-clip>\n"
      "          </spine>\n"
      "        </sequence>\n"
      "      </project>\n"
      "    </event>\n"
      "  </library>\n"
      "</fcpxml>\n";
  EXPECT_EQ(written.text, expected);
  // The tally is for things the format could not carry. The marker in the removed stretch is left
  // out of the text but is not counted here.
  EXPECT_TRUE(written.skipped.empty());
}

// The same edit as in the FCPXML test, so the two expected texts can be compared: here times are
// bare frame counts next to a rate element, not fractions of a second.
TEST(PremiereWriter, WritesTheWholeDocument) {
  const auto written =
      PremiereXML::document(twoSegments(), manifestOf({T::screen, T::camera, T::microphone}), kBundle, "T & <x>");
  const std::string R = "<rate><timebase>30</timebase><ntsc>FALSE</ntsc></rate>";
  const std::string url = "file://localhost/b/My%20Take%20&amp;.brevn/";
  // The full file element, written only where a file is first used. Later clips of the same file
  // refer to it by id alone, as the second screen and camera clips do with an empty file element.
  const auto video = [&](const std::string& id, const std::string& name) {
    return "<file id=\"" + id + "\"><name>" + name + "</name><pathurl>" + url + name + "</pathurl>" + R +
           "<duration>300</duration><media><video><samplecharacteristics>" + R +
           "<width>1920</width><height>1080</height></samplecharacteristics></video></media></file>";
  };
  const std::string mic = "<file id=\"file-3\"><name>mic.mov</name><pathurl>" + url + "mic.mov</pathurl>" + R +
                          "<duration>300</duration><media><audio><samplecharacteristics><depth>16</depth>"
                          "<samplerate>48000</samplerate></samplecharacteristics><channelcount>2</channelcount>"
                          "</audio></media></file>";
  // The tail comes after the file element: the speed filter for a retimed clip, the source track
  // for a sound clip, or nothing. The order matters because the documents are compared as text.
  const auto clip = [&](int id, const std::string& name, const std::string& times, const std::string& file,
                        const std::string& tail) {
    return fmt::format("<clipitem id=\"clipitem-{}\"><name>{}</name><enabled>TRUE</enabled>{}{}</clipitem>", id, name,
                       times, file + tail);
  };
  const std::string first = "<duration>60</duration>" + R + "<start>0</start><end>60</end><in>0</in><out>60</out>";
  // start and end are frames of the edit, in and out are frames of the source. The clip fills 30
  // frames of the edit (60 to 90) but uses 60 of the source (90 to 150), and the filter accounts
  // for the difference. The duration equals the out point, here 150 and in the first segment 60.
  const std::string second = "<duration>150</duration>" + R + "<start>60</start><end>90</end><in>90</in><out>150</out>";
  // Speed is a percentage with two decimals, so 2x is 200.00. The direction is a parameter of its
  // own and not a negative speed. In this edit both video clips of the second segment carry the
  // filter.
  const std::string fast =
      "<filter><effect><name>Time Remap</name><effectid>timeremap</effectid><effectcategory>motion</effectcategory>"
      "<effecttype>motion</effecttype><mediatype>video</mediatype><parameter><parameterid>variablespeed</parameterid>"
      "<name>variablespeed</name><value>0</value></parameter><parameter><parameterid>speed</parameterid><name>speed"
      "</name><value>200.00</value></parameter><parameter><parameterid>reverse</parameterid><name>reverse</name>"
      "<value>FALSE</value></parameter></effect></filter>";
  const std::string source = "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>";
  // Clip numbers are given segment by segment, but the clips are written track by track. Screen,
  // camera and microphone of s1 take 1, 2 and 3 and those of s2 take 4 and 5, so the screen track
  // reads 1, 4 and the camera track 2, 5.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE xmeml>\n"
      "<xmeml version=\"4\">\n"
      "  <sequence id=\"sequence-1\">\n"
      "    <name>T &amp; &lt;x&gt;</name>\n"
      "    <duration>90</duration>\n"
      "    " +
      R +
      "\n"
      "    <timecode>" +
      R +
      "<string>00:00:00:00</string><frame>0</frame><displayformat>NDF</displayformat>"
      "</timecode>\n"
      "    <media>\n"
      "      <video>\n"
      "        <format><samplecharacteristics>" +
      R +
      "<width>1920</width><height>1080</height>"
      "<pixelaspectratio>square</pixelaspectratio></samplecharacteristics></format>\n"
      "        <track>\n"
      "          " +
      clip(1, "screen", first, video("file-1", "screen.mov"), "") +
      "\n"
      "          " +
      clip(4, "screen", second, "<file id=\"file-1\"/>", fast) +
      "\n"
      "        </track>\n"
      "        <track>\n"
      "          " +
      clip(2, "camera", first, video("file-2", "camera.mov"), "") +
      "\n"
      "          " +
      clip(5, "camera", second, "<file id=\"file-2\"/>", fast) +
      "\n"
      "        </track>\n"
      "      </video>\n"
      "      <audio>\n"
      "        <numOutputChannels>2</numOutputChannels>\n"
      "        <track>\n"
      "          " +
      clip(3, "mic", first, mic, source) +
      "\n"
      "        </track>\n"
      "      </audio>\n"
      "    </media>\n"
      "    <marker><name>A &amp; &lt;b&gt;</name><comment></comment><in>30</in><out>-1</out></marker>\n"
      "  </sequence>\n"
      "</xmeml>\n";
  EXPECT_EQ(written.text, expected);
  EXPECT_TRUE(written.skipped.empty());
}

// Every time in both documents rests on this conversion. Halves round away from zero: 500 ms at 25
// is 12.5 frames and gives 13, and -500 ms gives -13. NaN becomes 0, and values beyond 64 bits
// stop at the largest or smallest integer, since converting them directly to an integer is
// undefined in C++.
TEST(TimelineText, FramesAndTimes) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t most = std::numeric_limits<std::int64_t>::max(), least = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double ms;
    std::int64_t timebase;
    std::int64_t frames;
    // Zero frames are written as a bare 0s, without the timebase. That covers times that round
    // down to nothing as well: 10 ms at 30 is 0.3 of a frame.
    std::string time;
  } cases[] = {
      {1500, 30, 45, "45/30s"},
      {500, 25, 13, "13/25s"},
      {-500, 25, -13, "-13/25s"},
      {10, 30, 0, "0s"},
      {std::nan(""), 30, 0, "0s"},
      {inf, 30, most, fmt::format("{}/30s", most)},
      {-inf, 30, least, fmt::format("{}/30s", least)},
      {1e300, 30, most, fmt::format("{}/30s", most)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(TimelineText::frames(c.ms, c.timebase), c.frames);
    EXPECT_EQ(FCPXML::time(c.ms, c.timebase), c.time);
  }
  // The timebase is the denominator of every written fraction, so zero and negative rates are
  // raised to 1.
  EXPECT_EQ(TimelineText::timebase(0), 1);
  EXPECT_EQ(TimelineText::timebase(-5), 1);
}

TEST(TimelineText, TextAndPaths) {
  // An apostrophe is left alone, which is correct only while attributes are written in double
  // quotes. Of the control characters, tab and newline stay and the others go. Bytes that are not
  // valid UTF-8 are dropped one sequence at a time and the text around them is kept, so "cut \xC3
  // off" keeps both of its spaces.
  struct Case {
    std::string in, escaped;
  } texts[] = {
      {"a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e ' f"},
      {std::string("bell\x07 nul") + '\0' + "tab\tline\n", "bell nultab\tline\n"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
      {"cut \xC3 off \xFF bytes \xEF\xBF\xBE", "cut  off  bytes "},  // a stray byte, a non-character
      {"\xC0\xAF overlong", " overlong"},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TimelineText::escaped(c.in), c.escaped);
  }
  // encodedPath keeps the slashes and leaves the ampersand for the XML escaping. The characters #,
  // ? and % must be encoded, or a reader would end the path at the first two and take the third
  // for the start of an escape. Other characters are encoded byte by byte, so the two bytes of an
  // accented e give %C3%A9.
  struct Path {
    std::string in, out;
  } paths[] = {
      {"/a b/c&d.mov", "/a%20b/c&d.mov"},
      {"/x/%/y#z?.mov", "/x/%25/y%23z%3F.mov"},
      {"/caf\xC3\xA9/[1].mov", "/caf%C3%A9/%5B1%5D.mov"},
      {"/keep/-._~!$'()*+,;=:@", "/keep/-._~!$'()*+,;=:@"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.in);
    EXPECT_EQ(TimelineText::encodedPath(p.in), p.out);
  }
}

class TimelineWriters : public testing::ScratchTest {};

// A project named by a relative path is written with absolute file URLs.
TEST_F(TimelineWriters, RelativeFoldersBecomeAbsolute) {
  // fs::relative resolves the x/.. part and names the folder as seen from the current one. A
  // writer has to join the result to the current folder and remove any leading ../ steps before
  // the expected URL can appear.
  const fs::path relative = fs::relative(dir / "x" / ".." / "take.brevn");
  const std::string absolute = TimelineText::encodedPath((dir / "take.brevn").lexically_normal().string());
  EXPECT_NE(FCPXML::document(editOf({seg("s1", 0, 1000)}), manifestOf({T::screen}), relative, "t")
                .text.find("src=\"file://" + absolute + "/screen.mov\""),
            std::string::npos);
  EXPECT_NE(PremiereXML::document(editOf({seg("s1", 0, 1000)}), manifestOf({T::screen}), relative, "t")
                .text.find("<pathurl>file://localhost" + absolute + "/screen.mov</pathurl>"),
            std::string::npos);
}

// Timeline items: lanes by kind in track order, the tally of what is left out, one
// asset for one file whoever uses it first, and more than ten assets in order.
TEST_F(TimelineWriters, ItemsLanesAndTheTally) {
  const fs::path bundle = dir / "take one.brevn";
  fs::create_directories(bundle / "media");
  // One byte is enough, because an item's file has to exist but is not decoded. A file that is not
  // there goes into the tally, as none.mov does below.
  for (int i = 0; i < 11; ++i) writeFileAtomically(bundle / "media" / fmt::format("clip{}.mov", i), "x");
  writeFileAtomically(bundle / "media" / "logo.png", "x");
  writeFileAtomically(bundle / "mic.mov", "x");

  // The edit lasts 6000 ms: output 0 to 4000 is source 0 to 4000, and output 4000 to 6000 is
  // source 6000 to 8000. The positions expected below follow from this.
  EditDocument d = editOf({seg("s1", 0, 4000), seg("s2", 6000, 8000)});
  using K = TrackItem::Kind;
  std::vector<TrackItem> clips;
  for (int i = 0; i < 11; ++i) clips.push_back(item(K::video, fmt::format("media/clip{}.mov", i), 100 * i, 50));
  auto cut = item(K::video, "media/clip0.mov", 0, 100);
  cut.anchor = Anchor::source(5000);  // in the removed stretch: dropped without a count
  clips.push_back(cut);
  // The edit ends at 6000 ms, so this clip is dropped, and like the one before it adds nothing to
  // the tally.
  auto late = item(K::video, "media/clip1.mov", 9000, 100);  // after the end of the edit
  clips.push_back(late);
  d.timeline.tracks = {
      testing::track("missing", Track::Kind::overlay, {item(K::video, "media/none.mov", 0, 100)}),
      testing::track("clips", Track::Kind::overlay, clips),
      testing::track(
          "pictures", Track::Kind::overlay,
          {item(K::image, "media/logo.png", 4500, 500), item(K::composition, "", 0, 100), item(K::mask, "", 0, 100)}),
      testing::track("music", Track::Kind::music, {item(K::audio, "mic.mov", 0, 1000)}),
  };
  d.captions = CaptionStyle{};
  // A layout is counted even though the manifest of this test has no camera track.
  d.timeline.segments[1].layout = SegmentLayout::pip;

  const auto fcp = FCPXML::document(d, manifestOf({T::screen, T::microphone}), bundle, "t");
  // The whole map is compared, so a new or a renamed reason fails the test as well. The
  // composition counts as graphics and the mask as masks; neither counts as a missing file, though
  // both have an empty file name.
  const std::map<std::string, std::int64_t> tally{
      {"captions", 1}, {"graphics", 1}, {"layouts and backgrounds", 1}, {"masks", 1}, {"missing files", 1}};
  EXPECT_EQ(fcp.skipped, tally);
  // r2 screen, r3 mic, then the eleven clips from r4: r10 follows r9, r13 is the last.
  const auto at = [&](const std::string& s) { return fcp.text.find(s); };
  // Guards against ordering the ids as text, where r10 would come before r9. Clip number i has the
  // id r(4+i), so clip9 is r13, clip10 is r14 and the picture follows as r15.
  EXPECT_LT(at("id=\"r9\""), at("id=\"r10\""));
  EXPECT_LT(at("id=\"r13\" name=\"clip9\""), at("id=\"r14\" name=\"clip10\""));
  // The track of the missing file takes no lane: the clips are on lane 2, the picture on 3.
  EXPECT_NE(at("<asset-clip ref=\"r4\" lane=\"2\" offset=\"0s\" start=\"0s\" duration=\"2/30s\" name=\"clip0\"/>"),
            std::string::npos);
  // Output 4500 ms is 500 ms into s2, which is source 6500 ms, or frame 195: the offset counts in
  // the source time of the clip that carries the picture. A still is written as a video element
  // and not as an asset-clip.
  EXPECT_NE(at("<video ref=\"r15\" lane=\"3\" offset=\"195/30s\" start=\"0s\" duration=\"15/30s\" name=\"logo\"/>"),
            std::string::npos);
  // The music shares the microphone's asset and keeps its name.
  EXPECT_NE(at("<asset-clip ref=\"r3\" lane=\"-3\" offset=\"0s\" start=\"0s\" duration=\"30/30s\" name=\"mic\"/>"),
            std::string::npos);

  const auto premiere = PremiereXML::document(d, manifestOf({T::screen, T::microphone}), bundle, "t");
  EXPECT_EQ(premiere.skipped, tally);
  // The microphone's second clip and the music share the microphone's file.
  std::size_t shared = 0;
  // The first microphone clip does not match, because it carries the full file element. Only
  // references by id are counted.
  for (auto p = premiere.text.find("<file id=\"file-2\"/><sourcetrack>"); p != std::string::npos;
       p = premiere.text.find("<file id=\"file-2\"/><sourcetrack>", p + 1))
    ++shared;
  EXPECT_EQ(shared, 2u);
  EXPECT_NE(premiere.text.find("<name>logo</name><enabled>TRUE</enabled><duration>15</duration>"), std::string::npos);
}

// What only a hand-edited file holds still gives a document of whole numbers.
TEST(TimelineWritersHandEdited, SpeedsAndTimesThatCannotBeConverted) {
  const double inf = std::numeric_limits<double>::infinity();
  // A speed is a divisor when the length of a segment is worked out, so zero and NaN are the
  // values most likely to spread into later times. The other two segments bring in an end too
  // large for any frame count and bounds that are not numbers.
  for (const double speed : {0.0, -2.0, std::nan(""), inf}) {
    SCOPED_TRACE(speed);
    EditDocument d = editOf({seg("s1", 0, 1000, speed), seg("s2", 2000, 1e300), seg("s3", std::nan(""), inf)});
    d.timeline.markers = {marker(inf, "x")};
    for (const auto& text : {FCPXML::document(d, manifestOf({T::screen}), kBundle, "t").text,
                             PremiereXML::document(d, manifestOf({T::screen}), kBundle, "t").text}) {
      // This searches the whole text, so the title, the marker name and the path used here must
      // not contain these letters themselves.
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.find("inf"), std::string::npos);
      // The end at 1e300 ms shows up as the largest 64-bit integer, the same limit that
      // FramesAndTimes checks.
      EXPECT_NE(text.find("9223372036854775807"), std::string::npos);
    }
  }
}

// Both forms of a range of edits are read by xmllint against schemas of the formats.
TEST_F(TimelineWriters, DocumentsFollowTheirSchemas) {
  const fs::path schemas = fs::path(BV_SOURCE_DIR) / "tests/export/schemas";
  // Combines reverse and freeze in one segment, between one at half speed and one at normal speed,
  // so that the schemas see the markup of each.
  auto reversed = testing::reversed(seg("s2", 3000, 5000));
  reversed.freeze = true;
  EditDocument d = editOf({seg("s1", 0, 2000, 0.5), reversed, seg("s3", 6000, 9000)});
  // An empty marker name, and one with a control character that XML 1.0 does not allow even when
  // written as a character reference.
  d.timeline.markers = {marker(1000, ""), marker(7000, "b\x01 & c")};
  writeFileAtomically(dir / "a b&c.png", "x");
  // The picture is named by an absolute path outside the bundle, with a space and an ampersand in
  // it.
  d.timeline.tracks = {testing::track("o", Track::Kind::overlay,
                                      {item(TrackItem::Kind::image, (dir / "a b&c.png").string(), 100, 500)})};
  // With no tracks at all there is no main recording to place on the timeline, and the documents
  // still have to satisfy the schemas. The rate is 25 here, so 30 is not the only one checked.
  struct Case {
    std::string name;
    std::vector<T> tracks;
  } cases[] = {
      {"all", {T::screen, T::camera, T::microphone, T::systemAudio}}, {"camera only", {T::camera}}, {"none", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = manifestOf(c.tracks, 25);
    writeFileAtomically(dir / "t.fcpxml", FCPXML::document(d, m, kBundle, "A \"title\" & <more>").text);
    writeFileAtomically(dir / "t.xml", PremiereXML::document(d, m, kBundle, "A \"title\" & <more>").text);
    for (const auto& [file, schema] : {std::pair{"t.fcpxml", "fcpxml.rng"}, std::pair{"t.xml", "xmeml.rng"}}) {
      // xmllint exits with a status other than zero both for malformed XML and for a document the
      // schema refuses; its messages are added to the failure.
      const auto run =
          testing::runCommand({"xmllint", "--noout", "--relaxng", (schemas / schema).string(), (dir / file).string()});
      EXPECT_EQ(run.status, 0) << file << "\n" << run.out << run.err;
    }
  }
  // An edit without segments must still give a valid FCPXML document.
  const auto empty = editOf({});
  writeFileAtomically(dir / "e.fcpxml", FCPXML::document(empty, manifestOf({T::screen}), kBundle, "e").text);
  EXPECT_EQ(testing::runCommand(
                {"xmllint", "--noout", "--relaxng", (schemas / "fcpxml.rng").string(), (dir / "e.fcpxml").string()})
                .status,
            0);
}

}  // namespace
}  // namespace brevanto
