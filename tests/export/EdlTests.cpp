// The edit decision list: the rules' worked examples, a table of edits held byte for
// byte against goldens/*.edl (BV_WRITE_GOLDENS=1 writes them afresh, to be read by
// eye before they are kept), and a strict reader of CMX 3600 columns that reads every
// event of every case back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "TimelineFixtures.h"
#include "export/Edl.h"
#include "foundation/Files.h"
#include "support/Timelines.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using T = ProjectBundle::Track;
using K = TrackItem::Kind;
using testing::editOf;
using testing::manifestOf;
using testing::marker;
using testing::seg;

// A half-second item that differs only in its kind, for the test that counts left-out items by
// kind; the file name is never opened there.
TrackItem item(K kind) {
  TrackItem i;
  i.kind = kind;
  i.file = "media/x";
  i.durationMs = 500;
  return i;
}

// Counts frames without dropping any: 01:00:02:00 at 30 fps is ((1 * 60 + 0) * 60 + 2) * 30 + 0 =
// 108060. A field that can't be read stays 0 and nothing fails here, so readEvents checks the
// shape of an event's four times itself.
std::int64_t framesOf(const std::string& timecode, std::int64_t fps) {
  int h = 0, m = 0, s = 0, f = 0;
  std::sscanf(timecode.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f);
  return ((std::int64_t(h) * 60 + m) * 60 + s) * fps + f;
}

// One event as a CMX 3600 reader takes it from fixed columns.
struct Event {
  int number = 0;
  // The track keeps its five columns with their padding, "V    " or "A    ", so that checkEvents
  // compares the padding too.
  std::string track, clip;
  std::int64_t sourceIn = 0, sourceOut = 0, recordIn = 0, recordOut = 0;
  // From the M2 line, and empty without one: the speed in frames per second (60.0 for double speed
  // at 30 fps, negative for reversed), then the source frame where the motion starts.
  std::optional<double> motion;
  std::optional<std::int64_t> motionAt;
  std::vector<std::string> locators;
};

// Reads the list strictly: the header, then blocks of an event line (76 columns),
// an optional motion line, the clip name, locators, and an empty line. Any line out
// of place fails the test.
std::vector<Event> readEvents(const std::string& text, std::int64_t fps) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // getline drops the line feeds and gives no extra string after the last one, so the ending of
  // the list is checked on the raw text instead.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_TRUE(text.ends_with("\n\n")) << "the list ends with an empty line and one more line feed";
  EXPECT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("TITLE: "));
  EXPECT_EQ(lines[1], "FCM: NON-DROP FRAME");
  EXPECT_EQ(lines[2], "");
  static const std::regex timecode(R"(\d{2,}:\d{2}:\d{2}:\d{2})");
  std::vector<Event> events;
  // The loop header doesn't advance: each branch takes the lines it has read, and a line that fits
  // nowhere fails the next expectation.
  for (std::size_t i = 3; i < lines.size();) {
    const std::string& e = lines[i++];
    EXPECT_EQ(e.size(), 76u) << e;
    // A fatal gtest assertion needs a function that returns void, so this one leaves by hand. The
    // fixed columns cut out below are there only when the line has its 76 characters.
    if (e.size() != 76) return events;
    Event ev;
    ev.number = std::stoi(e.substr(0, 3));
    EXPECT_EQ(e.substr(3, 11), "  AX       ") << e;
    ev.track = e.substr(14, 5);
    EXPECT_EQ(e.substr(19, 10), " C        ") << e;
    // The times start at columns 29, 41, 53 and 65 and are 11 wide: source in, source out, record
    // in, record out. The last ends at 65 + 11 = 76, the end of the line, which is why only the
    // first three have a space to check after them.
    for (int k = 0; k < 4; ++k) {
      const std::string tc = e.substr(29 + 12 * k, 11);
      EXPECT_TRUE(std::regex_match(tc, timecode)) << e;
      if (k < 3) {
        EXPECT_EQ(e[29 + 12 * k + 11], ' ') << e;
      }
      (k == 0 ? ev.sourceIn : k == 1 ? ev.sourceOut : k == 2 ? ev.recordIn : ev.recordOut) = framesOf(tc, fps);
    }
    // The motion line is optional because a segment at plain speed has none. Its speed fills five
    // columns from 14, sign included ("060.0", "-60.0"), and its time runs from column 23 to the
    // end.
    if (i < lines.size() && lines[i].starts_with("M2")) {
      const std::string& m = lines[i++];
      EXPECT_EQ(m.substr(0, 14), "M2   AX       ") << m;
      ev.motion = std::stod(m.substr(14, 5));
      EXPECT_EQ(m.substr(19, 4), "    ") << m;
      ev.motionAt = framesOf(m.substr(23), fps);
    }
    EXPECT_LT(i, lines.size());
    if (i >= lines.size()) return events;
    EXPECT_TRUE(lines[i].starts_with("* FROM CLIP NAME: ")) << lines[i];
    // 18 is the length of "* FROM CLIP NAME: ", so the rest of the line is the name.
    ev.clip = lines[i++].substr(18);
    while (i < lines.size() && lines[i].starts_with("* LOC: ")) ev.locators.push_back(lines[i++]);
    EXPECT_LT(i, lines.size());
    // A list that stops without the empty line has failed just above; the guard then keeps the
    // reader from running past the last line.
    if (i < lines.size()) {
      EXPECT_EQ(lines[i++], "") << "an empty line after each event";
    }
    events.push_back(std::move(ev));
  }
  return events;
}

