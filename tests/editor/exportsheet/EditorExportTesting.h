#pragma once
// What the tests of exporting from the editor window share, offscreen and on the
// desktop session: a small project of coloured quarters with a tone as its voice,
// the editor window over it with its settings and memory held in the test, the
// sheet's labels and clicks, and the check that the exported file plays.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVariant>

#include "compositor/ProjectFixtures.h"
#include "editor/EditorEnvironment.h"
#include "editor/EditorModel.h"
#include "editor/EditorView.h"
#include "memory/MemoryStore.h"
#include "player/TimeSource.h"
#include "support/MediaFiles.h"

namespace brevanto::testing {

// The text of the label named `name` under `root`.
inline QString labelText(QWidget& root, const char* name) {
  auto* l = root.findChild<QLabel*>(QString::fromUtf8(name));
  return l ? l->text() : QStringLiteral("<none>");
}

// A click in the middle of a widget, once the layouts pending have been applied.
inline void clickCentre(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  ASSERT_TRUE(w->isVisible() && !w->rect().isEmpty()) << w->objectName().toStdString();
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A 3 s take of four coloured quarters (160×90, 30 fps) with a 440 Hz tone as its
// voice, one plain segment over all of it, as `<folder>/Quarters.brevn`.
inline ProjectBundle writeQuartersProject(const std::filesystem::path& folder) {
  const ProjectBundle bundle{folder / "Quarters.brevn"};
  std::filesystem::create_directories(bundle.url);
  makeMovie(bundle.url / "screen.mov", quartersSource(160, 90), 90);
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-ac", "2", "-c:a", "aac",
          (bundle.url / "mic.mov").string()});
  const Manifest manifest = takeManifest(160, 90, {ProjectBundle::Track::screen, ProjectBundle::Track::microphone}, 3);
  writeProject(bundle.url, manifest, plainEdit(manifest, {seg("s1", 0, 3000)}));
  return bundle;
}

// The editor window's surroundings kept in the test: settings in a map, the memory
// file in the scratch folder, files shown in the file manager listed.
struct EditorSurroundings {
  explicit EditorSurroundings(const std::filesystem::path& folder) : memory(folder / "memory.json") {}

  // The editor window over a model of `bundle` whose player runs on a manual clock.
  std::unique_ptr<EditorView> open(const ProjectBundle& bundle, ToolRegistry* tools = nullptr) {
    EditorModel::Environment model;
    model.player = Player::Environment{std::make_shared<ManualTimeSource>(), false};
    EditorView::Environment environment;
    environment.settings = {[this](std::string_view key) {
                              const auto it = settings.find(std::string(key));
                              return it == settings.end() ? QVariant() : it->second;
                            },
                            [this](std::string_view key, const QVariant& v) { settings[std::string(key)] = v; }};
    environment.memory = &memory;
    environment.tools = tools;
    environment.reveal = [this](const std::filesystem::path& f) { revealed.push_back(f); };
    environment.keys = keys;
    return std::make_unique<EditorView>(std::make_unique<EditorModel>(bundle, model), environment);
  }

  MemoryStore memory;
  EditorKeys keys;  // the program's key map, where a test presses keys
  std::map<std::string, QVariant> settings;
  std::vector<std::filesystem::path> revealed;
};

// The quarters project's export plays: ffprobe decodes all 90 frames of its H.264
// picture and finds its AAC sound, 3 s long.
inline void expectQuartersExportPlays(const std::filesystem::path& file) {
  const auto probe = ffprobe(file, {"-count_frames", "-show_streams", "-show_format"});
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "90");
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.1);
}

}  // namespace brevanto::testing
