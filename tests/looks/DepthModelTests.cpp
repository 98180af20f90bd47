// The depth model with a tiny stand-in network (its depth is the red channel): the
// near mask's union with the person, the threshold reused within 500 ms, no person
// no mask, a network of the wrong shape refused at load; and installing it from a
// local https server whose certificate only the test trusts: https only, the size
// limit, a transfer cut short, and replacing an installed model.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include "foundation/Error.h"

#include "looks/DepthModel.h"
#include "looks/DepthModelDownload.h"
#include "picture/Filters.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

picture::Picture solid(double r, double g, double b, const picture::Rect& rect) {
  return picture::Picture::color(picture::Color::srgb(r, g, b)).cropped(rect);
}

// A 300 x 100 picture: red (near) on the left third, the green person in the
// middle, dark grey at the right; the matte covers the middle third.
struct Scene {
  picture::Picture picture = solid(1, 0, 0, {0, 0, 100, 100})
                                 .composited(solid(0, 1, 0, {100, 0, 100, 100}))
                                 .composited(solid(0.05, 0.05, 0.05, {200, 0, 100, 100}));
  picture::Picture matte = solid(1, 1, 1, {100, 0, 100, 100}).composited(solid(0, 0, 0, {0, 0, 300, 100}));
  picture::Picture noPerson = solid(0, 0, 0, {0, 0, 300, 100});
};

double at(const picture::Picture& p, int x, int y) {  // bottom-left origin
  const picture::Raster r = picture::render(p, {x, y, 1, 1});
  return r.row(y)[0];
}

fs::path installed(const testing::ScratchFolder& scratch, const char* file = BV_TINY_DEPTH_MODEL) {
  fs::create_directories(scratch / "Models");
  fs::copy_file(file, scratch / "Models" / DepthModel::kFileName, fs::copy_options::overwrite_existing);
  return scratch / "Models";
}

TEST(DepthModel, TheNearMaskIsThePersonAndWhatIsNearer) {
  testing::ScratchFolder scratch;
  DepthModel model(installed(scratch));
  const Scene s;
  const auto depth = model.depth(s.picture);
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->extent(), (picture::Rect{0, 0, 300, 100}));
  EXPECT_GT(at(*depth, 50, 50), at(*depth, 150, 50));
  const auto near = model.nearMask(s.picture, s.matte, 0, false, 0.85);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->extent(), (picture::Rect{0, 0, 300, 100}));
  EXPECT_NEAR(at(*near, 50, 50), 1, 0.01);   // nearer than the person
  EXPECT_NEAR(at(*near, 150, 50), 1, 0.01);  // the person
  EXPECT_NEAR(at(*near, 250, 50), 0, 0.01);  // farther
  EXPECT_FALSE(model.nearMask(s.picture, s.noPerson, 5000, false, 0.85));
}

TEST(DepthModel, TheThresholdIsReusedForFramesWithin500Ms) {
  testing::ScratchFolder scratch;
  DepthModel model(installed(scratch));
  const Scene s;
  // A matte without a person can only give a mask with a threshold kept from before.
  struct Step {
    double ms;
    bool person;
    bool mask;
  };
  for (const Step& step : std::vector<Step>{
           {0, true, true}, {400, false, true}, {900, false, false}, {900, true, true}, {300, false, false}}) {
    SCOPED_TRACE(step.ms);
    EXPECT_EQ(model.nearMask(s.picture, step.person ? s.matte : s.noPerson, step.ms, false, 0.85).has_value(),
              step.mask);
  }
  // A refresh measures again and keeps nothing.
  EXPECT_TRUE(model.nearMask(s.picture, s.matte, 1000, false, 0.85));
  EXPECT_FALSE(model.nearMask(s.picture, s.noPerson, 1000, true, 0.85));
  EXPECT_TRUE(model.nearMask(s.picture, s.noPerson, 1100, false, 0.85));
}

TEST(DepthModel, WithoutAModelOrWithOneOfTheWrongShapeThereIsNoDepth) {
  testing::ScratchFolder scratch;
  DepthModel missing(scratch / "Models");
  EXPECT_FALSE(missing.isInstalled());
  EXPECT_FALSE(missing.depth(Scene{}.picture));
  EXPECT_TRUE(DepthModel::refusal(BV_WRONG_DEPTH_MODEL));
  EXPECT_FALSE(DepthModel::refusal(BV_TINY_DEPTH_MODEL));
  DepthModel wrong(installed(scratch, BV_WRONG_DEPTH_MODEL));
  EXPECT_FALSE(wrong.depth(Scene{}.picture));
  // Refused once for the process: a good file in its place is not tried until reset.
  installed(scratch);
  EXPECT_FALSE(wrong.depth(Scene{}.picture));
  wrong.reset();
  EXPECT_TRUE(wrong.depth(Scene{}.picture));
}

TEST(DepthModel, AreaAveragesOfBlackAndWhite) {
  EXPECT_EQ(DepthModel::areaAverage(solid(0, 0, 0, {0, 0, 8, 8}), {0, 0, 8, 8}), 0.0);
  EXPECT_EQ(DepthModel::areaAverage(solid(1, 1, 1, {0, 0, 8, 8}), {0, 0, 8, 8}), 1.0);
}

