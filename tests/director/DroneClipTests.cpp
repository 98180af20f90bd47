// Recognising drone clips: the drone's file names, its card's folders, the sidecars
// beside a clip and the container's maker tags.
#include <gtest/gtest.h>

#include "director/DroneClip.h"

namespace brevanto {
namespace {

using DroneClip::Recognition;

TEST(DroneClip, Names) {
  EXPECT_EQ(DroneClip::parseName("DJI_20240712093015_0007_D.MP4"), (DroneClip::Name{7, 'D'}));
  EXPECT_EQ(DroneClip::parseName("dji_0042.mov"), (DroneClip::Name{42, std::nullopt}));
  EXPECT_EQ(DroneClip::parseName("DJI_99999999999999_0001_w.MP4"), (DroneClip::Name{1, 'W'}));
  EXPECT_FALSE(DroneClip::parseName("DJI_2024_0001_D.MP4"));
  EXPECT_FALSE(DroneClip::parseName("DJI_00001.MP4"));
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
  const std::vector<Case> cases{
      {"a drone's name", "/c/DJI_20240712093015_0007_D.MP4", {}, {}, {}, {}, {{"name"}, "DJI", {}}},
      {"a card folder", "/media/CARD/DCIM/100MEDIA/MVI_0001.MP4", {}, {}, {}, {}, {{"name"}, {}, {}}},
      {"telemetry beside it", "/c/clip.mp4", {"clip.mp4", "CLIP.SRT"}, "FrameCnt: 1", {}, {}, {{"srt"}, {}, {}}},
      {"a sidecar without telemetry", "/c/clip.mp4", {"CLIP.SRT"}, "1\n00:00:01,000 --> hello", {}, {}, {}},
      {"a preview beside it", "/c/clip.mp4", {"clip.lrf"}, {}, {}, {}, {{"lrf"}, "DJI", {}}},
      {"maker tags", "/c/a.mp4", {}, {}, "DJI", " FC3582 ", {{"metadata"}, "DJI", "FC3582"}},
      {"a camera code alone", "/c/a.mp4", {}, {}, {}, "fc3582", {{"metadata"}, "DJI", "fc3582"}},
      {"a phone", "/c/a.mp4", {}, {}, "Apple", "iPhone 15 Pro", {}},
      {"the tags have the last word",
       "/c/DJI_0001.MP4",
       {},
       {},
       "Autel Robotics",
       {},
       {{"name", "metadata"}, "Autel", {}}},
      {"telemetry and the maker's name",
       "/c/DJI_flight.MP4",
       {"DJI_flight.SRT"},
       "GPS(1,2)",
       {},
       {},
       {{"srt"}, "DJI", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Recognition r = DroneClip::recognise(c.file, c.siblings, c.srt, c.make, c.model);
    EXPECT_EQ(r.evidence, c.expected.evidence);
    EXPECT_EQ(r.maker, c.expected.maker);
    EXPECT_EQ(r.model, c.expected.model);
  }
}

}  // namespace
}  // namespace brevanto
