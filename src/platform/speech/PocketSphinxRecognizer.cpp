#include "platform/speech/PocketSphinxRecognizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include "platform/audio/PcmAudioFile.h"

namespace brevanto {

namespace {

namespace fs = std::filesystem;

constexpr double kSampleRate = 16000;
// The samples handed to the decoder at a time, as Debian's own command-line
// recogniser does, so that its voice detection splits utterances the same way.
constexpr std::size_t kChunkFrames = 2048;
// The decoder's memory grows with the frames of its stream: past this much audio
// the stream starts again at the next pause, so that memory stays bounded however
// long the recording.
constexpr std::uint64_t kRestartSamples = 30 * 16000;

// The model's files, relative to its folder.
constexpr std::string_view kAcousticModel = "en-us";
constexpr std::string_view kLanguageModel = "en-us.lm.bin";
constexpr std::string_view kDictionary = "cmudict-en-us.dict";
constexpr std::array<std::string_view, 6> kAcousticFiles = {"mdef",      "means",       "variances",
                                                            "feat.params", "noisedict", "transition_matrices"};

// The decoder logs every step on stderr; the program reports in its own words.
void silenceDecoderLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class PocketSphinxAnalysis : public SpeechAnalysis {
 public:
  explicit PocketSphinxAnalysis(const fs::path& model) {
    silenceDecoderLog();
    const std::string hmm = (model / kAcousticModel).string();
    const std::string lm = (model / kLanguageModel).string();
    const std::string dict = (model / kDictionary).string();
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(), nullptr);
    if (config == nullptr) throw Error("The speech recogniser could not be set up.");
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (decoder_ == nullptr) throw Error("The US-English speech model could not be loaded.");
    frameRate_ = cmd_ln_int32_r(ps_get_config(decoder_), "-frate");
    if (frameRate_ <= 0) frameRate_ = 100;
    feat_t* features = ps_get_feat(decoder_);
    initialMeans_.resize(static_cast<std::size_t>(feat_cepsize(features)));
    cmn_live_get(features->cmn_struct, initialMeans_.data());
  }

  ~PocketSphinxAnalysis() override { ps_free(decoder_); }

  void setContextualStrings(const std::vector<std::string>&) override {
    // Its dictionary and language model are fixed; hints need pronunciations it
    // does not have.
    throw Error("This speech recogniser takes no vocabulary hints.");
  }

  std::optional<double> analyzeFile(const fs::path& audio, const FrameRange& range, const ResultHandler& onResult,
                                    std::stop_token stop) override {
    PcmFileReader reader(audio);
    const AudioFormat& f = reader.format();
    if (f.sampleRate != kSampleRate || f.channels != 1 || f.sampleType != AudioFormat::SampleType::int16)
      throw AudioError(fmt::format("The speech recogniser needs 16 kHz mono 16-bit audio, not {}.", audio.string()));
    const std::uint64_t first = std::min(range.first, reader.frameCount());
    const std::uint64_t available = reader.frameCount() - first;
    reader.seek(first);
    std::uint64_t left = range.count ? std::min(*range.count, available) : available;

    std::vector<std::int16_t> chunk(kChunkFrames);
    std::uint64_t total = 0;
    startStream();
    while (left > 0) {
      if (stop.stop_requested()) {
        endStream(nullptr);
        return std::nullopt;
      }
      const std::size_t count =
          reader.readInt16(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left)));
      if (count == 0) break;
      feed(std::span<const std::int16_t>(chunk.data(), count), onResult);
      total += count;
      left -= count;
    }
    endStream(onResult);
    return static_cast<double>(total) / kSampleRate;
  }

  void appendStream(std::span<const std::int16_t> samples, const ResultHandler& onResult) override {
    if (!streaming_) startStream();
    feed(samples, onResult);
  }

  void finishStream(const ResultHandler& onResult) override {
    if (streaming_) endStream(onResult);
  }

 private:
  // Times of results count from here. Every stream starts from the same state,
  // so that a piece of a file is recognised alike on any decoder.
  void startStream() {
    cmn_live_set(ps_get_feat(decoder_)->cmn_struct, initialMeans_.data());
    if (ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0) throw Error("The speech recogniser could not start.");
    streaming_ = true;
    inUtterance_ = false;
    baseSamples_ = 0;
    streamSamples_ = 0;
  }

  void feed(std::span<const std::int16_t> samples, const ResultHandler& onResult) {
    if (samples.empty()) return;
    if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0)
      throw Error("The speech recogniser failed while analysing the audio.");
    streamSamples_ += samples.size();
    const bool speaking = ps_get_in_speech(decoder_) != 0;
    if (speaking) inUtterance_ = true;
    if (!speaking && inUtterance_) {
      // A pause ends the utterance: its result is final.
      if (ps_end_utt(decoder_) < 0) throw Error("The speech recogniser failed while analysing the audio.");
      deliver(onResult);
      if (streamSamples_ >= kRestartSamples) {
        // The decoder's own stream starts again; times go on from where it ended.
        if (ps_start_stream(decoder_) < 0) throw Error("The speech recogniser could not start.");
        baseSamples_ += streamSamples_;
        streamSamples_ = 0;
      }
      if (ps_start_utt(decoder_) < 0) throw Error("The speech recogniser could not start.");
      inUtterance_ = false;
    }
  }

  // Without a handler the last utterance is dropped.
  void endStream(const ResultHandler& onResult) {
    streaming_ = false;
    if (ps_end_utt(decoder_) < 0) throw Error("The speech recogniser failed while analysing the audio.");
    if (inUtterance_ && onResult) deliver(onResult);
    inUtterance_ = false;
  }

  void deliver(const ResultHandler& onResult) {
    std::int32_t score = 0;
    if (ps_get_hyp(decoder_, &score) == nullptr) return;
    logmath_t* logmath = ps_get_logmath(decoder_);
    const double base = static_cast<double>(baseSamples_) * 1000.0 / kSampleRate;
    RecognizedText text;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
      auto word = PocketSphinxRecognizer::visibleWord(ps_seg_word(seg));
      if (!word) continue;
      int first = 0;
      int last = 0;
      ps_seg_frames(seg, &first, &last);  // inclusive: the word lasts to the end of its last frame
      const double posterior = logmath_exp(logmath, ps_seg_prob(seg, nullptr, nullptr, nullptr));
      text.runs.push_back(RecognizedRun{
          std::move(*word),
          RecognizedRun::TimeRange{base + first * 1000.0 / frameRate_, base + (last + 1) * 1000.0 / frameRate_},
          std::clamp(posterior, 0.0, 1.0)});
    }
    if (!text.runs.empty()) onResult(text);
  }

  ps_decoder_t* decoder_ = nullptr;
  int frameRate_ = 100;
  bool streaming_ = false;
  bool inUtterance_ = false;
  std::uint64_t baseSamples_ = 0;    // samples of the stream before the decoder's current one
  std::uint64_t streamSamples_ = 0;  // samples in the decoder's current stream
  std::vector<mfcc_t> initialMeans_;
};

}  // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(fs::path modelFolder) : modelFolder_(std::move(modelFolder)) {}

