#pragma once
// Samples for the track writer's tests: moving NV12 pictures and sine tones in
// any of the sources' formats, and appending on the writer's queue.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "capture/SerialQueue.h"
#include "capture/tracks/TrackWriter.h"

namespace brevanto::testing {

using namespace std::chrono_literals;

// A picture with a bright square that moves with `k`, so every frame differs.
inline PixelBufferRef movingPicture(int width, int height, int k) {
  auto picture = std::make_shared<PixelBuffer>(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture->luma() + y * picture->lumaStride();
    for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(16 + ((x + y + k) % 64));
  }
  const int side = std::max(4, height / 4);
  const int left = (k * 3) % std::max(1, width - side);
  for (int y = height / 3; y < height / 3 + side && y < height; ++y)
    std::memset(picture->luma() + y * picture->lumaStride() + left, 235, static_cast<std::size_t>(side));
  for (int y = 0; y < height / 2; ++y)
    std::memset(picture->chroma() + y * picture->chromaStride(), 128, static_cast<std::size_t>(width));
  return picture;
}

// `frames` of a 440 Hz sine, amplitude 0.5, beginning at frame `first` of the tone.
inline AudioBufferRef tone(const CaptureAudioFormat& format, std::int64_t frames, std::int64_t first = 0) {
  auto buffer = std::make_shared<AudioSampleBuffer>();
  buffer->format = format;
  if (format.sampleRate > 0)
    buffer->presentationTime = TakeTime(static_cast<std::int64_t>(std::llround(first * 1e9 / format.sampleRate)));
  buffer->data.resize(static_cast<std::size_t>(frames) * format.bytesPerFrame());
  for (std::int64_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(first + i) / format.sampleRate);
    for (int c = 0; c < format.channels; ++c) {
      const std::size_t at = static_cast<std::size_t>(i * format.channels + c);
      switch (format.sampleType) {
        case CaptureSampleType::float32:
          reinterpret_cast<float*>(buffer->data.data())[at] = static_cast<float>(v);
          break;
        case CaptureSampleType::int16:
          reinterpret_cast<std::int16_t*>(buffer->data.data())[at] = static_cast<std::int16_t>(v * 32767);
          break;
        case CaptureSampleType::int32:
          reinterpret_cast<std::int32_t*>(buffer->data.data())[at] = static_cast<std::int32_t>(v * 2147483647.0);
          break;
      }
    }
  }
  return buffer;
}

inline TakeTime seconds(double s) { return TakeTime(static_cast<std::int64_t>(std::llround(s * 1e9))); }

// Runs `fn` on the queue and waits for it.
template <class F>
auto onQueue(SerialQueue& queue, F fn) {
  auto future = queue.run(std::move(fn));
  future.waitForFinished();
  if constexpr (!std::is_void_v<decltype(fn())>) return future.result();
}

// Appends a sample, waiting while the writer's queue is full, as a source that
// must not lose anything in a test would. False when the writer refused it for
// another reason.
template <class Append>
bool appendPatiently(TrackWriter& writer, Append append) {
  for (int tries = 0; tries < 5000; ++tries) {
    const auto dropped = writer.droppedSamples();
    if (append()) return true;
    if (writer.droppedSamples() == dropped) return false;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Waits until none of `files` has grown for `still`, at most `limit`.
inline void waitUntilUnchanged(const std::vector<std::filesystem::path>& files, std::chrono::milliseconds still,
                               std::chrono::milliseconds limit) {
  const auto sizes = [&] {
    std::vector<std::uintmax_t> all;
    std::error_code ec;
    for (const auto& f : files) all.push_back(std::filesystem::file_size(f, ec));
    return all;
  };
  const auto until = std::chrono::steady_clock::now() + limit;
  auto last = sizes();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until && std::chrono::steady_clock::now() - since < still) {
    std::this_thread::sleep_for(50ms);
    if (auto now = sizes(); now != last) {
      last = std::move(now);
      since = std::chrono::steady_clock::now();
    }
  }
}

// In a child process: a screen track (HEVC, 320x180, 30 fps) and a microphone
// track written in real time into `dir` until `takeSeconds` of take time, then word
// to the parent through `ready`, then nothing until the parent kills it. Nothing is
// dropped, so a loaded machine writes the same frames, only later.
[[noreturn]] inline void recordUntilKilled(const std::filesystem::path& dir, double takeSeconds, int ready) {
  SerialQueue queue("crash-take");
  TrackWriter screen(dir / "screen.mov", TrackWriter::Video{VideoCodec::hevc, {320, 180}, 30, 1e6, {}}, queue);
  TrackWriter mic(dir / "mic.mov", TrackWriter::Audio{true, kCompressedAudioBitRatePerChannel}, queue);
  const CaptureAudioFormat format{48'000, 2, CaptureSampleType::float32};
  const auto start = std::chrono::steady_clock::now();
  queue
      .run([&] {
        for (int k = 0; k < int(takeSeconds * 30); ++k) {
          std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1'000'000 / 30));
          appendPatiently(screen, [&] { return screen.append(movingPicture(320, 180, k), seconds(k / 30.0)); });
          const auto sound = tone(format, 1600, k * 1600);  // 1/30 s
          appendPatiently(mic, [&] { return mic.appendAudio(sound, sound->presentationTime); });
        }
      })
      .waitForFinished();
  // What the encoders still hold reaches the muxer (later on a loaded machine);
  // the fragment under way stays in memory.
  std::this_thread::sleep_for(500ms);
  waitUntilUnchanged({dir / "screen.mov", dir / "mic.mov"}, 1s, 20s);
  const char byte = 1;
  (void)::write(ready, &byte, 1);
  for (;;) ::pause();
}

// Records as above in a child process and kills it with SIGKILL once it got
// through its take; false (with a test failure) when it never did.
inline bool recordAndKill(const std::filesystem::path& dir, double takeSeconds) {
  int pipe[2];
  if (::pipe(pipe) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(pipe[0]);
    recordUntilKilled(dir, takeSeconds, pipe[1]);
  }
  ::close(pipe[1]);
  pollfd wait{pipe[0], POLLIN, 0};
  const bool ready = ::poll(&wait, 1, 60'000) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe[0]);
  EXPECT_TRUE(ready) << "the child never got through its take";
  EXPECT_TRUE(WIFSIGNALED(status));
  return ready && WIFSIGNALED(status);
}

}  // namespace brevanto::testing
