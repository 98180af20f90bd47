/*
 * Runs the whole path from samples or a file to timed words, and ranks languages from a single
 * window. transcribe plans windows over the mel frames, then for each one computes features, gets
 * logits, picks the best path and collapses it; the tokens are moved to recording time, stitched
 * and joined into words. detectLanguage shares the front end and the model but hands the raw
 * logits to the scorer. The file overloads load samples and then call the sample versions.
 */
#include "speech/orvanta/IndicConformerEngine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "platform/audio/AudioTrackReader.h"
#include "speech/orvanta/EncoderWindows.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

IndicPreprocessorConstants checkedConstants(const fs::path& directory) {
  IndicPreprocessorConstants constants(directory);
  // Every window's slice of samples and every time in seconds assume this rate.
  if (constants.sampleRate != static_cast<std::int64_t>(IndicConformerEngine::sampleRate))
    throw OrvantaError::badModelFiles(fmt::format("preprocessor.json has sample rate {}; the recogniser needs {}",
                                                  constants.sampleRate, IndicConformerEngine::sampleRate));
  return constants;
}

// The package wins when both exist. The compiled path is returned without a check, so a folder
// with neither form fails in the model's constructor, which reports the missing path.
fs::path modelFile(const fs::path& directory, std::string_view modelName) {
  const fs::path package = directory / (std::string(modelName) + std::string(IndicConformerModel::packageExtension));
  std::error_code ec;
  if (fs::exists(package, ec)) return package;
  return directory / (std::string(modelName) + std::string(IndicConformerModel::compiledExtension));
}

std::string shape(const IndicConformerModel& m) {
  return fmt::format("model shape [{} \u2192 {} \u00D7 {}]", m.windowFrames(), m.encoderFrames(), m.classCount());
}

}  // namespace

