#pragma once
// Thread: main (images are GUI objects). What the segment and item blocks draw of
// the media: the recording's thumbnails and the audio levels of the recording or of
// a clip. Loading them belongs to their makers; the timeline only reads them.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <QImage>

namespace brevanto {

struct Waveform {
  std::vector<float> levels;  // peak levels, one per equal share of the sound
  double durationMs = 0;      // the length of sound the levels cover

  bool drawable() const { return durationMs > 0 && !levels.empty(); }
  // The largest level of [i0, i1), the indexes taken from two times of the sound as
  // the blocks define them (i1 at least i0 + 1, at most the count); 0 when empty.
  float peak(double fromMs, double toMs) const;
};

struct Filmstrip {
  struct Frame {
    double t = 0;  // source ms
    QImage image;
  };
  std::vector<Frame> frames;  // ascending t

  // The index of the last frame at or before t, else of the first; none when empty.
  std::ptrdiff_t frameIndex(double t) const;
};

using ItemWaveforms = std::map<std::string, Waveform, std::less<>>;

}  // namespace brevanto
