#pragma once
// Thread: one object per thread. Plays interleaved float audio faster or slower
// while keeping its pitch (FFmpeg's atempo: overlapping windows matched by their
// waveforms), a stream of buffers at a time.

#include <cstddef>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace brevanto {

class TempoChanger {
 public:
  // `tempo` is seconds of input per second of output (2 plays twice as fast); any
  // positive tempo, done as a chain of steps within what one step can do. Throws
  // AudioError.
  TempoChanger(double tempo, int sampleRate, int channels);
  ~TempoChanger();
  TempoChanger(const TempoChanger&) = delete;
  TempoChanger& operator=(const TempoChanger&) = delete;

  // Takes `frames` interleaved frames and appends what is ready to `out`.
  void push(const float* samples, std::size_t frames, std::vector<float>& out);
  // Ends the stream: appends what the filter still holds.
  void finish(std::vector<float>& out);

 private:
  void drain(std::vector<float>& out);
  int rate_;
  int channels_;
  long long pts_ = 0;
  bool finished_ = false;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace brevanto
