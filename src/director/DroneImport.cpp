/*
 * Turns files and folders into drone recordings ready for import, joins split recordings, and
 * stores a recording's side files in a project. group() drives the scan: videoFiles() lists the
 * clips, readFacts() reads each one, DroneClip::group() puts the parts of a recording together,
 * and candidate() merges their facts, telemetry and colour profile. Clips that fail to read are
 * reported and skipped. join() copies encoded packets into one movie without re-encoding, and
 * DroneInfo::make() writes into the bundle. Both clean up after themselves when they throw,
 * through WorkFolder and Written.
 */
#include "director/DroneImport.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}
#include <unicode/utf8.h>

#include "director/DroneClip.h"
#include "director/DroneColor.h"
#include "foundation/Error.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/PartialFiles.h"
#include "foundation/Text.h"
#include "library/ProjectAssets.h"
#include "log/Log.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::DroneImport {

namespace fs = std::filesystem;

namespace {

// The magic numbers of statfs(2) for the kernel's pseudo file systems.
constexpr long kPseudo[] = {
    0x9fa0 /* proc */,        0x62656572 /* sysfs */,   0x1cd1 /* devpts */,      0x27e0eb /* cgroup */,
    0x63677270 /* cgroup2 */, 0x64626720 /* debugfs */, 0x74726163 /* tracefs */, 0x73636673 /* securityfs */};

// Compares whole path components, so "/dev/shm" matches "/dev" but "/devices" does not. A folder
// statfs cannot query counts as pseudo too and is therefore skipped.
bool isPseudo(const fs::path& folder) {
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const fs::path r(root);
    const auto [end, _] = std::mismatch(r.begin(), r.end(), folder.begin(), folder.end());
    if (end == r.end()) return true;
  }
  // Finds pseudo file systems mounted outside the three usual roots. The word struct is needed
  // because statfs also names the function.
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return true;
  return std::ranges::find(kPseudo, static_cast<long>(info.f_type)) != std::end(kPseudo);
}

bool isVideo(const fs::path& file) {
  std::string extension = file.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return DroneClip::videoExtensions.contains(extension);
}

