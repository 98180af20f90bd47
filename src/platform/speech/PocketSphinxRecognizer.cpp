#include "platform/speech/PocketSphinxRecognizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include "foundation/Leftovers.h"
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
// The cepstral mean a piece starts from is taken over the take's speech up to two
// minutes either side of where it starts, from at least half a second of it.
constexpr std::uint64_t kMeanReachSamples = 120 * 16000;
constexpr int kLeastMeanFrames = 50;
// An utterance's mean is taken over at most this much audio, in case no pause ends it.
constexpr std::uint64_t kUtteranceMeanReachSamples = 30 * 16000;
// How often "um" comes in everyday speech: about one word in a hundred.
constexpr float kFillerShare = 0.01f;
// The filler that withFillers gives a model of its own.
constexpr std::string_view kFillerWord = "um";

// The model's files, relative to its folder.
constexpr std::string_view kAcousticModel = "en-us";
constexpr std::string_view kLanguageModel = "en-us.lm.bin";
constexpr std::string_view kDictionary = "cmudict-en-us.dict";
constexpr std::array<std::string_view, 6> kAcousticFiles = {"mdef",        "means",     "variances",
                                                            "feat.params", "noisedict", "transition_matrices"};

// The decoders' models and searches take about a hundred megabytes each in their
// threads' heaps, and every utterance's lattice and tables come and go there; the
// allocator keeps what is freed unless it lies at a heap's top, so that the memory of
// the decoders of a long take grows piece by piece, and a second pass's decoders come
// on top of the first's. What is free goes back to the system after every piece and
// decoder.
void returnFreedMemory() { ::malloc_trim(0); }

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

std::shared_ptr<const fs::path> heardDictionary(const fs::path& model);

// The decoder's arguments: the model's acoustic files, the dictionary, the search
// and, for a recording whose speaker it was adapted to, the means adapted to that
// speaker.
std::vector<std::string> decoderArguments(const fs::path& model, const fs::path& dictionary,
                                          const std::optional<fs::path>& adaptedMeans) {
  const PocketSphinxRecognizer::Search& search = PocketSphinxRecognizer::search;
  // The language model is set on each decoder after it starts (useLanguageModel).
  std::vector<std::string> args = {"-hmm", (model / kAcousticModel).string(), "-dict", dictionary.string()};
  auto add = [&](const char* name, double value) {
    args.emplace_back(name);
    args.push_back(fmt::format("{:g}", value));
  };
  add("-beam", search.beam);
  add("-wbeam", search.wordBeam);
  add("-pbeam", search.phoneBeam);
  add("-lpbeam", search.lastPhoneBeam);
  add("-lponlybeam", search.lastPhoneAloneBeam);
  add("-fwdflatbeam", search.flatBeam);
  add("-fwdflatwbeam", search.flatWordBeam);
  add("-pl_window", search.phoneLookahead);
  add("-maxhmmpf", search.mostHmmsPerFrame);
  if (adaptedMeans) {
    args.emplace_back("-mean");
    args.push_back(adaptedMeans->string());
    add("-lw", search.adaptedLanguageWeight);
  }
  return args;
}

