#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>

#include "capture/CameraFiles.h"
#include "foundation/Json.h"
#include "model/project/CaptureGeometry.h"
#include "model/project/RecordingPreset.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

TEST(CameraFilesTest, ReadsTheSettingAndFallsBackToBestQuality) {
  const fs::path file = fs::temp_directory_path() / ("bv-camera-files-" + std::to_string(::getpid()) + ".ini");
  fs::remove(file);  // a file left by an earlier process with the same id would not be "unset"
  {
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    const QString key = "recording.cameraFiles";

    EXPECT_EQ(cameraFilesSetting(settings), CameraFiles::bestQuality);  // unset
    struct Case {
      QVariant stored;
      CameraFiles expected;
    };
    for (const auto& c : {Case{"balanced", CameraFiles::balanced}, Case{"smallest", CameraFiles::smallest},
                          Case{"bestQuality", CameraFiles::bestQuality}, Case{"Smallest", CameraFiles::bestQuality},
                          Case{2, CameraFiles::bestQuality}, Case{QStringList{"smallest"}, CameraFiles::bestQuality}}) {
      settings.setValue(key, c.stored);
      EXPECT_EQ(cameraFilesSetting(settings), c.expected) << c.stored.toString().toStdString();
    }
  }  // QSettings writes its file when it goes away: remove it only after that
  fs::remove(file);
}

TEST(CaptureRecordsTest, PresetAndGeometryUseTheirStoredForms) {
  EXPECT_EQ(decodeJson<RecordingPreset>(Json("master")), RecordingPreset::master);
  EXPECT_THROW(decodeJson<RecordingPreset>(Json("low")), DecodingError);

  const Json stored = Json::parse(R"({"screenRect":[[0,25],[1440,875]],"videoSize":[2880,1750.5]})");
  const auto g = CaptureGeometry::fromJson(stored);
  EXPECT_EQ(g.screenRect, (CaptureGeometry::Rect{0, 25, 1440, 875}));
  EXPECT_EQ(g.videoSize, (CaptureGeometry::Size{2880, 1750.5}));
  EXPECT_EQ(g.toJson().dump(), stored.dump());

  for (const char* bad : {R"({"screenRect":[[0,25],[1440]],"videoSize":[1,1]})",
                          R"({"screenRect":[0,25,1440,875],"videoSize":[1,1]})",
                          R"({"screenRect":[[0,25],[1440,875]]})"})
    EXPECT_THROW(CaptureGeometry::fromJson(Json::parse(bad)), DecodingError) << bad;
}

}  // namespace
}  // namespace brevanto