// What holds for every list: numbers run on modulo 1000, the source spans as many
// frames as the record side, each picture event starts where the last one ended
// (from 01:00:00:00), and a sound event shares its picture event's record times.
void checkEvents(const std::vector<Event>& events, std::int64_t fps) {
  // The record side starts at one hour, 108000 frames at 30 fps. From there only picture events
  // move it on.
  std::int64_t lastOut = 3600 * fps;
  // Points into `events`, which doesn't change during the loop. It stays null until a picture
  // event is met, so a list that opens with sound is caught.
  const Event* picture = nullptr;
  for (std::size_t n = 0; n < events.size(); ++n) {
    const Event& e = events[n];
    SCOPED_TRACE(fmt::format("event {}", n + 1));
    // Event 999 is numbered 999, event 1000 is 0 and event 1001 is 1.
    EXPECT_EQ(e.number, int((n + 1) % 1000));
    // This holds at changed speeds too, since the event line gives the source as if played at
    // plain speed: 2 s of source at double speed is written as 1 s on both sides, and the M2 line
    // carries the speed.
    EXPECT_EQ(e.sourceOut - e.sourceIn, e.recordOut - e.recordIn);
    if (e.track == "V    ") {
      EXPECT_EQ(e.recordIn, lastOut);
      lastOut = e.recordOut;
      picture = &e;
    } else {
      EXPECT_EQ(e.track, "A    ");
      EXPECT_EQ(e.clip, "mic.mov");
      // Fatal, because the picture is dereferenced next. It ends this function but not the test
      // that called it.
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(e.recordIn, picture->recordIn);
      EXPECT_EQ(e.recordOut, picture->recordOut);
      EXPECT_TRUE(e.locators.empty()) << "locators go with the picture only";
    }
  }
}

TEST(EdlWriter, TheWorkedExamplesOfTheRules) {
  const Manifest m = manifestOf({T::screen, T::microphone});
  // One segment gives two events with equal times, picture first and then microphone, each with
  // its own number.
  EXPECT_EQ(EDL::document(editOf({seg("a", 1000, 3000)}), m, "/b", "Take").text,
            "TITLE: Take\n"
            "FCM: NON-DROP FRAME\n"
            "\n"
            "001  AX       V     C        00:00:01:00 00:00:03:00 01:00:00:00 01:00:02:00\n"
            "* FROM CLIP NAME: screen.mov\n"
            "\n"
            "002  AX       A     C        00:00:01:00 00:00:03:00 01:00:00:00 01:00:02:00\n"
            "* FROM CLIP NAME: mic.mov\n"
            "\n");
  // Two seconds at double speed fill one second of the record, so the source out reads 2 s rather
  // than 3 s, and the motion is 2 * 30 = 60 frames per second.
  const std::string twice = EDL::document(editOf({seg("a", 1000, 3000, 2)}), m, "/b", "T").text;
  EXPECT_NE(twice.find("001  AX       V     C        00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n"
                       "M2   AX       060.0    00:00:01:00\n"),
            std::string::npos)
      << twice;
  // Played backwards, the motion starts from the segment's end in the source, 3 s, and its speed
  // is negative.
  const std::string back = EDL::document(editOf({testing::reversed(seg("a", 1000, 3000, 2))}), m, "/b", "T").text;
  EXPECT_NE(back.find("M2   AX       -60.0    00:00:03:00\n"), std::string::npos) << back;

  EXPECT_EQ(EDL::timecode(-5, 30), "00:00:00:00");
  // The 61 seconds carry into one minute and one second, while the hours don't wrap at 24 and may
  // take three digits.
  EXPECT_EQ(EDL::timecode(3600 * 30 * 123 + 61 * 30 + 7, 30), "123:01:01:07");
  // 16.666 ms at 30 fps is 0.49998 of a frame, just under the half that would round up.
  EXPECT_EQ(EDL::frames(16.666, 30), 0);
  EXPECT_EQ(EDL::frames(50, 30), 2) << "1.5 frames round away from zero";
}

