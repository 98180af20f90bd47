#pragma once
// Small builders and a temporary project folder for the edit document tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "model/edit/EditDocument.h"
#include "support/ScratchFolder.h"
#include "support/Timelines.h"

namespace brevanto::document_testing {

namespace fs = std::filesystem;

// A fresh "p.brevn" folder in a scratch folder, removed afterwards.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bundle); }

  // Writes bytes as they are, without the atomic writer (tests set up odd files).
  static void writeRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string readRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  testing::ScratchFolder scratch;
  fs::path root = scratch.path();
  fs::path bundle = root / "p.brevn";
};

using testing::seg;
using testing::track;

inline TrackItem item(std::string id, TrackItem::Kind kind, std::optional<std::string> credit = std::nullopt,
                      bool fillsEdit = false) {
  TrackItem i;
  i.id = std::move(id);
  i.kind = kind;
  i.file = "assets/" + i.id;
  i.title = i.id;
  i.credit = std::move(credit);
  i.durationMs = 1000;
  i.fillsEdit = fillsEdit;
  return i;
}

// A take of `seconds` with a screen, a main camera and a microphone.
inline Manifest manifestOf(double seconds) {
  Manifest m;
  m.duration = seconds;
  m.screenSize = {2880, 1800};
  m.tracks = {ProjectBundle::Track::screen, ProjectBundle::Track::camera, ProjectBundle::Track::microphone};
  return m;
}

inline Manifest::CameraInfo camera(std::string file, std::optional<double> startOffset,
                                   std::optional<bool> companion = std::nullopt) {
  Manifest::CameraInfo c;
  c.file = std::move(file);
  c.name = c.file;
  c.deviceID = c.file;
  c.size = {1920, 1080};
  c.isMain = c.file == "camera.mov";
  c.startOffset = startOffset;
  c.companion = companion;
  return c;
}

// A document of a ten-second take cut into two segments.
inline EditDocument twoSegmentDocument() {
  return EditDocument(testing::timelineOf({seg("s1", 0, 4000), seg("s2", 5000, 10000)}, 10000), CanvasStyle{},
                      std::nullopt);
}

}  // namespace brevanto::document_testing