std::string IndicTranscription::text() const {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

// Members are built in declaration order, vocabulary, front end, model, so a bad vocabulary or
// sample rate fails before the costly model load.
IndicConformerEngine::IndicConformerEngine(const fs::path& directory, std::string_view modelName,
                                           IndicComputeUnits computeUnits,
                                           const std::optional<fs::path>& compiledDirectory)
    : vocabulary_(directory),
      frontend_(checkedConstants(directory)),
      model_(modelFile(directory, modelName), computeUnits, compiledDirectory) {
  // Column numbers index straight into a frame's classes and plan cuts windows of a fixed size, so
  // both numbers must agree with the model.
  if (model_.classCount() != vocabulary_.classCount() || model_.windowFrames() != WindowPlanner::windowFrames)
    throw OrvantaError::badModelFiles(shape(model_) + " doesn't match the vocabulary or the window plan");
  // bestPath quietly stops where the logits end, so a model with too few output frames would lose
  // the end of a full window without an error. A full window of 1536 mel frames needs 1535 / 8 + 1
  // = 192.
  if (model_.encoderFrames() < minimumEncoderFrames)
    throw OrvantaError::badModelFiles(
        fmt::format("{} gives fewer than the {} output frames a window needs", shape(model_), minimumEncoderFrames));
}

IndicTranscription IndicConformerEngine::transcribe(std::span<const float> samples, const IndicLanguage& language,
                                                    std::stop_token stop) const {
  const auto start = std::chrono::steady_clock::now();
  const auto& columns = vocabulary_.columns(language);
  const auto& pieces = vocabulary_.pieces(language);

  const std::size_t n = samples.size();
  const std::size_t hop = static_cast<std::size_t>(frontend_.constants().hopLength);
  IndicTranscription result;
  result.language = language;
  result.audioSeconds = static_cast<double>(n) / sampleRate;
  // Under two hops the model isn't run; the result has its language and length but no words and a
  // window count of 0.
  if (n < 2 * hop) return result;
  if (n / hop >= static_cast<std::size_t>(INT_MAX))
    throw OrvantaError::audio("the recording is too long to recognise in one piece");

  // One frame per whole hop plus one: with a hop of 160, 16000 samples give 101 frames. The check
  // above keeps this within int.
  const int frames = static_cast<int>(n / hop) + 1;
  const auto windows = WindowPlanner::plan(frames);

  std::vector<bool> startsWord;
  startsWord.reserve(pieces.size() + 1);
  for (const auto& piece : pieces) startsWord.push_back(piece.starts_with(CTCGreedyDecoder::wordMarker));
  // The extra flag covers the position after the last piece, which has no text and so can't start
  // a word.
  startsWord.push_back(false);

  std::vector<std::vector<CTCToken>> lists;
  lists.reserve(windows.size());
  for (const auto& window : windows) {
    if (stop.stop_requested()) throw RecognitionCancelled();
    const std::size_t from = static_cast<std::size_t>(window.start) * hop;
    // v frames take v - 1 hops and one sample, the reverse of the frame count above. The cap at n
    // matters when n is a whole number of hops, where the last window would ask for one sample too
    // many.
    const std::size_t to = std::min((static_cast<std::size_t>(window.start) + window.validFrames - 1) * hop + 1, n);
    const MelFeatures features = frontend_.features(samples.subspan(from, to - from));
    const std::vector<float> logits = model_.logits(features, window.validFrames);

    const auto path = CTCGreedyDecoder::bestPath(logits, 0, WindowPlanner::encoderFrames(window.validFrames),
                                                 model_.classCount(), columns);
    auto tokens = CTCGreedyDecoder::collapse(path, vocabulary_.blank());
    const int offset = WindowPlanner::encoderFrame(window.start);
    for (auto& t : tokens) {
      t.firstFrame += offset;
      t.lastFrame += offset;
    }
    lists.push_back(std::move(tokens));
  }

  const auto tokens = WindowStitcher::stitch(lists, windows, startsWord);
  // The offset is 0 because the tokens were already moved to recording time, window by window.
  result.words = CTCGreedyDecoder::words(tokens, pieces, 0);
  result.computeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.windowCount = static_cast<int>(windows.size());
  return result;
}

IndicTranscription IndicConformerEngine::transcribe(const fs::path& url, const IndicLanguage& language,
                                                    std::stop_token stop) const {
  // An unknown language fails before the file is read.
  vocabulary_.columns(language);
  const std::vector<float> samples = AudioLoader::load(url);
  return transcribe(samples, language, stop);
}

std::vector<LanguageScore> IndicConformerEngine::detectLanguage(
    std::span<const float> samples, const std::optional<std::vector<IndicLanguage>>& candidates) const {
  std::vector<LanguageScorer::Candidate> languages;
  for (const auto& language : candidates ? *candidates : vocabulary_.languages())
    languages.emplace_back(language, vocabulary_.columns(language));  // throws for one it lacks

  // At most one window: 1535 hops and one sample give 1536 frames.
  const std::size_t hop = static_cast<std::size_t>(frontend_.constants().hopLength);
  const std::size_t n = std::min(samples.size(), static_cast<std::size_t>(WindowPlanner::windowFrames - 1) * hop + 1);
  const MelFeatures features = frontend_.features(samples.first(n));
  const auto windows = WindowPlanner::plan(features.frames);
  // No frames, no prediction: the scorer gets empty logits and a frame count of 0.
  if (windows.empty()) return LanguageScorer::score({}, 0, model_.classCount(), languages, vocabulary_.blank());
  const int valid = windows.front().validFrames;
  const std::vector<float> logits = model_.logits(features, valid);
  return LanguageScorer::score(logits, WindowPlanner::encoderFrames(valid), model_.classCount(), languages,
                               vocabulary_.blank());
}

std::vector<LanguageScore> IndicConformerEngine::detectLanguage(
    const fs::path& url, const std::optional<std::vector<IndicLanguage>>& candidates) const {
  const std::vector<float> samples = AudioLoader::load(url, detectionSeconds);
  return detectLanguage(samples, candidates);
}

namespace AudioLoader {

std::vector<float> load(const fs::path& url, std::optional<double> maxSeconds) {
  const std::string name = url.filename().string();
  std::optional<AudioTrackReader> reader;
  try {
    reader.emplace(url);
  } catch (const Error& e) {
    throw OrvantaError::audio(fmt::format("can't open {}: {}", name, e.what()));
  }
  const AudioFormat format{IndicConformerEngine::sampleRate, 1, AudioFormat::SampleType::float32, true};
  try {
    reader->start(format);
  } catch (const Error&) {
    throw OrvantaError::audio(fmt::format("can't convert {} to 16 kHz mono", name));
  }

  std::size_t limit = SIZE_MAX;
  if (maxSeconds) {
    const double wanted = *maxSeconds * IndicConformerEngine::sampleRate;
    // A limit that is negative, NaN or shorter than one sample gives 0, and the loop below reads
    // nothing. The upper cap keeps the conversion to an integer in range. 15.4 s gives 246400
    // samples.
    limit = wanted >= 1 ? static_cast<std::size_t>(std::min(wanted, 1e15)) : 0;
  }
  std::vector<float> out;
  std::vector<std::uint8_t> buffer;
  std::size_t frames = 0;
  try {
    while (out.size() < limit && reader->next(buffer, frames)) {
      // Mono makes one frame one float, so frame counts serve as sample counts. The last chunk is
      // cut so that the result can't pass the limit.
      const std::size_t take = std::min(frames, limit - out.size());
      const std::size_t at = out.size();
      out.resize(at + take);
      std::memcpy(out.data() + at, buffer.data(), take * sizeof(float));
    }
  } catch (const Error& e) {
    throw OrvantaError::audio(fmt::format("read failed: {}", e.what()));
  }
  return out;
}

}  // namespace AudioLoader

}  // namespace brevanto
