#include "platform/speech/WhisperRecognizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>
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

class WhisperAnalysis : public SpeechAnalysis {
 public:
  WhisperAnalysis(std::shared_ptr<whisper_context> context, std::string language)
      : context_(std::move(context)), language_(std::move(language)) {
    state_ = whisper_init_state(context_.get());
    if (state_ == nullptr) throw Error("There is not enough memory for whisper.cpp to recognise speech.");
  }
  ~WhisperAnalysis() override { whisper_free_state(state_); }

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

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = 1;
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
      const double lengthMs = seconds * 1000;
      const double startMs = static_cast<double>(whisper_full_get_segment_t0_from_state(state_, i)) * 10;
      if (startMs >= lengthMs) continue;
      const double endMs =
          std::clamp(static_cast<double>(whisper_full_get_segment_t1_from_state(state_, i)) * 10, startMs, lengthMs);
      std::optional<double> confidence;
      if (tokens > 0) confidence = std::clamp(sum / tokens, 0.0, 1.0);
      text.runs.push_back(RecognizedRun{std::move(word), RecognizedRun::TimeRange{startMs, endMs}, confidence});
    }
    if (!text.runs.empty()) onResult(text);
    return seconds;
  }

  void appendStream(std::span<const std::int16_t>, const ResultHandler&) override {
    throw Error("whisper.cpp does not transcribe while recording.");
  }
  void finishStream(const ResultHandler&) override {}

 private:
  std::shared_ptr<whisper_context> context_;
  whisper_state* state_ = nullptr;
  std::string language_;
  std::string prompt_;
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
