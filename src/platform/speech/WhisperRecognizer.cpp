#include "platform/speech/WhisperRecognizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <whisper.h>

#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr double kSampleRate = 16000;
constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml", as whisper.cpp's files begin
// A decoding state holds its caches and work buffers: about half the model's size and
// a little more.
constexpr std::uint64_t kStateOverheadBytes = 128ull << 20;

// whisper.cpp and ggml log every step on stderr; the program reports in its own words.
void silenceLog() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr); });
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The language part of an identifier ("pt_BR.UTF-8" gives "pt") and the identifier
// without its code set and modifier.
std::pair<std::string, std::string> splitIdentifier(std::string_view identifier) {
  const std::string_view id = identifier.substr(0, identifier.find_first_of(".@"));
  const std::string_view language = id.substr(0, id.find_first_of("-_"));
  std::string cleaned(id);
  std::replace(cleaned.begin(), cleaned.end(), '_', '-');
  return {lowerAscii(language), cleaned};
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Annotations whisper writes for sounds that are not words: "[BLANK_AUDIO]", "(music)".
bool annotation(std::string_view text) {
  return text.size() >= 2 &&
         ((text.front() == '[' && text.back() == ']') || (text.front() == '(' && text.back() == ')'));
}

// Live input is cut into utterances at pauses by its own level, 30 ms at a time: a
// stretch louder than the room's usual level (and than a whisper) begins one, and
// 600 ms under it end it. An utterance never grows past what one decoding window
// holds; the 300 ms before it begins go with it, so that its first sound is kept.
constexpr std::size_t kLevelFrame = 480;
constexpr double kLeastSpeechLevel = 0.01;  // RMS of full scale
constexpr double kAboveRoom = 3;
constexpr std::size_t kPauseFrames = 20;
constexpr std::size_t kLeadSamples = 4800;
constexpr std::size_t kLongestUtterance = 28 * 16000;
// While an utterance goes on, what it has been heard as is decoded again once it
// has grown by this much.
constexpr std::size_t kPartialEvery = 16000;

class WhisperAnalysis : public SpeechAnalysis {
 public:
  WhisperAnalysis(std::shared_ptr<whisper_context> context, std::string language)
      : context_(std::move(context)), language_(std::move(language)) {
    state_ = whisper_init_state(context_.get());
    if (state_ == nullptr) throw Error("There is not enough memory for whisper.cpp to recognise speech.");
  }
  ~WhisperAnalysis() override {
    stopDecoding();
    whisper_free_state(state_);
  }

  void setContextualStrings(const std::vector<std::string>& strings) override {
    // The person's words lead the decoder as if it had just heard them.
    prompt_.clear();
    for (const auto& s : strings) prompt_ += (prompt_.empty() ? "" : ", ") + s;
  }

  std::optional<double> analyzeFile(const fs::path& audio, const FrameRange& range, const ResultHandler& onResult,
                                    std::stop_token stop) override {
    PcmFileReader reader(audio);
    const AudioFormat& f = reader.format();
    if (f.sampleRate != kSampleRate || f.channels != 1)
      throw AudioError(fmt::format("whisper.cpp needs 16 kHz mono audio, not {}.", audio.string()));
    const std::uint64_t first = std::min(range.first, reader.frameCount());
    const std::uint64_t available = reader.frameCount() - first;
    const std::uint64_t count = range.count ? std::min(*range.count, available) : available;
    reader.seek(first);
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(count));
    std::vector<std::vector<float>> block;
    while (samples.size() < count) {
      const std::size_t read =
          reader.readFloat(static_cast<std::size_t>(std::min<std::uint64_t>(count - samples.size(), 1 << 16)), block);
      if (read == 0) break;
      samples.insert(samples.end(), block[0].begin(), block[0].begin() + static_cast<std::ptrdiff_t>(read));
    }
    if (stop.stop_requested()) return std::nullopt;
    const double seconds = static_cast<double>(samples.size()) / kSampleRate;
    if (samples.empty()) return seconds;
    auto text = decode(samples, WHISPER_SAMPLING_BEAM_SEARCH, 1, stop);
    if (!text) return std::nullopt;
    if (!text->runs.empty()) onResult(*text);
    return seconds;
  }

  // Live input never waits for the decoder: utterances are decoded on a thread of
  // the analysis's own, and their results handed over by the calls that follow.
  void appendStream(std::span<const std::int16_t> samples, const ResultHandler& onResult) override {
    for (const std::int16_t sample : samples) {
      frame_.push_back(static_cast<float>(sample) / 32768.0f);
      if (frame_.size() == kLevelFrame) takeFrame();
    }
    handOver(onResult, false);
  }

  void finishStream(const ResultHandler& onResult) override {
    if (inSpeech_) {
      utterance_.insert(utterance_.end(), frame_.begin(), frame_.end());
      endUtterance();
    }
    frame_.clear();
    handOver(onResult, true);
    stopDecoding();
  }

  std::optional<std::string> partialText() override {
    const std::lock_guard lock(mutex_);
    if (!inSpeech_ || partialOf_ != utteranceNumber_ || partial_.empty()) return std::nullopt;
    return partial_;
  }

 private:
  struct Job {
    std::uint64_t utterance = 0;
    bool final = false;
    std::vector<float> samples;
    double startMs = 0;  // of the stream
  };

  // The recognised words of a stretch of 16 kHz samples, one run a word, times from
  // its start; nothing when `stop` ended the decoding. Throws Error.
  std::optional<RecognizedText> decode(const std::vector<float>& samples, whisper_sampling_strategy strategy,
                                       int threads, std::stop_token stop) {
    whisper_full_params params = whisper_full_default_params(strategy);
    params.n_threads = threads;
    params.language = language_.c_str();
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    params.suppress_nst = true;
    // One word a segment, timed by its tokens.
    params.token_timestamps = true;
    params.max_len = 1;
    params.split_on_word = true;
    params.initial_prompt = prompt_.empty() ? nullptr : prompt_.c_str();
    params.abort_callback = [](void* data) { return static_cast<std::stop_token*>(data)->stop_requested(); };
    params.abort_callback_user_data = &stop;

    const int status =
        whisper_full_with_state(context_.get(), state_, params, samples.data(), static_cast<int>(samples.size()));
    if (stop.stop_requested()) return std::nullopt;
    if (status != 0) throw Error("whisper.cpp could not recognise the audio.");

    const double lengthMs = static_cast<double>(samples.size()) / kSampleRate * 1000;
    const whisper_token endOfText = whisper_token_eot(context_.get());
    RecognizedText text;
    const int segments = whisper_full_n_segments_from_state(state_);
    for (int i = 0; i < segments; ++i) {
      std::string word = trimmed(whisper_full_get_segment_text_from_state(state_, i));
      if (word.empty() || annotation(word)) continue;
      double sum = 0;
      int tokens = 0;
      for (int t = 0; t < whisper_full_n_tokens_from_state(state_, i); ++t) {
        const whisper_token_data data = whisper_full_get_token_data_from_state(state_, i, t);
        if (data.id >= endOfText) continue;  // timestamps and other special tokens
        sum += data.p;
        ++tokens;
      }
      // Segment times are in hundredths of a second. The last window is padded with
      // silence, and its times may run past the audio: they end with it.
      const double startMs = static_cast<double>(whisper_full_get_segment_t0_from_state(state_, i)) * 10;
      if (startMs >= lengthMs) continue;
      const double endMs =
          std::clamp(static_cast<double>(whisper_full_get_segment_t1_from_state(state_, i)) * 10, startMs, lengthMs);
      std::optional<double> confidence;
      if (tokens > 0) confidence = std::clamp(sum / tokens, 0.0, 1.0);
      text.runs.push_back(RecognizedRun{std::move(word), RecognizedRun::TimeRange{startMs, endMs}, confidence});
    }
    return text;
  }

  // One 30 ms frame of live input: it begins, lengthens or ends the utterance.
  void takeFrame() {
    double power = 0;
    for (const float v : frame_) power += static_cast<double>(v) * v;
    const double level = std::sqrt(power / static_cast<double>(frame_.size()));
    const bool loud = level > std::max(kLeastSpeechLevel, kAboveRoom * room_);
    if (!inSpeech_) {
      // The room's level follows the quiet frames, quickly down and slowly up.
      room_ = level < room_ ? level : room_ + (level - room_) * 0.05;
      lead_.insert(lead_.end(), frame_.begin(), frame_.end());
      if (lead_.size() > kLeadSamples) lead_.erase(lead_.begin(), lead_.end() - kLeadSamples);
      if (loud) {
        const std::lock_guard lock(mutex_);
        inSpeech_ = true;
        ++utteranceNumber_;
        utterance_ = std::move(lead_);
        lead_.clear();
        utteranceStartSamples_ = streamSamples_ + frame_.size() - utterance_.size();
        quietFrames_ = 0;
        lastPartialSize_ = 0;
      }
    } else {
      utterance_.insert(utterance_.end(), frame_.begin(), frame_.end());
      quietFrames_ = loud ? 0 : quietFrames_ + 1;
      if (quietFrames_ >= kPauseFrames || utterance_.size() >= kLongestUtterance)
        endUtterance();
      else if (utterance_.size() >= lastPartialSize_ + kPartialEvery)
        askForPartial();
    }
    streamSamples_ += frame_.size();
    frame_.clear();
  }

  void endUtterance() {
    Job job{utteranceNumber_, true, std::move(utterance_),
            static_cast<double>(utteranceStartSamples_) / kSampleRate * 1000};
    utterance_.clear();
    {
      const std::lock_guard lock(mutex_);
      inSpeech_ = false;
      jobs_.push_back(std::move(job));
      ++unfinished_;
    }
    startDecoding();
    wake_.notify_all();
  }

  // A new look at the utterance so far, unless the decoder is still busy: what the
  // person is saying is shown as the decoder keeps up, never queued behind it.
  void askForPartial() {
    {
      const std::lock_guard lock(mutex_);
      if (decoding_ || !jobs_.empty()) return;
      jobs_.push_back(Job{utteranceNumber_, false, utterance_, 0});
    }
    lastPartialSize_ = utterance_.size();
    startDecoding();
    wake_.notify_all();
  }

  void startDecoding() {
    if (decoder_.joinable()) return;
    decoder_ = std::jthread([this](std::stop_token stop) { decodeJobs(stop); });
  }

  void stopDecoding() {
    if (!decoder_.joinable()) return;
    decoder_.request_stop();
    wake_.notify_all();
    decoder_.join();
    decoder_ = {};
  }

  void decodeJobs(std::stop_token stop) {
    // Live decoding keeps up with speech: a few processors and the quicker search.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
        if (stop.stop_requested()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        decoding_ = true;
      }
      std::optional<RecognizedText> text;
      std::optional<std::string> failure;
      try {
        text = decode(job.samples, WHISPER_SAMPLING_GREEDY, threads, stop);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      const std::lock_guard lock(mutex_);
      decoding_ = false;
      if (job.final) {
        --unfinished_;
        if (failure && !failure_) failure_ = failure;
        if (text && !text->runs.empty()) {
          for (auto& run : text->runs)
            if (run.timeRange) {
              run.timeRange->startMs += job.startMs;
              run.timeRange->endMs += job.startMs;
            }
          finals_.push_back(std::move(*text));
        }
      } else if (text) {
        std::string heard;
        for (const auto& run : text->runs) heard += (heard.empty() ? "" : " ") + run.text;
        partial_ = std::move(heard);
        partialOf_ = job.utterance;
      }
      wake_.notify_all();
      if (stop.stop_requested()) return;
    }
  }

  // The finished utterances' results, in order; with `all`, once every utterance
  // ended so far has been decoded. A decoding failure is thrown once.
  void handOver(const ResultHandler& onResult, bool all) {
    std::deque<RecognizedText> ready;
    std::optional<std::string> failure;
    {
      std::unique_lock lock(mutex_);
      if (all) wake_.wait(lock, [&] { return unfinished_ == 0; });
      ready.swap(finals_);
      failure = std::exchange(failure_, std::nullopt);
    }
    for (const auto& text : ready) onResult(text);
    if (failure) throw Error(*failure);
  }

  std::shared_ptr<whisper_context> context_;
  whisper_state* state_ = nullptr;  // one decoding at a time: a file's, or the stream's decoder thread's
  std::string language_;
  std::string prompt_;

  // The stream's, on the caller's thread.
  std::vector<float> frame_, lead_, utterance_;
  double room_ = 0;
  std::uint64_t streamSamples_ = 0;
  std::uint64_t utteranceStartSamples_ = 0;
  std::size_t quietFrames_ = 0;
  std::size_t lastPartialSize_ = 0;

  // Shared with the decoder thread.
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> jobs_;
  std::deque<RecognizedText> finals_;
  std::size_t unfinished_ = 0;  // utterances ended and not yet decoded
  bool decoding_ = false;
  bool inSpeech_ = false;
  std::uint64_t utteranceNumber_ = 0;
  std::string partial_;
  std::uint64_t partialOf_ = 0;
  std::optional<std::string> failure_;
  std::jthread decoder_;
};

