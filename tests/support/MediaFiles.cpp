/*
 * Makes small media files for tests by running external programs, and reads files back through
 * ffprobe's JSON or straight from their bytes. Calls to FFmpeg's encoder go through ffmpeg(),
 * which puts the common options in front and hands the list to runTool; the two speech renderers
 * call runTool themselves. makeWave and topLevelBoxes need no tool, as they write and parse the
 * bytes here. The makers return the path they were given, so a call can stand inside another
 * expression. Only makeTestPicture creates the parent folder; for the others it must exist.
 */
#include "support/MediaFiles.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/Processes.h"

namespace brevanto::testing {

void ffmpeg(std::vector<std::string> args) {
  // The program's name and global options must come before the caller's inputs and outputs.
  // Without -nostdin ffmpeg would read the test's standard input, and without -y it would not
  // overwrite an existing file.
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  runTool(args);
}

std::vector<float> monoSamples(const std::filesystem::path& file, const std::filesystem::path& raw,
                               double fromSeconds) {
  // Placed before -i, -ss seeks in the input, so the output's first sample is the one at
  // fromSeconds. The f32le form has no header: the file is nothing but samples, 48000 for each
  // second.
  ffmpeg({"-ss", std::to_string(fromSeconds), "-i", file.string(), "-ac", "1", "-ar", "48000", "-f", "f32le",
          raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  // Stops at the first read that can't fill a whole float. The bytes are taken in the host's
  // order, which must be little-endian to match f32le.
  for (float v = 0; in.read(reinterpret_cast<char*>(&v), sizeof v);) samples.push_back(v);
  return samples;
}

nlohmann::json ffprobe(const std::filesystem::path& file, std::vector<std::string> args) {
  args.insert(args.begin(), {"ffprobe", "-v", "error", "-of", "json"});
  args.push_back(file.string());
  const ProgramRun run = runCommand(args);
  if (run.status != 0) throw std::runtime_error("ffprobe failed: " + run.err);
  return nlohmann::json::parse(run.out);
}

AudioProbe probeAudio(const std::filesystem::path& file) {
  const auto j = ffprobe(
      file, {"-select_streams", "a:0", "-show_entries", "stream=codec_name,channels,sample_rate:format=duration"});
  AudioProbe probe;
  // A file without sound gives an empty list: the codec stays empty and the numbers 0, while the
  // length below is still read from the container.
  if (!j["streams"].empty()) {
    const auto& stream = j["streams"][0];
    probe.codec = stream.value("codec_name", "");
    probe.channels = stream.value("channels", 0);
    // ffprobe writes the sample rate and the duration as JSON strings but the channel count as a
    // number, hence the conversions.
    probe.sampleRate = std::stoi(stream.value("sample_rate", "0"));
  }
  probe.seconds = std::stod(j["format"].value("duration", "0"));
  return probe;
}

std::filesystem::path makeTone(const std::filesystem::path& file, double seconds, int rate, int channels,
                               const std::string& codec) {
  // A volume of 4 lifts 1/8 to 0.5. Any channel count other than 1 takes the stereo branch.
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds),
          // The source's amplitude is 1/8; every channel gets the whole tone.
          "-af", std::string("volume=4,pan=") + (channels == 1 ? "mono|c0=c0" : "stereo|c0=c0|c1=c0"), "-c:a", codec,
          file.string()});
  return file;
}

std::filesystem::path makeWave(const std::filesystem::path& file, std::uint32_t rate, std::uint32_t samples) {
  std::string bytes;
  auto put = [&](std::uint32_t value, int size) {
    // Lowest byte first, as RIFF wants: 0x1234 in two bytes is written 34 12.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  const std::uint32_t data = samples * 2;
  bytes += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. 1000 samples give 2000 data bytes and a size of 2036.
  put(36 + data, 4);
  bytes += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // linear PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  bytes += "data";
  put(data, 4);
  // Climbs from 0 to 63 × 64 = 4032 and starts again every 64 samples.
  for (std::uint32_t i = 0; i < samples; ++i) put((i % 64) * 64, 2);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::filesystem::path renderSpeech(const std::filesystem::path& file, const std::string& text) {
  runTool({"espeak-ng", "-v", "en-us", "-s", "160", "-w", file.string(), text});
  return file;
}

std::filesystem::path renderClearSpeech(const std::filesystem::path& file, const std::string& text) {
  runTool({"flite", "-voice", "slt", "-t", text, "-o", file.string()});
  return file;
}

std::filesystem::path makeTakeSound(const std::filesystem::path& file, const std::filesystem::path& audio,
                                    double startSeconds) {
  // -itsoffset applies to the input that follows it, so it must stand before -i.
  ffmpeg({"-itsoffset", std::to_string(startSeconds), "-i", audio.string(), "-ar", "48000", "-ac", "1", "-c:a", "alac",
          file.string()});
  return file;
}

std::filesystem::path makeSilentVideo(const std::filesystem::path& file) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-an", "-c:v", "mpeg4", file.string()});
  return file;
}

std::filesystem::path makeTestPicture(const std::filesystem::path& file, double seconds,
                                      const std::vector<std::string>& extra) {
  std::filesystem::create_directories(file.parent_path());
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=" + std::to_string(seconds)};
  // After the input and before the output file, these are read as output options.
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string()});
  ffmpeg(args);
  return file;
}

std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (;;) {
    unsigned char head[8];
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    std::uint64_t size = 0;
    // Sizes are big-endian: 00 00 00 20 is 32.
    for (int i = 0; i < 4; ++i) size = size << 8 | head[i];
    out.emplace_back(reinterpret_cast<char*>(head + 4), 4);
    std::uint64_t header = 8;
    if (size == 1) {  // a 64-bit size follows the name
      unsigned char large[8];
      if (!in.read(reinterpret_cast<char*>(large), 8)) break;
      size = 0;
      for (unsigned char b : large) size = size << 8 | b;
      header = 16;
    }
    // A size counts its own header, so a smaller one would move the reader backwards. The name is
    // already in the list, so a last box of size 0 is still reported.
    if (size < header) break;  // 0: to the end of the file
    // A box of 32 bytes skips 24 here. Seeking past the end doesn't fail by itself; the next read
    // does, and ends the loop.
    in.seekg(static_cast<std::streamoff>(size - header), std::ios::cur);
  }
  return out;
}

bool indexFirst(const std::filesystem::path& file) {
  const auto boxes = topLevelBoxes(file);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  // Both boxes must be there: a missing one compares as the end, which would make a lone "moov"
  // look first.
  return moov != boxes.end() && mdat != boxes.end() && moov < mdat;
}

}  // namespace brevanto::testing
