/*
 * Changes the speed of interleaved float audio by running it through an FFmpeg filter graph: a
 * buffer source, one or more atempo stages in a row, and a buffer sink. push wraps samples in a
 * frame stamped from pts_ and feeds the source, and drain then moves whatever the sink has ready
 * into the caller's vector. finish marks the end of the stream and drains the rest; from then on
 * push and finish do nothing.
 */
#include "platform/audio/TempoChanger.h"

#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

// One atempo step takes tempos from 0.5 to 100.
constexpr double kSlowestStep = 0.5;
constexpr double kFastestStep = 100;

[[noreturn]] void fail(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  throw AudioError(fmt::format("The audio's speed could not be changed ({}).", text));
}

void check(int result) {
  if (result < 0) fail(result);
}

}  // namespace

TempoChanger::TempoChanger(double tempo, int sampleRate, int channels) : rate_(sampleRate), channels_(channels) {
  // The negated test catches NaN. Infinity has to be refused as well, since dividing it by 100
  // leaves it infinite and the loop below would not end.
  if (!(tempo > 0) || !std::isfinite(tempo) || sampleRate <= 0 || channels <= 0)
    throw AudioError("The audio's speed could not be changed (not a usable speed).");
  graph_ = avfilter_graph_alloc();
  frame_ = av_frame_alloc();
  if (graph_ == nullptr || frame_ == nullptr) fail(AVERROR(ENOMEM));
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  char layoutName[64] = {};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  av_channel_layout_uninit(&layout);
  // Must agree with the frames push builds: packed float, the same default layout, and a time base
  // in which one tick is one frame.
  const std::string args =
      fmt::format("sample_rate={}:sample_fmt=flt:channel_layout={}:time_base=1/{}", sampleRate, layoutName, sampleRate);
  check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph_));
  check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_));
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  // drain reads data[0] as interleaved floats, so the sink may accept only that format.
  check(av_opt_set_int_list(sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN));

  // Steps at the ends of the range until the rest fits one.
  AVFilterContext* last = source_;
  double left = tempo;
  int step = 0;
  // The stages' tempos multiply to the one asked for: 0.2 becomes 0.5, 0.5 and 0.8, and 250
  // becomes 100 and 2.5. A tempo of 1 still makes one stage. The stage that takes all of `left`
  // brings it to 1 and ends the loop.
  while (true) {
    double t = left;
    if (left < kSlowestStep) t = kSlowestStep;
    if (left > kFastestStep) t = kFastestStep;
    AVFilterContext* stage = nullptr;
    // 17 significant digits carry the double through text unchanged.
    check(avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), fmt::format("tempo{}", step++).c_str(),
                                       fmt::format("tempo={:.17g}", t).c_str(), nullptr, graph_));
    check(avfilter_link(last, 0, stage, 0));
    last = stage;
    left /= t;
    if (std::abs(left - 1) < 1e-12) break;
  }
  check(avfilter_link(last, 0, sink_, 0));
  check(avfilter_graph_config(graph_, nullptr));
}

TempoChanger::~TempoChanger() {
  av_frame_free(&frame_);
  // The source, the sink and the stages belong to the graph and go with it.
  avfilter_graph_free(&graph_);
}

void TempoChanger::push(const float* samples, std::size_t frames, std::vector<float>& out) {
  if (frames == 0 || finished_) return;
  AVFrame* in = av_frame_alloc();
  if (in == nullptr) fail(AVERROR(ENOMEM));
  in->format = AV_SAMPLE_FMT_FLT;
  in->sample_rate = rate_;
  av_channel_layout_default(&in->ch_layout, channels_);
  in->nb_samples = static_cast<int>(frames);
  in->pts = pts_;
  pts_ += static_cast<long long>(frames);
  // Errors are held in e until the frame is freed, since check throws.
  int e = av_frame_get_buffer(in, 0);
  if (e >= 0) {
    std::memcpy(in->data[0], samples, frames * static_cast<std::size_t>(channels_) * sizeof(float));
    // With KEEP_REF the source takes its own reference, so `in` is still ours to free whether or
    // not the call worked.
    e = av_buffersrc_add_frame_flags(source_, in, AV_BUFFERSRC_FLAG_KEEP_REF);
  }
  av_frame_free(&in);
  check(e);
  drain(out);
}

void TempoChanger::finish(std::vector<float>& out) {
  if (finished_) return;
  finished_ = true;
  // A null frame marks the end of input, which makes atempo give up what it holds back.
  check(av_buffersrc_add_frame_flags(source_, nullptr, 0));
  drain(out);
}

void TempoChanger::drain(std::vector<float>& out) {
  for (;;) {
    const int got = av_buffersink_get_frame(sink_, frame_);
    // EAGAIN means the graph needs more input, the usual end after push; EOF is the end after
    // finish.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    check(got);
    const std::size_t n = static_cast<std::size_t>(frame_->nb_samples) * static_cast<std::size_t>(channels_);
    const auto* data = reinterpret_cast<const float*>(frame_->data[0]);
    out.insert(out.end(), data, data + n);
    av_frame_unref(frame_);
  }
}

}  // namespace brevanto
