#include "platform/video/MediaAsset.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace brevanto {

namespace {

// A count of a stream's time base as exact media time.
MediaTime streamTime(std::int64_t ticks, AVRational base) {
  if (base.num <= 0 || base.den <= 0) return MediaTime::zero();
  return {ticks * base.num, base.den};
}

// Assets read before, the most recently asked for first. A few dozen cover every
// recording and angle of the projects open at once.
class ReadAssets {
 public:
  struct Stamp {
    std::uintmax_t size = 0;
    std::int64_t writtenSeconds = 0, writtenNanoseconds = 0;
    // Which file, and what may be done with it: a file put in another's place, or
    // one no longer readable, is not the one read before.
    std::uintmax_t device = 0, inode = 0;
    unsigned mode = 0;
    bool operator==(const Stamp&) const = default;
  };

  std::shared_ptr<const MediaAsset> find(const std::string& key, const Stamp& stamp) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      if (!(it->stamp == stamp)) {
        entries_.erase(it);
        return nullptr;
      }
      entries_.splice(entries_.begin(), entries_, it);
      return it->asset;
    }
    return nullptr;
  }

  void keep(const std::string& key, const Stamp& stamp, std::shared_ptr<const MediaAsset> asset) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
    entries_.push_front({key, stamp, std::move(asset)});
    while (entries_.size() > kKept) entries_.pop_back();
  }

 private:
  static constexpr std::size_t kKept = 64;
  struct Entry {
    std::string key;
    Stamp stamp;
    std::shared_ptr<const MediaAsset> asset;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

ReadAssets& readAssets() {
  static ReadAssets assets;
  return assets;
}

}  // namespace

namespace {

// Where a file is kept among the assets read, and its stamp; nothing when either
// cannot be told, and the file is then read every time.
struct ReadKey {
  std::string key;
  ReadAssets::Stamp stamp;
};

ReadAssets::Stamp stampOf(const struct stat& st);

// Whether a path is absolute and already in its lexically normal form: no empty,
// "." or ".." part (a project's files are mostly named so, and each rebuild looks
// every one of them up).
bool normalAbsolute(const std::string& p) {
  if (p.size() < 2 || p.front() != '/') return false;
  std::size_t start = 1;
  while (start <= p.size()) {
    const std::size_t end = std::min(p.find('/', start), p.size());
    const std::string_view part(p.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The key of a file by its absolute, lexically normal path.
ReadKey normalKey(const std::string& file, const std::filesystem::path& within, const struct stat& st) {
  ReadKey key{{}, stampOf(st)};
  key.key.reserve(file.size() + 1 + within.native().size());
  key.key.append(file).append(1, '\0').append(within.native());
  return key;
}

std::optional<ReadKey> keyOf(const std::filesystem::path& file, const std::filesystem::path& within,
                             const struct stat& st) {
  if (normalAbsolute(file.native())) return normalKey(file.native(), within, st);
  std::error_code pathError;
  const auto absolute = std::filesystem::absolute(file, pathError);
  if (pathError) return std::nullopt;
  return normalKey(absolute.lexically_normal().string(), within, st);
}

std::optional<ReadKey> readKey(const std::filesystem::path& file, const std::filesystem::path& within) {
  checkMediaFile(file, within);
  // Stamped before reading: a file changed while it is read differs from its stamp
  // at the next call and is read again.
  // One look for both (a rebuild checks every file it places).
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return keyOf(file, within, st);
}

ReadAssets::Stamp stampOf(const struct stat& st) {
  return {static_cast<std::uintmax_t>(st.st_size),
          st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec,
          static_cast<std::uintmax_t>(st.st_dev),
          static_cast<std::uintmax_t>(st.st_ino),
          static_cast<unsigned>(st.st_mode)};
}

}  // namespace

std::shared_ptr<const MediaAsset> MediaAsset::openReused(const std::filesystem::path& file,
                                                         const std::filesystem::path& within) {
  const auto key = readKey(file, within);
  if (!key) return open(file, within);
  if (auto known = readAssets().find(key->key, key->stamp)) return known;
  auto asset = open(file, within);
  readAssets().keep(key->key, key->stamp, asset);
  return asset;
}

std::shared_ptr<const MediaAsset> MediaAsset::findReused(const std::filesystem::path& file,
                                                         const std::filesystem::path& within) {
  const auto key = readKey(file, within);
  return key ? readAssets().find(key->key, key->stamp) : nullptr;
}

std::shared_ptr<const MediaAsset> MediaAsset::findReusedIn(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != name.npos)
    return nullptr;
  // folder / name, spelt out: a rebuild asks this of every angle file it names.
  std::string file = folder.native();
  if (!file.empty() && file.back() != '/') file += '/';
  file += name;
  // Not following a link: a regular file directly in the folder cannot lead out of
  // it, and one that is the file read before (same file, size, time and rights)
  // passed every check then.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto key = normalAbsolute(file) ? normalKey(file, folder, st) : keyOf(file, folder, st);
  return key ? readAssets().find(key->key, key->stamp) : nullptr;
}

std::shared_ptr<const MediaAsset> MediaAsset::open(const std::filesystem::path& file,
                                                   const std::filesystem::path& within) {
  AVFormatContext* format = openMediaInput(file, {.within = within, .readStreamInfo = true});
  auto asset = std::make_shared<MediaAsset>();
  asset->path_ = file;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    MediaTrack t;
    t.stream = static_cast<int>(i);
    t.type = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::video : MediaType::audio;
    const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(st->start_time, 0);
    std::int64_t length = st->duration;
    if (length == AV_NOPTS_VALUE || length <= 0) {
      // Some containers give only the file's length.
      length = format->duration == AV_NOPTS_VALUE ? 0 : av_rescale_q(format->duration, AV_TIME_BASE_Q, st->time_base);
      length = std::max<std::int64_t>(length - start, 0);
    }
    t.mediaStart = streamTime(start, st->time_base);
    t.timeRange = {MediaTime{0, t.mediaStart.timescale}, streamTime(start + length, st->time_base)};
    if (t.type == MediaType::video) {
      t.width = par->width;
      t.height = par->height;
      if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) t.frameRate = av_q2d(st->avg_frame_rate);
      std::size_t size = 0;
      const auto* matrix =
          reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size));
      if (matrix != nullptr && size >= 9 * sizeof(std::int32_t))
        t.transform = {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
    }
    // Reading the stream's parameters decodes its first packets: a track without a
    // decodable one is left without a pixel or sample format.
    const bool parameters = t.type == MediaType::video ? par->width > 0 && par->height > 0 : par->sample_rate > 0;
    t.decodable = avcodec_find_decoder(par->codec_id) != nullptr && par->format >= 0 && parameters;
    asset->tracks_.push_back(t);
  }
  avformat_close_input(&format);
  return asset;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const {
  std::vector<MediaTrack> out;
  for (const auto& t : tracks_)
    if (t.type == type) out.push_back(t);
  return out;
}

}  // namespace brevanto
