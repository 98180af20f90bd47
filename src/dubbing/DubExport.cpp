#include "dubbing/DubExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include <unicode/locid.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "dubbing/DubLanguages.h"

namespace brevanto::DubExport {

namespace fs = std::filesystem;

MuxError MuxError::noAudio(const std::string& fileName) { return {Case::noAudio, fileName + " has no sound to add."}; }
MuxError MuxError::cannotWrite(const std::string& detail) {
  return {Case::cannotWrite, "Couldn't write the multi-language video: " + detail};
}
MuxError MuxError::noVideo() { return {Case::noVideo, "The original export has no picture."}; }

std::optional<std::string> threeLetterCode(std::string_view baseCode) {
  const icu::Locale locale(std::string(baseCode).c_str());
  const char* code = locale.getISO3Language();
  if (!code || !*code) return std::nullopt;
  return std::string(code);
}

namespace {

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input open(const fs::path& file) {
  AVFormatContext* c = nullptr;
  if (const int e = avformat_open_input(&c, file.c_str(), nullptr, nullptr); e < 0)
    throw Error("Couldn't read " + file.filename().string() + ": " + averror(e) + ".");
  Input input(c);
  if (const int e = avformat_find_stream_info(c, nullptr); e < 0)
    throw Error("Couldn't read " + file.filename().string() + ": " + averror(e) + ".");
  return input;
}

int firstStream(AVFormatContext* c, AVMediaType type) {
  for (unsigned i = 0; i < c->nb_streams; ++i)
    if (c->streams[i]->codecpar->codec_type == type && !(c->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return int(i);
  return -1;
}

// One opened file and which of its streams go to which output stream.
struct Feed {
  AVFormatContext* input = nullptr;
  std::vector<std::pair<int, int>> streams;  // (input stream, output stream)
  AVPacket* pending = nullptr;
  bool ended = false;
};

struct Output {
  AVFormatContext* context = nullptr;
  fs::path file;
  bool opened = false;
  ~Output() {
    if (!context) return;
    if (opened) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};

// ---- the extended language tags ------------------------------------------------------------
// The MP4 writer stores a sound track's language only as its three-letter code, so
// each sound track's media box gets its "elng" box (the base code) afterwards: the
// index grows by those boxes, the media after it moves along, and every chunk offset
// follows. A lone sound track leaves the alternate group the writer gave it.

std::uint32_t read32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

void append32(std::string& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b += char((v >> shift) & 0xFF);
}

struct Box {
  std::string_view type;
  std::string_view body;  // after the 8-byte header
};

// The boxes of a container's body; none when one has a size this reader doesn't take
// (64-bit or running to the end), so such an index is left as it is.
std::optional<std::vector<Box>> boxesOf(std::string_view body) {
  std::vector<Box> boxes;
  for (std::size_t at = 0; at < body.size();) {
    if (body.size() - at < 8) return std::nullopt;
    const std::uint32_t size = read32(body, at);
    if (size < 8 || size > body.size() - at) return std::nullopt;
    boxes.push_back({body.substr(at + 4, 4), body.substr(at + 8, size - 8)});
    at += size;
  }
  return boxes;
}

std::string boxed(std::string_view type, std::string_view body) {
  std::string out;
  append32(out, std::uint32_t(body.size() + 8));
  out.append(type);
  out.append(body);
  return out;
}

std::string elngBox(const std::string& tag) { return boxed("elng", std::string(4, '\0') + tag + '\0'); }

bool isSound(std::string_view trak) {
  const auto children = boxesOf(trak);
  if (!children) return false;
  for (const auto& c : *children)
    if (c.type == "mdia")
      if (const auto media = boxesOf(c.body))
        for (const auto& m : *media)
          if (m.type == "hdlr" && m.body.size() >= 12 && m.body.substr(8, 4) == "soun") return true;
  return false;
}

struct Patch {
  std::vector<std::string> tags;  // of the sound tracks in order
  std::size_t nextSound = 0;
  std::uint64_t movedFrom = 0;  // chunk offsets at or past this move...
  std::uint64_t by = 0;         // ...by this many bytes
  bool failed = false;
  bool inLoneSound = false;  // inside the only sound track, which forms no alternate group
};

std::string rebuilt(const Box& box, Patch& patch, std::string_view soundTag);

std::string rebuiltChildren(std::string_view body, Patch& patch, std::string_view soundTag, bool afterMediaHeader) {
  const auto children = boxesOf(body);
  if (!children) {
    patch.failed = true;
    return std::string(body);
  }
  std::string out;
  for (const auto& c : *children) {
    out += rebuilt(c, patch, soundTag);
    if (afterMediaHeader && c.type == "mdhd" && !soundTag.empty()) out += elngBox(std::string(soundTag));
  }
  return out;
}

std::string rebuilt(const Box& box, Patch& patch, std::string_view soundTag) {
  if (box.type == "trak") {
    std::string tag;
    const bool sound = isSound(box.body);
    if (sound && patch.nextSound < patch.tags.size()) tag = patch.tags[patch.nextSound++];
    patch.inLoneSound = sound && patch.tags.size() == 1;
    std::string trak = boxed(box.type, rebuiltChildren(box.body, patch, tag, false));
    patch.inLoneSound = false;
    return trak;
  }
  if (box.type == "tkhd" && patch.inLoneSound) {
    // The writer puts every sound track in alternate group 1, also a lone one.
    std::string body(box.body);
    const std::size_t group = !body.empty() && body[0] == 1 ? 46 : 34;
    if (body.size() >= group + 2) body[group] = body[group + 1] = '\0';
    return boxed(box.type, body);
  }
  if (box.type == "mdia") return boxed(box.type, rebuiltChildren(box.body, patch, soundTag, true));
  if (box.type == "moov" || box.type == "minf" || box.type == "stbl")
    return boxed(box.type, rebuiltChildren(box.body, patch, {}, false));
  if ((box.type == "stco" || box.type == "co64") && box.body.size() >= 8) {
    const bool wide = box.type == "co64";
    const std::uint32_t count = read32(box.body, 4);
    const std::size_t width = wide ? 8 : 4;
    if ((box.body.size() - 8) / width < count) {
      patch.failed = true;
      return boxed(box.type, box.body);
    }
    std::string body(box.body.substr(0, 8));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = 8 + i * width;
      std::uint64_t offset =
          wide ? std::uint64_t(read32(box.body, at)) << 32 | read32(box.body, at + 4) : read32(box.body, at);
      if (offset >= patch.movedFrom) offset += patch.by;
      if (!wide && offset > std::numeric_limits<std::uint32_t>::max()) patch.failed = true;
      if (wide) append32(body, std::uint32_t(offset >> 32));
      append32(body, std::uint32_t(offset));
    }
    body.append(box.body.substr(8 + count * width));
    return boxed(box.type, body);
  }
  return boxed(box.type, box.body);
}

// Gives each sound track of a written MP4 its extended language tag, in place.
// Leaves the file as it is when its index has a form this doesn't take. Throws
// MuxError cannotWrite when the file can't be read or written.
void tagLanguages(const fs::path& file, const std::vector<std::string>& tags) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  const auto failed = [] { return MuxError::cannotWrite("finish"); };
  if (!io) throw failed();
  io.seekg(0, std::ios::end);
  const std::uint64_t length = std::uint64_t(io.tellg());
  std::uint64_t at = 0, moovAt = 0, moovSize = 0;
  while (at + 8 <= length) {
    std::string head(8, '\0');
    io.seekg(std::streamoff(at));
    if (!io.read(head.data(), 8)) throw failed();
    std::uint64_t size = read32(head, 0);
    if (size == 1) {
      std::string large(8, '\0');
      if (!io.read(large.data(), 8)) throw failed();
      size = std::uint64_t(read32(large, 0)) << 32 | read32(large, 4);
    } else if (size == 0) {
      size = length - at;
    }
    if (size < 8 || size > length - at) return;
    if (std::string_view(head).substr(4, 4) == "moov") {
      moovAt = at;
      moovSize = size;
      break;
    }
    at += size;
  }
  if (moovSize < 8 || moovSize > (std::uint64_t(1) << 28)) return;  // an index this large isn't ours
  std::string moov(moovSize, '\0');
  io.seekg(std::streamoff(moovAt));
  if (!io.read(moov.data(), std::streamsize(moovSize))) throw failed();
  if (read32(moov, 0) != moovSize) return;

  Patch patch;
  patch.tags = tags;
  patch.movedFrom = moovAt + moovSize;
  const Box box{"moov", std::string_view(moov).substr(8)};
  // The first pass finds how much the index grows; the second moves the offsets by it.
  Patch sizing = patch;
  const std::string grown = rebuilt(box, sizing, {});
  if (sizing.failed || grown.size() == moov.size()) return;
  patch.by = grown.size() - moov.size();
  const std::string index = rebuilt(box, patch, {});
  if (patch.failed || index.size() != grown.size()) return;

  // Everything after the index moves along by the growth, the last block first.
  std::vector<char> block(std::size_t(1) << 20);
  for (std::uint64_t end = length; end > moovAt + moovSize;) {
    const std::uint64_t from =
        std::max<std::uint64_t>(moovAt + moovSize, end - std::min<std::uint64_t>(end, block.size()));
    const std::streamsize n = std::streamsize(end - from);
    io.seekg(std::streamoff(from));
    if (!io.read(block.data(), n)) throw failed();
    io.seekp(std::streamoff(from + patch.by));
    if (!io.write(block.data(), n)) throw failed();
    end = from;
  }
  io.seekp(std::streamoff(moovAt));
  if (!io.write(index.data(), std::streamsize(index.size())) || !io.flush()) throw failed();
}

}  // namespace

void mux(const fs::path& video, const AudioSource& first, const std::vector<AudioSource>& others, const fs::path& to) {
  OutputName name(to, WhenTaken::replaced);
  mux(video, first, others, name);
}

namespace {

// A stream of the output that the source's stream is copied into as it is; `refused`
// names it when the output cannot hold it.
AVStream* copiedStream(AVFormatContext* out, const AVStream* from, const std::string& refused) {
  if (avformat_query_codec(out->oformat, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
    throw MuxError::cannotWrite(refused);
  AVStream* stream = avformat_new_stream(out, nullptr);
  if (!stream || avcodec_parameters_copy(stream->codecpar, from->codecpar) < 0) throw MuxError::cannotWrite(refused);
  stream->codecpar->codec_tag = 0;
  stream->time_base = from->time_base;
  return stream;
}

// The picture's turn, as the source holds it.
void copyTurn(const AVStream* from, AVStream* to) {
  std::size_t matrixSize = 0;
  if (const std::uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize))
    if (std::uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, matrixSize))
      std::copy(matrix, matrix + matrixSize, copy);
}

// Every feed's packets written to the output.
void writeInTimeOrder(std::vector<Feed>& feeds, AVFormatContext* out) {
  // Packets go out in time order across the files, so the interleaver holds
  // only a few at a time however long the inputs are.
  const auto secondsOf = [](const Feed& f) {
    const AVPacket* p = f.pending;
    const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (t == AV_NOPTS_VALUE) return -std::numeric_limits<double>::infinity();
    return double(t) * av_q2d(f.input->streams[p->stream_index]->time_base);
  };
  AVPacket* packet = av_packet_alloc();
  for (;;) {
    for (auto& f : feeds) {
      while (!f.pending && !f.ended) {
        if (const int e = av_read_frame(f.input, packet); e < 0) {
          if (e != AVERROR_EOF) {
            av_packet_free(&packet);
            throw MuxError::cannotWrite("read");
          }
          f.ended = true;
          break;
        }
        if (std::ranges::any_of(f.streams, [&](const auto& s) { return s.first == packet->stream_index; })) {
          f.pending = av_packet_clone(packet);
        }
        av_packet_unref(packet);
      }
    }
    Feed* next = nullptr;
    for (auto& f : feeds)
      if (f.pending && (!next || secondsOf(f) < secondsOf(*next))) next = &f;
    if (!next) break;
    AVPacket* p = next->pending;
    next->pending = nullptr;
    const int from = p->stream_index;
    const int target = std::ranges::find_if(next->streams, [&](const auto& s) { return s.first == from; })->second;
    av_packet_rescale_ts(p, next->input->streams[from]->time_base, out->streams[target]->time_base);
    p->stream_index = target;
    p->pos = -1;
    const int written = av_interleaved_write_frame(out, p);
    av_packet_free(&p);
    if (written < 0) {
      av_packet_free(&packet);
      for (auto& f : feeds) av_packet_free(&f.pending);
      throw MuxError::cannotWrite(averror(written));
    }
  }
  av_packet_free(&packet);
}

}  // namespace

void mux(const fs::path& video, const AudioSource& first, const std::vector<AudioSource>& others, OutputName& to) {
  Input picture = open(video);
  const int videoStream = firstStream(picture.get(), AVMEDIA_TYPE_VIDEO);
  if (videoStream < 0) throw MuxError::noVideo();

  std::vector<AudioSource> sources{first};
  sources.insert(sources.end(), others.begin(), others.end());
  // A source that is the video file itself is read through the picture's input.
  std::vector<Input> opened;
  std::vector<std::pair<AVFormatContext*, int>> sounds;
  for (const auto& source : sources) {
    AVFormatContext* input = picture.get();
    if (source.file != video) {
      opened.push_back(open(source.file));
      input = opened.back().get();
    }
    const int stream = firstStream(input, AVMEDIA_TYPE_AUDIO);
    if (stream < 0) throw MuxError::noAudio(source.file.filename().string());
    sounds.emplace_back(input, stream);
  }

  std::optional<PartialFile> partial;
  try {
    partial.emplace(to.path());
  } catch (const std::system_error& e) {
    throw MuxError::cannotWrite(e.code().message());
  }
  Output out;
  out.file = partial->path();
  if (const int e = avformat_alloc_output_context2(&out.context, nullptr, "mp4", out.file.c_str()); e < 0)
    throw MuxError::cannotWrite(averror(e));
  {
    const AVStream* sourceVideo = picture->streams[videoStream];
    AVStream* videoOut = copiedStream(out.context, sourceVideo, "video track");
    copyTurn(sourceVideo, videoOut);

    std::vector<Feed> feeds;
    std::vector<std::string> tags;  // each sound track's base code
    const auto feedOf = [&](AVFormatContext* input) -> Feed& {
      for (auto& f : feeds)
        if (f.input == input) return f;
      feeds.push_back(Feed{input, {}, nullptr, false});
      return feeds.back();
    };
    feedOf(picture.get()).streams.emplace_back(videoStream, videoOut->index);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const auto [input, index] = sounds[i];
      AVStream* sound = copiedStream(out.context, input->streams[index], "audio track " + std::to_string(i + 1));
      std::string base = DubLanguages::dubCode(sources[i].language);
      tags.push_back(base);
      if (const auto code = threeLetterCode(base)) av_dict_set(&sound->metadata, "language", code->c_str(), 0);
      av_dict_set(&sound->metadata, "title", sources[i].title.c_str(), 0);
      av_dict_set(&sound->metadata, "handler_name", sources[i].title.c_str(), 0);
      sound->disposition = i == 0 ? AV_DISPOSITION_DEFAULT : 0;
      feedOf(input).streams.emplace_back(index, sound->index);
    }

    if (const int e = avio_open(&out.context->pb, out.file.c_str(), AVIO_FLAG_WRITE); e < 0)
      throw MuxError::cannotWrite(averror(e));
    out.opened = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int started = avformat_write_header(out.context, &options);
    av_dict_free(&options);
    if (started < 0) throw MuxError::cannotWrite(averror(started));

    writeInTimeOrder(feeds, out.context);
    if (const int e = av_write_trailer(out.context); e < 0) throw MuxError::cannotWrite("finish");
    avio_closep(&out.context->pb);
    out.opened = false;
    tagLanguages(out.file, tags);
    try {
      to.fill(*partial);
    } catch (const std::system_error& e) {
      throw MuxError::cannotWrite(e.code().value() == EEXIST ? std::string(kFileThere) + to.path().string()
                                                             : e.code().message());
    }
  }
}

}  // namespace brevanto::DubExport