// A decoder configuration from named arguments. Throws Error.
cmd_ln_t* configuration(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("brevanto"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
  if (config == nullptr) throw Error("The speech recogniser could not be set up.");
  return config;
}

class PocketSphinxAnalysis : public SpeechAnalysis {
 public:
  PocketSphinxAnalysis(const fs::path& model, const std::optional<fs::path>& adaptedMeans) {
    silenceDecoderLog();
    cmd_ln_t* config = configuration(decoderArguments(model, *heardDictionary(model), adaptedMeans));
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (decoder_ == nullptr) throw Error("The US-English speech model could not be loaded.");
    useLanguageModel(model, adaptedMeans.has_value());
    frameRate_ = cmd_ln_int32_r(ps_get_config(decoder_), "-frate");
    if (frameRate_ <= 0) frameRate_ = 100;
    feat_t* features = ps_get_feat(decoder_);
    initialMeans_.resize(static_cast<std::size_t>(feat_cepsize(features)));
    cmn_live_get(features->cmn_struct, initialMeans_.data());
  }

  ~PocketSphinxAnalysis() override {
    if (lookaheadFe_ != nullptr) fe_free(lookaheadFe_);
    ps_free(decoder_);
    returnFreedMemory();
  }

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
    std::uint64_t left = range.count ? std::min(*range.count, available) : available;
    // Each utterance starts from its own mean, as the model's speech was heard when it
    // was trained; the take's stands in when an utterance has too little speech, and
    // only then is it taken: it costs a front end over minutes of the take.
    PcmFileReader ahead(audio);
    lookahead_ = &ahead;
    const std::unique_ptr<PocketSphinxAnalysis, void (*)(PocketSphinxAnalysis*)> clearLookahead(
        this, [](PocketSphinxAnalysis* self) { self->lookahead_ = nullptr; });
    lookaheadEnd_ = first + left;
    auto means = utteranceMeans(first);
    if (!means) means = speechMeans(reader, first);
    reader.seek(first);

    std::vector<std::int16_t> chunk(kChunkFrames);
    std::uint64_t total = 0;
    startStream(means);
    fileStart_ = first;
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
    returnFreedMemory();
    return static_cast<double>(total) / kSampleRate;
  }

  void appendStream(std::span<const std::int16_t> samples, const ResultHandler& onResult) override {
    if (!streaming_) startStream();
    feed(samples, onResult);
  }

  void finishStream(const ResultHandler& onResult) override {
    if (streaming_) endStream(onResult);
  }

  std::optional<std::string> partialText() override {
    if (!streaming_ || !inUtterance_) return std::nullopt;
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    if (hypothesis == nullptr || *hypothesis == '\0') return std::nullopt;
    return std::string(hypothesis);
  }

 private:
  // The cepstral mean a piece starts from: that of the take's speech around where it
  // starts, as the voice detector of the decoder's front end keeps it. The decoder's
  // own running mean takes seconds of speech to settle, and the model's defaults are
  // far from many a recording's level and microphone: from the take's mean its first
  // words are heard as well as its last, and every decoder starting there starts the
  // same. Bounded, so that a long take costs each piece a few minutes of front end at
  // most. Nothing when too little speech is near.
  std::optional<std::vector<mfcc_t>> speechMeans(PcmFileReader& reader, std::uint64_t at) {
    return meansOver(reader, at > kMeanReachSamples ? at - kMeanReachSamples : 0, at + kMeanReachSamples);
  }

  // Read and analysed a chunk at a time, so that minutes of samples are never held
  // at once; the frames' buffer has room for a chunk's frames with those the voice
  // detector held back before speech, so that the front end hears every sample as it
  // would all of them at once.
  std::optional<std::vector<mfcc_t>> meansOver(PcmFileReader& reader, std::uint64_t from, std::uint64_t to) {
    to = std::min(reader.frameCount(), to);
    if (to <= from) return std::nullopt;
    fe_t* fe = ps_get_fe(decoder_);
    const auto size = static_cast<std::size_t>(fe_get_output_size(fe));
    if (fe_start_utt(fe) < 0) return std::nullopt;
    std::vector<std::int16_t> chunk(kChunkFrames);
    std::vector<mfcc_t> cells(kChunkFrames * size);
    std::vector<mfcc_t*> rows(kChunkFrames);
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = cells.data() + r * size;
    std::vector<double> sum(size, 0.0);
    std::int64_t frames = 0;
    bool failed = false;
    reader.seek(from);
    for (std::uint64_t left = to - from; left > 0 && !failed;) {
      const std::size_t count =
          reader.readInt16(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left)));
      if (count == 0) break;
      left -= count;
      const std::int16_t* samples = chunk.data();
      for (std::size_t unread = count; unread > 0;) {
        const std::size_t before = unread;
        auto made = static_cast<int32>(rows.size());
        if (fe_process_frames(fe, &samples, &unread, rows.data(), &made, nullptr) < 0) {
          failed = true;
          break;
        }
        for (int32 f = 0; f < made; ++f)
          for (std::size_t c = 0; c < size; ++c) sum[c] += rows[static_cast<std::size_t>(f)][c];
        frames += made;
        if (made == 0 && unread == before) break;
      }
    }
    int32 last = 0;
    std::vector<mfcc_t> tail(size);
    fe_end_utt(fe, tail.data(), &last);
    if (failed || frames < kLeastMeanFrames) return std::nullopt;
    std::vector<mfcc_t> means(size);
    for (std::size_t c = 0; c < size; ++c) means[c] = static_cast<mfcc_t>(sum[c] / static_cast<double>(frames));
    return means;
  }

  // Times of results count from here. A stream starts from the given means, else
  // from the model's.
  void startStream(const std::optional<std::vector<mfcc_t>>& means = std::nullopt) {
    const bool fits = means && means->size() == initialMeans_.size();
    cmn_live_set(ps_get_feat(decoder_)->cmn_struct, fits ? means->data() : initialMeans_.data());
    if (ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0)
      throw Error("The speech recogniser could not start.");
    streaming_ = true;
    inUtterance_ = false;
    baseSamples_ = 0;
    streamSamples_ = 0;
    utteranceStartSamples_ = 0;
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
      utteranceStartSamples_ = streamSamples_;
      if (streamSamples_ >= kRestartSamples) {
        // The decoder's own stream starts again; times go on from where it ended.
        if (ps_start_stream(decoder_) < 0) throw Error("The speech recogniser could not start.");
        baseSamples_ += streamSamples_;
        streamSamples_ = 0;
        utteranceStartSamples_ = 0;
      }
      if (lookahead_ != nullptr)
        if (auto own = utteranceMeans(fileStart_ + baseSamples_ + streamSamples_))
          cmn_live_set(ps_get_feat(decoder_)->cmn_struct, own->data());
      if (ps_start_utt(decoder_) < 0) throw Error("The speech recogniser could not start.");
      inUtterance_ = false;
    }
  }

  // The cepstral mean of the file's next utterance from `at`: its speech up to the
  // pause that ends it, as a second front end with the decoder's settings hears it.
  // The decoder's own running mean is that of the utterances before, which a change
  // of voice, level or microphone leaves behind for a whole utterance. Nothing when
  // too little speech follows.
  std::optional<std::vector<mfcc_t>> utteranceMeans(std::uint64_t at) {
    if (lookaheadFe_ == nullptr) {
      lookaheadFe_ = fe_init_auto_r(ps_get_config(decoder_));
      if (lookaheadFe_ == nullptr) return std::nullopt;
    }
    fe_t* fe = lookaheadFe_;
    const int size = fe_get_output_size(fe);
    fe_start_stream(fe);
    if (fe_start_utt(fe) < 0) return std::nullopt;
    lookahead_->seek(at);
    std::vector<std::int16_t> chunk(kChunkFrames);
    std::vector<double> sum(static_cast<std::size_t>(size), 0.0);
    std::int64_t summed = 0;
    bool spoke = false;
    for (std::uint64_t pos = at; pos < lookaheadEnd_ && pos < at + kUtteranceMeanReachSamples;) {
      const std::size_t count = lookahead_->readInt16(
          chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), lookaheadEnd_ - pos)));
      if (count == 0) break;
      pos += count;
      mfcc_t** cepstra = nullptr;
      int32 frames = 0;
      if (fe_process_utt(fe, chunk.data(), count, &cepstra, &frames) < 0) break;
      if (cepstra != nullptr) {
        for (int32 f = 0; f < frames; ++f)
          for (int c = 0; c < size; ++c) sum[static_cast<std::size_t>(c)] += cepstra[f][c];
        summed += frames;
        fe_free_2d(cepstra);
      }
      const bool speaking = fe_get_vad_state(fe) != 0;
      if (speaking) spoke = true;
      if (spoke && !speaking) break;
    }
    std::vector<mfcc_t> tail(static_cast<std::size_t>(size));
    int32 last = 0;
    fe_end_utt(fe, tail.data(), &last);
    if (summed < kLeastMeanFrames) return std::nullopt;
    std::vector<mfcc_t> means(static_cast<std::size_t>(size));
    for (int c = 0; c < size; ++c)
      means[static_cast<std::size_t>(c)] =
          static_cast<mfcc_t>(sum[static_cast<std::size_t>(c)] / static_cast<double>(summed));
    return means;
  }

  // The language model is learnt from written text, where "um" is rare: said, it is
  // heard as a likely short word ("and", "i'm"). Its words are mixed with a model that
  // says "um" alone, so that the filler is as likely anywhere as in everyday speech and
  // is written where it was said, for the clean-up to find. "uh" is left to the
  // language model: it sounds as the unstressed "a" does, which it would replace.
  // The mixture costs a fifth more time, so only the pass whose words stand uses it:
  // the speaker-adapted one (the first pass only feeds the adaptation, which the
  // filler barely changes).
  void useLanguageModel(const fs::path& model, bool fillers) {
    const fs::path words = model / kLanguageModel;
    if (ngram_model_t* mixed = fillers ? withFillers(words) : nullptr) {
      const int set = ps_set_lm(decoder_, "words", mixed);
      ngram_model_free(mixed);  // the search keeps its own reference
      if (set == 0 && ps_set_search(decoder_, "words") == 0) return;
    }
    if (ps_set_lm_file(decoder_, "words", words.c_str()) < 0 || ps_set_search(decoder_, "words") < 0)
      throw Error("The US-English language model could not be loaded.");
  }

  // Nothing when a model cannot be read.
  ngram_model_t* withFillers(const fs::path& words) {
    cmd_ln_t* config = ps_get_config(decoder_);
    logmath_t* logmath = ps_get_logmath(decoder_);
    // The library reads a model from a file only.
    std::string path = (fs::temp_directory_path() / "brevanto-fillers-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return nullptr;
    const std::string fillers = fmt::format(
        "\\data\\\nngram 1=4\n\n\\1-grams:\n-99 <s> 0\n-99 </s> 0\n-99 <UNK> 0\n0 {} 0\n\n\\end\\\n", kFillerWord);
    const bool written = ::write(fd, fillers.data(), fillers.size()) == static_cast<ssize_t>(fillers.size());
    ::close(fd);
    ngram_model_t* fillerModel = written ? ngram_model_read(config, path.c_str(), NGRAM_ARPA, logmath) : nullptr;
    ::unlink(path.c_str());
    if (fillerModel == nullptr) return nullptr;
    ngram_model_t* wordModel = ngram_model_read(config, words.c_str(), NGRAM_AUTO, logmath);
    if (wordModel == nullptr) {
      ngram_model_free(fillerModel);
      return nullptr;
    }
    ngram_model_t* models[] = {wordModel, fillerModel};
    char* names[] = {const_cast<char*>("words"), const_cast<char*>("fillers")};
    // The models' scores come weighted by the language weight already (as powers of
    // their probabilities), and the mixture adds them as they are: the filler's share
    // is raised to the same power.
    const double share = std::pow(kFillerShare, cmd_ln_float32_r(config, "-lw"));
    const float32 weights[] = {static_cast<float32>(1.0 - share), static_cast<float32>(share)};
    ngram_model_t* mixed = ngram_model_set_init(config, models, names, weights, 2);
    // The mixture holds references of its own: ours go, so that the models go with
    // the decoder.
    ngram_model_free(wordModel);
    ngram_model_free(fillerModel);
    return mixed;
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
    // The best path of an utterance can come out displaced by seconds, ending well past
    // the audio the stream has had: its words then keep their lengths and are moved back
    // so that the path starts where the utterance did.
    const auto frameOf = [&](std::uint64_t samples) {
      return static_cast<int>(static_cast<double>(samples) * frameRate_ / kSampleRate);
    };
    const int heardFrames = frameOf(streamSamples_);
    const int utteranceFirst = frameOf(utteranceStartSamples_);
    int pathFirst = -1;
    int pathLast = 0;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
      int first = 0;
      int last = 0;
      ps_seg_frames(seg, &first, &last);
      if (pathFirst < 0) pathFirst = first;
      pathLast = std::max(pathLast, last);
    }
    const int displaced = pathLast >= heardFrames + frameRate_ / 2 ? std::max(pathFirst - utteranceFirst, 0) : 0;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
      auto word = PocketSphinxRecognizer::visibleWord(ps_seg_word(seg));
      if (!word) continue;
      int first = 0;
      int last = 0;
      ps_seg_frames(seg, &first, &last);  // inclusive: the word lasts to the end of its last frame
      first -= displaced;
      last -= displaced;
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
  std::uint64_t baseSamples_ = 0;            // samples of the stream before the decoder's current one
  std::uint64_t streamSamples_ = 0;          // samples in the decoder's current stream
  std::uint64_t utteranceStartSamples_ = 0;  // where in it the current utterance started
  std::vector<mfcc_t> initialMeans_;
  // The file being analysed, read ahead for each utterance's mean; null for a stream.
  PcmFileReader* lookahead_ = nullptr;
  fe_t* lookaheadFe_ = nullptr;
  std::uint64_t lookaheadEnd_ = 0;
  std::uint64_t fileStart_ = 0;
};

}  // namespace

