#include "capture/audio/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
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

class PulseClient {
 public:
  PulseClient() : loop_(pa_mainloop_new()) {
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Brevanto");
  }
  ~PulseClient() {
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
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = pa_context_errno(context_);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
      const auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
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
    if (op == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      if (!step(deadline)) {
        done = false;
        break;
      }
    pa_operation_unref(op);
    return done;
  }

  pa_context* context() { return context_; }

 private:
  bool step(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left.count(), 50'000))) < 0) return false;
    if (pa_mainloop_poll(loop_) < 0) return false;
    return pa_mainloop_dispatch(loop_) >= 0;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

DeviceBus busOf(const std::string& bus) {
  if (bus == "bluetooth") return DeviceBus::bluetooth;
  if (bus == "usb") return DeviceBus::usb;
  if (bus == "pci" || bus == "isa" || bus == "platform") return DeviceBus::builtIn;
  return DeviceBus::unknown;
}

AudioSourceInfo describe(const pa_source_info& i) {
  AudioSourceInfo info;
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

struct SourceList {
  std::vector<AudioSourceInfo> sources;
  bool microphonesOnly = true;
};

void collectSource(pa_context*, const pa_source_info* i, int eol, void* data) {
  if (eol != 0 || i == nullptr) return;
  auto* list = static_cast<SourceList*>(data);
  if (list->microphonesOnly && i->monitor_of_sink != PA_INVALID_INDEX) return;  // the sound of an output
  list->sources.push_back(describe(*i));
}

void readDefaultSource(pa_context*, const pa_server_info* i, void* data) {
  if (i != nullptr && i->default_source_name != nullptr) *static_cast<std::string*>(data) = i->default_source_name;
}

class PulseCapture : public AudioCapture {
 public:
  PulseCapture(const AudioSourceInfo& source, AudioSystem::BufferHandler onBuffer) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(source.sampleRate),
                              static_cast<std::uint8_t>(source.channels)};
    if (!pa_sample_spec_valid(&spec)) throw Error("The microphone's sound format can't be read.");
    const std::uint32_t bytes = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferMs * 1000, &spec));
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), bytes};
    int error = 0;
    simple_ = pa_simple_new(nullptr, "Brevanto", PA_STREAM_RECORD, source.uniqueID.c_str(), "Microphone level", &spec,
                            nullptr, &attr, &error);
    if (simple_ == nullptr) throw Error(std::string("The microphone couldn't be opened (") + pa_strerror(error) + ").");
    reader_ = std::thread([this, bytes, onBuffer = std::move(onBuffer)] {
      std::vector<float> buffer(bytes / sizeof(float));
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
    stop_ = true;
    if (reader_.joinable()) reader_.join();  // a read returns within one buffer
    pa_simple_free(simple_);
  }

 private:
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace

std::vector<AudioSourceInfo> PulseAudioSystem::microphones() {
  PulseClient client;
  int error = 0;
  if (!client.connect(error)) return {};
  SourceList list;
  if (!client.finish(pa_context_get_source_info_list(client.context(), collectSource, &list))) return {};
  return list.sources;
}

std::optional<AudioSourceInfo> PulseAudioSystem::defaultMicrophone() {
  PulseClient client;
  int error = 0;
  if (!client.connect(error)) return std::nullopt;
  std::string name;
  if (!client.finish(pa_context_get_server_info(client.context(), readDefaultSource, &name)) || name.empty())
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
  if (client.connect(error)) return AuthorizationStatus::authorized;
  return error == PA_ERR_ACCESS ? AuthorizationStatus::denied : AuthorizationStatus::notDetermined;
}

std::unique_ptr<AudioCapture> PulseAudioSystem::capture(const AudioSourceInfo& source, BufferHandler onBuffer) {
  return std::make_unique<PulseCapture>(source, std::move(onBuffer));
}

}  // namespace brevanto
