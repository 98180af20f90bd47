/*
 * Talks to a PulseAudio server in two ways. Questions about sources and access each open a short
 * connection and run its main loop on the caller's thread, so the caller blocks until the answer
 * or a time limit. Captures open a recording stream and read it on a thread of their own, which
 * also calls the handler. A take's capture adds a host time to each buffer, worked out from the
 * stream's latency and a running count of samples.
 */
#include "capture/audio/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// A server that does not answer within this is taken as no server.
constexpr auto kAnswerLimit = std::chrono::seconds(2);
// Buffers of 10 ms: a meter needs no more.
constexpr int kBufferMs = 10;

// One connection with a main loop that moves only while connect() or finish() steps it. Callbacks
// therefore run on the calling thread, inside those calls, and need no lock. Connect before asking
// anything through context().
class PulseClient {
 public:
  PulseClient() : loop_(pa_mainloop_new()) {
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Brevanto");
  }
  ~PulseClient() {
    // The context goes first because it was built on the loop's API and still uses it while
    // disconnecting.
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Connects; on failure `error` holds libpulse's error code.
  bool connect(int& error) {
    if (!context_) {
      error = PA_ERR_INTERNAL;
      return false;
    }
    // The flag keeps libpulse from launching a server merely because a question was asked.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = pa_context_errno(context_);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
      const auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      // A failed or terminated context will not become ready, so this ends the wait at once
      // instead of using up the limit.
      if (!PA_CONTEXT_IS_GOOD(state)) {
        error = pa_context_errno(context_);
        return false;
      }
      if (!step(deadline)) {
        error = PA_ERR_TIMEOUT;
        return false;
      }
    }
  }

  // Runs the main loop until the operation is done; false when it did not finish in time.
  bool finish(pa_operation* op) {
    // libpulse returns a null operation when the request could not be made.
    if (op == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      if (!step(deadline)) {
        done = false;
        break;
      }
    pa_operation_unref(op);
    // After false the callback may have delivered part of the answer or none, so callers discard
    // what was collected.
    return done;
  }

  pa_context* context() { return context_; }

 private:
  bool step(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The timeout is in microseconds. Each poll waits at most 50 ms, after which the caller's loop
    // looks at its state and the deadline again; the cast to int cannot overflow after the min.
    if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left.count(), 50'000))) < 0) return false;
    if (pa_mainloop_poll(loop_) < 0) return false;
    return pa_mainloop_dispatch(loop_) >= 0;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Buses without a value here, such as firewire, become unknown; describe() still counts that one
// as external.
DeviceBus busOf(const std::string& bus) {
  if (bus == "bluetooth") return DeviceBus::bluetooth;
  if (bus == "usb") return DeviceBus::usb;
  if (bus == "pci" || bus == "isa" || bus == "platform") return DeviceBus::builtIn;
  return DeviceBus::unknown;
}

AudioSourceInfo describe(const pa_source_info& i) {
  AudioSourceInfo info;
  // The server's name for the source serves as its ID, and the captures below open the source by
  // it. A source without a description shows that name instead.
  info.uniqueID = i.name ? i.name : "";
  info.localizedName = i.description ? i.description : info.uniqueID;
  const char* bus = pa_proplist_gets(i.proplist, PA_PROP_DEVICE_BUS);
  const std::string b = bus ? bus : "";
  info.bus = busOf(b);
  // Plugged in from outside, as opposed to built into the computer or made by software.
  info.type =
      (b == "usb" || b == "bluetooth" || b == "firewire") ? AudioDeviceType::external : AudioDeviceType::microphone;
  info.sampleRate = static_cast<int>(i.sample_spec.rate);
  info.channels = i.sample_spec.channels;
  return info;
}

// Passed to collectSource as its user data: the flag goes in, the sources come out.
struct SourceList {
  std::vector<AudioSourceInfo> sources;
  bool microphonesOnly = true;
};

void collectSource(pa_context*, const pa_source_info* i, int eol, void* data) {
  // libpulse calls this once for each source with eol at 0, then a last time with a nonzero eol
  // and no source, for the end of the list or an error.
  if (eol != 0 || i == nullptr) return;
  auto* list = static_cast<SourceList*>(data);
  if (list->microphonesOnly && i->monitor_of_sink != PA_INVALID_INDEX) return;  // the sound of an output
  list->sources.push_back(describe(*i));
}

void readDefaultSource(pa_context*, const pa_server_info* i, void* data) {
  // The name is copied because libpulse's structure lasts only for the callback. With no default
  // source the string stays empty, which the caller tests.
  if (i != nullptr && i->default_source_name != nullptr) *static_cast<std::string*>(data) = i->default_source_name;
}

// Records a source in its own rate and channel count and hands out plain buffers without times.
class PulseCapture : public AudioCapture {
 public:
  // Buffers of `frames` frames each; 0: 10 ms ones.
  PulseCapture(const AudioSourceInfo& source, std::size_t frames, AudioSystem::BufferHandler onBuffer) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(source.sampleRate),
                              static_cast<std::uint8_t>(source.channels)};
    // A rate or channel count of zero, or one beyond PulseAudio's limits, is caught here before
    // any size is worked out from it.
    if (!pa_sample_spec_valid(&spec)) throw Error("The microphone's sound format can't be read.");
    // At 48 kHz mono, 10 ms is 480 frames of 4 bytes, so 1920 bytes.
    const std::uint32_t bytes = frames > 0 ? static_cast<std::uint32_t>(frames * pa_frame_size(&spec))
                                           : static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
    // The value -1 leaves a field to the server. The last field, the fragment size, is the one
    // that matters for recording: it asks for data in pieces of one buffer, where the server's own
    // choice could be much larger and arrive late.
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), bytes};
    int error = 0;
    simple_ = pa_simple_new(nullptr, "Brevanto", PA_STREAM_RECORD, source.uniqueID.c_str(), "Microphone level", &spec,
                            nullptr, &attr, &error);
    if (simple_ == nullptr) throw Error(std::string("The microphone couldn't be opened (") + pa_strerror(error) + ").");
    // The thread starts after the last throw. A constructor that throws runs no destructor, so a
    // thread started earlier would be left joinable and end the program.
    reader_ = std::thread([this, bytes, onBuffer = std::move(onBuffer)] {
      std::vector<float> buffer(bytes / sizeof(float));
      // The span covers the one buffer that every read overwrites, so a handler must copy what it
      // wants to keep after returning.
      const auto span = std::as_bytes(std::span<const float>(buffer));
      int err = 0;
      while (!stop_)
        if (pa_simple_read(simple_, buffer.data(), span.size(), &err) < 0 || stop_)
          break;
        else
          onBuffer(span);
    });
  }
  ~PulseCapture() override {
    // The order matters: the flag, then the join, then freeing the stream the thread reads from.
    // The handler runs on that thread, so it must not destroy its own capture.
    stop_ = true;
    if (reader_.joinable()) reader_.join();  // a read returns within one buffer
    pa_simple_free(simple_);
  }

 private:
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A take's sound: 10 ms buffers, each stamped with the host time of its first
// sample.
class PulseTakeCapture : public AudioCapture {
 public:
  // Two stamps further apart than this: the count of samples is set anew from the
  // arrival time (the sound card's clock and the host's drift, or samples were lost).
  static constexpr HostTime kMostDrift = std::chrono::milliseconds(20);

