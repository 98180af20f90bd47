#include "dubbing/DubExport.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

void mux(const fs::path& video, const AudioSource& first, const std::vector<AudioSource>& others, const fs::path& to) {
  OutputName name(to, WhenTaken::replaced);
  mux(video, first, others, name);
}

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
    const auto addStream = [&](const AVStream* from, const std::string& refused) {
      if (avformat_query_codec(out.context->oformat, from->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw MuxError::cannotWrite(refused);
      AVStream* stream = avformat_new_stream(out.context, nullptr);
      if (!stream || avcodec_parameters_copy(stream->codecpar, from->codecpar) < 0)
        throw MuxError::cannotWrite(refused);
      stream->codecpar->codec_tag = 0;
      stream->time_base = from->time_base;
      return stream;
    };

    const AVStream* sourceVideo = picture->streams[videoStream];
    AVStream* videoOut = addStream(sourceVideo, "video track");
    // The picture's turn, as the source holds it.
    std::size_t matrixSize = 0;
    if (const std::uint8_t* matrix = av_stream_get_side_data(sourceVideo, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize))
      if (std::uint8_t* copy = av_stream_new_side_data(videoOut, AV_PKT_DATA_DISPLAYMATRIX, matrixSize))
        std::copy(matrix, matrix + matrixSize, copy);

    std::vector<Feed> feeds;
    const auto feedOf = [&](AVFormatContext* input) -> Feed& {
      for (auto& f : feeds)
        if (f.input == input) return f;
      feeds.push_back(Feed{input, {}, nullptr, false});
      return feeds.back();
    };
    feedOf(picture.get()).streams.emplace_back(videoStream, videoOut->index);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const auto [input, index] = sounds[i];
      AVStream* sound = addStream(input->streams[index], "audio track " + std::to_string(i + 1));
      std::string base = DubLanguages::dubCode(sources[i].language);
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
      av_packet_rescale_ts(p, next->input->streams[from]->time_base, out.context->streams[target]->time_base);
      p->stream_index = target;
      p->pos = -1;
      const int written = av_interleaved_write_frame(out.context, p);
      av_packet_free(&p);
      if (written < 0) {
        av_packet_free(&packet);
        for (auto& f : feeds) av_packet_free(&f.pending);
        throw MuxError::cannotWrite(averror(written));
      }
    }
    av_packet_free(&packet);
    if (const int e = av_write_trailer(out.context); e < 0) throw MuxError::cannotWrite("finish");
    avio_closep(&out.context->pb);
    out.opened = false;
    try {
      to.fill(*partial);
    } catch (const std::system_error& e) {
      throw MuxError::cannotWrite(e.code().value() == EEXIST ? std::string(kFileThere) + to.path().string()
                                                             : e.code().message());
    }
  }
}

}  // namespace brevanto::DubExport
