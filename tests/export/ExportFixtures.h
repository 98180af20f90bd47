#pragma once
// What the export's tests share: picture and sound sources made in memory, and
// looks into written movies (ffprobe's account, the order of their top-level boxes,
// their decoded sound).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "export/ExportSources.h"
#include "platform/audio/AudioTrackReader.h"
#include "support/MediaFiles.h"

namespace brevanto::testing {

// `count` pictures of one colour, one every 1/fps from zero.
class SolidPictures : public PictureSource {
 public:
  SolidPictures(int width, int height, int fps, int count, std::uint32_t rgba = 0xFF336699u)
      : width_(width), height_(height), fps_(fps), count_(count), rgba_(rgba) {}
  std::function<void(int)> beforeEach;  // called with each picture's number
  void read(const std::function<void(SourcePicture)>& sink) override {
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width_) * height_, rgba_);
    for (int i = 0; i < count_; ++i) {
      if (beforeEach) beforeEach(i);
      sink(SourcePicture{width_, height_, 4 * width_, reinterpret_cast<const std::uint8_t*>(pixels->data()), pixels,
                         MediaTime{i, fps_}});
    }
  }

 private:
  int width_, height_, fps_, count_;
  std::uint32_t rgba_;
};

// Stretches of a 440 Hz tone at an amplitude, each given as [start, end) in 48 kHz
// frames, handed out in buffers of `piece` frames.
class ToneSound : public SoundSource {
 public:
  ToneSound(std::vector<std::pair<std::int64_t, std::int64_t>> stretches, double amplitude = 0.5,
            std::int64_t piece = 1024)
      : stretches_(std::move(stretches)), amplitude_(amplitude), piece_(piece) {}
  bool next(std::vector<float>& samples, std::int64_t& startFrame) override {
    while (current_ < stretches_.size() && at_ >= stretches_[current_].second) {
      ++current_;
      if (current_ < stretches_.size()) at_ = stretches_[current_].first;
    }
    if (current_ >= stretches_.size()) return false;
    if (at_ < stretches_[current_].first) at_ = stretches_[current_].first;
    const std::int64_t n = std::min(piece_, stretches_[current_].second - at_);
    samples.resize(static_cast<std::size_t>(2 * n));
    for (std::int64_t i = 0; i < n; ++i) {
      const auto v = static_cast<float>(amplitude_ * std::sin(2 * std::numbers::pi * 440 * double(at_ + i) / 48000));
      samples[static_cast<std::size_t>(2 * i)] = samples[static_cast<std::size_t>(2 * i + 1)] = v;
    }
    startFrame = at_;
    at_ += n;
    return true;
  }

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> stretches_;
  double amplitude_;
  std::int64_t piece_;
  std::size_t current_ = 0;
  std::int64_t at_ = -1;
};

// ffprobe's account of one stream ("v:0", "a:0").
inline nlohmann::json stream(const std::filesystem::path& file, const std::string& which) {
  const auto j = ffprobe(file, {"-select_streams", which, "-show_streams"});
  return j.contains("streams") && !j["streams"].empty() ? j["streams"][0] : nlohmann::json();
}

// The left channel of a file's sound, decoded at 48 kHz.
inline std::vector<float> decodedSound(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  reader.start(AudioFormat{48000, 2, AudioFormat::SampleType::float32, true});
  std::vector<float> left;
  std::vector<std::uint8_t> bytes;
  std::size_t frames = 0;
  while (reader.next(bytes, frames)) {
    for (std::size_t i = 0; i < frames; ++i) {
      float v;
      std::memcpy(&v, bytes.data() + 8 * i, 4);
      left.push_back(v);
    }
  }
  return left;
}

// The largest magnitude over [from, to) seconds of 48 kHz samples.
inline double peakBetween(const std::vector<float>& s, double from, double to) {
  double most = 0;
  const auto a = static_cast<std::size_t>(from * 48000), b = std::min(s.size(), static_cast<std::size_t>(to * 48000));
  for (std::size_t i = a; i < b; ++i) most = std::max(most, double(std::fabs(s[i])));
  return most;
}

}  // namespace brevanto::testing
