/*
 * Speaks each line through espeak-ng as a child process, takes the samples out of the WAV it
 * prints and appends them to one growing buffer. The turn times are worked out from positions in
 * that buffer, before ffmpeg converts it. They are kept in seconds, so the change of sample rate
 * does not move them.
 */
#include "support/Voices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "support/MediaFiles.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto::testing {

namespace {

struct Voice {
  const char* name;
  const char* pitch;
  const char* speed;
};
const Voice kVoices[2] = {{"en-us+m3", "20", "150"}, {"en-gb+f2", "95", "175"}};

// Below this (of 32768) a sample counts as quiet.
constexpr int kAudible = 300;

// Each byte goes through unsigned char first, or a byte of 0x80 and up would sign-extend and spoil
// the higher bits. The caller makes sure that four bytes are there.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The 16-bit mono samples and rate of a WAV that espeak-ng wrote to its output (its
// sizes may be left unset, so the data runs to the end).
std::vector<std::int16_t> wavSamples(std::string_view bytes, std::uint32_t& rate) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF") throw std::runtime_error("espeak-ng wrote no WAV");
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    // The rate lies 4 bytes into the chunk's content, after the format and channel fields, and the
    // content starts 8 bytes after the id. Without this chunk ahead of the data, the caller's rate
    // stays as it was.
    if (id == "fmt ") rate = le32(bytes, at + 12);
    if (id == "data") {
      // The declared size is ignored here. An odd last byte is dropped: 101 bytes left give 50
      // samples.
      std::vector<std::int16_t> out((bytes.size() - at - 8) / 2);
      std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
      return out;
    }
    at += 8 + size;
  }
  throw std::runtime_error("espeak-ng wrote a WAV without data");
}

void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  std::ofstream out(file, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts all that follows its own field: 36 bytes of header and the samples. One
  // second at 22050 Hz is 44100 bytes, so 44136 goes here.
  put32(36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  out.write("data", 4);
  put32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

}  // namespace

std::vector<VoiceTurn> makeConversation(const std::filesystem::path& file, const std::vector<std::string>& lines,
                                        double pauseSeconds, const std::string& codec) {
  std::vector<std::int16_t> joined;
  std::vector<VoiceTurn> turns;
  std::uint32_t rate = 22050;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Voice& v = kVoices[i % 2];
    const ProgramRun run = runCommand({"espeak-ng", "-v", v.name, "-p", v.pitch, "-s", v.speed, "--stdout", lines[i]});
    if (run.status != 0) throw std::runtime_error("espeak-ng failed: " + run.err);
    const auto samples = wavSamples(run.out, rate);
    // Uses the rate just read from this clip: half a second at 22050 Hz is 11025 zeros. Nothing is
    // put before the first turn.
    if (i > 0) joined.insert(joined.end(), static_cast<std::size_t>(pauseSeconds * rate), 0);
    // The audible part is [first, last). A clip that is quiet throughout gives first == last, a
    // turn of no length at the clip's end.
    std::size_t first = 0, last = samples.size();
    while (first < last && std::abs(samples[first]) < kAudible) ++first;
    while (last > first && std::abs(samples[last - 1]) < kAudible) --last;
    // Taken after the pause and before the clip is appended, so it is the clip's own start. With
    // at = 33075, first = 2205 and 22050 Hz, the turn starts at 1.6 s.
    const std::size_t at = joined.size();
    turns.push_back({static_cast<int>(i % 2), static_cast<double>(at + first) / rate,
                     static_cast<double>(at + last) / rate, lines[i]});
    // The quiet edges are kept, so the audible gap between turns can be longer than the pause
    // asked for.
    joined.insert(joined.end(), samples.begin(), samples.end());
  }
  const ScratchFolder scratch;
  const auto wav = scratch / "joined.wav";
  writeWav(wav, joined, rate);
  ffmpeg({"-i", wav.string(), "-ar", "16000", "-ac", "1", "-c:a", codec, file.string()});
  return turns;
}

}  // namespace brevanto::testing
