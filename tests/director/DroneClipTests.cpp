// Recognising drone clips: the drone's file names, its card's folders, the sidecars
// beside a clip and the container's maker tags.
#include <gtest/gtest.h>

#include <ctime>

#include "director/DroneClip.h"

#include <limits>

namespace brevanto {
namespace {

using DroneClip::Part;
using DroneClip::Recognition;
using E = DroneInfo::Evidence;

// What a recognition is expected to find.
Recognition found(std::vector<E> evidence, std::optional<std::string> maker = {}, std::optional<std::string> model = {},
                  std::optional<std::filesystem::path> srt = {}, std::optional<std::filesystem::path> lrf = {},
                  std::optional<int> index = {}) {
  Recognition r;
  r.evidence = std::move(evidence);
  r.maker = std::move(maker);
  r.model = std::move(model);
  r.srt = std::move(srt);
  r.lrf = std::move(lrf);
  // The recognition table compares this field only when it is set, so a row that leaves it out
  // makes no claim about the clip number.
  r.index = index;
  return r;
}

// A local time as a drone's name writes it.
DroneClip::Time local(int y, int mo, int d, int h, int mi, int s) {
  // The tm structure counts years from 1900 and months from 0, so July 2024 is stored as 124 and
  // 6.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving applies on that date. With 0, a
  // summer time could come out an hour off in zones that observe it.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(DroneClip, Names) {
  EXPECT_EQ(DroneClip::parseName("DJI_20240712093015_0007_D.MP4"),
            (DroneClip::Name{7, 'D', local(2024, 7, 12, 9, 30, 15)}));
  // The prefix is matched in any case, and a name without a date or lens still gives its number.
  EXPECT_EQ(DroneClip::parseName("dji_0042.mov"), (DroneClip::Name{42, std::nullopt, std::nullopt}));
  // A date that cannot exist costs only the timestamp: the clip number and the lens are kept, the
  // lens in upper case.
  EXPECT_EQ(DroneClip::parseName("DJI_99999999999999_0001_w.MP4"), (DroneClip::Name{1, 'W', std::nullopt}));
  EXPECT_FALSE(DroneClip::parseName("DJI_99999999999999_0001_w.MP4")->timestamp) << "an impossible date";
  EXPECT_FALSE(DroneClip::parseName("DJI_20241301093015_0001_D.MP4")->timestamp) << "month 13 does not roll over";
  EXPECT_FALSE(DroneClip::parseName("DJI_20240231093015_0001_D.MP4")->timestamp) << "31 February";
  // The digit groups must have the right length. A date of four digits or a clip number of five
  // makes the whole name unrecognised, unlike an impossible date of full length.
  EXPECT_FALSE(DroneClip::parseName("DJI_2024_0001_D.MP4"));
  EXPECT_FALSE(DroneClip::parseName("DJI_00001.MP4"));
  // The folder that counts is one below DCIM, such as 100MEDIA or DJI_001, and the clip may lie
  // deeper inside it. A clip directly in DCIM does not count.
  EXPECT_TRUE(DroneClip::isOnDroneCard("/media/CARD/DCIM/100MEDIA/MVI_0001.MP4"));
  EXPECT_TRUE(DroneClip::isOnDroneCard("/media/CARD/DCIM/DJI_001/x/MVI_0001.MP4"));
  EXPECT_FALSE(DroneClip::isOnDroneCard("/media/CARD/DCIM/MVI_0001.MP4"));
}

TEST(DroneClip, Recognition) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> siblings;
    std::optional<std::string> srt, make, model;
    Recognition expected;
  };
  // Evidence is listed in a fixed order, with the name before the metadata. A telemetry file
  // counts only if its text looks like telemetry, so ordinary subtitles add nothing. A name such
  // as DJI_flight is too loose to be evidence, yet it still supplies the maker once telemetry has
  // settled the matter.
  const std::vector<Case> cases{
      {"a drone's name", "/c/DJI_20240712093015_0007_D.MP4", {}, {}, {}, {}, found({E::name}, "DJI")},
      {"a card folder", "/media/CARD/DCIM/100MEDIA/MVI_0001.MP4", {}, {}, {}, {}, found({E::name})},
      {"telemetry beside it",
       "/c/clip.mp4",
       {"clip.mp4", "CLIP.SRT"},
       "FrameCnt: 1",
       {},
       {},
       found({E::srt}, {}, {}, "/c/CLIP.SRT")},
      {"a sidecar without telemetry", "/c/clip.mp4", {"CLIP.SRT"}, "1\n00:00:01,000 --> hello", {}, {}, found({})},
      {"a preview beside it", "/c/clip.mp4", {"clip.lrf"}, {}, {}, {}, found({E::lrf}, "DJI", {}, {}, "/c/clip.lrf")},
      {"maker tags", "/c/a.mp4", {}, {}, "DJI", " FC3582 ", found({E::metadata}, "DJI", "FC3582")},
      {"a camera code alone", "/c/a.mp4", {}, {}, {}, "fc3582", found({E::metadata}, "DJI", "fc3582")},
      {"a phone", "/c/a.mp4", {}, {}, "Apple", "iPhone 15 Pro", found({})},
      {"the tags have the last word",
       "/c/DJI_0001.MP4",
       {},
       {},
       "Autel Robotics",
       {},
       found({E::name, E::metadata}, "Autel", {}, {}, {}, 1)},
      {"telemetry and the maker's name",
       "/c/DJI_flight.MP4",
       {"DJI_flight.SRT"},
       "GPS(1,2)",
       {},
       {},
       found({E::srt}, "DJI", {}, "/c/DJI_flight.SRT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The siblings are bare file names, and the sidecar's text is passed in as a string, so these
    // paths need not exist on disk.
    const Recognition r = DroneClip::recognise(c.file, c.siblings, c.srt, c.make, c.model);
    EXPECT_EQ(r.evidence, c.expected.evidence);
    EXPECT_EQ(r.maker, c.expected.maker);
    EXPECT_EQ(r.model, c.expected.model);
    EXPECT_EQ(r.srt, c.expected.srt);
    EXPECT_EQ(r.lrf, c.expected.lrf);
    // The first row, for instance, has clip number 7 in its name but does not state it; the number
    // is checked separately below.
    if (c.expected.index) {
      EXPECT_EQ(r.index, c.expected.index);
    }
  }
  const Recognition named = DroneClip::recognise("/c/DJI_20240712093015_0007_d.MP4", {}, {}, {}, {});
  EXPECT_EQ(named.index, 7);
  EXPECT_EQ(named.lens, 'D');
  EXPECT_EQ(named.timestamp, local(2024, 7, 12, 9, 30, 15));
  // Of two sidecars that differ only in case, the first listed is the one kept.
  EXPECT_EQ(DroneClip::recognise("/c/a.mp4", {"A.LRF", "a.lrf"}, {}, {}, {}).lrf, "/c/A.LRF");
}

TEST(DroneClip, SplitPartsJoinIntoRecordings) {
  // The size in bytes at which the recorder starts a new file, here 2^32 − 1. A part need only
  // come near it: 3.9 billion bytes, about 91 %, counts as full, and 3.8 billion, about 88 %, does
  // not.
  constexpr std::int64_t kSplit = 4294967295;
  auto part = [](std::string file, std::int64_t bytes, double seconds) {
    // Fills in the fields from the file name as a scan of a folder would; a name that is not a
    // drone's leaves number, lens and time empty.
    const auto name = DroneClip::parseName(std::filesystem::path(file).filename().string());
    return Part{file,
                name ? std::optional(name->index) : std::nullopt,
                name ? name->lens : std::nullopt,
                name ? name->timestamp : std::nullopt,
                bytes,
                seconds};
  };
  // Starts at 12:00:00 and runs for 620 seconds, so it ends at 12:10:20. The second part starts
  // one second later and joins it; a start at 12:10:25, five seconds after the end, is too late.
  const Part first = part("/c/DJI_20250101120000_0001_D.MP4", 3'900'000'000, 620);
  const Part second = part("/c/DJI_20250101121021_0002_D.MP4", 1'000'000, 30);
  struct Case {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::size_t> sizes;  // parts in each recording
  };
  // Each row that stays apart breaks one condition and keeps the rest: a full first part, the next
  // number, the same lens, the same folder, a start close to the end. Missing times do not prevent
  // a join, but missing numbers do, even between two full parts.
  const std::vector<Case> cases{
      {"a split recording", {second, first}, {2}},
      {"a first part that was not full",
       {part("/c/DJI_20250101120000_0001_D.MP4", 3'800'000'000, 620), second},
       {1, 1}},
      {"a number skipped", {first, part("/c/DJI_20250101121021_0003_D.MP4", 1, 1)}, {1, 1}},
      {"another lens", {first, part("/c/DJI_20250101121021_0002_W.MP4", 1, 1)}, {1, 1}},
      {"another folder", {first, part("/d/DJI_20250101121021_0002_D.MP4", 1, 1)}, {1, 1}},
      {"a start too late", {first, part("/c/DJI_20250101121025_0002_D.MP4", 1, 1)}, {1, 1}},
      {"names without times", {part("/c/DJI_0001.MP4", 3'900'000'000, 620), part("/c/DJI_0002.MP4", 1, 1)}, {2}},
      {"names without numbers", {part("/c/b.mp4", 3'900'000'000, 1), part("/c/a.mp4", 3'900'000'000, 1)}, {1, 1}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> sizes;
    for (const auto& recording : DroneClip::group(c.parts, kSplit)) sizes.push_back(recording.size());
    EXPECT_EQ(sizes, c.sizes);
  }
  // The parts were passed in reverse, so the grouping has to sort them before it looks for
  // neighbours.
  EXPECT_EQ(DroneClip::group({second, first}, kSplit).front().front(), first) << "in playing order";
  // Equal clip numbers and missing ones sort by file name, ties keeping their order.
  const auto byName = DroneClip::group({part("/c/b.mp4", 1, 1), part("/c/a.mp4", 1, 1)}, kSplit);
  EXPECT_EQ(byName.front().front().url, "/c/a.mp4");
  // Against the largest possible split size no part is ever near full, so a pair that otherwise
  // fits is kept apart.
  EXPECT_FALSE(DroneClip::follows(first, second, std::numeric_limits<std::int64_t>::max())) << "never joining";
}

TEST(DroneClip, ProfilesFromTheColourMode) {
  struct Case {
    std::optional<std::string> mode, model;
    std::optional<DroneProfile> profile;
  };
  // Spelling and separators of the mode do not matter. An explicit M always gives D-Log M, while a
  // plain D-Log depends on the model: the Mavic 4 Pro and Inspire 3 rows give full D-Log, and the
  // Mini 4 Pro or an unknown model gives D-Log M. No mode gives no profile, whatever the model.
  const std::vector<Case> cases{
      {"HLG", {}, DroneProfile::hlg},
      {"normal", {}, DroneProfile::normal},
      {"default", "Mavic 4 Pro", DroneProfile::normal},
      {{}, "Mavic 4 Pro", std::nullopt},
      {"D_LOG_M", "Mavic 4 Pro", DroneProfile::dLogM},
      {"dlog-m", {}, DroneProfile::dLogM},
      {"D-Log", {}, DroneProfile::dLogM},
      {"d_log", "DJI Mavic 4 Pro", DroneProfile::dLog},
      {"D-Log", "Inspire 3", DroneProfile::dLog},
      {"D-Log", "Mini 4 Pro", DroneProfile::dLogM},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DroneProfiles::detect(c.mode, c.model), c.profile)
        << c.mode.value_or("-") << " " << c.model.value_or("-");
  // The set holds extensions in lower case without the dot, so a caller has to lower-case the
  // extension before looking it up.
  EXPECT_TRUE(DroneClip::videoExtensions.contains("mov"));
  EXPECT_FALSE(DroneClip::videoExtensions.contains("MOV")) << "compared with the lower-cased extension";
}

}  // namespace
}  // namespace brevanto
