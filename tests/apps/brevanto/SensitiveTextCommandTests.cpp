// Private data on a recorded screen found and hidden through the program's tool
// command, then looked for again with the tesseract command line in a frame the
// program draws and in an exported movie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <QColor>
#include <QImage>
#include <QString>

#include "RunProgram.h"
#include "compositor/ProjectFixtures.h"
#include "foundation/Json.h"

namespace fs = std::filesystem;

namespace brevanto {
namespace {

using testing::runProgram;
using testing::seg;
using T = ProjectBundle::Track;
using SensitiveTextCommands = testing::CommandTest;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The values drawn on the screen, each on a line of its own below its label.
const std::vector<std::string> kValues{"AKIAXMPLQWERTYZ23456", "ada.lovelace@example.com", "4242 4242 4242 4242",
                                       "867-5309"};

void writeScreen(const fs::path& file) {
  const auto text = [](int y, const std::string& t) {
    return std::string("drawtext=fontfile=") + kFont + ":fontcolor=black:fontsize=26:x=60:y=" + std::to_string(y) +
           ":text='" + t + "'";
  };
  testing::ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=1280x720:r=30:d=3", "-vf",
                   text(60, "AWS_ACCESS_KEY_ID AKIAXMPLQWERTYZ23456") + "," +
                       text(160, "Contact ada.lovelace@example.com") + "," + text(260, "Card 4242 4242 4242 4242") +
                       "," + text(360, "Phone +1 (555) 867-5309") + "," + text(460, "Every change is saved") +
                       ",drawbox=x=900:y=600:w=200:h=60:color=0x1a73e8:t=fill,drawtext=fontfile=" + kBold +
                       ":fontcolor=white:fontsize=26:x=955:y=617:text='Export'",
                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
}

// What the tesseract command line reads in a picture, on one thread: its OpenMP
// threads spin while they wait, many times slower on a busy machine.
std::string readBack(const fs::path& picture) {
  const auto run = testing::StartedProgram({"tesseract", picture.string(), "-"}, {{"OMP_THREAD_LIMIT", "1"}}).wait();
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// Whether two pictures of one size match (within video noise) inside a rectangle.
bool sameInside(const QImage& a, const QImage& b, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) > 12 || std::abs(p.green() - q.green()) > 12 ||
          std::abs(p.blue() - q.blue()) > 12)
        return false;
    }
  return true;
}

// The page as a project of its own in `dir`: 3 s of the screen, one segment.
fs::path pageProject(const fs::path& dir) {
  const fs::path project = dir / "page.brevn";
  fs::create_directories(project);
  writeScreen(project / "screen.mov");
  const Manifest m = testing::takeManifest(1280, 720, {T::screen}, 3);
  testing::writeProject(project, m, testing::plainEdit(m, {seg("s1", 0, 3000)}));
  return project;
}

// find_sensitive_text finds every kind without saying a value, and
// blur_sensitive_text masks each finding.
void hideFound(const fs::path& project) {
  const std::string arguments = Json({{"project", project.string()}, {"use_model", false}}).dump();
  const auto found = runProgram({"tool", "find_sensitive_text", arguments});
  ASSERT_EQ(found.status, 0) << found.err;
  const Json findings = parseJson(found.out);
  std::set<std::string> kinds;
  for (const Json& f : findings["findings"]) kinds.insert(f["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::set<std::string>{"api_key", "email", "card", "phone"})) << found.out;
  for (const auto& value : kValues) EXPECT_EQ(found.out.find(value), std::string::npos) << value;

  const auto blurred = runProgram({"tool", "blur_sensitive_text", arguments});
  ASSERT_EQ(blurred.status, 0) << blurred.err;
  EXPECT_EQ(parseJson(blurred.out)["added"], findings["count"]) << blurred.out;
}

TEST_F(SensitiveTextCommands, FoundValuesAreGoneFromDrawnFrames) {
  const fs::path project = pageProject(dir);
  const fs::path before = dir / "before.png", after = dir / "after.png";
  ASSERT_EQ(runProgram({"render-frame", project.string(), "--at", "1000", "--out", before.string()}).status, 0);
  const std::string seen = readBack(before);
  for (const auto& value : kValues) ASSERT_NE(seen.find(value), std::string::npos) << value << " in\n" << seen;

  ASSERT_NO_FATAL_FAILURE(hideFound(project));

  ASSERT_EQ(runProgram({"render-frame", project.string(), "--at", "1000", "--out", after.string()}).status, 0);
  const std::string left = readBack(after);
  for (const auto& value : kValues) EXPECT_EQ(left.find(value), std::string::npos) << value << " in\n" << left;
  for (const char* digits : {"4242", "5309", "23456"}) EXPECT_EQ(left.find(digits), std::string::npos) << left;
  EXPECT_NE(left.find("Every change is saved"), std::string::npos) << left;
  // Away from the masks the picture is as it was: the line below them and the button.
  const QImage a(QString::fromStdString(before.string())), b(QString::fromStdString(after.string()));
  ASSERT_EQ(a.size(), b.size());
  const double sx = a.width() / 1280.0, sy = a.height() / 720.0;
  EXPECT_TRUE(sameInside(a, b, QRect(60 * sx, 470 * sy, 400 * sx, 30 * sy)));
  EXPECT_TRUE(sameInside(a, b, QRect(905 * sx, 605 * sy, 190 * sx, 50 * sy)));
}

TEST_F(SensitiveTextCommands, FoundValuesAreGoneFromTheExport) {
  const fs::path project = pageProject(dir);
  ASSERT_NO_FATAL_FAILURE(hideFound(project));

  const fs::path movie = dir / "page.mp4", frame = dir / "exported.png";
  const auto exported = runProgram({"export", project.string(), "--out", movie.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  testing::ffmpeg({"-ss", "1", "-i", movie.string(), "-frames:v", "1", frame.string()});
  const std::string inMovie = readBack(frame);
  for (const auto& value : kValues) EXPECT_EQ(inMovie.find(value), std::string::npos) << value << " in\n" << inMovie;
  EXPECT_NE(inMovie.find("Every change is saved"), std::string::npos) << inMovie;
}

}  // namespace
}  // namespace brevanto