TEST(EdlWriter, WhatTheListLeavesOutIsCounted) {
  EditDocument d = editOf({seg("a", 0, 1000)});
  d.captions = CaptionStyle{};
  // Items are counted by their kind, not by their track: the video and the image of the first
  // track make "overlays" 2, while the mask beside them is counted as "masks". The two audio items
  // make "music and sounds" 2.
  d.timeline.tracks = {testing::track("o", Track::Kind::overlay, {item(K::video), item(K::image), item(K::mask)}),
                       testing::track("g", Track::Kind::overlay, {item(K::composition)}),
                       testing::track("m", Track::Kind::music, {item(K::audio), item(K::audio)})};
  d.effect = FrameEffect{};
  const auto all = EDL::document(d, manifestOf({T::screen, T::camera, T::microphone, T::systemAudio}), "/b", "T");
  // Comparing the whole map also shows that nothing else is counted: the screen and the
  // microphone, which the list does carry, have no entry.
  EXPECT_EQ(all.skipped, (std::map<std::string, std::int64_t>{{"camera picture-in-picture", 1},
                                                              {"captions", 1},
                                                              {"colour and effects", 1},
                                                              {"graphics", 1},
                                                              {"masks", 1},
                                                              {"music and sounds", 2},
                                                              {"overlays", 2},
                                                              {"system audio", 1}}));
  // With nothing left out, the sentence has no "Not included" part.
  EXPECT_EQ(TimelineText::savedSentence(
                "T.edl", EDL::document(editOf({seg("a", 0, 1000)}), manifestOf({T::screen}), "/b", "T").skipped),
            "Saved T.edl.");
}

// Lines of outside text stay one line; a long title is cut at a character.
TEST(EdlWriter, TitlesAndLabelsNeverAddLines) {
  EditDocument d = editOf({seg("a", 0, 2000)});
  // The first label tries to forge a header line and an event. Each line feed or carriage return
  // becomes one space, so "\r\n" leaves two, and the empty label is written as "Marker".
  d.timeline.markers = {marker(500, "one\nFCM: DROP FRAME\r\n002  AX"), marker(1000, "")};
  // The é takes two bytes, so a cut after 70 bytes would split it and leave broken UTF-8; a cut
  // after 70 characters keeps it whole.
  const std::string title = std::string(69, 'x') + "\xC3\xA9\xC3\xA9 and more";  // é at the 70th character
  const auto written = EDL::document(d, manifestOf({T::screen}), "/b", "Line one\nline two " + title);
  // The strict reader is part of the test: a line added by the title or a label would be out of
  // place and fail there.
  const auto events = readEvents(written.text, 30);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].locators, (std::vector<std::string>{"* LOC: 01:00:00:15 WHITE   one FCM: DROP FRAME  002  AX",
                                                          "* LOC: 01:00:01:00 WHITE   Marker"}));
  const std::string firstLine = written.text.substr(0, written.text.find('\n'));
  // "Line one line two " takes 18 of the 70 characters, which leaves room for 52 x.
  EXPECT_EQ(firstLine, "TITLE: Line one line two " + std::string(52, 'x'));
  const auto cut = EDL::document(d, manifestOf({T::screen}), "/b", title).text;
  EXPECT_EQ(cut.substr(0, cut.find('\n')), "TITLE: " + std::string(69, 'x') + "\xC3\xA9");
}

// A hand-edited file's nonsense never becomes timecode: such a segment is left out
// and counted, and the records stay continuous.
TEST(EdlWriter, SegmentsWithoutReadableTimesAreLeftOutAndCounted) {
  // Five segments follow that can't be placed in time: speed zero, speed below zero, a start that
  // is not a number, an end at infinity, and an end before the start.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto zero = seg("z", 0, 1000, 0);
  auto negative = seg("n", 0, 1000, -2);
  auto notANumber = seg("x", nan, 1000);
  auto endless = seg("e", 0, inf);
  auto inverted = seg("i", 3000, 2000);
  const auto written =
      EDL::document(editOf({seg("a", 0, 1000), zero, negative, notANumber, endless, inverted, seg("b", 2000, 2500)}),
                    manifestOf({T::screen}), "/b", "T");
  EXPECT_EQ(written.skipped, (std::map<std::string, std::int64_t>{{"unreadable segments", 5}}));
  const auto events = readEvents(written.text, 30);
  ASSERT_EQ(events.size(), 2u);
  // The five stood between the two good segments, so this also shows that the second event starts
  // on the record right where the first ended, at 01:00:01:00.
  checkEvents(events, 30);
  EXPECT_EQ(TimelineText::savedSentence("T.edl", written.skipped), "Saved T.edl. Not included: unreadable segments.");
}

