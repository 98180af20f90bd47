// Both timeline forms of a table of edits held byte for byte against the files in
// goldens/ (the project folder's place written as /BUNDLE). BV_WRITE_GOLDENS=1 writes
// them afresh; a changed file is then read by eye and by the schemas before it is
// kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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
using K = TrackItem::Kind;
using testing::marker;
using testing::seg;

TrackItem item(K kind, std::string file, double atMs, double durationMs, std::string title = {}) {
  TrackItem i;
  i.kind = kind;
  i.file = std::move(file);
  i.anchor = Anchor::output(atMs);
  i.durationMs = durationMs;
  i.title = std::move(title);
  i.inMs = 250;
  i.mediaDurationMs = 4000;
  return i;
}

// The name doubles as the stem of the stored files, so renaming a case means renaming those too.
// The edit function receives a document with no backdrop and no segments.
struct Case {
  const char* name;
  std::vector<T> tracks;
  std::function<void(EditDocument&)> edit;
  const char* title = "Take";
};

const Case kCases[] = {
    {"speeds",
     {T::screen, T::camera, T::microphone, T::systemAudio},
     [](EditDocument& d) {
       // Lengths in the edit are the source span over the speed: 3000/0.5 = 6000 ms, 2000/1.5 =
       // 1333.3 ms and 2000/4 = 500 ms.
       d.timeline.segments = {seg("a", 0, 3000, 0.5), seg("b", 4000, 6000, 1.5), seg("c", 6000, 8000, 4)};
     }},
    {"reversal-freeze-mute",
     {T::screen, T::camera, T::microphone, T::systemAudio},
     [](EditDocument& d) {
       auto r = testing::reversed(seg("a", 1000, 3000));
       auto f = seg("b", 5000, 6000);
       f.freeze = true;
       auto m = seg("c", 7000, 9000);
       m.muted = true;
       d.timeline.segments = {r, f, m};
     }},
    {"layouts",
     {T::screen, T::camera},
     [](EditDocument& d) {
       auto s = seg("a", 0, 2000);
       s.layout = SegmentLayout::screen;
       auto p = seg("b", 2000, 4000);
       p.layout = SegmentLayout::pip;
       // The third segment leaves its layout unset, beside one of each explicit choice.
       d.timeline.segments = {s, p, seg("c", 5000, 6000)};
       d.canvas.backdrop.value = CanvasStyle::Backdrop::Solid{};
     }},
    {"markers",
     {T::screen},
     [](EditDocument& d) {
       d.timeline.segments = {seg("a", 0, 2000), seg("b", 3000, 5000)};
       // Marker times are in the recording, of which the edit keeps 0 to 2000 and 3000 to 5000. So
       // 2500 lies in the removed gap, 2000 on the first segment's end, 3000 on the second's
       // start, and 4999 just inside the end.
       d.timeline.markers = {marker(500, "Intro & <hook>"), marker(2500, "cut away"), marker(2000, "at an end"),
                             marker(3000, ""), marker(4999, "last")};
     }},
    {"items-and-missing-files",
     {T::screen, T::microphone},
     [](EditDocument& d) {
       d.timeline.segments = {seg("a", 0, 4000), seg("b", 6000, 9000)};
       auto pinned = item(K::video, "media/b.mov", 0, 1000, "Pinned \"clip\"");
       // Anchored to the recording rather than the edit: 7000 is 1000 ms into the second segment,
       // which starts at 4000 in the edit, so the clip belongs at 5000.
       pinned.anchor = Anchor::source(7000);
       // The tracks mix overlapping times, a file used twice, items with no file, and
       // media/gone.mov, which the test never creates.
       d.timeline.tracks = {
           testing::track("o1", Track::Kind::overlay,
                          {item(K::video, "media/a.mov", 500, 1500), item(K::image, "media/logo & co.png", 4100, 800),
                           item(K::video, "media/gone.mov", 100, 100), pinned}),
           testing::track("o2", Track::Kind::overlay, {item(K::composition, "", 0, 100), item(K::mask, "", 0, 100)}),
           testing::track("o3", Track::Kind::overlay, {item(K::video, "media/a.mov", 6500, 300)}),
           testing::track("m", Track::Kind::music, {item(K::audio, "media/song.m4a", 0, 0)}),
           testing::track("s", Track::Kind::sfx, {item(K::audio, "mic.mov", 2000, 500, "ding")}),
       };
       // Index 3 is the music track "m", so a track inserted before it would move this setting to
       // another item. The song's own duration is 0.
       d.timeline.tracks[3].items[0].fillsEdit = true;
       d.captions = CaptionStyle{};
       d.grade = Grade{};
     }},
    {"eleven-assets",
     {T::screen, T::camera, T::microphone, T::systemAudio},
     [](EditDocument& d) {
       d.timeline.segments = {seg("a", 0, 10000)};
       std::vector<TrackItem> items;
       for (int i = 0; i < 8; ++i) items.push_back(item(K::video, fmt::format("media/c{}.mov", i), i * 1000, 500));
       d.timeline.tracks = {testing::track("o", Track::Kind::overlay, items)};
     }},
    {"camera-only",
     {T::camera, T::microphone},
     [](EditDocument& d) {
       // The second segment lasts 500/2 = 250 ms, which is 7.5 frames at 30 fps, so the edit does
       // not end on a whole frame.
       d.timeline.segments = {seg("a", 0, 2000), seg("b", 2500, 3000, 2)};
     },
     "A & B <live>"},
    {"empty", {T::screen}, [](EditDocument&) {}},
};