const PocketSphinxRecognizer::Search PocketSphinxRecognizer::search{};

PocketSphinxRecognizer::PocketSphinxRecognizer(fs::path modelFolder) : modelFolder_(std::move(modelFolder)) {}

PocketSphinxRecognizer::PocketSphinxRecognizer(fs::path modelFolder, fs::path adaptedMeans,
                                               std::shared_ptr<const void> keepAlive)
    : modelFolder_(std::move(modelFolder)), adaptedMeans_(std::move(adaptedMeans)), keepAlive_(std::move(keepAlive)) {}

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
  return std::make_unique<PocketSphinxAnalysis>(modelFolder_, adaptedMeans_);
}

std::optional<std::uint64_t> PocketSphinxRecognizer::analysisBytes() const {
  // Measured on the Debian model: the dictionary takes about eleven times its file in
  // memory (with its triphone tables), the language model and its search twice its
  // file, the acoustic model a few megabytes, and a stream's frames and lattices up
  // to its restart, with the mixture of the adapted pass, some thirty more (eight
  // adapted decoders at once take about 123 MiB each).
  constexpr std::uint64_t kFixedBytes = 37ull << 20;
  std::error_code dictionaryError, languageError;
  const auto dictionary = fs::file_size(*heardDictionary(modelFolder_), dictionaryError);
  const auto language = fs::file_size(modelFolder_ / kLanguageModel, languageError);
  if (dictionaryError || languageError) return std::nullopt;
  return kFixedBytes + 11 * dictionary + 2 * language;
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
        std::all_of(word.begin() + open + 1, word.end() - 1,
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      word = word.substr(0, open);
  }
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

const SpeechRecognizer& SpeechRecognizer::system() {
  static const PocketSphinxRecognizer recognizer;
  return recognizer;
}

// ---- speaker adaptation ---------------------------------------------------------------

namespace {

constexpr std::string_view kSendump = "sendump";
constexpr std::string_view kFeatureParameters = "feat.params";
// Quiet kept either side of a heard stretch, so that its alignment starts and ends in
// silence.
constexpr std::uint64_t kUtterancePadSamples = 1600;
constexpr std::uint64_t kSamplesPerFrame = 160;  // 10 ms at 16 kHz
// A first pass that hears less than this in a stretch tells the alignment nothing.
constexpr std::size_t kLeastWordsPerUtterance = 2;

// Rounds of alignment and MLLR adaptation over the same heard words, before the MAP
// round.
constexpr int kAdaptationRounds = 2;
// Each alignment runs in this many parts side by side, each over its share of the
// heard stretches; the tools that read the counts sum those of every part. A fixed
// number, so that a take adapts the same on any machine.
constexpr std::size_t kAlignmentParts = 4;
// How many frames of speech the model's own mean of a density weighs in MAP adaptation
// (map_adapt's fixed tau); its "Bayesian" updating, which ignores it, moves the means
// too far on a few minutes of speech.
constexpr int kMapPriorWeight = 40;

// A private folder (0700, unpredictable name, the process's id in it) and everything
// in it, removed when the last holder lets go. What killed processes left in the
// parent goes first.
std::shared_ptr<const fs::path> privateFolder(const fs::path& parent) {
  removeLeftovers(parent);
  std::string pattern = (parent / fmt::format("{}{}-XXXXXX", kAdaptationFolderPrefix, ::getpid())).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw Error(fmt::format("Could not make a temporary folder in {}: {}.", parent.string(), std::strerror(errno)));
  return std::shared_ptr<const fs::path>(new fs::path(pattern), [](const fs::path* folder) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    delete folder;
  });
}

// The dictionary's entries of the words the language model has. The decoder searches
// only those, yet keeps every entry it is given with its tables: the Debian model's
// dictionary has 134,000 entries of which 79,000 are of the language model's words,
// and the rest cost each decoder some fifteen megabytes. Written to a private folder
// that goes with the last holder; nothing when they cannot be.
std::shared_ptr<const fs::path> writeHeardDictionary(const fs::path& model) {
  const fs::path whole = model / kDictionary;
  silenceDecoderLog();
  logmath_t* logmath = logmath_init(1.0001, 0, 0);
  if (logmath == nullptr) return nullptr;
  ngram_model_t* words = ngram_model_read(nullptr, (model / kLanguageModel).c_str(), NGRAM_AUTO, logmath);
  if (words == nullptr) {
    logmath_free(logmath);
    return nullptr;
  }
  std::unordered_set<std::string> known = {std::string(kFillerWord)};  // the filler's model is mixed in
  const std::uint32_t count = ngram_model_get_counts(words)[0];
  for (std::uint32_t id = 0; id < count; ++id)
    if (const char* word = ngram_word(words, static_cast<int32>(id))) known.emplace(word);
  ngram_model_free(words);
  logmath_free(logmath);

  if (!fs::is_regular_file(whole)) return nullptr;
  auto folder = privateFolder(fs::temp_directory_path());
  auto kept =
      std::make_shared<const std::pair<std::shared_ptr<const fs::path>, fs::path>>(folder, *folder / kDictionary);
  PocketSphinxRecognizer::writeEntriesOf(whole, known, kept->second);
  return std::shared_ptr<const fs::path>(kept, &kept->second);
}

// The dictionary the decoders of a model read: its heard entries, written once a
// process (again if the file went), else the whole dictionary.
std::shared_ptr<const fs::path> heardDictionary(const fs::path& model) {
  static std::mutex mutex;
  static std::map<fs::path, std::shared_ptr<const fs::path>> made;
  std::lock_guard lock(mutex);
  auto& dictionary = made[model];
  std::error_code ec;
  if (!dictionary || !fs::exists(*dictionary, ec)) {
    try {
      dictionary = writeHeardDictionary(model);
    } catch (const std::exception&) {
      dictionary = nullptr;
    }
    if (!dictionary) dictionary = std::make_shared<const fs::path>(model / kDictionary);
  }
  return dictionary;
}

// The arguments of a model's feat.params ("-feat 1s_c_d_dd", one a line).
std::map<std::string, std::string> featureParameters(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string key, value;
  while (in >> key >> value) out[key] = value;
  return out;
}

// The environment the trainer's tools run in: this process's, with one BLAS thread.
// They link OpenBLAS, which starts a thread per processor that spins, yielding, for
// work that never comes: each tool runs for a second or less, and on a busy machine
// the spinning took a quarter of the aligners' processor time and half again their
// time.
std::vector<std::string> toolEnvironment() {
  constexpr std::string_view threads = "OPENBLAS_NUM_THREADS=";
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with(threads)) out.emplace_back(*e);
  out.push_back(std::string(threads) + "1");
  return out;
}

