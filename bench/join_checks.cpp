// The join checks beside ffmpeg: 200 joins spread over a one-hour export (AAC in
// MPEG-4, made once in the build folder) measured by JoinCheck::measureJoins, against
// one ffmpeg process seeking to the same 200 five-second windows and decoding them to
// 48 kHz mono float. Each side runs in a process of its own, in turn, round after
// round (BV_BENCH_ROUNDS, 5 unless set); the summary gives the min and the median of
// the wall times, their ratio ours / ffmpeg and the machine's load.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Timing.h"
#include "export/JoinCheck.h"
#include "support/Processes.h"

namespace fs = std::filesystem;
using namespace brevanto;

int main() {
  const fs::path movie = fs::path(BV_BINARY_DIR) / "bench-join-hour.mp4";
  if (!fs::exists(movie)) {
    testing::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "aevalsrc=exprs='0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))':s=48000:d=3600", "-ac", "2",
                      "-c:a", "aac", "-b:a", "128k", movie.string()});
  }
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) times.push_back(10 + i * 17.9);

  const auto ours = [&] {
    return bench::inChild([&] {
      const auto joins = JoinCheck::measureJoins(movie, times);
      return std::to_string(joins.size());
    });
  };
  const auto theirs = [&] {
    return bench::inChild([&] {
      std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
      for (const double t : times) {
        for (const auto& a : {std::string("-ss"), fmt::format("{:.3f}", t - 2.5), std::string("-t"), std::string("5"),
                              std::string("-i"), movie.string()})
          args.push_back(a);
      }
      for (std::size_t i = 0; i < times.size(); ++i) {
        for (const auto& a : {std::string("-map"), fmt::format("{}:a", i), std::string("-ac"), std::string("1"),
                              std::string("-ar"), std::string("48000"), std::string("-f"), std::string("f32le"),
                              std::string("-y"), std::string("/dev/null")})
          args.push_back(a);
      }
      testing::runTool(args);
      return std::string("200");
    });
  };
  std::vector<double> loads;
  const auto runs = bench::interleaved(bench::rounds(5), {ours, theirs}, &loads);
  const auto ourWall = bench::figures(runs[0], &bench::Run::wallSeconds);
  const auto theirWall = bench::figures(runs[1], &bench::Run::wallSeconds);
  std::printf("joins measured: %s\n", runs[0].front().output.c_str());
  std::printf("JoinCheck::measureJoins  min %.3f s  median %.3f s\n", bench::minimum(ourWall), bench::median(ourWall));
  std::printf("ffmpeg, same windows     min %.3f s  median %.3f s\n", bench::minimum(theirWall),
              bench::median(theirWall));
  std::printf("ours / ffmpeg            min %.2f  median %.2f   (load %.2f)\n",
              bench::minimum(ourWall) / bench::minimum(theirWall), bench::median(ourWall) / bench::median(theirWall),
              bench::median(loads));
  return 0;
}
