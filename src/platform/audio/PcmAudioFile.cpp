/*
 * Writes and reads WAVE files of 16-bit integer or 32-bit float samples over C stdio. The writer
 * puts down a header with zero sizes, appends raw frames while counting them, and on finish
 * rewrites the header in place with the real sizes. The reader's constructor walks the chunks to
 * learn the format and where the samples lie. After that, readFloat and readInt16 both go through
 * readRaw, which keeps them within the frames present, and seek moves framesRead_ along with the
 * file position.
 */
#include "platform/audio/PcmAudioFile.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace brevanto {

// Samples pass between memory and disk unswapped; only the header fields are put together byte by
// byte.
static_assert(std::endian::native == std::endian::little, "WAVE files are little-endian, as this host must be");

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;  // sizes past 4 GiB: read to the end

std::string reason(int error) { return std::strerror(error); }

// Builds a header in place; at most 58 bytes.
class HeaderBytes {
 public:
  void u16(std::uint16_t v) {
    bytes_[size_++] = static_cast<unsigned char>(v & 0xFF);
    bytes_[size_++] = static_cast<unsigned char>(v >> 8);
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  }
  void tag(const char* t) {
    for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<unsigned char>(t[i]);
  }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  // Writes are not bounds-checked, so any field added to header() has to fit in these 64 bytes.
  std::array<unsigned char, 64> bytes_{};
  std::size_t size_ = 0;
};

std::uint16_t getU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t getU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Sizes too big for 32 bits become kUnknownSize, which the reader takes as "up to the end of the
// file", so a very long recording still reads back in full.
std::uint32_t clampedSize(std::uint64_t size) {
  return size > kUnknownSize ? kUnknownSize : static_cast<std::uint32_t>(size);
}

bool isFloat(const AudioFormat& f) { return f.sampleType == AudioFormat::SampleType::float32; }

// The header up to the start of the samples, with the sizes for `frames` frames.
HeaderBytes header(const AudioFormat& f, std::uint64_t frames) {
  const std::uint64_t dataBytes = frames * f.bytesPerFrame();
  const auto rate = static_cast<std::uint32_t>(f.sampleRate);
  const auto channels = static_cast<std::uint16_t>(f.channels);
  // Float files carry a 2-byte extension length in the format chunk and a 12-byte fact chunk,
  // which makes their header 58 bytes against 44 for 16-bit. The length depends on the sample type
  // alone, never on the frame count, and finish relies on that.
  const std::uint32_t fmtSize = isFloat(f) ? 18 : 16;
  const std::uint32_t headerBytes = 12 + 8 + fmtSize + (isFloat(f) ? 12 : 0) + 8;

  HeaderBytes h;
  h.tag("RIFF");
  // The RIFF size leaves out its own first 8 bytes: a 16-bit file with 400 bytes of samples gets
  // 44 - 8 + 400 = 436.
  h.u32(clampedSize(headerBytes - 8 + dataBytes));
  h.tag("WAVE");
  h.tag("fmt ");
  h.u32(fmtSize);
  h.u16(isFloat(f) ? kTagFloat : kTagPcm);
  h.u16(channels);
  h.u32(rate);
  // The constructor's limits keep this within 32 bits: 1,000,000 Hz with 64 channels of 4 bytes is
  // 256,000,000 bytes a second.
  h.u32(rate * static_cast<std::uint32_t>(f.bytesPerFrame()));
  h.u16(static_cast<std::uint16_t>(f.bytesPerFrame()));
  h.u16(static_cast<std::uint16_t>(f.bytesPerSample() * 8));
  if (isFloat(f)) {
    h.u16(0);  // no extension
    h.tag("fact");
    h.u32(4);
    h.u32(clampedSize(frames));
  }
  h.tag("data");
  h.u32(clampedSize(dataBytes));
  return h;
}

}  // namespace

// ---- writing ------------------------------------------------------------------------

PcmFileWriter::PcmFileWriter(const std::filesystem::path& path, const AudioFormat& format)
    : path_(path), format_(format) {
  // The negated comparison also turns away NaN. The rate must be whole because the header stores
  // it as an integer.
  if (format.channels < 1 || format.channels > 64 || !(format.sampleRate >= 1) || format.sampleRate > 1'000'000 ||
      format.sampleRate != std::floor(format.sampleRate))
    throw AudioError(
        fmt::format("Audio cannot be written at {} Hz with {} channels.", format.sampleRate, format.channels));
  file_ = std::fopen(path.c_str(), "wbx");  // never replaces a file that exists
  if (file_ == nullptr)
    throw AudioError(fmt::format("The audio file {} could not be created ({}).", path.string(), reason(errno)));
  // The 1 MiB buffer has to be set before the first write to the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  // Holds the place of the final header, so that the samples start at their lasting offset.
  const auto h = header(format_, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) fail("written");
}