// Runs programs side by side, each with an argument vector and its output dropped,
// in `folder` when one is given; stops them all when `stop` is requested. Returns the
// first non-zero exit status among them (0 when all succeeded), or nothing when they
// were stopped. Throws Error when one cannot start or they run past `patience` (bw
// waits for ever on a file it cannot read); none is left running either way.
std::optional<int> runTools(const std::vector<std::vector<std::string>>& commands, std::stop_token stop,
                            std::chrono::seconds patience = std::chrono::seconds(120),
                            const std::optional<fs::path>& folder = std::nullopt) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::vector<pid_t> running;
  auto endAll = [&] {
    for (pid_t pid : running) ::kill(pid, SIGKILL);
    for (pid_t pid : running) ::waitpid(pid, nullptr, 0);
    running.clear();
  };
  std::vector<std::string> environment = toolEnvironment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& args : commands) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
      endAll();
      throw Error(
          fmt::format("Could not start {}: {}.", fs::path(args[0]).filename().string(), std::strerror(started)));
    }
    running.push_back(pid);
  }
  int worst = 0;
  while (!running.empty()) {
    if (stop.stop_requested()) {
      for (pid_t pid : running) ::kill(pid, SIGTERM);
      for (pid_t pid : running) ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const pid_t done = ::waitpid(*it, &status, WNOHANG);
      if (done == *it || (done < 0 && errno != EINTR)) {
        const int code = done < 0 ? 1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (worst == 0) worst = code;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (running.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      endAll();
      throw Error(
          fmt::format("Speaker adaptation stopped: {} took too long.", fs::path(commands[0][0]).filename().string()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (stop.stop_requested()) return std::nullopt;
  return worst;
}

std::optional<int> runTool(const std::vector<std::string>& args, std::stop_token stop,
                           std::chrono::seconds patience = std::chrono::seconds(120),
                           const std::optional<fs::path>& folder = std::nullopt) {
  return runTools({args}, stop, patience, folder);
}

void writeBinary(std::ofstream& out, const void* data, std::size_t bytes) {
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

}  // namespace

void PocketSphinxRecognizer::writeMixtureWeights(const fs::path& sendump, const fs::path& out) {
  std::ifstream in(sendump, std::ios::binary);
  if (!in) throw Error(fmt::format("Could not read {}.", sendump.string()));
  bool swap = false;
  auto readInt = [&]() -> std::uint32_t {
    std::uint32_t v = 0;
    if (!in.read(reinterpret_cast<char*>(&v), sizeof v)) throw Error(fmt::format("{} ends early.", sendump.string()));
    if (swap) v = __builtin_bswap32(v);
    return v;
  };
  // Strings with their length before them, the title first, up to an empty one; a
  // length too large for a header string means the other byte order.
  std::uint32_t length = readInt();
  if (length > 65536) {
    swap = true;
    length = __builtin_bswap32(length);
  }
  int features = 1;
  int shift = 10;
  for (bool title = true;; title = false) {
    if (!title) length = readInt();
    if (length == 0) break;
    if (length > 65536) throw Error(fmt::format("{} is not a compressed mixture-weight file.", sendump.string()));
    std::string line(length, '\0');
    in.read(line.data(), length);
    std::istringstream words(line.c_str());
    std::string key;
    int value = 0;
    if (words >> key >> value) {
      if (key == "feature_count") features = value;
      if (key == "mixw_shift") shift = value;
      if (key == "cluster_count" && value != 0)
        throw Error(fmt::format("{} uses clustered weights, which adaptation does not read.", sendump.string()));
    }
  }
  const std::uint32_t densities = readInt();
  const std::uint32_t senones = readInt();
  if (features < 1 || features > 8 || densities == 0 || densities > 4096 || senones == 0 || senones > 1'000'000)
    throw Error(fmt::format("{} has implausible sizes.", sendump.string()));

  // The weights are stored as negative logarithms, base 1.0001, shifted right;
  // sphinxtrain's file holds them per senone, feature and density.
  const std::size_t n = std::size_t{senones} * static_cast<std::size_t>(features) * densities;
  std::vector<float> weights(n);
  std::vector<unsigned char> row(senones);
  for (int f = 0; f < features; ++f)
    for (std::uint32_t d = 0; d < densities; ++d) {
      if (!in.read(reinterpret_cast<char*>(row.data()), senones))
        throw Error(fmt::format("{} ends early.", sendump.string()));
      for (std::uint32_t s = 0; s < senones; ++s)
        weights[(std::size_t{s} * static_cast<std::size_t>(features) + static_cast<std::size_t>(f)) * densities + d] =
            static_cast<float>(std::pow(1.0001, -static_cast<double>(static_cast<int>(row[s]) << shift)));
    }

  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  // The header's text ends on a 4-byte boundary before the byte-order mark.
  std::string header = "s3\nversion 1.0\n";
  while ((header.size() + std::string_view("endhdr\n").size()) % 4 != 0) header += ' ';
  header += "endhdr\n";
  file << header;
  const std::uint32_t fields[] = {0x11223344u, senones, static_cast<std::uint32_t>(features), densities,
                                  static_cast<std::uint32_t>(n)};
  writeBinary(file, fields, sizeof fields);
  writeBinary(file, weights.data(), weights.size() * sizeof(float));
  file.flush();
  if (!file) throw Error(fmt::format("Could not write {}.", out.string()));
}

void PocketSphinxRecognizer::writeEntriesOf(const fs::path& dictionary, const std::unordered_set<std::string>& words,
                                            const fs::path& out) {
  std::ifstream in(dictionary);
  if (!in) throw Error(fmt::format("Could not read {}.", dictionary.string()));
  std::ofstream file(out);
  std::string line;
  while (std::getline(in, line)) {
    // "word", or "word(2)" for its second pronunciation, then its phones.
    std::string_view word(line);
    word = word.substr(0, word.find_first_of(" \t"));
    if (word.ends_with(')')) word = word.substr(0, word.rfind('('));
    if (words.count(std::string(word))) file << line << '\n';
  }
  file.flush();
  if (in.bad() || !file) throw Error(fmt::format("Could not write {}.", out.string()));
}

namespace {

// Throws Error, naming the package to install, when one of the adaptation's tools is missing.
void requireAdaptationTools(const fs::path& trainer) {
  for (const auto& [tool, package] :
       {std::pair{trainer / "bw", PocketSphinxRecognizer::trainerPackage},
        std::pair{trainer / "mllr_solve", PocketSphinxRecognizer::trainerPackage},
        std::pair{trainer / "mllr_transform", PocketSphinxRecognizer::trainerPackage},
        std::pair{trainer / "map_adapt", PocketSphinxRecognizer::trainerPackage},
        std::pair{fs::path(PocketSphinxRecognizer::mdefConverter), std::string_view("pocketsphinx")}}) {
    std::error_code ec;
    if (!fs::is_regular_file(tool, ec))
      throw Error(fmt::format("Speaker adaptation needs the package {} ({} is missing).", package, tool.string()));
  }
}

// The model's files in the forms the trainer's tools read: its definition as text (the
// model ships it in binary) and its mixture weights uncompressed. They are the same
// for every recording, so a process makes them once, into a private folder of the
// system's temporary one that lasts as long as the process, and every adaptation
// reads them there; a transcription starts making them as its first pass starts
// (prepareAdaptation), so that its adaptation need not wait for them.
struct TrainerFiles {
  std::shared_ptr<const fs::path> folder;
  fs::path definition, mixtureWeights;
};
using MadeTrainerFiles = std::shared_future<std::shared_ptr<const TrainerFiles>>;

// Throws Error only, as the adaptation reports every failure of its own.
std::shared_ptr<const TrainerFiles> makeTrainerFiles(const fs::path& acoustic) {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) throw Error("The system's temporary folder could not be found.");
  auto folder = privateFolder(temporary);
  auto files = std::make_shared<TrainerFiles>(TrainerFiles{folder, *folder / "mdef.txt", *folder / "mixture_weights"});
  PocketSphinxRecognizer::writeMixtureWeights(acoustic / kSendump, files->mixtureWeights);
  const fs::path converter(PocketSphinxRecognizer::mdefConverter);
  const auto converted =
      runTool({converter.string(), "-text", (acoustic / "mdef").string(), files->definition.string()}, {});
  if (converted != 0 || !fs::exists(files->definition, ec))
    throw Error(fmt::format("Speaker adaptation failed: {} ended with status {}.", converter.filename().string(),
                            converted.value_or(-1)));
  return files;
}

// The trainer's files of a model, made or under way; made again when their making
// failed or the files went.
MadeTrainerFiles trainerFiles(const fs::path& acoustic) {
  static std::mutex mutex;
  static std::map<fs::path, MadeTrainerFiles> made;
  const std::lock_guard lock(mutex);
  MadeTrainerFiles& files = made[acoustic];
  bool again = !files.valid();
  if (!again && files.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      std::error_code ec;
      again = !fs::exists(files.get()->definition, ec) || !fs::exists(files.get()->mixtureWeights, ec);
    } catch (const std::exception&) {
      again = true;
    }
  }
  if (again) files = std::async(std::launch::async, makeTrainerFiles, acoustic).share();
  return files;
}

// The recording's samples. Throws AudioError unless it is 16 kHz mono 16-bit.
std::vector<std::int16_t> recordingSamples(const fs::path& audio) {
  PcmFileReader reader(audio);
  if (reader.format().sampleRate != kSampleRate || reader.format().channels != 1 ||
      reader.format().sampleType != AudioFormat::SampleType::int16)
    throw AudioError(fmt::format("The speech recogniser needs 16 kHz mono 16-bit audio, not {}.", audio.string()));
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(reader.frameCount()));
  pcm.resize(reader.readInt16(pcm.data(), pcm.size()));
  return pcm;
}

struct Cepstra {
  std::unique_ptr<mfcc_t*, void (*)(mfcc_t**)> frames{nullptr, [](mfcc_t** c) { fe_free_2d(c); }};
  int32 count = 0;
  int size = 0;  // coefficients a frame
};

// The recording's cepstra, every frame, by the decoder's own front end.
Cepstra cepstraOf(const std::vector<std::int16_t>& pcm, const fs::path& modelFolder, const fs::path& acoustic) {
  auto args = decoderArguments(modelFolder, modelFolder / kDictionary, std::nullopt);
  args.insert(args.end(), {"-remove_silence", "no"});
  cmd_ln_t* config = configuration(args);
  cmd_ln_parse_file_r(config, ps_args(), (acoustic / kFeatureParameters).c_str(), FALSE);
  fe_t* fe = fe_init_auto_r(config);
  cmd_ln_free_r(config);
  if (fe == nullptr) throw Error("The speech recogniser's front end could not be set up.");
  Cepstra out;
  out.size = fe_get_output_size(fe);
  mfcc_t** cepstra = nullptr;
  fe_start_utt(fe);
  const int status = fe_process_utt(fe, pcm.data(), pcm.size(), &cepstra, &out.count);
  fe_free(fe);
  if (status < 0 || cepstra == nullptr) {
    if (cepstra != nullptr) fe_free_2d(cepstra);
    throw Error("The speech recogniser's front end failed.");
  }
  out.frames.reset(cepstra);
  return out;
}

// One feature file for the whole recording; the control file names each heard
// stretch by its frames, the transcript its words. Each stretch is aligned from its
// own cepstral mean, as the decoders hear each utterance of a file. The number of
// stretches written.
std::size_t writeStretches(const fs::path& dir, const Cepstra& cepstra,
                           const std::vector<const HeardUtterance*>& usable) {
  const int32 frames = cepstra.count;
  const int size = cepstra.size;
  const fs::path features = dir / "take.mfc";
  std::size_t stretches = 0;
  std::ofstream mfc(features, std::ios::binary);
  const std::int32_t count = frames * size;
  writeBinary(mfc, &count, sizeof count);
  for (int32 f = 0; f < frames; ++f)
    writeBinary(mfc, cepstra.frames.get()[f], static_cast<std::size_t>(size) * sizeof(mfcc_t));
  std::ofstream ctl(dir / "heard.ctl");
  std::ofstream lsn(dir / "heard.lsn");
  for (std::size_t i = 0; i < usable.size(); ++i) {
    const auto& h = *usable[i];
    const std::uint64_t from = h.range.first > kUtterancePadSamples ? h.range.first - kUtterancePadSamples : 0;
    const std::uint64_t to = h.range.first + *h.range.count + kUtterancePadSamples;
    const auto first =
        static_cast<int32>(std::min<std::uint64_t>(from / kSamplesPerFrame, static_cast<std::uint64_t>(frames)));
    const auto last =
        static_cast<int32>(std::min<std::uint64_t>(to / kSamplesPerFrame, static_cast<std::uint64_t>(frames)));
    if (last - first < 10) continue;
    ctl << "take " << first << ' ' << last << " heard" << i << '\n';
    for (const auto& w : h.words) lsn << w << ' ';
    lsn << "(heard" << i << ")\n";
    ++stretches;
  }
  mfc.flush();
  ctl.flush();
  lsn.flush();
  if (!mfc || !ctl || !lsn) throw Error(fmt::format("Could not write into {}.", dir.string()));
  return stretches;
}

// What the adaptation's rounds read and write.
struct AdaptationWork {
  fs::path trainer, acoustic, dir;
  fs::path definition;      // the model's definition, as text
  fs::path mixtureWeights;  // uncompressed
  std::map<std::string, std::string> parameters;
  std::size_t stretches = 0;
  double seconds = 0;  // of heard speech
  std::stop_token stop;

  std::string parameter(const std::string& key, const std::string& fallback) const {
    const auto it = parameters.find(key);
    return it == parameters.end() ? fallback : it->second;
  }
};

// The means moved each on its own as far as the speech aligned to it outweighs the
// prior (MAP); nothing when stopped. Throws Error.
std::optional<fs::path> mapAdapted(const AdaptationWork& w, const std::vector<std::string>& model,
                                   const std::string& folders) {
  const fs::path mapped = w.dir / "map_means";
  std::vector<std::string> map = {(w.trainer / "map_adapt").string()};
  map.insert(map.end(), model.begin(), model.end());
  map.insert(map.end(), {"-accumdir", folders, "-mapmeanfn", mapped.string(), "-bayesmean", "no", "-fixedtau", "yes",
                         "-tau", fmt::format("{}", kMapPriorWeight)});
  const auto done = runTool(map, w.stop, std::chrono::seconds(120), w.dir);
  if (!done) return std::nullopt;
  if (*done != 0 || !fs::exists(mapped))
    throw Error(fmt::format("Speaker adaptation failed: map_adapt ended with status {}.", *done));
  return mapped;
}

// The means moved by one MLLR transform solved from the round's counts; nothing when
// stopped. Throws Error.
std::optional<fs::path> mllrAdapted(const AdaptationWork& w, int round, const fs::path& means,
                                    const std::string& folders) {
  const fs::path transform = w.dir / fmt::format("mllr_matrix{}", round);
  const auto solved =
      runTool({(w.trainer / "mllr_solve").string(), "-meanfn", means.string(), "-varfn",
               (w.acoustic / "variances").string(), "-outmllrfn", transform.string(), "-accumdir", folders},
              w.stop, std::chrono::seconds(120), w.dir);
  if (!solved) return std::nullopt;
  if (*solved != 0 || !fs::exists(transform))
    throw Error(fmt::format("Speaker adaptation failed: mllr_solve ended with status {}.", *solved));
  const fs::path adapted = w.dir / fmt::format("means{}", round);
  const auto applied = runTool({(w.trainer / "mllr_transform").string(), "-inmeanfn", means.string(), "-outmeanfn",
                                adapted.string(), "-mllrmat", transform.string()},
                               w.stop);
  if (!applied) return std::nullopt;
  if (*applied != 0 || !fs::exists(adapted))
    throw Error(fmt::format("Speaker adaptation failed: mllr_transform ended with status {}.", *applied));
  return adapted;
}

// Each round aligns the heard words again with the means the last one adapted, which
// places them better, and adapts those means further: by one MLLR transform of them
// all, then, in a last round, each mean on its own (MAP), as far as the speech
// aligned to it outweighs the prior, since one transform cannot follow every sound of
// a voice. The means of the last round; nothing when stopped. Throws Error.
std::optional<fs::path> adaptedMeansOver(const AdaptationWork& w) {
  const fs::path& dir = w.dir;
  const fs::path& acoustic = w.acoustic;
  fs::path means = acoustic / "means";
  for (int round = 0; round <= kAdaptationRounds; ++round) {
    const bool last = round == kAdaptationRounds;
    // A folder of counts for each part. The tools that sum them take the list as one
    // argument, its items between commas, so they run in the work folder and are given
    // the folders' own names, which have none (its path may).
    const std::size_t parts = std::min(kAlignmentParts, w.stretches);
    std::vector<std::string> accumulated;
    std::string folders;
    for (std::size_t part = 1; part <= parts; ++part) {
      accumulated.push_back(fmt::format("accumulated{}-{}", round, part));
      fs::create_directories(dir / accumulated.back());
      folders += (folders.empty() ? "" : ",") + accumulated.back();
    }
    // map_adapt reads every kind of count.
    const char* countAll = last ? "yes" : "no";
    // The model both tools read: its definition and the means reached so far.
    const std::vector<std::string> model = {"-moddeffn", w.definition.string(),
                                            "-ts2cbfn",  ".ptm.",
                                            "-meanfn",   means.string(),
                                            "-varfn",    (acoustic / "variances").string(),
                                            "-mixwfn",   w.mixtureWeights.string(),
                                            "-tmatfn",   (acoustic / "transition_matrices").string()};
    std::vector<std::string> bw = {(w.trainer / "bw").string()};
    bw.insert(bw.end(), model.begin(), model.end());
    bw.insert(bw.end(), {"-dictfn",    (dir / "heard.dict").string(),
                         "-fdictfn",   (acoustic / "noisedict").string(),
                         "-feat",      w.parameter("-feat", "1s_c_d_dd"),
                         "-svspec",    w.parameter("-svspec", "0-12/13-25/26-38"),
                         "-agc",       w.parameter("-agc", "none"),
                         "-cmn",       "batch",
                         "-ctlfn",     (dir / "heard.ctl").string(),
                         "-lsnfn",     (dir / "heard.lsn").string(),
                         "-cepdir",    dir.string(),
                         "-cepext",    "mfc",
                         "-meanreest", "yes",
                         "-varreest",  countAll,
                         "-mixwreest", countAll,
                         "-tmatreest", countAll,
                         "-timing",    "no"});
    std::vector<std::vector<std::string>> aligners;
    for (std::size_t part = 1; part <= parts; ++part) {
      aligners.push_back(bw);
      aligners.back().insert(aligners.back().end(), {"-accumdir", accumulated[part - 1], "-npart",
                                                     fmt::format("{}", parts), "-part", fmt::format("{}", part)});
    }
    // Aligning takes a fraction of the audio's length; far more means it is stuck.
    const auto counted = runTools(aligners, w.stop, std::chrono::seconds(120 + static_cast<long>(w.seconds)), dir);
    if (!counted) return std::nullopt;
    if (*counted != 0) throw Error(fmt::format("Speaker adaptation failed: bw ended with status {}.", *counted));
    const auto adapted = last ? mapAdapted(w, model, folders) : mllrAdapted(w, round, means, folders);
    if (!adapted) return std::nullopt;
    means = *adapted;
    if (last) break;
  }
  return means;
}

}  // namespace

void PocketSphinxRecognizer::prepareAdaptation(const std::string& locale) const {
  if (adaptedMeans_ || supportedLocale(locale) != usEnglish) return;
  try {
    requireAdaptationTools(fs::path(trainerFolder));
    trainerFiles(modelFolder_ / kAcousticModel);
  } catch (const std::exception&) {
    // The adaptation says what is missing when it comes to it.
  }
}

std::unique_ptr<SpeechRecognizer> PocketSphinxRecognizer::adaptedTo(const std::string& locale, const fs::path& audio,
                                                                    const std::vector<HeardUtterance>& heard,
                                                                    const fs::path& folder,
                                                                    std::stop_token stop) const {
  if (adaptedMeans_ || supportedLocale(locale) != usEnglish) return nullptr;
  std::vector<const HeardUtterance*> usable;
  std::uint64_t samples = 0;
  std::size_t words = 0;
  for (const auto& h : heard) {
    if (h.words.size() < kLeastWordsPerUtterance || !h.range.count) continue;
    usable.push_back(&h);
    samples += *h.range.count;
    words += h.words.size();
  }
  if (static_cast<double>(samples) / kSampleRate < leastAdaptationSeconds || words < leastAdaptationWords)
    return nullptr;

  const fs::path trainer(trainerFolder);
  requireAdaptationTools(trainer);
  const fs::path acoustic = modelFolder_ / kAcousticModel;
  auto work = privateFolder(folder);
  const fs::path& dir = *work;

  const std::vector<std::int16_t> pcm = recordingSamples(audio);
  if (stop.stop_requested()) return nullptr;
  Cepstra cepstra = cepstraOf(pcm, modelFolder_, acoustic);
  const std::size_t stretches = writeStretches(dir, cepstra, usable);
  cepstra.frames.reset();
  if (stretches == 0) return nullptr;

  std::unordered_set<std::string> heardWords;
  for (const HeardUtterance* h : usable) heardWords.insert(h->words.begin(), h->words.end());
  // The aligner reads the whole of the dictionary it is given, in every part of every
  // round, and needs only the words it aligns.
  writeEntriesOf(modelFolder_ / kDictionary, heardWords, dir / "heard.dict");
  const MadeTrainerFiles made = trainerFiles(acoustic);
  while (made.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    if (stop.stop_requested()) return nullptr;
  const std::shared_ptr<const TrainerFiles> files = made.get();
  AdaptationWork adaptation{trainer,
                            acoustic,
                            dir,
                            files->definition,
                            files->mixtureWeights,
                            featureParameters(acoustic / kFeatureParameters),
                            stretches,
                            static_cast<double>(samples) / kSampleRate,
                            stop};
  const auto means = adaptedMeansOver(adaptation);
  if (!means) return nullptr;
  return std::unique_ptr<SpeechRecognizer>(new PocketSphinxRecognizer(modelFolder_, *means, work));
}

}  // namespace brevanto