// Appends to `out`, which all the chosen paths share, so kMostFiles bounds the whole scan and not
// one folder. An iteration error ends the walk but keeps what was found.
void walk(const fs::path& folder, std::vector<fs::path>& out) {
  if (isPseudo(folder)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && out.size() < kMostFiles; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    // symlink_status does not follow links, so a link to a folder is no directory here and falls
    // through to the file test below.
    const fs::file_status own = it->symlink_status(kind);
    if (name.starts_with('.')) {
      // The iterator would enter the folder on its next increment; skipping the entry alone would
      // still walk its contents.
      if (fs::is_directory(own)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(own)) {
      // Tested again inside the walk, since a pseudo file system can be mounted below an ordinary
      // folder.
      if (isPseudo(it->path())) it.disable_recursion_pending();
      continue;
    }
    // A link is taken only when it names a regular file; links to folders are not walked.
    if (fs::is_regular_file(it->status(kind)) && isVideo(it->path())) out.push_back(it->path());
  }
}

bool isUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it read and sets c negative when that sequence is
    // malformed.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// The first `count` code points of valid UTF-8.
std::string firstCharacters(std::string_view text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  // Steps over whole code points, so the cut never falls inside a character; the first character
  // of "é1" is two bytes.
  for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(bytes, i, length);
  return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

// A log that cannot be read or is not UTF-8 counts as none, so a bad sidecar does not cost the
// clip its import.
std::optional<std::string> readSrt(const fs::path& file) {
  try {
    std::string text = readFile(file, ReadBounds(kLargestSrtBytes));
    if (!isUtf8(text)) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool readsAsVideo(const fs::path& file) {
  try {
    (void)VideoImporter::facts(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct CloseInput {
  // avformat_close_input takes the pointer's address and sets it to null; here that is only the
  // deleter's own copy.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;

struct CloseOutput {
  void operator()(AVFormatContext* c) const {
    if (c == nullptr) return;
    // avformat_free_context does not close the file, so pb is closed first. It is null when the
    // movie failed before avio_open.
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, CloseOutput>;

struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

[[noreturn]] void joinFailed(const std::string& message) { throw VideoImporter::ImportError::exportFailed(message); }

// FFmpeg reports errors as negative numbers; zero and positive results are successes, as
// avformat_write_header may return 1.
void check(int result, const char* what) {
  if (result >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(result, text, sizeof text);
  joinFailed(fmt::format("{} ({})", what, text));
}

// The streams of a part that the joined movie keeps: its first video and first sound.
struct Kept {
  int video = -1;
  int audio = -1;
};

// Cover pictures are video streams too, so they are skipped lest one be taken for the footage. Of
// the streams data, video, sound, video it keeps 1 and 2; an index of -1 means there is none.
Kept keptStreams(const AVFormatContext* input) {
  Kept k;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* s = input->streams[i];
    if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    const AVMediaType type = s->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && k.video < 0) k.video = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO && k.audio < 0) k.audio = static_cast<int>(i);
  }
  return k;
}

// The type of `a` decides what is compared, so both must be of the same kind, as join() passes
// them.
bool sameEncoding(const AVCodecParameters* a, const AVCodecParameters* b) {
  if (a->codec_id != b->codec_id) return false;
  if (a->codec_type == AVMEDIA_TYPE_VIDEO) return a->width == b->width && a->height == b->height;
  return a->sample_rate == b->sample_rate && a->ch_layout.nb_channels == b->ch_layout.nb_channels;
}

// The part's length in microseconds: as the container states it, else to its last packet.
std::int64_t partLength(const AVFormatContext* input) {
  if (input->duration != AV_NOPTS_VALUE && input->duration > 0) return input->duration;
  std::int64_t longest = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* s = input->streams[i];
    // Stream lengths count in the stream's own time base: 90000 ticks of 1/30000 s become 3000000
    // microseconds.
    if (s->duration > 0) longest = std::max(longest, av_rescale_q(s->duration, s->time_base, AV_TIME_BASE_Q));
  }
  return longest;
}

}  // namespace

// Keeps the order of `paths` and skips those that do not exist. A path given directly is taken
// even when its name starts with a dot or it is a link to a folder, which walk() would pass over
// inside a folder.
std::vector<fs::path> videoFiles(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& path : paths) {
    if (out.size() >= kMostFiles) break;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    if (fs::is_directory(status))
      walk(path, out);
    else if (fs::is_regular_file(status) && isVideo(path))
      out.push_back(path);
  }
  if (out.size() > kMostFiles) out.resize(kMostFiles);
  return out;
}

std::map<std::string, std::string> metadata(const fs::path& file) {
  std::map<std::string, std::string> tags;
  try {
    MediaInputOptions options;
    // Only the container's tags are wanted, so the streams need not be probed.
    options.readStreamInfo = false;
    AVFormatContext* input = openMediaInput(file, options);
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry
    // continues after it. Keys are lower-cased, and the first of two that differ only in case
    // wins.
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      tags.try_emplace(lowercased(entry->key), entry->value);
    avformat_close_input(&input);
  } catch (const std::exception&) {
    // A file whose container does not read has no tags.
  }
  return tags;
}

// `identifier` must be lower case, as metadata() makes its keys. The first key present decides, so
// a blank value under the plain key gives none without trying the longer one.
std::optional<std::string> metadataString(const std::map<std::string, std::string>& tags, std::string_view identifier) {
  for (const std::string& key : {std::string(identifier), "com.apple.quicktime." + std::string(identifier)}) {
    const auto found = tags.find(key);
    if (found == tags.end()) continue;
    const std::string_view trimmed = trimWhitespace(found->second);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  return std::nullopt;
}

// 120 frames a second captured in a 30 fps file give 4, so it is slowed; 60 in a 50 fps file give
// 1.2 and are not. An unknown capture rate or a file rate of 0 gives false.
bool slowedByTheDrone(std::optional<double> captureFps, double fileFps) {
  return captureFps && fileFps > 0 && *captureFps / fileFps >= 1.5;
}

std::optional<Facts> facts(const fs::path& file, const std::vector<std::string>& siblings) {
  try {
    return readFacts(file, siblings);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Throws when the video itself does not read; missing tags, sidecar or size only leave their
// fields empty or 0. The caller passes the folder's names so that one listing can serve all its
// clips.
Facts readFacts(const fs::path& file, const std::vector<std::string>& siblings) {
  Facts f;
  f.video = VideoImporter::facts(file);
  const auto tags = metadata(file);
  f.make = metadataString(tags, "make");
  f.model = metadataString(tags, "model");

  // Both names are lower-cased before comparing, so CLIP.SRT belongs to clip.mp4; the path is then
  // built from the sibling's real spelling.
  const std::string srtName = lowercased(file.stem().string()) + ".srt";
  std::optional<std::string> text;
  for (const std::string& sibling : siblings) {
    if (lowercased(sibling) != srtName) continue;
    text = readSrt(file.parent_path() / sibling);
    break;
  }
  // Recognition gets only the start of the log, while the full text is kept for candidate() to
  // parse.
  const std::optional<std::string> start =
      text ? std::optional<std::string>(firstCharacters(*text, kRecognitionCharacters)) : std::nullopt;
  f.recognition = DroneClip::recognise(file, siblings, start, f.make, f.model);
  f.srt = f.recognition.srt;
  // The text is kept only when recognition accepted the sidecar; otherwise a stray .srt would be
  // parsed as telemetry.
  if (f.srt) f.srtText = std::move(text);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  f.bytes = ec ? 0 : static_cast<std::int64_t>(size);
  return f;
}

// `parts` and `facts` must both be in playing order, since the offsets add up along them. Lengths
// and bytes are summed over all parts, while picture size, rate, tags and evidence come from
// `first`.
Candidate candidate(const std::vector<DroneClip::Part>& parts, const std::vector<Facts>& facts, const Facts& first) {
  Candidate c;
  c.parts = parts;
  std::vector<std::pair<std::string, double>> texts;
  double offset = 0;
  for (const Facts& f : facts) {
    // Parts of 300, 300 and 120 s start their logs at 0, 300 and 600 s. The offset also grows past
    // a part without a log, so later logs stay in place.
    if (f.srtText) texts.emplace_back(*f.srtText, offset);
    offset += f.video.seconds;
    // Pushed even when there is none, so that the index still names the part.
    c.srts.push_back(f.srt);
    c.seconds += f.video.seconds;
    c.bytes += f.bytes;
  }
  if (!texts.empty()) c.telemetry = DroneTelemetry::parse(texts, 5);
  c.recognition = first.recognition;
  // A sidecar that yields no telemetry is no evidence, although recognition listed it.
  if (!c.telemetry) std::erase(c.recognition.evidence, DroneInfo::Evidence::srt);
  c.make = c.recognition.maker ? c.recognition.maker : first.make;
  c.model = c.recognition.model ? c.recognition.model : first.model;
  c.fps = first.video.fps;
  c.width = static_cast<int>(first.video.displaySize.width);
  c.height = static_cast<int>(first.video.displaySize.height);
  c.hdr = first.video.hdr;
  c.hlg = first.video.hlg;
  c.rotated = first.video.rotated;

  // The cheapest and surest sign comes first: HDR footage is taken as HLG, then the telemetry's
  // colour mode or the model names the profile, and only then are frames decoded.
  if (first.video.hdr) {
    c.profile = DroneProfile::hlg;
  } else if (const auto named =
                 DroneProfiles::detect(c.telemetry ? c.telemetry->summary.colorMode : std::nullopt, c.model)) {
    c.profile = *named;
  } else {
    // The small preview tells as much about the look as the clip, at a fraction of the decoding.
    const fs::path pictures = c.recognition.lrf && readsAsVideo(*c.recognition.lrf) ? *c.recognition.lrf
                              : !parts.empty()                                      ? parts.front().url
                                                                                    : fs::path();
    const bool flat =
        !pictures.empty() && DroneColor::looksFlat(DroneColor::sampleFrameStats(pictures, first.video.seconds));
    c.profile = flat ? DroneProfile::looksFlat : DroneProfile::normal;
  }
  return c;
}

// Tries the small preview first and the clip itself next; an empty image means neither gave a
// frame.
QImage poster(const Candidate& candidate, int maxSize) {
  std::vector<fs::path> sources;
  if (candidate.recognition.lrf) sources.push_back(*candidate.recognition.lrf);
  if (!candidate.parts.empty()) sources.push_back(candidate.parts.front().url);
  // A third of the way in but at most 1 s: 1.5 s of footage gives 0.5 s, a minute gives 1 s.
  const double at = std::isfinite(candidate.seconds) ? std::clamp(candidate.seconds / 3, 0.0, 1.0) : 0.0;
  for (const fs::path& source : sources) {
    try {
      FrameGrabber::Options options;
      options.largestSide = std::max(1, maxSize);
      options.toleranceSeconds = 0.5;
      options.keyPicture = true;
      FrameGrabber grabber(source, options);
      const std::optional<VideoFrame> frame = grabber.frame(at);
      if (!frame || frame->pixels == nullptr) continue;
      const QImage view(frame->pixels, frame->width, frame->height, static_cast<qsizetype>(frame->bytesPerRow),
                        QImage::Format_RGBA8888);
      // `view` only borrows the frame's memory, which ends with the frame, so the caller needs a
      // deep copy.
      return view.copy();
    } catch (const std::exception&) {
      // The next source may read.
    }
  }
  return {};
}

// Convert::no wins over everything. Log profiles convert otherwise, a flat look needs either
// Convert::yes or the remembered answer, and normal and HLG footage stay as they are even with
// Convert::yes.
bool shouldConvert(DroneProfile profile, bool flatIsLog, Convert convert) {
  if (convert == Convert::no) return false;
  switch (profile) {
    case DroneProfile::dLogM:
    case DroneProfile::dLog:
      return true;
    case DroneProfile::looksFlat:
      return convert == Convert::yes || flatIsLog;
    case DroneProfile::normal:
    case DroneProfile::hlg:
      break;
  }
  return false;
}

// Ignores errors because it runs in destructors, and removes a folder with all it holds.
void removeIfPresent(const std::optional<fs::path>& path) {
  if (!path || path->empty()) return;
  std::error_code ec;
  fs::remove_all(*path, ec);
}

WorkFolder::WorkFolder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the name it chose over the X's, so the pattern must be a writable string and is
  // read back afterwards.
  if (mkdtemp(pattern.data()) == nullptr)
    joinFailed(
        fmt::format("can't write in {} ({})", printable(parent.string()), std::generic_category().message(errno)));
  path_ = pattern;
}

// By this time join() has moved the finished movie out; after a failure the half-written one goes
// with the folder.
WorkFolder::~WorkFolder() { removeIfPresent(path_); }

// The destination appears only through the final rename, so a failed join leaves no partial file
// there. All parts are opened and compared before anything is written.
void join(const std::vector<fs::path>& parts, const fs::path& destination) {
  if (parts.empty()) joinFailed("a recording without parts has nothing to join");
  std::vector<InputPtr> inputs;
  std::vector<Kept> kept;
  for (const fs::path& part : parts) {
    inputs.emplace_back(openMediaInput(part));
    kept.push_back(keptStreams(inputs.back().get()));
    if (kept.back().video < 0) throw VideoImporter::ImportError::noVideo(printable(part.filename().string()));
  }
  // Every later part must continue the first one's pictures and sound as they are encoded.
  const AVFormatContext* first = inputs.front().get();
  // One set of output tracks describes every packet, so a part with another codec, size or sound
  // layout could not be played through them. One part alone has nothing to compare.
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    const AVFormatContext* in = inputs[i].get();
    const bool sound = kept[i].audio >= 0, firstSound = kept[0].audio >= 0;
    const bool same =
        sameEncoding(first->streams[kept[0].video]->codecpar, in->streams[kept[i].video]->codecpar) &&
        sound == firstSound &&
        (!sound || sameEncoding(first->streams[kept[0].audio]->codecpar, in->streams[kept[i].audio]->codecpar));
    if (!same)
      joinFailed(fmt::format("{} does not continue {}: its pictures or sound are encoded differently",
                             printable(parts[i].filename().string()), printable(parts[0].filename().string())));
  }

  // Made beside the destination so that the rename stays within one file system; a rename across
  // two would fail.
  const WorkFolder work(destination.parent_path(), ".drone-join-");
  const fs::path joined = work.path() / "joined.mov";
  {
    // The block closes the movie's file before it is renamed.
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, "mov", joined.c_str()), "starting the movie");
    const OutputPtr output(raw);
    // Output stream 0 is the video, 1 the sound when there is any.
    std::vector<AVStream*> streams;
    // Video comes first, which fixes the stream numbers that the packet loop maps to.
    for (const int index : {kept[0].video, kept[0].audio}) {
      if (index < 0) continue;
      const AVStream* in = first->streams[index];
      AVStream* out = avformat_new_stream(output.get(), nullptr);
      if (out == nullptr) joinFailed("out of memory");
      check(avcodec_parameters_copy(out->codecpar, in->codecpar), "copying the tracks");
      // A tag from the source container may not suit this one; 0 lets the muxer choose its own.
      out->codecpar->codec_tag = 0;
      out->time_base = in->time_base;
      std::size_t size = 0;
      // The matrix holds the picture's rotation; without it a clip filmed on its side would no
      // longer show upright.
      if (const std::uint8_t* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        std::uint8_t* copy = av_stream_new_side_data(out, AV_PKT_DATA_DISPLAYMATRIX, size);
        if (copy != nullptr) std::memcpy(copy, matrix, size);
      }
      streams.push_back(out);
    }
    // Make, model and the other container tags come from the first part only.
    av_dict_copy(&output->metadata, first->metadata, 0);
    check(avio_open(&output->pb, joined.c_str(), AVIO_FLAG_WRITE), "opening the movie");
    check(avformat_write_header(output.get(), nullptr), "writing the movie");

    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    if (!packet) joinFailed("out of memory");
    // The last decode time written per output stream, carried across parts; AV_NOPTS_VALUE means
    // none yet.
    std::vector<std::int64_t> lastDts(streams.size(), AV_NOPTS_VALUE);
    std::int64_t offset = 0;  // microseconds from the start of the joined movie
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      AVFormatContext* in = inputs[i].get();
      while (true) {
        const int got = av_read_frame(in, packet.get());
        // The end of a part is a negative result too, so it is tested before check() would throw.
        if (got == AVERROR_EOF) break;
        check(got, "reading a part");
        const int target = packet->stream_index == kept[i].video ? 0 : packet->stream_index == kept[i].audio ? 1 : -1;
        if (target < 0 || target >= static_cast<int>(streams.size())) {
          // The packet is reused, so its data must be released before the next read.
          av_packet_unref(packet.get());
          continue;
        }
        AVStream* out = streams[target];
        // Uses the output time base as it stands after the header, since the muxer may have
        // changed the one requested. Rescaling comes before the shift because the shift is in
        // output ticks: 300 s are 9000000 ticks of 1/30000 s.
        av_packet_rescale_ts(packet.get(), in->streams[packet->stream_index]->time_base, out->time_base);
        const std::int64_t shift = av_rescale_q(offset, AV_TIME_BASE_Q, out->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
        // A part that opens with reordered pictures would step back across the seam.
        std::int64_t& last = lastDts[target];
        // The muxer needs rising decode times. After 9000000, a packet at 8999000 is moved to
        // 9000001, and a display time of 9000000 is raised with it, since a picture cannot be
        // shown before it is decoded.
        if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && packet->dts <= last) {
          packet->dts = last + 1;
          if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) packet->pts = packet->dts;
        }
        if (packet->dts != AV_NOPTS_VALUE) last = packet->dts;
        // Set only now, as the rescaling above still needs the input's stream number. The byte
        // position in the source means nothing in the new file.
        packet->stream_index = target;
        packet->pos = -1;
        // Takes over the packet's data and leaves it blank, so no unref is needed here.
        check(av_interleaved_write_frame(output.get(), packet.get()), "writing the movie");
      }
      // Both streams move on by the same part length, so sound and picture start the next part
      // together.
      offset += partLength(in);
    }
    // Writes the movie's index, without which the file would not play.
    check(av_write_trailer(output.get()), "finishing the movie");
  }
  std::error_code ec;
  fs::rename(joined, destination, ec);
  if (ec)
    joinFailed(fmt::format("can't name the file {} ({})", printable(destination.filename().string()), ec.message()));
  qCInfo(Log::app(), "Joined %ld drone parts into %s", static_cast<long>(parts.size()),
         printable(destination.filename().string()).c_str());
}

// Returns nothing at all when cancelled, not a partial list. `cancelled` is asked before each
// file, and both it and `leftOut` may be absent.
std::vector<Candidate> group(const std::vector<fs::path>& paths, std::int64_t splitBytes,
                             const std::function<bool()>& cancelled, std::vector<LeftOut>* leftOut) {
  std::map<fs::path, std::vector<std::string>> names;
  std::map<std::string, std::vector<std::pair<DroneClip::Part, Facts>>> folders;
  for (const fs::path& file : videoFiles(paths)) {
    if (cancelled && cancelled()) return {};
    const fs::path folder = file.parent_path();
    auto listed = names.find(folder);
    // Each folder is listed once and the names reused for all its clips.
    if (listed == names.end()) {
      std::vector<std::string> entries;
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().filename().string());
      listed = names.emplace(folder, std::move(entries)).first;
    }
    std::optional<Facts> f;
    try {
      f = readFacts(file, listed->second);
    } catch (const std::exception& e) {
      if (leftOut) leftOut->push_back({file, printable(e.what())});
      continue;
    }
    DroneClip::Part part;
    part.url = file;
    part.index = f->recognition.index;
    part.lens = f->recognition.lens;
    part.timestamp = f->recognition.timestamp;
    part.bytes = f->bytes;
    part.seconds = f->video.seconds;
    // Keyed by folder, so parts from different folders are never offered to each other as one
    // recording.
    folders[folder.string()].emplace_back(std::move(part), std::move(*f));
  }
  std::vector<Candidate> out;
  for (auto& [folder, found] : folders) {  // by path text, as std::map orders strings
    // The pointers lead into `found`, which must not change while they are used. They bring back
    // the facts that DroneClip::group() does not carry.
    std::map<fs::path, const Facts*> byFile;
    std::vector<DroneClip::Part> parts;
    for (const auto& [part, f] : found) {
      byFile.emplace(part.url, &f);
      parts.push_back(part);
    }
    for (const auto& recording : DroneClip::group(parts, splitBytes)) {
      std::vector<Facts> each;
      for (const DroneClip::Part& part : recording)
        if (const auto it = byFile.find(part.url); it != byFile.end()) each.push_back(*it->second);
      if (each.empty()) continue;
      out.push_back(candidate(recording, each, each.front()));
    }
  }
  // Orders the recordings across folders; the sort is stable, so equal names keep the order of
  // their folder paths.
  sortCandidates(out);
  if (leftOut)
    std::ranges::stable_sort(*leftOut, [](const LeftOut& a, const LeftOut& b) {
      return standardLess(a.file.filename().string(), b.file.filename().string());
    });
  return out;
}

std::string assetBaseName(const Candidate& candidate) {
  // The qualified name is needed, since the plain one would find this function first.
  return brevanto::assetBaseName(
      "drone-" + (candidate.parts.empty() ? std::string() : candidate.parts.front().url.stem().string()));
}

void sortCandidates(std::vector<Candidate>& candidates) {
  const auto name = [](const Candidate& c) {
    return c.parts.empty() ? std::string() : c.parts.front().url.filename().string();
  };
  std::ranges::stable_sort(candidates,
                           [&](const Candidate& a, const Candidate& b) { return standardLess(name(a), name(b)); });
}

}  // namespace brevanto::DroneImport

