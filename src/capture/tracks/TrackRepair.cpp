/*
 * Finds out whether a movie file was finished and, if not, rebuilds it from its complete
 * fragments. layout() walks the top-level boxes to tell how far the file is whole, and
 * repairIfUnfinished() acts on that. copyStreams() writes the whole packets into a new file beside
 * the old one, verifies() reads that file back and decodes samples of it, and only then does it
 * take the old one's name. Until that rename the original is only read. duration() stands apart
 * and reports a file's length.
 */
#include "capture/tracks/TrackRepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture/tracks/FfmpegSupport.h"
#include "log/Log.h"

namespace brevanto::TrackRepair {

namespace fs = std::filesystem;

namespace {

// Most significant byte first, as movie boxes store numbers: 00 00 01 00 gives 256. The result
// holds at most 8 bytes.
std::uint64_t bigEndian(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Boxes a movie file may begin with.
bool opensAMovie(std::string_view type) {
  static constexpr std::array<std::string_view, 6> kFirst{"ftyp", "moov", "wide", "free", "skip", "mdat"};
  for (const auto first : kFirst)
    if (type == first) return true;
  return false;
}

// "file:" keeps a colon in a folder's name from being read as a protocol.
std::string ffmpegPath(const fs::path& file) { return "file:" + file.string(); }

struct CloseInput {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;

struct FreeOutput {
  void operator()(AVFormatContext* c) const {
    // The file is closed before its context goes, as freeing the context leaves pb open. After a
    // successful copy pb is already null.
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, FreeOutput>;

InputPtr openInput(const fs::path& file) {
  AVFormatContext* c = nullptr;
  // On failure FFmpeg frees the context itself, so there is nothing to release.
  if (avformat_open_input(&c, ffmpegPath(file).c_str(), nullptr, nullptr) < 0) return nullptr;
  return InputPtr(c);
}

bool isMedia(const AVStream* s) {
  return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO || s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// A hidden, unpredictable name beside the file, reserved on disk.
std::optional<fs::path> reserveBeside(const fs::path& file) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Lying in the same folder keeps the copy on the same file system, without which the final
    // rename could not replace the file in one step.
    const fs::path candidate =
        file.parent_path() / ("." + file.filename().string() + ".repair-" + std::to_string(random()) + ".mov");
    // O_EXCL makes the call fail when the name exists, so no other file is ever overwritten. Only
    // that case is tried again with a new number; a full disk or a missing permission would fail
    // each time.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool syncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// A rename is only lasting once the folder itself is on disk. Errors are passed over, as the
// repaired file is already in place by then.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Copies the packets lying wholly before `end` into `target`; the packets written
// per output stream, nothing when the copy failed.
std::optional<std::vector<std::int64_t>> copyStreams(const fs::path& source, const fs::path& target, std::int64_t end) {
  InputPtr in = openInput(source);
  if (!in) return std::nullopt;
  AVFormatContext* rawOut = nullptr;
  if (avformat_alloc_output_context2(&rawOut, nullptr, "mov", nullptr) < 0 || rawOut == nullptr) return std::nullopt;
  OutputPtr out(rawOut);

  // From source stream to output stream, with -1 for those left out. A data stream followed by a
  // video stream gives {-1, 0}.
  std::vector<int> mapped(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* is = in->streams[i];
    if (!isMedia(is)) continue;
    AVStream* os = avformat_new_stream(out.get(), nullptr);
    if (os == nullptr || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) return std::nullopt;
    // The source's tag when the movie muxer knows it for this codec (hvc1, apcn ...).
    if (av_codec_get_id(out->oformat->codec_tag, is->codecpar->codec_tag) != is->codecpar->codec_id)
      os->codecpar->codec_tag = 0;
    os->time_base = is->time_base;
    av_dict_copy(&os->metadata, is->metadata, 0);
    mapped[i] = os->index;
  }
  if (out->nb_streams == 0) return std::nullopt;
  if (avio_open(&out->pb, ffmpegPath(target).c_str(), AVIO_FLAG_WRITE) < 0) return std::nullopt;
  // No fragment options here: the copy becomes an ordinary movie whose single index is written
  // with the trailer.
  if (avformat_write_header(out.get(), nullptr) < 0) return std::nullopt;

  std::vector<std::int64_t> written(out->nb_streams, 0);
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;
  // A read error ends the copy where it stands: what came before is whole.
  while (av_read_frame(in.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    // With `end` at 1,000, a packet at 900 of 200 bytes would reach 1,100 and is left out. A
    // packet whose position is unknown is left out too, since nothing shows that it is whole.
    const bool whole = packet->pos >= 0 && packet->pos + packet->size <= end;
    if (index < 0 || index >= static_cast<int>(mapped.size()) || mapped[index] < 0 || !whole) {
      av_packet_unref(packet.get());
      continue;
    }
    AVStream* os = out->streams[mapped[index]];
    av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, os->time_base);
    packet->stream_index = os->index;
    // The position belonged to the source file and means nothing in the copy.
    packet->pos = -1;
    const int err = av_interleaved_write_frame(out.get(), packet.get());
    av_packet_unref(packet.get());
    if (err < 0) return std::nullopt;
    ++written[os->index];
  }
  if (av_write_trailer(out.get()) < 0) return std::nullopt;
  // Closed here rather than by OutputPtr, because the last buffered bytes may fail to be written
  // and only this call reports it.
  if (avio_closep(&out->pb) < 0) return std::nullopt;
  std::int64_t total = 0;
  for (const auto n : written) total += n;
  // A valid movie without a single packet would be no repair, so it counts as failed.
  if (total == 0) return std::nullopt;
  return written;
}

// Whether a stream gives a picture or sound from the packets `read` hands it.
template <class Read>
bool decodesOneFrame(const AVStream* stream, Read read) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return false;
  // A fresh decoder for each call, so nothing decoded at the start of a stream can help the check
  // at its end.
  ffmpeg::CodecPtr codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return false;
  ffmpeg::FramePtr frame(av_frame_alloc());
  ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) return false;
  // Enough for a group of pictures before its first frame comes out.
  for (int fed = 0; fed < 256; ++fed) {
    if (!read(packet.get())) break;
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    if (avcodec_receive_frame(codec.get(), frame.get()) == 0) return true;
  }
  // A null packet ends the input. Decoders that delay their output then hand over what they hold,
  // which matters for streams with few packets.
  avcodec_send_packet(codec.get(), nullptr);
  return avcodec_receive_frame(codec.get(), frame.get()) == 0;
}

// The copy's index lists every packet written, and each stream decodes at its start
// and from its last key frame on.
bool verifies(const fs::path& copy, const std::vector<std::int64_t>& written) {
  InputPtr in = openInput(copy);
  if (!in || in->nb_streams != written.size()) return false;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    // Sound in fixed-size samples (PCM) is indexed per sample, not per packet.
    const bool perPacket = in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (perPacket ? in->streams[i]->nb_frames != written[i] : in->streams[i]->nb_frames <= 0) return false;
  }
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* stream = in->streams[i];
    // Packets of other streams are released here; one of the stream's own is handed on and
    // released by decodesOneFrame().
    const auto readOwn = [&](AVPacket* p) {
      while (av_read_frame(in.get(), p) >= 0) {
        if (p->stream_index == static_cast<int>(i)) return true;
        av_packet_unref(p);
      }
      return false;
    };
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Searching backward lands on the key frame at or before the time, where decoding can begin.
    if (av_seek_frame(in.get(), static_cast<int>(i), start, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (!decodesOneFrame(stream, readOwn)) return false;
    // Seeking to the end in the same way reaches the last key frame. If the stream has no duration
    // or the seek fails, this second check is left out and the first one stands.
    if (stream->duration > 0 &&
        av_seek_frame(in.get(), static_cast<int>(i), start + stream->duration, AVSEEK_FLAG_BACKWARD) >= 0 &&
        !decodesOneFrame(stream, readOwn))
      return false;
  }
  return true;
}

}  // namespace

std::optional<Layout> layout(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(fs::file_size(file, ec));
  if (!in || ec) return std::nullopt;

  Layout result;
  bool sawMoov = false, sawMfra = false, moofOpen = false;
  std::int64_t offset = 0;
  // A box header takes at least 8 bytes; fewer left over at the end cannot be a box.
  while (offset + 8 <= size) {
    unsigned char header[16] = {};
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(header), 16);
    const std::streamsize got = in.gcount();
    // Near the end fewer than 16 bytes are read, which sets the stream's error flags. Uncleared,
    // they would make the next seek fail.
    in.clear();
    if (got < 8) break;
    const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
    if (offset == 0 && !opensAMovie(type)) return std::nullopt;
    std::int64_t boxSize = static_cast<std::int64_t>(bigEndian(header, 4));
    std::int64_t headerSize = 8;
    if (boxSize == 1) {
      if (got < 16) break;
      const std::uint64_t large = bigEndian(header + 8, 8);
      // Compared while still unsigned: a huge damaged value would turn negative in the signed
      // type.
      if (large > static_cast<std::uint64_t>(size)) break;
      boxSize = static_cast<std::int64_t>(large);
      headerSize = 16;
    } else if (boxSize == 0) {
      boxSize = size - offset;  // runs to the end of the file
    }
    // A box that does not fit is the one cut off.
    if (boxSize < headerSize || boxSize > size - offset) break;
    if (type == "moov") sawMoov = true;
    if (type == "moof") {
      result.fragmented = true;
      moofOpen = true;
    }
    // A fragment is a moof with the mdat after it, and only the two together move completeEnd.
    // With a moof at 1,032 and its mdat from 1,532 to 9,532, completeEnd is 9,532 and stays there
    // if the next moof has lost its mdat.
    if (type == "mdat" && moofOpen) {
      result.completeEnd = offset + boxSize;
      moofOpen = false;
    }
    if (type == "mfra") sawMfra = true;
    offset += boxSize;
  }
  if (result.fragmented) {
    // A fragmented file has its moov near the beginning, so that alone proves nothing. The mfra
    // index comes with the trailer, and its presence shows that the file was closed properly.
    result.finished = sawMoov && sawMfra;
  } else {
    result.finished = sawMoov;
    result.completeEnd = offset;
  }
  return result;
}

std::optional<double> duration(const fs::path& file) {
  InputPtr in = openInput(file);
  if (!in) return std::nullopt;
  double longest = 0;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    if (!isMedia(s) || s->duration == AV_NOPTS_VALUE || s->duration <= 0) continue;
    // Each stream counts in its own time base: 270,000 at 1/90,000 is 3 s. The longest stream
    // gives the file's length.
    longest = std::max(longest, static_cast<double>(s->duration) * av_q2d(s->time_base));
  }
  // Only when no stream states a length are packets read to estimate one, as that is much slower.
  // The container's duration is in microseconds.
  if (longest <= 0 && avformat_find_stream_info(in.get(), nullptr) >= 0 && in->duration != AV_NOPTS_VALUE &&
      in->duration > 0)
    longest = static_cast<double>(in->duration) / AV_TIME_BASE;
  if (!std::isfinite(longest) || longest <= 0) return std::nullopt;
  return longest;
}

Outcome repairIfUnfinished(const fs::path& file) {
  const auto shape = layout(file);
  if (!shape) return Outcome::failed;
  if (shape->finished) return Outcome::clean;
  const std::string name = file.filename().string();
  // An unfinished file without fragments has no moov, and without that index its samples cannot be
  // located.
  if (!shape->fragmented || shape->completeEnd <= 0) {
    qCWarning(Log::capture(), "Track %s holds no complete fragment", name.c_str());
    return Outcome::failed;
  }
  const auto copy = reserveBeside(file);
  if (!copy) return Outcome::failed;
  const auto written = copyStreams(file, *copy, shape->completeEnd);
  std::error_code ec;
  // The order matters: the copy is on disk before it is checked, and checked before it may replace
  // anything. Any failure removes it and leaves the original as it was.
  if (!written || !syncFile(*copy) || !verifies(*copy, *written)) {
    fs::remove(*copy, ec);
    qCCritical(Log::capture(), "Couldn't repair track %s; the file is kept as it was", name.c_str());
    return Outcome::failed;
  }
  // Replaces the original in one step, so at every moment the name leads to either the old file or
  // the whole new one.
  fs::rename(*copy, file, ec);
  if (ec) {
    fs::remove(*copy, ec);
    qCCritical(Log::capture(), "Couldn't repair track %s; the file is kept as it was", name.c_str());
    return Outcome::failed;
  }
  syncFolder(file.parent_path());
  qCInfo(Log::capture(), "Repaired track %s up to its last complete fragment", name.c_str());
  return Outcome::repaired;
}

}  // namespace brevanto::TrackRepair