// One row of the table. `name` is also the golden file's name without .edl, so renaming a case
// means renaming its file. Rows are filled by position, and those that stop early take 30 fps and
// the title "Take".
struct Case {
  const char* name;
  std::vector<T> tracks;
  std::function<void(EditDocument&)> edit;
  std::int64_t fps = 30;
  std::string title = "Take";
};

const Case kCases[] = {
    {"speeds",
     {T::screen, T::camera, T::microphone, T::systemAudio},
     [](EditDocument& d) {
       // On the record these last 6 s, 1.333 s, 0.5 s and 4.4 s. The second ends at 7333.3 ms, not
       // a whole millisecond but exactly frame 220.
       d.timeline.segments = {seg("a", 0, 3000, 0.5), seg("b", 4000, 6000, 1.5), seg("c", 6000, 8000, 4),
                              seg("d", 8000, 9100, 0.25)};
     }},
    {"reversal-freeze-mute",
     {T::screen, T::microphone},
     [](EditDocument& d) {
       // The frozen segment must still span as many source frames as record frames, and
       // checkEvents allows the muted one to have a picture event with no sound event after it.
       auto f = seg("b", 5000, 6000);
       f.freeze = true;
       auto m = seg("c", 7000, 9000);
       m.muted = true;
       d.timeline.segments = {testing::reversed(seg("a", 1000, 3000)), f, m,
                              testing::reversed(seg("d", 9000, 9900, 2))};
     }},
    {"no-microphone",
     {T::camera},
     [](EditDocument& d) {
       // With neither screen nor microphone recorded, the camera is the only track the list can
       // draw on.
       d.timeline.segments = {seg("a", 0, 2000), seg("b", 2500, 4000)};
     }},
    {"markers",
     {T::screen, T::microphone},
     [](EditDocument& d) {
       d.timeline.segments = {seg("a", 0, 2000), seg("b", 3000, 5000, 2)};
       // Markers stand on the recording's time: the edit itself lasts 3 s, yet one lies at 4999
       // ms. 2500 falls in the cut between the segments, 2000 on the first one's end, 3000 on the
       // second one's start, and 4999 one millisecond before the end.
       d.timeline.markers = {marker(500, "Intro"), marker(2500, "cut away"), marker(2000, "at an end"),
                             marker(3000, ""), marker(4999, "last")};
     }},
    {"rate-zero",
     {T::screen},
     [](EditDocument& d) {
       // Read back at one frame per second, where 2400 ms and 4500 ms fall between frames, so
       // rounding must still leave source and record spans equal.
       d.timeline.segments = {seg("a", 0, 2400), seg("b", 3000, 4500)};
     },
     0},
    {"long-title",
     {T::screen},
     [](EditDocument& d) { d.timeline.segments = {seg("a", 0, 1000)}; },
     25,
     "Recording 2026-12-20 at 11.54.32 \xE2\x80\x94 a take with a title\nthat runs on well past seventy characters"},
};

TEST(EdlWriter, TableOfEdits) {
  const fs::path goldens = fs::path(BV_SOURCE_DIR) / "tests/export/goldens";
  // Being set is enough: an empty value or "0" turns writing on as well.
  const bool writing = std::getenv("BV_WRITE_GOLDENS") != nullptr;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EditDocument d = editOf({});
    c.edit(d);
    const auto written = EDL::document(d, manifestOf(c.tracks, c.fps), "/b", c.title);
    const fs::path file = goldens / (std::string(c.name) + ".edl");
    // Written before it is read back, so in this mode the comparison below meets its own text.
    // Only the column reader and checkEvents still judge the list then.
    if (writing) writeFileAtomically(file, written.text);
    EXPECT_EQ(written.text, readFile(file)) << file;
    // A manifest rate of 0 is read as 1 frame per second; with 0, framesOf would lose the hours,
    // minutes and seconds.
    checkEvents(readEvents(written.text, std::max<std::int64_t>(c.fps, 1)), std::max<std::int64_t>(c.fps, 1));
  }
}

// Past 999 events the numbers start again at 000; the columns hold.
TEST(EdlWriter, MoreThanNineHundredAndNinetyNineEvents) {
  std::vector<Timeline::Segment> segments;
  // Each segment is 600 ms, 18 frames at 30 fps, and 400 ms of recording are cut between
  // neighbours.
  for (int i = 0; i < 600; ++i) segments.push_back(seg(fmt::format("s{}", i), i * 1000.0, i * 1000.0 + 600));
  const auto written = EDL::document(editOf(segments), manifestOf({T::screen, T::microphone}), "/b", "T");
  const auto events = readEvents(written.text, 30);
  // 600 segments with a picture and a sound event each.
  ASSERT_EQ(events.size(), 1200u);
  checkEvents(events, 30);
  EXPECT_EQ(events[998].number, 999);
  EXPECT_EQ(events[999].number, 0);
  EXPECT_EQ(events[1000].number, 1);
}

}  // namespace
}  // namespace brevanto