PcmFileWriter::~PcmFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void PcmFileWriter::fail(const char* doing) {
  // errno is taken before fclose can change it. Clearing file_ then makes later calls report a
  // closed file and keeps the destructor from closing it twice.
  const int error = errno;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  throw AudioError(fmt::format("The audio file {} could not be {} ({}).", path_.string(), doing, reason(error)));
}

void PcmFileWriter::append(const void* frames, std::size_t count) {
  if (file_ == nullptr) throw AudioError(fmt::format("The audio file {} is already closed.", path_.string()));
  const std::size_t bytes = count * format_.bytesPerFrame();
  if (bytes > 0 && std::fwrite(frames, 1, bytes, file_) != bytes) fail("written");
  frames_ += count;
}

void PcmFileWriter::finish() {
  if (file_ == nullptr) throw AudioError(fmt::format("The audio file {} is already closed.", path_.string()));
  // Same length as the header from the constructor, so it covers that one exactly and leaves the
  // first sample alone.
  const auto h = header(format_, frames_);
  if (std::fseek(file_, 0, SEEK_SET) != 0) fail("written");
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) fail("written");
  // The stream is gone after fclose even when that fails, so file_ is cleared first. The result
  // matters because fclose writes out what is still buffered, and a full disk may show only here.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0)
    throw AudioError(fmt::format("The audio file {} could not be written ({}).", path_.string(), reason(errno)));
}

// ---- reading ------------------------------------------------------------------------

PcmFileReader::PcmFileReader(const std::filesystem::path& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr)
    throw AudioError(fmt::format("The audio file {} could not be opened ({}).", path.string(), reason(errno)));
  const std::string notWave =
      fmt::format("The audio file {} is not a WAVE file of 16-bit or 32-bit float samples.", path.string());
  // The destructor does not run when a constructor throws, so each failure below closes the file
  // itself.
  auto close = [&] {
    std::fclose(file_);
    file_ = nullptr;
  };

  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
  unsigned char riff[12];
  if (ec || std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    close();
    throw AudioError(notWave);
  }

  bool haveFormat = false;
  std::uint64_t position = 12;
  // Goes from chunk to chunk until the samples are found, with position kept by hand as the byte
  // offset in the file. Running out of chunks before "data" ends in the error below.
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, file_) != 8) {
      close();
      throw AudioError(notWave);
    }
    position += 8;
    const std::uint32_t size = getU32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char f[40] = {};
      // Reads at most 40 bytes of the format chunk; whatever a longer one holds is skipped further
      // down.
      const std::size_t want = size < sizeof f ? size : sizeof f;
      if (size < 16 || std::fread(f, 1, want, file_) != want) {
        close();
        throw AudioError(notWave);
      }
      std::uint16_t tag = getU16(f);
      // At least 26 bytes are needed for bytes 24 and 25 to have been read. A shorter extensible
      // chunk keeps its tag and is refused below.
      if (tag == kTagExtensible && size >= 26) tag = getU16(f + 24);  // the sub-format's first two bytes
      const std::uint16_t channels = getU16(f + 2);
      const std::uint32_t rate = getU32(f + 4);
      const std::uint16_t bits = getU16(f + 14);
      if (tag == kTagPcm && bits == 16)
        format_.sampleType = AudioFormat::SampleType::int16;
      else if (tag == kTagFloat && bits == 32)
        format_.sampleType = AudioFormat::SampleType::float32;
      else {
        close();
        throw AudioError(notWave);
      }
      // The stored frame size must agree with the other fields, as reading assumes packed samples:
      // 2 channels of 16 bits must say 4.
      if (channels == 0 || rate == 0 || getU16(f + 12) != channels * bits / 8) {
        close();
        throw AudioError(notWave);
      }
      format_.channels = channels;
      format_.sampleRate = rate;
      format_.interleaved = true;
      haveFormat = true;
      position += want;
      // Chunks are padded to an even length and the size leaves the pad byte out: a size of 41
      // gives 40 read, then 1 + 1 skipped.
      const std::uint64_t skip = size - want + (size & 1);
      if (skip > 0 && std::fseek(file_, static_cast<long>(skip), SEEK_CUR) != 0) {
        close();
        throw AudioError(notWave);
      }
      position += skip;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        close();
        throw AudioError(notWave);
      }
      // The stated size is cut to what the file really holds, and a trailing part of a frame is
      // dropped: 1000 bytes stated with 402 present gives 100 frames of 4 bytes. A header still as
      // the writer's constructor left it says 0 and gives no frames.
      const std::uint64_t available = fileSize > position ? fileSize - position : 0;
      const std::uint64_t bytes = (size == kUnknownSize || size > available) ? available : size;
      frameCount_ = bytes / format_.bytesPerFrame();
      dataStart_ = position;
      return;
    } else {
      const std::uint64_t skip = static_cast<std::uint64_t>(size) + (size & 1);
      // Seeking past the end can succeed; the next chunk read then fails and the file is refused.
      if (std::fseek(file_, static_cast<long>(skip), SEEK_CUR) != 0) {
        close();
        throw AudioError(notWave);
      }
      position += skip;
    }
  }
}