namespace brevanto {

namespace {

// The stem becomes part of a file name: a "/" would lead into another folder, and a null character
// would cut the path short in system calls.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// What one call wrote, removed again unless it completes.
class Written {
 public:
  // Goes backwards, so files are removed before the folders added ahead of them.
  ~Written() {
    if (kept_) return;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) DroneImport::removeIfPresent(*it);
  }
  void add(std::filesystem::path path) { files_.push_back(std::move(path)); }
  void keep() { kept_ = true; }

 private:
  std::vector<std::filesystem::path> files_;
  bool kept_ = false;
};

}  // namespace

// Writes the telemetry and the flight logs under the bundle's assets/drone and returns paths
// relative to the bundle. When anything throws, `written` takes back what this call added.
DroneInfo DroneInfo::make(const DroneImport::Candidate& candidate, const std::filesystem::path& bundle,
                          const std::string& stem) {
  namespace fs = std::filesystem;
  if (!plainName(stem))
    throw FileError(fmt::format("The drone clip's files need a plain name, not “{}”.", printable(stem)), EINVAL);
  Written written;
  const std::string folderName = "assets/drone";
  const fs::path folder = bundle / "assets" / "drone";
  std::error_code ec;
  // The folders this call makes go too when it fails, innermost first.
  for (const fs::path& f : {bundle / "assets", folder})
    if (!fs::exists(f, ec)) written.add(f);
  // Existing folders are no error here, so only ec tells a failure.
  fs::create_directories(folder, ec);
  if (ec)
    throw FileError(
        fmt::format("Couldn't make {} ({}).", printable((bundle.filename() / folderName).string()), ec.message()),
        ec.value());

  DroneInfo info;
  if (candidate.telemetry) {
    const std::string name = stem + ".telemetry.json";
    // Registered before writing, so that a write that fails midway is cleaned up as well.
    written.add(folder / name);
    writeFileAtomically(folder / name, candidate.telemetry->toJson().dump());
    info.telemetryFile = folderName + "/" + name;
  }
  // Counts parts, not logs: with three parts and no log for the second, the files end in
  // -part1.srt and -part3.srt. srtFile names the first one copied.
  const bool numbered = candidate.srts.size() >= 2;
  for (std::size_t i = 0; i < candidate.srts.size(); ++i) {
    if (!candidate.srts[i]) continue;
    const std::string name = numbered ? fmt::format("{}-part{}.srt", stem, i + 1) : stem + ".srt";
    written.add(folder / name);
    copyFileAtomically(*candidate.srts[i], folder / name);
    if (!info.srtFile) info.srtFile = folderName + "/" + name;
  }

  info.evidence = candidate.recognition.evidence;
  if (info.evidence.empty()) info.evidence = {Evidence::marked};
  info.maker = candidate.make;
  info.model = candidate.model;
  info.profile = candidate.profile;
  info.fileFps = candidate.fps;
  if (candidate.telemetry) {
    info.captureFps = candidate.telemetry->summary.captureFps;
    info.summary = StoredJson(candidate.telemetry->summary.toJson());
  }
  // Without telemetry the capture rate is unknown, which makes this false.
  info.conformed = DroneImport::slowedByTheDrone(info.captureFps, candidate.fps);
  info.originalName = candidate.parts.empty() ? std::string() : candidate.parts.front().url.filename().string();
  info.parts = static_cast<int>(candidate.parts.size());
  // Comes last, because an exception after it would leave the files behind.
  written.keep();
  return info;
}

}  // namespace brevanto