std::optional<std::uint64_t> availableMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  return std::nullopt;
}

}  // namespace

std::optional<WhisperRecognizer::ModelHeader> WhisperRecognizer::readHeader(const fs::path& modelFile) {
  std::error_code ec;
  if (!fs::is_regular_file(modelFile, ec)) return std::nullopt;
  std::ifstream in(modelFile, std::ios::binary);
  // magic, then vocabulary, audio context, audio state, audio heads, audio layers,
  // text context, text state, text heads, text layers, mels and the weights' type
  std::array<std::int32_t, 12> fields{};
  if (!in.read(reinterpret_cast<char*>(fields.data()), sizeof fields)) return std::nullopt;
  if (static_cast<std::uint32_t>(fields[0]) != kMagic) return std::nullopt;
  ModelHeader header{fields[1], fields[5], fields[9], fields[10]};
  const bool plausible = header.vocabularySize >= 51864 && header.vocabularySize < 100000 && fields[2] > 0 &&
                         fields[3] > 0 && fields[4] > 0 && header.audioLayers > 0 && header.audioLayers <= 64 &&
                         fields[6] > 0 && fields[7] == fields[3] && fields[8] > 0 && header.textLayers > 0 &&
                         header.textLayers <= 64 && (header.mels == 80 || header.mels == 128);
  if (!plausible) return std::nullopt;
  // Past the mel filters and the vocabulary at least one tensor must begin: whisper.cpp
  // takes a file that ends before its first tensor for an empty model and loads it.
  std::int32_t filters[2] = {};
  if (!in.read(reinterpret_cast<char*>(filters), sizeof filters) || filters[0] <= 0 || filters[0] > 256 ||
      filters[1] <= 0 || filters[1] > 4096)
    return std::nullopt;
  in.seekg(static_cast<std::streamoff>(filters[0]) * filters[1] * 4, std::ios::cur);
  std::int32_t tokens = 0;
  if (!in.read(reinterpret_cast<char*>(&tokens), sizeof tokens) || tokens < 0 || tokens > header.vocabularySize)
    return std::nullopt;
  for (std::int32_t i = 0; i < tokens; ++i) {
    std::uint32_t length = 0;
    if (!in.read(reinterpret_cast<char*>(&length), sizeof length) || length > 1024) return std::nullopt;
    in.seekg(length, std::ios::cur);
  }
  std::int32_t tensor[3] = {};
  if (!in.read(reinterpret_cast<char*>(tensor), sizeof tensor) || tensor[0] < 1 || tensor[0] > 4 || tensor[1] <= 0)
    return std::nullopt;
  return header;
}

