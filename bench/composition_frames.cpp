// A 6 s graphic at 1920 x 1080 (the bar chart template, animated with anime.js) drawn
// frame by frame the way the page renderer draws it, each stage timed: the seek and
// settle with the picture (seek+grab), the scale to the exact size, the SHA-256 of
// the pixels and the PNG at zlib levels 1 and 6. Beside it, Debian's
// chromium-headless-shell taking as many screenshots of the same page, one run per
// screenshot (its way from the shell: --screenshot), when it is installed. Then
// 1,000 seeks at random times on a page whose every frame has a colour of its own:
// a picture that shows another time's colour is stale (there must be none).
//
//   bench_composition_frames [FRAMES]   (default 180: 6 s at 30 a second)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "WebBench.h"
#include "foundation/Files.h"
#include "foundation/Sha256.h"
#include "platform/web/OffscreenPage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string png(const QImage& picture, int level) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // Qt hands zlib compression × 9 / 91: the smallest value that gives the level.
  writer.setCompression((level * 91 + 8) / 9);
  writer.write(picture);
  return bytes.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 180;
  brevanto::bench::prepareOffscreenWeb();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  // The build's own copy of the resources (share/brevanto beside the build holds only models).
  const fs::path resources = BV_RESOURCES;
  const fs::path page = resources / "bar-chart.html";
  if (!fs::is_regular_file(page)) {
    std::fprintf(stderr, "The program's resources are not built (no %s).\n", page.c_str());
    return 1;
  }
  const fs::path scratch = fs::temp_directory_path() / fmt::format("bench-composition-frames-{}", ::getpid());
  fs::create_directories(scratch);

  brevanto::web::OffscreenPage::Options options;
  options.width = 1920, options.height = 1080;
  options.readFolder = resources;
  options.durationSeconds = 6;
  options.animeLibrary = resources / "anime.umd.min.js";
  const auto loading = Clock::now();
  brevanto::web::OffscreenPage renderer(options);
  renderer.load(page);
  const double loadMs = msSince(loading);

  double grab = 0, scale = 0, hash = 0, png1 = 0, png6 = 0;
  std::size_t bytes1 = 0, bytes6 = 0;
  for (int i = 0; i < frames; ++i) {
    auto t = Clock::now();
    const QImage picture = renderer.frame(i / 30.0);
    grab += msSince(t);
    t = Clock::now();
    const QImage exact = picture.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scale += msSince(t);
    t = Clock::now();
    const auto digest = brevanto::sha256(std::string_view(reinterpret_cast<const char*>(exact.constBits()),
                                                          static_cast<std::size_t>(exact.sizeInBytes())));
    hash += msSince(t);
    (void)digest;
    t = Clock::now();
    bytes1 += png(exact, 1).size();
    png1 += msSince(t);
    t = Clock::now();
    bytes6 += png(exact, 6).size();
    png6 += msSince(t);
    if (i == frames / 2 && std::getenv("BV_BENCH_KEEP")) exact.save(std::getenv("BV_BENCH_KEEP"));
  }
  const double ours = (grab + scale + hash + png1) / frames;
  std::printf("page renderer, %d frames of 1920x1080 (load %.0f ms):\n", frames, loadMs);
  std::printf(
      "  seek+grab %.1f ms, scale %.1f ms, sha256 %.1f ms, png level 1 %.1f ms (%.0f KB), level 6 %.1f ms "
      "(%.0f KB) a frame\n",
      grab / frames, scale / frames, hash / frames, png1 / frames, bytes1 / 1024.0 / frames, png6 / frames,
      bytes6 / 1024.0 / frames);
  std::printf("  %.1f ms a frame at level 1: %.1f frames a second\n", ours, 1000 / ours);

  if (const std::string shell = brevanto::bench::chromiumHeadlessShell(); !shell.empty()) {
    const int shots = std::min(frames, 30);
    const auto t = Clock::now();
    for (int i = 0; i < shots; ++i) {
      const std::string command = fmt::format(
          "'{}' --no-sandbox --disable-gpu --hide-scrollbars --window-size=1920,1080 "
          "--screenshot='{}' 'file://{}' >/dev/null 2>&1",
          shell, (scratch / fmt::format("shot-{}.png", i)).string(), page.string());
      if (std::system(command.c_str()) != 0) {
        std::printf("chromium-headless-shell failed\n");
        break;
      }
    }
    const double theirs = msSince(t) / shots;
    std::printf("chromium-headless-shell --screenshot: %.1f ms a screenshot (%d runs); ratio %.2f (theirs / ours)\n",
                theirs, shots, theirs / ours);
  } else {
    std::printf("chromium-headless-shell is not installed: no comparison\n");
  }

  // Every frame its own colour: the time's frame number in red and green.
  brevanto::writeFileAtomically(scratch / "steps.html", R"(<html><body style="margin:0">
<div data-composition-id="steps" data-duration="60" style="width:64px;height:36px"></div>
<script>
const root = document.querySelector('[data-composition-id]');
window.__timelines.steps = { duration: 60, seek(t) {
  const n = Math.round(t * 30);
  root.style.background = `rgb(${n % 256}, ${Math.floor(n / 256)}, 200)`;
} };
</script></body></html>)");
  brevanto::web::OffscreenPage::Options small;
  small.width = 64, small.height = 36;
  small.readFolder = scratch;
  brevanto::web::OffscreenPage steps(small);
  steps.load(scratch / "steps.html");
  std::mt19937 random(7);
  std::uniform_int_distribution<int> frame(0, 1799);
  int stale = 0;
  const auto seeking = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const int n = frame(random);
    const QRgb got = steps.frame(n / 30.0).pixel(32, 18);
    if (qRed(got) != n % 256 || qGreen(got) != n / 256) ++stale;
  }
  std::printf("1000 random seeks: %d stale, %.1f ms a seek\n", stale, msSince(seeking) / 1000);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return stale == 0 ? 0 : 1;
}
