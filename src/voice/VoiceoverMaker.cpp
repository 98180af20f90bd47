#include "voice/VoiceoverMaker.h"

#include <cmath>

#include <QUrl>

#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioTrackReader.h"

namespace brevanto {

namespace {

std::string fileURL(const std::filesystem::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(path).string()))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

const Json& key(const Json& j, const char* name) {
  if (!j.is_object() || !j.contains(name)) throw Error(std::string("voiceover.json has no \"") + name + "\".");
  return j[name];
}

std::string text(const Json& j, const char* name) {
  const Json& v = key(j, name);
  if (!v.is_string()) throw Error(std::string("voiceover.json's \"") + name + "\" is not text.");
  return v.get<std::string>();
}

std::filesystem::path file(const Json& j, const char* name) {
  const QUrl url(QString::fromStdString(text(j, name)));
  if (!url.isLocalFile()) throw Error(std::string("voiceover.json's \"") + name + "\" is not a file URL.");
  return url.toLocalFile().toStdString();
}

}  // namespace

Json VoiceoverResult::toJson() const {
  return {{"audio", fileURL(audio)},
          {"captions", fileURL(captions)},
          {"engine", std::string(rawValue(engine))},
          {"language", language},
          {"script", script},
          {"timing", timing.toJson()},
          {"timingFile", fileURL(timingFile)},
          {"voice", voice}};
}

VoiceoverResult VoiceoverResult::fromJson(const Json& j) {
  VoiceoverResult r;
  r.audio = file(j, "audio");
  r.captions = file(j, "captions");
  const auto engine = voiceoverEngineFromRaw(text(j, "engine"));
  if (!engine) throw Error("voiceover.json names an engine this version doesn't know.");
  r.engine = *engine;
  r.language = text(j, "language");
  r.script = text(j, "script");
  r.timing = VoiceScript::Timing::fromJson(key(j, "timing"));
  r.timingFile = file(j, "timingFile");
  r.voice = text(j, "voice");
  return r;
}

namespace VoiceoverMaker {

std::vector<float> readSamples(const std::filesystem::path& file) {
  AudioTrackReader reader(file);
  if (reader.audioTrackCount() == 0) return {};
  reader.start(AudioFormat{double(kSampleRate), 1, AudioFormat::SampleType::float32, true});
  std::vector<float> out;
  std::vector<std::uint8_t> buffer;
  std::size_t frames = 0;
  while (reader.next(buffer, frames)) {
    if (out.size() + frames > kLongestLine)
      throw Error(file.filename().string() + " is longer than ten minutes, too long for one voiceover line.");
    const auto* samples = reinterpret_cast<const float*>(buffer.data());
    out.insert(out.end(), samples, samples + frames);
  }
  return out;
}

std::vector<float> roomTone(std::size_t count) {
  std::vector<float> bed(count);
  std::uint32_t x = 2654435769u;
  float s = 0;
  for (float& sample : bed) {
    x = x * 1664525u + 1013904223u;
    const float white = float(x >> 8) * 0x1p-24f * 2.0f - 1.0f;
    s = s * 0.92f + white * 0.08f;
    sample = s * 0.0007943282f * 4.0f;
  }
  return bed;
}

void writeM4A(std::span<const float> samples, const std::filesystem::path& to) {
  try {
    AacFileWriter writer(to, kSampleRate, kBitRate, "ipod", "Couldn't write " + to.filename().string());
    for (std::size_t at = 0; at < samples.size(); at += kChunk)
      writer.write(samples.subspan(at, std::min(kChunk, samples.size() - at)));
    writer.finish();
  } catch (const AudioError& e) {
    throw Error(std::string(e.what()) + ".");
  }
}

std::vector<float> lay(std::span<const std::vector<float>> decoded, const VoiceScript::Timing& timing) {
  const double total = std::isfinite(timing.totalMs) ? std::max(timing.totalMs, 0.0) : 0;
  std::vector<float> bed = roomTone(std::size_t(std::ceil(total / 1000 * kSampleRate)));
  for (std::size_t i = 0; i < timing.lines.size() && i < decoded.size(); ++i) {
    const double startMs = timing.lines[i].startMs;
    const auto start =
        std::size_t(std::round(std::isfinite(startMs) ? std::max(startMs, 0.0) / 1000 * kSampleRate : 0));
    const std::vector<float>& line = decoded[i];
    const std::size_t count = line.size();
    for (std::size_t j = 0; j < count && start + j < bed.size(); ++j) {
      const std::size_t edge = std::min(j, count - 1 - j);
      const float w = edge > std::size_t(kFade - 1) ? 1.0f : float(edge) / float(kFade);
      float& target = bed[start + j];
      target = line[j] * w + (1 - w) * target;
    }
  }
  return bed;
}

VoiceScript::Timing join(std::span<const std::filesystem::path> files, std::span<const VoiceScript::Line> lines,
                         const std::filesystem::path& to) {
  std::vector<std::vector<float>> decoded;
  std::vector<double> durations;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<float> samples;
    try {
      samples = readSamples(files[i]);
    } catch (const VoiceoverError&) {
      throw;
    } catch (const std::exception& e) {
      throw Error("Couldn't read line " + std::to_string(i + 1) + ": " + e.what());
    }
    if (samples.empty()) throw VoiceoverError::noAudio(int(i) + 1);
    durations.push_back(double(samples.size()) / kSampleRate * 1000);
    decoded.push_back(std::move(samples));
  }
  VoiceScript::Timing timing = VoiceScript::timing(lines, durations, VoiceScript::kLeadInMs, VoiceScript::kTailMs);
  const std::vector<float> bed = lay(decoded, timing);
  writeM4A(bed, to);
  return timing;
}

}  // namespace VoiceoverMaker

}  // namespace brevanto