  PulseTakeCapture(const std::string& device, const char* streamName, int rate, int channels,
                   AudioSystem::TimedBufferHandler onBuffer)
      : rate_(rate), channels_(channels) {
    // This is the take's format, not the device's; the server converts between the two.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate),
                              static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&spec)) throw Error("The sound format of the recording is not valid.");
    const std::uint32_t bytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), bytes};
    int error = 0;
    simple_ = pa_simple_new(nullptr, "Brevanto", PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                            streamName, &spec, nullptr, &attr, &error);
    if (simple_ == nullptr)
      throw Error(std::string("The sound input couldn't be opened (") + pa_strerror(error) + ").");
    reader_ = std::thread([this, bytes, onBuffer = std::move(onBuffer)] {
      std::vector<float> buffer(bytes / sizeof(float));
      const auto span = std::as_bytes(std::span<const float>(buffer));
      // A frame is one sample for each channel: at 48 kHz stereo, 10 ms is 960 floats and 480
      // frames.
      const std::int64_t frames = static_cast<std::int64_t>(buffer.size()) / channels_;
      int err = 0;
      while (!stop_) {
        if (pa_simple_read(simple_, buffer.data(), span.size(), &err) < 0 || stop_) break;
        onBuffer(span, channels_, stamp(frames));
      }
    });
  }
  ~PulseTakeCapture() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    pa_simple_free(simple_);
  }

 private:
  // The first sample of a buffer of `frames` that has just arrived.
  HostTime stamp(std::int64_t frames) {
    int err = 0;
    const pa_usec_t latency = pa_simple_get_latency(simple_, &err);
    const HostTime duration(frames * 1'000'000'000 / rate_);
    // Counts back from now: the latency leads to the end of the buffer just read, the duration to
    // its first sample. At 5.000 s with 4 ms latency and a 10 ms buffer that is 4.986 s.
    const HostTime measured = hostTimeNow() - std::chrono::microseconds(latency) - duration;
    // Where the count puts this buffer. It is worked out from the total since the anchor rather
    // than by adding up durations, so rounding errors do not build up.
    const HostTime counted = anchor_ + HostTime(counted_ * 1'000'000'000 / rate_);
    // Within the limit the count wins, which keeps uneven arrival out of the stamps. If the count
    // says 5.000 s, a measured 5.015 s still gives 5.000, but 5.030 s moves the anchor there. A
    // new anchor can also lie before the previous stamp, so stamps may step back.
    if (counted_ < 0 || measured - counted > kMostDrift || counted - measured > kMostDrift) {
      anchor_ = measured;
      counted_ = 0;
    }
    const HostTime t = anchor_ + HostTime(counted_ * 1'000'000'000 / rate_);
    counted_ += frames;
    return t;
  }

  pa_simple* simple_ = nullptr;
  const int rate_;
  const int channels_;
  // The anchor and the count are used by stamp() alone, on the reading thread, so they need no
  // lock.
  HostTime anchor_{};
  std::int64_t counted_ = -1;  // samples since the anchor; -1 before the first buffer
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace

// System sound is read from the monitor of the default output, by a name PulseAudio resolves
// itself. A microphone is looked up first, and one that is not found throws.
std::unique_ptr<AudioCapture> PulseAudioSystem::captureForTake(const TakeAudioInput& input,
                                                               TimedBufferHandler onBuffer) {
  if (input.kind == TakeAudioInput::Kind::systemOutput)
    return std::make_unique<PulseTakeCapture>("@DEFAULT_MONITOR@", "System audio", input.sampleRate, input.channels,
                                              std::move(onBuffer));
  // The microphone keeps its own channel count, up to the one asked for.
  std::optional<AudioSourceInfo> source;
  if (input.id.empty()) {
    source = defaultMicrophone();
  } else {
    // microphones() leaves out the monitors of outputs, so the ID of a monitor is not found here,
    // although a monitor set as the default source is accepted above.
    for (const auto& mic : microphones())
      if (mic.uniqueID == input.id) source = mic;
  }
  if (!source) throw Error("The microphone isn't available.");
  // With 2 channels asked for, a mono microphone gives 1 and a 4-channel one 2. The inner max
  // keeps the upper bound from falling below 1, which std::clamp does not allow.
  const int channels = std::clamp(source->channels, 1, std::max(1, input.channels));
  return std::make_unique<PulseTakeCapture>(source->uniqueID, "Microphone", input.sampleRate, channels,
                                            std::move(onBuffer));
}

// An empty list can mean no microphones, or a server that could not be reached or did not answer
// in time.
std::vector<AudioSourceInfo> PulseAudioSystem::microphones() {
  PulseClient client;
  int error = 0;
  if (!client.connect(error)) return {};
  SourceList list;
  if (!client.finish(pa_context_get_source_info_list(client.context(), collectSource, &list))) return {};
  return list.sources;
}

// Asks in up to three steps, each with its own time limit: connect, the default source's name,
// that source's details. A silent server can thus hold the caller for about six seconds at worst.
std::optional<AudioSourceInfo> PulseAudioSystem::defaultMicrophone() {
  PulseClient client;
  int error = 0;
  if (!client.connect(error)) return std::nullopt;
  // A client's default source is PULSE_SOURCE where it is set, as for every PulseAudio
  // client, else the server's.
  const char* chosen = std::getenv("PULSE_SOURCE");
  std::string name = chosen != nullptr ? chosen : "";
  if (name.empty() &&
      (!client.finish(pa_context_get_server_info(client.context(), readDefaultSource, &name)) || name.empty()))
    return std::nullopt;
  SourceList list;
  list.microphonesOnly = false;  // what the person set as default is used as it is
  if (!client.finish(pa_context_get_source_info_by_name(client.context(), name.c_str(), collectSource, &list)) ||
      list.sources.empty())
    return std::nullopt;
  return list.sources.front();
}

AuthorizationStatus PulseAudioSystem::authorization() {
  PulseClient client;
  int error = 0;
  // Connecting is the whole test. Only a refusal of access counts as denied; a server that is
  // absent or silent says nothing about permission.
  if (client.connect(error)) return AuthorizationStatus::authorized;
  return error == PA_ERR_ACCESS ? AuthorizationStatus::denied : AuthorizationStatus::notDetermined;
}

std::unique_ptr<AudioCapture> PulseAudioSystem::capture(const AudioSourceInfo& source, BufferHandler onBuffer) {
  // Zero frames selects the 10 ms buffers.
  return std::make_unique<PulseCapture>(source, 0, std::move(onBuffer));
}

std::unique_ptr<AudioCapture> PulseAudioSystem::captureInReads(const AudioSourceInfo& source, std::size_t frames,
                                                               BufferHandler onBuffer) {
  return std::make_unique<PulseCapture>(source, frames, std::move(onBuffer));
}

}  // namespace brevanto