class TimelineGoldens : public testing::ScratchTest {};

TEST_F(TimelineGoldens, TableOfEdits) {
  // The space and the ampersand make the path need both URL encoding and XML escaping.
  const fs::path bundle = dir / "My Take &.brevn";
  fs::create_directories(bundle / "media");
  for (const char* f : {"a.mov", "b.mov", "logo & co.png", "song.m4a", "c0.mov", "c1.mov", "c2.mov", "c3.mov", "c4.mov",
                        "c5.mov", "c6.mov", "c7.mov"})
    writeFileAtomically(bundle / "media" / f, "x");
  writeFileAtomically(bundle / "mic.mov", "x");
  // Encoded first and escaped second, so that it matches the path as it stands in the written XML;
  // otherwise the search below would find nothing.
  const std::string place = TimelineText::escaped(TimelineText::encodedPath(bundle.string()));
  const fs::path goldens = fs::path(BV_SOURCE_DIR) / "tests/export/goldens";
  // Only the variable's presence counts, so even BV_WRITE_GOLDENS=0 rewrites the files.
  const bool writing = std::getenv("BV_WRITE_GOLDENS") != nullptr;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Manifest m;
    m.framesPerSecond = 30;
    m.screenSize = Manifest::Size{1280, 720};
    m.tracks = c.tracks;
    m.duration = 12.5;
    EditDocument d;
    d.canvas.backdrop.value = CanvasStyle::Backdrop::None{};
    c.edit(d);
    for (const auto& [extension, written] : {std::pair{".fcpxml", FCPXML::document(d, m, bundle, c.title)},
                                             std::pair{".xml", PremiereXML::document(d, m, bundle, c.title)}}) {
      std::string text = written.text;
      // The scratch folder's path is not fixed, so each occurrence is replaced before the text is
      // compared or stored.
      for (auto p = text.find(place); p != std::string::npos; p = text.find(place, p + 1))
        text.replace(p, place.size(), "/BUNDLE");
      std::string tally;
      for (const auto& [name, count] : written.skipped) tally += fmt::format("{}: {}\n", name, count);
      // Each case has four stored files, such as speeds.fcpxml, speeds.xml and a .skipped file for
      // each.
      const fs::path file = goldens / (std::string(c.name) + extension);
      const fs::path skipped = goldens / (std::string(c.name) + extension + ".skipped");
      if (writing) {
        writeFileAtomically(file, text);
        writeFileAtomically(skipped, tally);
        // Writing skips the comparison and the schema check, so a second run without the variable
        // is needed to test the new files.
        continue;
      }
      EXPECT_EQ(text, readFile(file)) << file;
      EXPECT_EQ(tally, readFile(skipped)) << skipped;
      // Validates the stored file, not the text just written; the two are the same only when the
      // comparison above held. The schema is picked by comparing with a std::string, since two
      // char pointers would compare addresses.
      const auto check = testing::runCommand({"xmllint", "--noout", "--relaxng",
                                              (fs::path(BV_SOURCE_DIR) / "tests/export/schemas" /
                                               (extension == std::string(".xml") ? "xmeml.rng" : "fcpxml.rng"))
                                                  .string(),
                                              file.string()});
      EXPECT_EQ(check.status, 0) << check.err;
    }
  }
}

}  // namespace
}  // namespace brevanto