// ---- installing -------------------------------------------------------------------------

// The hub: a local https server with a certificate made for this run.
struct Hub {
  testing::ScratchFolder folder;
  std::unique_ptr<testing::StartedProgram> server;
  QList<QSslCertificate> certificate;
  int port = 0;

  Hub() {
    testing::runTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                      (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()});
    certificate = QSslCertificate::fromPath(QString::fromStdString((folder / "cert.pem").string()));
    fs::create_directories(folder / "files");
    server = std::make_unique<testing::StartedProgram>(
        std::vector<std::string>{"/usr/bin/python3", std::string(BV_SOURCE_DIR) + "/tests/support/https-file-server.py",
                                 (folder / "cert.pem").string(), (folder / "key.pem").string(),
                                 (folder / "files").string(), (folder / "port").string(), (folder / "log").string()});
    for (int i = 0; i < 200 && !fs::exists(folder / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream(folder / "port") >> port;
  }
  void serve(const fs::path& file) {
    const fs::path to = folder / "files" / fs::path(DepthDownloadOptions::kFilePath).relative_path();
    fs::create_directories(to.parent_path());
    fs::copy_file(file, to, fs::copy_options::overwrite_existing);
  }
  DepthDownloadOptions options(const std::string& prefix = {}) const {
    DepthDownloadOptions o;
    o.hub = QUrl(QString::fromStdString(fmt::format("https://127.0.0.1:{}{}", port, prefix)));
    o.extraCertificates = certificate;
    o.timeoutMs = 10'000;
    return o;
  }
  std::string log() const {
    std::ifstream in(folder / "log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// Qt Network needs an application object; one for the whole run.
void application() {
  static int argc = 1;
  static char name[] = "test_looks";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QCoro::Task<> installInto(DepthModel* model, DepthDownloadOptions options, std::string* error, bool* done) {
  try {
    co_await installDepthModel(*model, std::move(options));
  } catch (const Error& e) {
    *error = e.what();
  }
  *done = true;
}

// The install's failure, or nothing; its events handled here until it ends (it may
// end before it waits at all, as a refused address does).
std::string errorOf(DepthModel& model, const DepthDownloadOptions& options) {
  std::string error;
  bool done = false;
  QCoro::Task<> installing = installInto(&model, options, &error, &done);
  QElapsedTimer patience;
  patience.start();
  while (!done && patience.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_TRUE(done) << "the install ends within 20 s";
  return error;
}

std::vector<std::string> folderFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DepthModelDownload, InstallsFromTheHubAndReplacesTheModelInPlace) {
  application();
  Hub hub;
  ASSERT_GT(hub.port, 0);
  hub.serve(BV_TINY_DEPTH_MODEL);
  testing::ScratchFolder data;
  DepthModel model(data / "Models");
  EXPECT_EQ(errorOf(model, hub.options()), "");
  EXPECT_TRUE(model.isInstalled());
  EXPECT_TRUE(model.depth(Scene{}.picture));
  const std::string path(DepthDownloadOptions::kFilePath);
  EXPECT_EQ(hub.log(), "HEAD " + path + "\nGET " + path + "\n");
  // Installed again over the model: only the model's file is left.
  EXPECT_EQ(errorOf(model, hub.options()), "");
  EXPECT_EQ(folderFiles(data / "Models"), std::vector<std::string>{DepthModel::kFileName});
  EXPECT_TRUE(removeDepthModel(model));
  EXPECT_FALSE(model.isInstalled());
  EXPECT_FALSE(removeDepthModel(model));
}

TEST(DepthModelDownload, RefusalsLeaveTheInstalledModelAsItWas) {
  application();
  Hub hub;
  ASSERT_GT(hub.port, 0);
  hub.serve(BV_WRONG_DEPTH_MODEL);
  testing::ScratchFolder data;
  const fs::path folder = installed(data);
  DepthModel model(folder);
  const auto before = fs::file_size(folder / DepthModel::kFileName);
  struct Case {
    const char* name;
    DepthDownloadOptions options;
    const char* says;
  };
  DepthDownloadOptions http = hub.options();
  http.hub.setScheme(QStringLiteral("http"));
  DepthDownloadOptions small = hub.options();
  small.sizeLimit = 64;
  DepthDownloadOptions untrusted = hub.options();
  untrusted.extraCertificates.clear();
  for (const Case& c : std::vector<Case>{{"http", http, "https only"},
                                         {"too large", small, "more than"},
                                         {"cut short", hub.options("/broken"), "could not be downloaded"},
                                         {"a certificate nobody trusts", untrusted, "could not be downloaded"},
                                         {"missing on the hub", hub.options("/nowhere"), "answered"},
                                         {"of the wrong shape", hub.options(), "cannot be used"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(errorOf(model, c.options).find(c.says), std::string::npos) << errorOf(model, c.options);
    // A transfer cut short keeps what came aside, for the next install to go on from.
    std::vector<std::string> files = folderFiles(folder);
    std::erase(files, ".partial");
    EXPECT_EQ(files, std::vector<std::string>{DepthModel::kFileName});
    EXPECT_EQ(fs::file_size(folder / DepthModel::kFileName), before);
  }
  EXPECT_TRUE(model.depth(Scene{}.picture));
}

}  // namespace
}  // namespace brevanto