WhisperRecognizer::WhisperRecognizer(fs::path modelFile)
    : modelFile_(std::move(modelFile)), header_(readHeader(modelFile_)) {}

WhisperRecognizer::~WhisperRecognizer() = default;

std::vector<std::string> WhisperRecognizer::supportedLocales() const {
  if (!header_) return {};
  if (!header_->multilingual()) return {"en"};
  std::vector<std::string> out;
  for (int id = 0; id <= whisper_lang_max_id(); ++id) out.emplace_back(whisper_lang_str(id));
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> WhisperRecognizer::supportedLocale(std::string_view equivalentTo) const {
  if (!header_) return std::nullopt;
  auto [language, identifier] = splitIdentifier(equivalentTo);
  if (language.empty()) return std::nullopt;
  if (!header_->multilingual()) {
    if (language != "en") return std::nullopt;
  } else if (whisper_lang_id(language.c_str()) < 0) {
    return std::nullopt;
  }
  return identifier;
}

void WhisperRecognizer::ensureModelInstalled(const std::string& locale) const {
  if (!header_)
    throw SpeechModelMissing(
        fmt::format("The whisper.cpp model {} is missing or is not a model.", modelFile_.string()));
  if (!supportedLocale(locale))
    throw SpeechModelMissing(fmt::format("The installed whisper.cpp model does not recognise {}.", locale));
}

std::optional<AudioFormat> WhisperRecognizer::bestAvailableAudioFormat(const std::string& locale) const {
  if (!supportedLocale(locale)) return std::nullopt;
  return AudioFormat{kSampleRate, 1, AudioFormat::SampleType::float32, true};
}

std::shared_ptr<whisper_context> WhisperRecognizer::context() const {
  const std::lock_guard lock(loadMutex_);
  if (context_) return context_;
  silenceLog();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* loaded = whisper_init_from_file_with_params_no_state(modelFile_.c_str(), params);
  if (loaded == nullptr)
    throw Error(fmt::format("The whisper.cpp model {} could not be loaded.", modelFile_.filename().string()));
  context_ = std::shared_ptr<whisper_context>(loaded, whisper_free);
  return context_;
}

std::unique_ptr<SpeechAnalysis> WhisperRecognizer::makeAnalysis(const std::string& locale) const {
  ensureModelInstalled(locale);
  std::string language = header_->multilingual() ? splitIdentifier(locale).first : std::string("en");
  return std::make_unique<WhisperAnalysis>(context(), std::move(language));
}

std::optional<unsigned> WhisperRecognizer::mostAnalyses() const {
  std::error_code ec;
  const auto modelBytes = fs::file_size(modelFile_, ec);
  const auto available = availableMemoryBytes();
  if (ec || !available) return std::nullopt;
  const std::uint64_t perState = modelBytes / 2 + kStateOverheadBytes;
  return static_cast<unsigned>(std::max<std::uint64_t>(1, *available / 2 / perState));
}

}  // namespace brevanto
