#pragma once
// Thread: any (plain values). The export presets and the size plan a preset gives
// one edit: the codec, the container, the even output size, the frame rate, the
// video bit rate and an estimate of the file size.

#include <optional>
#include <string>
#include <vector>

namespace brevanto {

enum class ExportCodec { h264, hevc, proRes422 };
enum class ExportContainer { mpeg4, quickTime };

struct ExportSize {
  double width = 0;
  double height = 0;
  bool operator==(const ExportSize&) const = default;
};

struct ExportPlan {
  ExportSize size;                     // both sides even
  int fps = 0;                         // also half the key-frame interval
  std::optional<double> videoBitrate;  // bits per second; none for ProRes
  long long estimatedBytes = 0;        // audio included
  std::optional<std::string> note;     // when the fit-under plan lowered the resolution

  bool operator==(const ExportPlan&) const = default;

  // The plan of a fit-under preset. Nothing when the frame rate is not above zero
  // or a side is not a positive finite number.
  static std::optional<ExportPlan> fitUnder(int megabytes, double width, double height, int fps, double seconds);
};

class ExportPreset {
 public:
  enum class Kind { fitUnder, youtube4K, universal1080, small1080, tiny720, proRes };

  // The sound is always AAC at this rate; every estimate counts it.
  static constexpr double kAudioBitrate = 192'000;

  constexpr ExportPreset(Kind kind = Kind::universal1080) : kind_(kind) {}
  static constexpr ExportPreset fitUnder(int megabytes) { return ExportPreset(Kind::fitUnder, megabytes); }

  // The five presets without a size budget, in the order every list shows them.
  static const std::vector<ExportPreset>& standard();
  // The standard preset with this identifier, or "fit" followed by whole megabytes
  // (fit25); nothing otherwise.
  static std::optional<ExportPreset> withID(const std::string& id);

  Kind kind() const { return kind_; }
  int megabytes() const { return megabytes_; }  // fit-under only

  std::string id() const;
  std::string title() const;
  ExportCodec codec() const;
  std::string codecName() const;
  ExportContainer container() const;

  // The video bit rate for an output size; none for ProRes and fit-under.
  std::optional<double> videoBitrate(double width, double height) const;

  // The plan for an edit's picture size, frame rate and length. Nothing when the
  // frame rate is not above zero, a side is not a positive finite number, the
  // length is not finite, or the output would have no pixels.
  std::optional<ExportPlan> plan(ExportSize size, int fps, double seconds) const;

  bool operator==(const ExportPreset& o) const {
    return kind_ == o.kind_ && (kind_ != Kind::fitUnder || megabytes_ == o.megabytes_);
  }

 private:
  constexpr ExportPreset(Kind kind, int megabytes) : kind_(kind), megabytes_(megabytes) {}
  Kind kind_;
  int megabytes_ = 0;
};

// A side times a scale, rounded half away from zero and made even by clearing its
// lowest bit (1081 -> 1080).
double evenSide(double side, double scale);

}  // namespace brevanto
