/*
 * Rewrites media files in place: camera video becomes HEVC with its unused stretches held as still
 * pictures, and raw PCM sound becomes ALAC. Both jobs run through replace, which writes a
 * temporary file beside the original, reads it back, and renames it over the original only once
 * the checks pass. While writing, Rewrite notes hashes, times and sample pictures, and the verify
 * functions look for them again in the finished file. Failures travel as exceptions up to replace,
 * which turns them into text for the caller. The new file is synced before it is read back.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include <QString>

#include "compactor/ProjectCompactor.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/media/MediaInput.h"
#include "platform/video/VideoEncoding.h"
#include "storage/FileOps.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace brevanto {

namespace fs = std::filesystem;
using Range = ProjectCompactor::Range;
using CompactError = ProjectCompactor::CompactError;

namespace {

// Sampled pictures compared with the original by PSNR, and the least they match by.
constexpr int kPsnrSamples = 8;
// In decibels. A mean squared error of about 20.6 on 8-bit samples gives 35, and anything worse
// fails the check.
constexpr double kLeastPsnr = 35;
// In seconds; a difference has to stay below it.
constexpr double kLengthTolerance = 0.15;

// An FFmpeg failure with its code, for the failure text.
class FFmpegError : public MediaError {
 public:
  FFmpegError(const std::string& what, int code) : MediaError(what + ": " + ffmpegErrorText(code) + "."), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// FFmpeg reports failure as a negative number and may return a positive one on success, so only
// negative results throw.
void check(int result, const char* what) {
  if (result < 0) throw FFmpegError(what, result);
}

// A hash of a byte stream that does not depend on how the bytes were split into
// calls: what a rewrite wrote and what reads back must agree byte for byte.
class StreamHash {
 public:
  // Words of 8 bytes are counted from the start of the stream, not of the call. The leftover of
  // the last call is filled up first, whole words are then mixed directly, and the tail waits in
  // pending_. Adding 5 bytes and then 11 mixes the same two words as adding 16 at once.
  void add(const std::uint8_t* data, std::size_t size) {
    count_ += size;
    while (size > 0 && fill_ > 0) {
      take(*data++);
      --size;
    }
    while (size >= 8) {
      std::uint64_t w;
      // take puts the first byte lowest, which is what this copy gives on a little-endian machine.
      // The two must agree, or the way the bytes were split would change the hash.
      std::memcpy(&w, data, 8);
      mix(w);
      data += 8;
      size -= 8;
    }
    while (size > 0) {
      take(*data++);
      --size;
    }
  }
  // Finishes on a copy of the state, so more bytes can be added afterwards. The byte count is part
  // of the result and tells apart streams that differ only in trailing zeros.
  std::pair<std::uint64_t, std::uint64_t> value() const {
    std::uint64_t h = h_;
    if (fill_ > 0) h = (h ^ (pending_ + fill_)) * 0x9E3779B97F4A7C15ull;
    return {h ^ (h >> 29), count_};
  }
  bool operator==(const StreamHash& o) const { return value() == o.value(); }

 private:
  void take(std::uint8_t b) {
    pending_ |= std::uint64_t{b} << (8 * fill_);
    if (++fill_ == 8) {
      mix(pending_);
      pending_ = 0;
      fill_ = 0;
    }
  }
  // The old state takes part in each multiplication, so the order of the words matters as well as
  // their content.
  void mix(std::uint64_t w) {
    w *= 0xFF51AFD7ED558CCDull;
    w ^= w >> 33;
    h_ = (h_ ^ w) * 0xC4CEB9FE1A85EC53ull;
    h_ ^= h_ >> 31;
  }
  std::uint64_t h_ = 0x2545F4914F6CDD1Dull;
  std::uint64_t pending_ = 0;
  int fill_ = 0;
  std::uint64_t count_ = 0;
};

struct FreeInput {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FreeInput>;

InputPtr openInput(const fs::path& file) { return InputPtr(openMediaInput(file, {.within = file.parent_path()})); }

// Takes the container's own length if it states one, otherwise the longest of its streams, and 0
// when neither is known.
double durationOf(const fs::path& file) {
  InputPtr in = openInput(file);
  if (in->duration > 0) return static_cast<double>(in->duration) / AV_TIME_BASE;
  double end = 0;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    if (s->duration > 0) end = std::max(end, static_cast<double>(s->duration) * av_q2d(s->time_base));
  }
  return end;
}

// Returns -1 when there is no such stream. Cover art is stored as a video stream too, and without
// the disposition test it could be taken for the camera's track.
int firstStream(const AVFormatContext* in, AVMediaType type) {
  for (unsigned i = 0; i < in->nb_streams; ++i)
    if (in->streams[i]->codecpar->codec_type == type &&
        (in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(i);
  return -1;
}

// With `strict` the decoder reports damaged data as an error instead of passing over it. Only the
// camera source is opened without it; rewriteCamera looks at the damage flags of the pictures it
// encodes.
ffmpeg::CodecPtr openDecoder(const AVStream* stream, bool strict) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) throw MediaError("No decoder for the file's track.");
  ffmpeg::CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) throw MediaError("Out of memory for a decoder.");
  check(avcodec_parameters_to_context(c.get(), stream->codecpar), "Could not set up a decoder");
  c->pkt_timebase = stream->time_base;
  c->thread_count = 0;
  if (strict) c->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
  AVDictionary* options = boundedDecoderOptions();
  const int opened = avcodec_open2(c.get(), codec, &options);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before check
  // can throw.
  av_dict_free(&options);
  check(opened, "Could not open a decoder");
  return c;
}

// Side data holds, among other things, the display matrix; without it a rotated recording would
// play on its side.
void copySideData(const AVStream* from, AVStream* to) {
  for (int i = 0; i < from->nb_side_data; ++i) {
    const AVPacketSideData& sd = from->side_data[i];
    std::uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
    if (data == nullptr) throw MediaError("Out of memory for a track's side data.");
    std::memcpy(data, sd.data, sd.size);
  }
}

// The new file, written through a descriptor of our own so that it can be flushed
// to the device, and so that a full device can be made to happen in a test.
class OutputFile {
 public:
  OutputFile(const fs::path& path, std::optional<std::int64_t> limit) : path_(path), limit_(limit) {
    // O_EXCL refuses a file that already exists, so replace has to remove a leftover beforehand.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) throwFileError("create", path, errno);
    constexpr int kBuffer = 1 << 20;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    io_ = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &OutputFile::write, &OutputFile::seek);
    // A destructor does not run for an object whose constructor threw, so the buffer and the
    // descriptor are released here by hand.
    if (io_ == nullptr) {
      av_free(buffer);
      ::close(fd_);
      throw MediaError("Out of memory for the new file.");
    }
  }
  ~OutputFile() {
    if (io_ != nullptr) {
      // FFmpeg may have swapped the buffer for another since the constructor, so the one to free
      // is read from the context.
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  AVIOContext* io() { return io_; }

  // Flushes the buffer, writes the file to its device and lets its cached pages go,
  // so that the read-back comes from the device.
  void finish() {
    // avio_flush returns nothing; a failed write shows only in the error field.
    avio_flush(io_);
    if (io_->error < 0) throw FFmpegError("Could not write " + path_.filename().string(), io_->error);
    // Only pages already written to the device can be dropped, so the sync has to come before
    // posix_fadvise.
    if (::fsync(fd_) != 0) throwFileError("write", path_, errno);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    // Closing can still report a write error. The descriptor is given up either way, and fd_ is
    // cleared so that the destructor does not close it a second time.
    if (::close(fd_) != 0) {
      fd_ = -1;
      throwFileError("write", path_, errno);
    }
    fd_ = -1;
  }

 private:
  // Writes at position_, since the muxer goes back to fill in sizes. It either writes the whole
  // block or returns an error, and position_ moves only after the whole block is out.
  static int write(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<OutputFile*>(opaque);
    // Stands in for a full device: with a limit of 1000 and the position at 900, a block of 200 is
    // refused before a byte is written.
    if (self->limit_ && self->position_ + size > *self->limit_) return AVERROR(ENOSPC);
    std::int64_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(self->fd_, data + done, static_cast<std::size_t>(size - done), self->position_ + done);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 becomes an I/O error, because trying again could loop for ever.
      if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
      done += n;
    }
    self->position_ += size;
    self->size_ = std::max(self->size_, self->position_);
    return size;
  }
  // Only moves the position for the next write. AVSEEK_SIZE asks for the file's length and has to
  // leave the position alone.
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<OutputFile*>(opaque);
    // AVSEEK_FORCE is a flag added to the mode, so it is masked off before the comparison.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return self->size_;
      case SEEK_SET:
        self->position_ = offset;
        break;
      case SEEK_CUR:
        self->position_ += offset;
        break;
      case SEEK_END:
        self->position_ = self->size_ + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    return self->position_;
  }

  fs::path path_;
  std::optional<std::int64_t> limit_;
  int fd_ = -1;
  AVIOContext* io_ = nullptr;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// What a rewrite wrote, to be found again when the new file is read back.
struct Written {
  std::map<int, StreamHash> copied;  // the new file's stream → its payload
  // The rewritten track's packets (the content of their coded units, hashed) and
  // the times of the pictures given to the encoder, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> packets;
  std::vector<double> pictureTimes;
  // Original pictures at a few kept times, as 8-bit 4:2:0 planes.
  struct Sample {
    double time;
    std::vector<std::uint8_t> planes;
  };
  std::vector<Sample> samples;
  int width = 0, height = 0;
};

// One file's tracks written anew: the track being rewritten goes through the
// caller's coder, every other track is copied packet for packet.
class Rewrite {
 public:
  Rewrite(const fs::path& from, const fs::path& to, AVMediaType type, const ProjectCompactor::JobOptions& options)
      : options_(options), in_(openInput(from)), target_(firstStream(in_.get(), type)), out_(to, options.writeLimit) {
    // The output file has been created by now; replace removes it when this throws.
    if (target_ < 0) throw CompactError::noTrack();
    check(avformat_alloc_output_context2(&mux_, nullptr, "mov", nullptr), "Could not start the new file");
    mux_->pb = out_.io();
    // Tells FFmpeg that the I/O context is the caller's, so it does not close it.
    mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  ~Rewrite() {
    if (mux_ != nullptr) {
      // out_ owns the I/O context and is destroyed after this body, so the muxer has to let go of
      // it first.
      mux_->pb = nullptr;
      avformat_free_context(mux_);
    }
  }

  AVFormatContext* input() { return in_.get(); }
  AVStream* source() { return in_->streams[target_]; }
  int target() const { return target_; }
  // The encoder must know this before it is opened: such a container keeps the codec's headers in
  // its own header, not in the packets.
  bool wantsGlobalHeader() const { return (mux_->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

  // Adds the new file's streams in the source's order, the rewritten one from the
  // encoder, and writes the header.
  void start(const AVCodecContext* encoder, std::uint32_t tag) {
    // Maps a source stream to its new index, or to -1 if it is left out. New indexes have no gaps:
    // when stream 1 of 0, 1 and 2 is left out, stream 2 becomes 1.
    map_.assign(in_->nb_streams, -1);
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
      const AVStream* s = in_->streams[i];
      const auto type = s->codecpar->codec_type;
      // Streams of other kinds, such as attachments, are left out, and copy then drops their
      // packets.
      if (static_cast<int>(i) != target_ && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO &&
          type != AVMEDIA_TYPE_SUBTITLE && type != AVMEDIA_TYPE_DATA)
        continue;
      AVStream* o = avformat_new_stream(mux_, nullptr);
      if (o == nullptr) throw MediaError("Out of memory for a track.");
      if (static_cast<int>(i) == target_) {
        check(avcodec_parameters_from_context(o->codecpar, encoder), "Could not set up the new track");
        o->codecpar->codec_tag = tag;
        o->time_base = encoder->time_base;
      } else {
        check(avcodec_parameters_copy(o->codecpar, s->codecpar), "Could not copy a track");
        // 0 lets the muxer pick a tag that suits the new container; the source's may come from
        // another one.
        o->codecpar->codec_tag = 0;
        o->time_base = s->time_base;
      }
      o->disposition = s->disposition;
      av_dict_copy(&o->metadata, s->metadata, 0);
      copySideData(s, o);
      map_[i] = o->index;
    }
    // The muxer may replace the streams' time bases here, so packets are rescaled to the ones read
    // from mux_ afterwards, not to those set above.
    check(avformat_write_header(mux_, nullptr), "Could not write the new file's header");
  }

  // Reads the next packet of the source; false at its end.
  bool read(AVPacket* packet) {
    // Looked at once for each packet. The exception unwinds to replace, which removes the
    // unfinished file.
    if (options_.stop.stop_requested())
      throw CompactError(CompactError::Kind::stopped, std::string(ProjectCompactor::kStoppedSentence));
    const int r = av_read_frame(in_.get(), packet);
    if (r == AVERROR_EOF) return false;
    check(r, "Could not read the file");
    return true;
  }

  // Copies a packet of a track that is not rewritten; drops one of a track left out.
  void copy(AVPacket* packet) {
    const int o = map_[packet->stream_index];
    if (o < 0) return;
    // Hashed before the write, because av_interleaved_write_frame takes over the packet's data and
    // leaves it blank.
    written_.copied[o].add(packet->data, static_cast<std::size_t>(packet->size));
    // Needs the source's stream index, so it has to run before the index is overwritten.
    av_packet_rescale_ts(packet, in_->streams[packet->stream_index]->time_base, mux_->streams[o]->time_base);
    packet->stream_index = o;
    packet->pos = -1;
    check(av_interleaved_write_frame(mux_, packet), "Could not write the new file");
  }

  // Writes a packet of the rewritten track, its times in `timeBase`.
  void write(AVPacket* packet, AVRational timeBase) {
    const int o = map_[target_];
    av_packet_rescale_ts(packet, timeBase, mux_->streams[o]->time_base);
    packet->stream_index = o;
    check(av_interleaved_write_frame(mux_, packet), "Could not write the new file");
  }

  // The trailer carries the movie's index, so it is written before the file is flushed and synced.
  // The record is moved out, and nothing may be written after this.
  Written finish() {
    check(av_write_trailer(mux_), "Could not finish the new file");
    out_.finish();
    return std::move(written_);
  }

  Written& written() { return written_; }

 private:
  const ProjectCompactor::JobOptions& options_;
  InputPtr in_;
  int target_;
  OutputFile out_;
  AVFormatContext* mux_ = nullptr;
  std::vector<int> map_;
  Written written_;
};

// The coded units of a packet, each with its length and without trailing zero
// bytes, whether the packet starts each unit with a start code (as the encoder
// writes them) or with its length (as the movie stores them): the two forms of the
// same picture hash alike. `lengthSize` 0 reads start codes.
StreamHash unitsHash(const std::uint8_t* data, std::size_t size, int lengthSize) {
  StreamHash h;
  // The search below ends a unit at a three-byte start code. If a four-byte one follows, its first
  // zero is counted to this unit, and cutting trailing zeros takes it off again.
  auto unit = [&h, data](std::size_t from, std::size_t to) {
    while (to > from && data[to - 1] == 0) --to;
    // Putting the length in first makes the hash change when a byte moves from one unit to the
    // next.
    const std::uint64_t n = to - from;
    h.add(reinterpret_cast<const std::uint8_t*>(&n), sizeof n);
    h.add(data + from, to - from);
  };
  if (lengthSize == 0) {
    auto startAt = [&](std::size_t i) { return i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1; };
    std::size_t i = 0;
    while (i < size && !startAt(i)) ++i;
    // In the bytes 0 0 0 1 A B 0 0 1 C, start codes are found at offsets 1 and 6, which gives the
    // units A B and C.
    while (i < size) {
      const std::size_t from = i + 3;
      std::size_t next = from;
      while (next < size && !startAt(next)) ++next;
      unit(from, next);
      i = next;
    }
    return h;
  }
  std::size_t at = 0;
  while (at + static_cast<std::size_t>(lengthSize) <= size) {
    std::size_t n = 0;
    // The highest byte comes first: 0 0 1 2 is a length of 258.
    for (int k = 0; k < lengthSize; ++k) n = (n << 8) | data[at + k];
    at += static_cast<std::size_t>(lengthSize);
    // Compared by subtraction, as at + n could overflow; at is no larger than size here.
    if (n > size - at) {
      const std::uint8_t broken = 0xff;
      h.add(&broken, 1);  // a length past the packet's end: never what was written
      return h;
    }
    unit(at, at + n);
    at += n;
  }
  // Too few bytes are left to hold a length. The marker makes the hash differ from that of a
  // packet ending exactly at its last unit.
  if (at != size) {
    const std::uint8_t broken = 0xfe;
    h.add(&broken, 1);
  }
  return h;
}

bool startsWithStartCode(const std::uint8_t* data, std::size_t size) {
  return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
         (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Expects 8-bit 4:2:0. Rows are copied one by one because a line in memory may be wider than the
// picture, and padding must not reach the comparison. Colour planes round up: a width of 1279 has
// 640 samples a row.
std::vector<std::uint8_t> planesOf(const AVFrame* f) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(f->width) * f->height * 3 / 2);
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? f->width : (f->width + 1) / 2;
    const int rows = plane == 0 ? f->height : (f->height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
      out.insert(out.end(), row, row + w);
    }
  }
  return out;
}

// In decibels, over all planes together. An error of 5 on every sample gives about 34.2. Pictures
// of different sizes, or empty ones, give 0 and so fail, while identical ones would divide by zero
// and get 100.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A time in seconds, divided once so that a frame exactly at a range's bound reads
// as that bound.
double seconds(std::int64_t pts, AVRational tb) { return static_cast<double>(pts) * tb.num / tb.den; }

bool inside(const std::vector<Range>& ranges, double t) {
  return std::any_of(ranges.begin(), ranges.end(), [t](const Range& r) { return r.lower <= t && t <= r.upper; });
}

// Feeds frames to an encoder and its packets to the file; each packet is held back
// until the next one shows how long it lasts, so the last frame lasts to the end.
class EncodeSink {
 public:
  EncodeSink(Rewrite& rewrite, AVCodecContext* encoder)
      : rewrite_(rewrite), encoder_(encoder), packet_(av_packet_alloc()), held_(av_packet_alloc()) {
    if (!packet_ || !held_) throw MediaError("Out of memory for packets.");
  }

  void send(const AVFrame* frame) {
    check(avcodec_send_frame(encoder_, frame), "Could not encode the new file");
    drain();
  }

  // A null frame makes the encoder give out what it still holds, and no frame may follow it. The
  // last packet has no successor to measure by, so it runs to endPts: held at 900 with an end of
  // 3000, it lasts 2100 ticks.
  void finish(std::int64_t endPts) {
    check(avcodec_send_frame(encoder_, nullptr), "Could not encode the new file");
    drain();
    if (hasHeld_) {
      held_->duration = std::max<std::int64_t>(1, endPts - held_->pts);
      put(held_.get());
      hasHeld_ = false;
    }
  }

 private:
  void drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder_, packet_.get());
      // Neither is a failure: EAGAIN asks for another frame, and the end is reached after the
      // flush in finish.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "Could not encode the new file");
      if (hasHeld_) {
        // The dropped frames of a held stretch turn into duration: packets at 100 and 700 make the
        // first last 600 ticks. The minimum of 1 rules out empty or negative durations.
        held_->duration = std::max<std::int64_t>(1, packet_->pts - held_->pts);
        put(held_.get());
      }
      av_packet_unref(held_.get());
      av_packet_move_ref(held_.get(), packet_.get());
      hasHeld_ = true;
    }
  }

  void put(AVPacket* p) {
    const auto size = static_cast<std::size_t>(p->size);
    // Hashed before the write takes the packet's data. A packet that does not begin with a start
    // code is read as units with lengths of 4 bytes.
    rewrite_.written().packets.push_back(unitsHash(p->data, size, startsWithStartCode(p->data, size) ? 0 : 4).value());
    rewrite_.write(p, encoder_->time_base);
  }

  Rewrite& rewrite_;
  AVCodecContext* encoder_;
  ffmpeg::PacketPtr packet_, held_;
  bool hasHeld_ = false;
};

// The HEVC encoder of a rewritten camera file, at its pictures' size and rate and
// at the quality asked for, a key frame every 60 pictures.
ffmpeg::CodecPtr cameraEncoder(const AVStream* source, int width, int height, const Rewrite& rewrite,
                               const ProjectCompactor::JobOptions& options) {
  AVRational rate = source->avg_frame_rate.num > 0 ? source->avg_frame_rate : source->r_frame_rate;
  // A rate of 29.97 becomes 30, and an unusable one 30 as well. It does not move any picture,
  // since their times stay in the source's time base.
  const int fps = rate.num > 0 && rate.den > 0 ? std::max(1, static_cast<int>(std::lround(av_q2d(rate)))) : 30;
  ffmpeg::CodecPtr encoder = makeVideoEncoder(
      {.kind = VideoEncoderKind::hevc, .width = width, .height = height, .fps = fps, .timeBase = source->time_base});
  encoder->gop_size = 60;
  // Without B-frames, packets leave the encoder in the order in which they are shown. EncodeSink
  // needs that to take a duration from the next packet's time.
  encoder->max_b_frames = 0;
  if (rewrite.wantsGlobalHeader()) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(encoder->priv_data, "preset", std::string(ProjectCompactor::kCameraPreset).c_str(), 0);
  av_opt_set(encoder->priv_data, "crf", std::to_string(ProjectCompactor::crf(options.quality)).c_str(), 0);
  av_opt_set(encoder->priv_data, "x265-params", "keyint=60:bframes=0:log-level=error", 0);
  check(avcodec_open2(encoder.get(), encoder->codec, nullptr), "Could not open the HEVC encoder");
  return encoder;
}

// Sample times spread over what is kept, each taking the first kept frame at or
// after it; the first frame of an angle that is not used at all.
std::vector<double> sampleTimes(const std::vector<Range>& keeping) {
  std::vector<double> sampleAt;
  double total = 0;
  for (const auto& r : keeping) total += r.upper - r.lower;
  for (int i = 0; i < kPsnrSamples && total > 0; ++i) {
    // Each sample lies in the middle of an eighth of the kept time, with the gaps left out. For
    // the ranges 0 to 10 and 50 to 56 the offsets are 1, 3, 5 up to 15; offset 11 is past the
    // first range's 10 seconds and lands at 51.
    double offset = total * (i + 0.5) / kPsnrSamples;
    for (const auto& r : keeping) {
      if (offset <= r.upper - r.lower) {
        sampleAt.push_back(r.lower + offset);
        break;
      }
      offset -= r.upper - r.lower;
    }
  }
  if (sampleAt.empty()) sampleAt.push_back(0);
  return sampleAt;
}

// While a frame is held, nothing is shown until the next kept stretch: the packets
// up to the key frame before it need not be decoded. Only a key frame ends such a
// skip, and only when the longest key-frame interval seen so far, and a second
// more, reaches the next stretch, so decoding always starts over from a key frame
// before it.
class KeyFrameSkip {
 public:
  explicit KeyFrameSkip(const std::vector<Range>& keeping) : keeping_(keeping) {}

  // Whether a packet of the camera's stream (at t, a key frame or not) goes undecoded.
  bool skips(bool key, std::optional<double> t, bool holding) {
    if (key && t) {
      // The first key frame gives no interval, and longestGop_ stays negative until the second, so
      // no skip can start before that.
      if (lastKey_ >= 0) longestGop_ = std::max(longestGop_, *t - lastKey_);
      lastKey_ = *t;
      // Decided anew at each key frame with a time and unchanged in between. With key frames every
      // 2 s and the next stretch at 60, the one at 56 still skips, as 4 is more than 3, and the
      // one at 58 starts decoding again.
      skipping_ = holding && longestGop_ > 0 && nextKept(*t) - *t > longestGop_ + 1;
    }
    return skipping_;
  }

 private:
  double nextKept(double t) const {
    // Stays infinite when no kept range lies ahead, so the rest of the file can be skipped. Inside
    // a range its lower bound is at or before t, and no skip begins.
    double next = std::numeric_limits<double>::infinity();
    for (const auto& r : keeping_)
      if (r.upper >= t) next = std::min(next, r.lower);
    return next;
  }

  const std::vector<Range>& keeping_;
  bool skipping_ = false;
  double lastKey_ = -1, longestGop_ = -1;
};

// Encodes the pictures inside `keeping` and, of each stretch outside, only the first decoded one,
// which then stands until the next kept picture. Times are not moved, so a moment in the new file
// is the same moment in the old one.
Written rewriteCamera(const fs::path& from, const fs::path& to, const std::vector<Range>& keeping,
                      const ProjectCompactor::JobOptions& options) {
  Rewrite rewrite(from, to, AVMEDIA_TYPE_VIDEO, options);
  AVStream* source = rewrite.source();
  // Not strict, so that the decoder can flag a damaged picture instead of failing on it; `take`
  // then throws only for one it would encode.
  ffmpeg::CodecPtr decoder = openDecoder(source, false);
  const int width = decoder->width, height = decoder->height;
  if (width <= 0 || height <= 0) throw CompactError::noTrack();

  ffmpeg::CodecPtr encoder = cameraEncoder(source, width, height, rewrite, options);

  rewrite.start(encoder.get(), sampleEntryTag({.kind = VideoEncoderKind::hevc}));
  Written& written = rewrite.written();
  written.width = width;
  written.height = height;

  // Walked once from front to back by nextSample, which needs the ranges of `keeping` in order of
  // time.
  const std::vector<double> sampleAt = sampleTimes(keeping);
  std::size_t nextSample = 0;

  EncodeSink sink(rewrite, encoder.get());
  ffmpeg::ScalerPtr scaler;
  ffmpeg::FramePtr converted(av_frame_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!converted || !frame || !packet) throw MediaError("Out of memory for frames.");
  prepareVideoFrame(converted.get(), encoder.get());

  bool holding = false;
  std::int64_t endPts = 0;
  auto take = [&](AVFrame* f) {
    const std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    const double t = seconds(pts, source->time_base);
    const bool kept = inside(keeping, t);
    // At one picture a second with 2 to 4 kept, the pictures at 0, 2, 3, 4 and 5 are encoded. The
    // one at 1 and those after 5 stop here, before the check for damage.
    if (!kept && holding) return;
    // A picture decoded from a stream whose start was skipped would be kept broken.
    if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0)
      throw MediaError("A picture of the camera file does not decode.");
    holding = !kept;
    if (f->format != AV_PIX_FMT_YUV420P || f->width != width || f->height != height) {
      if (!scaler)
        scaler.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), width, height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!scaler) throw MediaError("Could not convert the camera's pictures.");
      // The encoder may still refer to the last picture; a shared buffer is replaced by a copy
      // here before it is overwritten.
      check(av_frame_make_writable(converted.get()), "Out of memory for a frame");
      sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, converted->data, converted->linesize);
    } else {
      check(av_frame_make_writable(converted.get()), "Out of memory for a frame");
      av_image_copy(converted->data, converted->linesize, const_cast<const std::uint8_t**>(f->data), f->linesize,
                    AV_PIX_FMT_YUV420P, width, height);
    }
    converted->pts = pts;
    converted->pict_type = AV_PICTURE_TYPE_NONE;
    // The small margin absorbs rounding. A picture that reaches several sample times at once is
    // stored once, and the loop below passes over the others.
    if ((kept || keeping.empty()) && nextSample < sampleAt.size() && t + 1e-9 >= sampleAt[nextSample]) {
      written.samples.push_back({t, planesOf(converted.get())});
      while (nextSample < sampleAt.size() && t + 1e-9 >= sampleAt[nextSample]) ++nextSample;
    }
    written.pictureTimes.push_back(t);
    sink.send(converted.get());
  };
  auto receive = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "Could not decode the camera file");
      take(frame.get());
      av_frame_unref(frame.get());
    }
  };

  KeyFrameSkip skip(keeping);
  while (rewrite.read(packet.get())) {
    if (packet->stream_index == rewrite.target()) {
      // Comes before the skip, so that packets which are never decoded still count towards the end
      // that the last picture is held to.
      if (packet->pts != AV_NOPTS_VALUE)
        endPts = std::max(endPts, packet->pts + std::max<std::int64_t>(0, packet->duration));
      const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      const std::optional<double> at =
          stamp != AV_NOPTS_VALUE ? std::optional<double>(seconds(stamp, source->time_base)) : std::nullopt;
      if (skip.skips((packet->flags & AV_PKT_FLAG_KEY) != 0, at, holding)) {
        av_packet_unref(packet.get());
        continue;
      }
      check(avcodec_send_packet(decoder.get(), packet.get()), "Could not decode the camera file");
      // Emptying the decoder after each packet keeps the next avcodec_send_packet from answering
      // EAGAIN, which check would treat as a failure.
      receive();
    } else {
      rewrite.copy(packet.get());
    }
    av_packet_unref(packet.get());
  }
  // A null packet brings out the pictures the decoder held back for reordering. They have to reach
  // the encoder before the sink is finished.
  check(avcodec_send_packet(decoder.get(), nullptr), "Could not decode the camera file");
  receive();
  sink.finish(endPts);
  return rewrite.finish();
}

// Every sample of a decoded frame as a 32-bit value at full scale, interleaved, so
// that 16-bit, 24-bit and 8-bit sound in any layout compares as the same numbers.
void addSamples(StreamHash& hash, const AVFrame* f) {
  const auto format = static_cast<AVSampleFormat>(f->format);
  const int channels = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  std::vector<std::int32_t> out(static_cast<std::size_t>(f->nb_samples) * channels);
  for (int i = 0; i < f->nb_samples; ++i)
    for (int c = 0; c < channels; ++c) {
      // Planar sound has a plane for each channel, packed sound has them all in the first: in
      // stereo, sample 5 of the second channel is at index 11.
      const std::uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
      const int index = planar ? i : i * channels + c;
      std::int32_t v = 0;
      switch (packed) {
        case AV_SAMPLE_FMT_U8:
          // 8-bit sound is unsigned, with silence at 128. The factor agrees with shiftedInto,
          // which stores such sound in 16 bits times 256: read back, it is multiplied by 65536,
          // and 256 times 65536 is again 1 << 24.
          v = (static_cast<std::int32_t>(base[index]) - 128) * (1 << 24);
          break;
        case AV_SAMPLE_FMT_S16:
          v = static_cast<std::int32_t>(reinterpret_cast<const std::int16_t*>(base)[index]) * (1 << 16);
          break;
        case AV_SAMPLE_FMT_S32:
          v = reinterpret_cast<const std::int32_t*>(base)[index];
          break;
        default:
          throw MediaError("The sound is not in whole-number samples.");
      }
      out[static_cast<std::size_t>(i) * channels + c] = v;
    }
  hash.add(reinterpret_cast<const std::uint8_t*>(out.data()), out.size() * sizeof(std::int32_t));
}

// The ALAC encoder of a rewritten sound file, at the decoded sound's rate and
// layout, in 16 or 24 bits.
ffmpeg::CodecPtr alacEncoder(const AVCodecContext& decoder, int bits, const Rewrite& rewrite) {
  const AVCodec* alac = avcodec_find_encoder(AV_CODEC_ID_ALAC);
  if (alac == nullptr) throw MediaError("No ALAC encoder in this FFmpeg.");
  ffmpeg::CodecPtr encoder(avcodec_alloc_context3(alac));
  if (!encoder) throw MediaError("Out of memory for the encoder.");
  encoder->sample_rate = decoder.sample_rate;
  check(av_channel_layout_copy(&encoder->ch_layout, &decoder.ch_layout), "Could not set up the encoder");
  // 24-bit sound travels in the upper bits of 32-bit samples, and bits_per_raw_sample tells the
  // encoder how many of them count.
  encoder->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
  encoder->bits_per_raw_sample = bits;
  // One tick is one sample, so convertToLossless can count samples to get its times.
  encoder->time_base = {1, decoder.sample_rate};
  if (rewrite.wantsGlobalHeader()) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(encoder.get(), alac, nullptr), "Could not open the ALAC encoder");
  return encoder;
}

// The decoded whole-number samples of f in `planar`, one plane a channel in the
// encoder's sample format, shifted to its width.
void shiftedInto(AVFrame* planar, const AVFrame* f, AVSampleFormat encoded, int channels) {
  const auto format = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format));
  const bool isPlanar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) != 0;
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < f->nb_samples; ++i) {
      const std::uint8_t* base = isPlanar ? f->extended_data[c] : f->extended_data[0];
      const int index = isPlanar ? i : i * channels + c;
      std::int32_t v = 0;  // at 16 or 32 bits
      if (format == AV_SAMPLE_FMT_U8)
        v = (static_cast<std::int32_t>(base[index]) - 128) * 256;
      else if (format == AV_SAMPLE_FMT_S16)
        v = reinterpret_cast<const std::int16_t*>(base)[index];
      else if (format == AV_SAMPLE_FMT_S32)
        v = reinterpret_cast<const std::int32_t*>(base)[index];
      else
        throw MediaError("The sound is not in whole-number samples.");
      // v is on a 16-bit scale for 8-bit and 16-bit sources and on a 32-bit scale otherwise, so
      // only the first two are widened by 65536.
      if (encoded == AV_SAMPLE_FMT_S16P)
        reinterpret_cast<std::int16_t*>(planar->extended_data[c])[i] = static_cast<std::int16_t>(v);
      else
        reinterpret_cast<std::int32_t*>(planar->extended_data[c])[i] = format == AV_SAMPLE_FMT_S32 ? v : v * 65536;
    }
}

// Sound passes through a FIFO because the decoder's frames and the encoder's need not be the same
// size. Nothing is resampled or mixed, which is why verifyAudio can ask for identical samples.
Written convertToLossless(const fs::path& from, const fs::path& to, const ProjectCompactor::JobOptions& options) {
  Rewrite rewrite(from, to, AVMEDIA_TYPE_AUDIO, options);
  AVStream* source = rewrite.source();
  if (!ProjectCompactor::isRawPCM(from)) throw CompactError::noTrack();
  ffmpeg::CodecPtr decoder = openDecoder(source, true);
  // 8-bit sound is encoded in 16 bits. A 32-bit source is held to 24, and then passes verifyAudio
  // only if the lowest 8 bits of its samples are zero.
  const int bits = std::clamp(av_get_bits_per_sample(source->codecpar->codec_id), 16, 24);

  ffmpeg::CodecPtr encoder = alacEncoder(*decoder, bits, rewrite);
  rewrite.start(encoder.get(), 0);

  const int channels = encoder->ch_layout.nb_channels;
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 4096;
  std::unique_ptr<AVAudioFifo, decltype(&av_audio_fifo_free)> fifo(
      av_audio_fifo_alloc(encoder->sample_fmt, channels, frameSize * 2), &av_audio_fifo_free);
  ffmpeg::FramePtr frame(av_frame_alloc()), planar(av_frame_alloc()), chunk(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc()), out(av_packet_alloc());
  if (!fifo || !frame || !planar || !chunk || !packet || !out) throw MediaError("Out of memory for sound.");
  // The number of samples encoded so far, which is also the start time of the next chunk.
  std::int64_t pts = 0;

  auto drain = [&] {
    for (;;) {
      const int r = avcodec_receive_packet(encoder.get(), out.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "Could not encode the sound");
      rewrite.write(out.get(), encoder->time_base);
      av_packet_unref(out.get());
    }
  };
  // While sound is still coming in, only full frames are encoded. `all` also sends the shorter
  // rest, which has to be the last: 10000 samples in frames of 4096 go out as 4096, 4096 and 1808.
  auto encodeFrom = [&](bool all) {
    while (av_audio_fifo_size(fifo.get()) >= frameSize || (all && av_audio_fifo_size(fifo.get()) > 0)) {
      av_frame_unref(chunk.get());
      chunk->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo.get()));
      chunk->format = encoder->sample_fmt;
      check(av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout), "Out of memory for sound");
      chunk->sample_rate = encoder->sample_rate;
      // Sizes the buffer from the sample count, format and layout, so these have to be set first.
      check(av_frame_get_buffer(chunk.get(), 0), "Out of memory for sound");
      if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(chunk->extended_data), chunk->nb_samples) < 0)
        throw MediaError("Could not buffer the sound.");
      chunk->pts = pts;
      pts += chunk->nb_samples;
      check(avcodec_send_frame(encoder.get(), chunk.get()), "Could not encode the sound");
      drain();
    }
  };
  // Decoded PCM into the encoder's planar layout, shifted to its sample width.
  auto take = [&](const AVFrame* f) {
    av_frame_unref(planar.get());
    planar->nb_samples = f->nb_samples;
    planar->format = encoder->sample_fmt;
    check(av_channel_layout_copy(&planar->ch_layout, &encoder->ch_layout), "Out of memory for sound");
    check(av_frame_get_buffer(planar.get(), 0), "Out of memory for sound");
    shiftedInto(planar.get(), f, encoder->sample_fmt, channels);
    if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planar->extended_data), f->nb_samples) < 0)
      throw MediaError("Could not buffer the sound.");
    encodeFrom(false);
  };
  auto receive = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      check(r, "Could not decode the sound");
      take(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (rewrite.read(packet.get())) {
    if (packet->stream_index == rewrite.target()) {
      check(avcodec_send_packet(decoder.get(), packet.get()), "Could not decode the sound");
      receive();
    } else {
      rewrite.copy(packet.get());
    }
    av_packet_unref(packet.get());
  }
  // The end has a fixed order: the decoder is emptied, the rest of the FIFO is encoded, then the
  // encoder is flushed. Each stage feeds the next, and a flushed encoder takes no more frames.
  check(avcodec_send_packet(decoder.get(), nullptr), "Could not decode the sound");
  receive();
  encodeFrom(true);
  check(avcodec_send_frame(encoder.get(), nullptr), "Could not encode the sound");
  drain();
  return rewrite.finish();
}

// The copied tracks' payload of a file read back, and every packet of the first
// track of `type` decoded; `onFrame` sees each decoded frame.
std::map<int, StreamHash> readBack(const fs::path& file, AVMediaType type,
                                   const std::function<void(AVFrame*, double)>& onFrame, std::stop_token stop,
                                   const std::function<void(const AVPacket*, const AVStream*)>& onPacket = {}) {
  InputPtr in = openInput(file);
  const int target = firstStream(in.get(), type);
  if (target < 0) throw CompactError::notVerified("its rewritten track is missing");
  // Strict, so that damage a player might hide is found here.
  ffmpeg::CodecPtr decoder = openDecoder(in->streams[target], true);
  const AVRational tb = in->streams[target]->time_base;
  ffmpeg::PacketPtr packet(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  std::map<int, StreamHash> copied;
  auto receive = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0 || (frame->decode_error_flags != 0) || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
        throw CompactError::notVerified("part of it does not decode");
      onFrame(frame.get(), seconds(frame->best_effort_timestamp, tb));
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    if (stop.stop_requested())
      throw CompactError(CompactError::Kind::stopped, std::string(ProjectCompactor::kStoppedSentence));
    const int r = av_read_frame(in.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) throw CompactError::notVerified("it can't be read back");
    if (packet->stream_index == target) {
      if (onPacket) onPacket(packet.get(), in->streams[target]);
      if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
        throw CompactError::notVerified("part of it does not decode");
      receive();
    } else {
      // Keyed by the stream's index in this file, the same key that Rewrite::copy used when
      // writing.
      copied[packet->stream_index].add(packet->data, static_cast<std::size_t>(packet->size));
    }
    av_packet_unref(packet.get());
  }
  if (avcodec_send_packet(decoder.get(), nullptr) < 0) throw CompactError::notVerified("part of it does not decode");
  receive();
  return copied;
}

// A copied stream without packets has no entry in `written`, so it is not looked for.
void checkCopied(const Written& written, const std::map<int, StreamHash>& found) {
  for (const auto& [stream, hash] : written.copied) {
    const auto it = found.find(stream);
    if (it == found.end() || !(it->second == hash)) throw CompactError::notVerified("a copied track differs");
  }
}

// Three counters walk the record as the file is read: packets by hash, pictures by time and
// samples by likeness. Each must also arrive at its end, so a file that merely stops early fails
// too.
void verifyCamera(const fs::path& file, const Written& written, std::stop_token stop) {
  std::size_t packet = 0, index = 0, sample = 0;
  const auto found = readBack(
      file, AVMEDIA_TYPE_VIDEO,
      [&](AVFrame* f, double t) {
        if (index >= written.pictureTimes.size())
          throw CompactError::notVerified("it holds more pictures than written");
        const double time = written.pictureTimes[index++];
        // The new track may have another time base than the source, so a time can come back
        // slightly rounded; a millisecond is allowed for that.
        if (std::abs(t - time) > 1e-3) throw CompactError::notVerified("a picture is not at its time");
        while (sample < written.samples.size() && std::abs(written.samples[sample].time - time) < 1e-3) {
          if (f->width != written.width || f->height != written.height || f->format != AV_PIX_FMT_YUV420P ||
              psnr(planesOf(f), written.samples[sample].planes) < kLeastPsnr)
            throw CompactError::notVerified("a kept picture differs from the original");
          ++sample;
        }
      },
      stop,
      [&](const AVPacket* p, const AVStream* s) {
        const AVCodecParameters* par = s->codecpar;
        // In an HEVC configuration record, the low two bits of this byte are the size of a unit's
        // length minus one, so 3 means 4 bytes. Without such a record the packets are searched for
        // start codes.
        const int lengthSize = par->extradata_size > 22 && par->extradata[0] == 1 ? (par->extradata[21] & 3) + 1 : 0;
        if (packet >= written.packets.size() ||
            unitsHash(p->data, static_cast<std::size_t>(p->size), lengthSize).value() != written.packets[packet])
          throw CompactError::notVerified("a picture differs from what was written");
        ++packet;
      });
  if (packet != written.packets.size() || index != written.pictureTimes.size())
    throw CompactError::notVerified("pictures are missing");
  if (sample != written.samples.size()) throw CompactError::notVerified("kept pictures are not at the original times");
  checkCopied(written, found);
}

// Decodes both files completely and compares the samples themselves, so convertToLossless records
// no packet hashes. For the original only the sound matters, and the hashes of its other tracks
// are ignored.
void verifyAudio(const fs::path& original, const fs::path& file, const Written& written, std::stop_token stop) {
  StreamHash before, after;
  readBack(
      original, AVMEDIA_TYPE_AUDIO, [&](AVFrame* f, double) { addSamples(before, f); }, stop);
  const auto found = readBack(
      file, AVMEDIA_TYPE_AUDIO, [&](AVFrame* f, double) { addSamples(after, f); }, stop);
  if (!(before == after)) throw CompactError::notVerified("its sound differs from the original");
  checkCopied(written, found);
}

// A rename changes the folder and not the file, so the folder itself has to be synced for the new
// name to survive a power loss.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwFileError("open", folder, errno);
  const int r = ::fsync(fd);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (r != 0) throwFileError("write", folder, error);
}

// Ends the message with the source of the failure and its number. A full disk met by the muxer on
// Linux ends in "[FFmpeg -28]", and an exception of no known type in "[Brevanto 0]".
std::string failureText(const std::exception& e) {
  std::string domain = "Brevanto";
  int code = 0;
  if (const auto* c = dynamic_cast<const CompactError*>(&e)) {
    domain = "ProjectCompactor";
    code = static_cast<int>(c->kind());
  } else if (const auto* f = dynamic_cast<const FFmpegError*>(&e)) {
    domain = "FFmpeg";
    code = f->code();
  } else if (const auto* g = dynamic_cast<const FileError*>(&e)) {
    domain = "POSIX";
    code = g->code();
  }
  return fmt::format("{} [{} {}]", e.what(), domain, code);
}

// The replace step both kinds of job share: write beside, check, swap.
std::optional<std::string> replace(const fs::path& file, const ProjectCompactor::JobOptions& options,
                                   const std::function<Written(const fs::path&, const fs::path&)>& convert,
                                   const std::function<void(const fs::path&, const Written&)>& readBackCheck,
                                   const std::function<bool()>& verify) {
  const fs::path temporary = ProjectCompactor::temporaryFile(file);
  std::error_code ec;
  // A file left by an interrupted run would stop OutputFile from creating its own. The error is
  // ignored, as usually there is nothing to remove.
  fs::remove(temporary, ec);
  try {
    const Written written = convert(file, temporary);
    // Runs before the checks, so whatever it does to the file is still subject to them.
    if (options.afterWrite) options.afterWrite(temporary);
    const double before = durationOf(file), after = durationOf(temporary);
    // A quick comparison that can end the job before the whole file is read back. Written as a
    // negation, it also fails for a length that is not a number.
    if (!(std::abs(before - after) < kLengthTolerance)) throw CompactError::lengthChanged(before, after);
    readBackCheck(temporary, written);
    // Asked last, because an edit may have changed during the long encoding and reading.
    if (verify && !verify()) throw CompactError::editChanged();
    // Within one file system the swap is atomic: whoever opens the name gets the old file or the
    // new one whole. That needs the temporary file in the same folder.
    if (::rename(temporary.c_str(), file.c_str()) != 0) throwFileError("replace", file, errno);
    syncFolder(file.parent_path());
    return std::nullopt;
  } catch (const std::exception& e) {
    fs::remove(temporary, ec);
    qCCritical(Log::app()).noquote() << QString::fromStdString(
        fmt::format("Zure Vavar left {} as it was: {}", printable(file.filename().string()), printable(e.what())));
    return printable(failureText(e), 2000);
  }
}

// The shortest decimal that reads back as the same number; a whole one gets ".0".
std::string shortest(double v) {
  std::string s = fmt::format("{}", v);
  // The n catches "nan" and "inf", which, like a number with an exponent, must not get a ".0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

CompactError CompactError::lengthChanged(double oldSeconds, double newSeconds) {
  return {Kind::lengthChanged,
          "The new file's length changed (" + shortest(oldSeconds) + " s \u2192 " + shortest(newSeconds) + " s)."};
}
CompactError CompactError::noTrack() { return {Kind::noTrack, "The file has no track to rewrite."}; }
CompactError CompactError::editChanged() {
  return {Kind::editChanged, "An edit changed while it ran and now uses footage that would have become a still."};
}
CompactError CompactError::notVerified(const std::string& what) {
  return {Kind::notVerified, "The new file did not check out against the original: " + what + "."};
}

// A lower number means better quality and a larger file. A value outside the enum gets the best
// quality.
int ProjectCompactor::crf(CameraFiles quality) {
  switch (quality) {
    case CameraFiles::bestQuality:
      return 20;
    case CameraFiles::balanced:
      return 23;
    case CameraFiles::smallest:
      return 28;
  }
  return 20;
}

// For cam.mov this is cam.compacting.mov in the same folder. Files that differ only in their
// extension share the name, so they must not be rewritten at the same time.
fs::path ProjectCompactor::temporaryFile(const fs::path& file) {
  return file.parent_path() / (file.stem().string() + ".compacting.mov");
}

// Returns nothing on success and the failure's text otherwise. When `verify` answers false, the
// original stays in place.
std::optional<std::string> ProjectCompactor::replaceCamera(const fs::path& file, const std::vector<Range>& keeping,
                                                           const std::function<bool()>& verify,
                                                           const JobOptions& options) {
  return replace(
      file, options,
      [&](const fs::path& from, const fs::path& to) { return rewriteCamera(from, to, keeping, options); },
      [&](const fs::path& written, const Written& w) { verifyCamera(written, w, options.stop); }, verify);
}

// Passes no `verify`: the sound is kept whole, so no edit can lose anything it uses.
std::optional<std::string> ProjectCompactor::replaceAudio(const fs::path& file, const JobOptions& options) {
  return replace(
      file, options, [&](const fs::path& from, const fs::path& to) { return convertToLossless(from, to, options); },
      [&](const fs::path& written, const Written& w) { verifyAudio(file, written, w, options.stop); }, {});
}

// Plans the project afresh and asks whether what a job keeps still covers what the edits need. A
// plan that fails, or that no longer names the file, counts as no.
bool ProjectCompactor::stillFits(const ProjectBundle& bundle, const std::string& file, const std::vector<Range>& kept) {
  Plan again;
  try {
    again = plan(bundle);
  } catch (const std::exception&) {
    return false;
  }
  if (std::find(again.cameraFiles.begin(), again.cameraFiles.end(), file) == again.cameraFiles.end()) return false;
  const auto found = again.keepRanges.find(file);
  // A planned file without ranges needs nothing, and an empty need is covered by anything.
  return covered(found == again.keepRanges.end() ? std::vector<Range>{} : found->second, kept);
}

// Each needed range has to fit into a single kept one: 0 to 10 is not covered by 0 to 5 and 5 to
// 10 together. A millisecond at either end is allowed for rounding.
bool ProjectCompactor::covered(const std::vector<Range>& needed, const std::vector<Range>& kept) {
  return std::all_of(needed.begin(), needed.end(), [&](const Range& a) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const Range& b) { return b.lower <= a.lower + 0.001 && a.upper - 0.001 <= b.upper; });
  });
}

}  // namespace brevanto