PcmFileReader::~PcmFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t PcmFileReader::readRaw(std::size_t maxFrames) {
  // Cannot wrap below zero: seek stops at frameCount_, and each read adds no more than what is
  // left.
  const std::uint64_t left = frameCount_ - framesRead_;
  const std::size_t frames = left < maxFrames ? static_cast<std::size_t>(left) : maxFrames;
  const std::size_t bytes = frames * format_.bytesPerFrame();
  buffer_.resize(bytes);
  if (bytes > 0 && std::fread(buffer_.data(), 1, bytes, file_) != bytes)
    throw AudioError(fmt::format("The audio file {} could not be read ({}).", path_.string(),
                                 std::ferror(file_) ? reason(errno) : "it ended early"));
  framesRead_ += frames;
  return frames;
}

void PcmFileReader::seek(std::uint64_t frame) {
  if (frame > frameCount_) frame = frameCount_;
  // With samples from byte 44 and 4 bytes a frame, frame 100 is at byte 444. framesRead_ changes
  // only once the move has worked.
  if (::fseeko(file_, static_cast<off_t>(dataStart_ + frame * format_.bytesPerFrame()), SEEK_SET) != 0)
    throw AudioError(fmt::format("The audio file {} could not be read ({}).", path_.string(), reason(errno)));
  framesRead_ = frame;
}

std::size_t PcmFileReader::readFloat(std::size_t maxFrames, std::vector<std::vector<float>>& channels) {
  const std::size_t frames = readRaw(maxFrames);
  const auto count = static_cast<std::size_t>(format_.channels);
  channels.resize(count);
  // The caller's lists are resized rather than replaced, so passing the same ones again can reuse
  // their memory. At the end of the file they come back empty.
  for (auto& c : channels) c.resize(frames);
  if (format_.sampleType == AudioFormat::SampleType::int16) {
    for (std::size_t i = 0; i < frames; ++i)
      for (std::size_t c = 0; c < count; ++c) {
        std::int16_t v;
        // Copied out because the byte buffer is not to be read through a pointer of another type.
        // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, while 32767 stays just under
        // 1.0.
        std::memcpy(&v, buffer_.data() + (i * count + c) * 2, 2);
        channels[c][i] = static_cast<float>(v) / 32768.0f;
      }
  } else {
    // Floats are copied bit for bit, so values beyond full scale are not clipped.
    for (std::size_t i = 0; i < frames; ++i)
      for (std::size_t c = 0; c < count; ++c) std::memcpy(&channels[c][i], buffer_.data() + (i * count + c) * 4, 4);
  }
  return frames;
}

std::size_t PcmFileReader::readInt16(std::int16_t* out, std::size_t maxFrames) {
  // Checked before reading, so a refused call leaves the position where it was. `out` needs room
  // for maxFrames times the channel count.
  if (format_.sampleType != AudioFormat::SampleType::int16)
    throw AudioError(fmt::format("The audio file {} does not hold 16-bit samples.", path_.string()));
  const std::size_t frames = readRaw(maxFrames);
  if (frames > 0) std::memcpy(out, buffer_.data(), frames * format_.bytesPerFrame());
  return frames;
}

}  // namespace brevanto