std::vector<std::string> PocketSphinxRecognizer::supportedLocales() const { return {std::string(usEnglish)}; }

std::optional<std::string> PocketSphinxRecognizer::supportedLocale(std::string_view equivalentTo) const {
  // Leave out a POSIX locale's code set and modifier ("en_US.UTF-8@euro").
  std::string_view id = equivalentTo.substr(0, equivalentTo.find_first_of(".@"));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= id.size()) {
    const std::size_t end = std::min(id.find_first_of("-_", start), id.size());
    if (end > start) parts.push_back(lowerAscii(id.substr(start, end - start)));
    start = end + 1;
  }
  if (parts.empty() || parts[0] != "en") return std::nullopt;
  // The region is the first part after the language that is not a script.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 4) continue;
    return parts[i] == "us" ? std::optional<std::string>(usEnglish) : std::nullopt;
  }
  return std::string(usEnglish);  // English with no region
}

void PocketSphinxRecognizer::ensureModelInstalled(const std::string& locale) const {
  if (supportedLocale(locale) != usEnglish)
    throw SpeechModelMissing(fmt::format("There is no on-device speech model for {}.", locale));
  std::vector<fs::path> needed = {modelFolder_ / kLanguageModel, modelFolder_ / kDictionary};
  for (auto name : kAcousticFiles) needed.push_back(modelFolder_ / kAcousticModel / name);
  for (const auto& file : needed) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
      throw SpeechModelMissing(fmt::format(
          "The on-device speech model for US English is not installed ({} is missing); install the package {}.",
          file.string(), modelPackage));
  }
}

std::optional<AudioFormat> PocketSphinxRecognizer::bestAvailableAudioFormat(const std::string& locale) const {
  if (supportedLocale(locale) != usEnglish) return std::nullopt;
  return AudioFormat{kSampleRate, 1, AudioFormat::SampleType::int16, true};
}

std::unique_ptr<SpeechAnalysis> PocketSphinxRecognizer::makeAnalysis(const std::string& locale) const {
  ensureModelInstalled(locale);
  return std::make_unique<PocketSphinxAnalysis>(modelFolder_);
}

std::optional<std::string> PocketSphinxRecognizer::visibleWord(std::string_view token) {
  auto enclosed = [&](std::string_view open, std::string_view close) {
    return token.size() >= open.size() + close.size() && token.starts_with(open) && token.ends_with(close);
  };
  if (enclosed("<", ">") || enclosed("[", "]") || enclosed("++", "++")) return std::nullopt;
  std::string_view word = token;
  if (word.ends_with(')')) {
    const std::size_t open = word.rfind('(');
    if (open != std::string_view::npos && open > 0 && open + 2 < word.size() &&
        std::all_of(word.begin() + open + 1, word.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      word = word.substr(0, open);
  }
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

const SpeechRecognizer& SpeechRecognizer::system() {
  static const PocketSphinxRecognizer recognizer;
  return recognizer;
}

}  // namespace brevanto
