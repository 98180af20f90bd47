#include "director/DroneImport.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}
#include <unicode/utf8.h>

#include "director/DroneClip.h"
#include "director/DroneColor.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "platform/media/MediaInput.h"
#include "platform/video/FrameGrabber.h"

namespace brevanto::DroneImport {

namespace fs = std::filesystem;

namespace {

// The magic numbers of statfs(2) for the kernel's pseudo file systems.
constexpr long kPseudo[] = {
    0x9fa0 /* proc */,        0x62656572 /* sysfs */,   0x1cd1 /* devpts */,      0x27e0eb /* cgroup */,
    0x63677270 /* cgroup2 */, 0x64626720 /* debugfs */, 0x74726163 /* tracefs */, 0x73636673 /* securityfs */};

bool isPseudo(const fs::path& folder) {
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const fs::path r(root);
    const auto [end, _] = std::mismatch(r.begin(), r.end(), folder.begin(), folder.end());
    if (end == r.end()) return true;
  }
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

void walk(const fs::path& folder, std::vector<fs::path>& out) {
  if (isPseudo(folder)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && out.size() < kMostFiles; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    const fs::file_status own = it->symlink_status(kind);
    if (name.starts_with('.')) {
      if (fs::is_directory(own)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(own)) {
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
  for (std::size_t n = 0; n < count && i < length; ++n) U8_FWD_1(bytes, i, length);
  return std::string(text.substr(0, static_cast<std::size_t>(i)));
}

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

}  // namespace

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
    options.readStreamInfo = false;
    AVFormatContext* input = openMediaInput(file, options);
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
      tags.try_emplace(lowercased(entry->key), entry->value);
    avformat_close_input(&input);
  } catch (const std::exception&) {
    // A file whose container does not read has no tags.
  }
  return tags;
}

std::optional<std::string> metadataString(const std::map<std::string, std::string>& tags, std::string_view identifier) {
  for (const std::string& key : {std::string(identifier), "com.apple.quicktime." + std::string(identifier)}) {
    const auto found = tags.find(key);
    if (found == tags.end()) continue;
    const std::string_view trimmed = trimWhitespace(found->second);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  return std::nullopt;
}

std::optional<Facts> facts(const fs::path& file, const std::vector<std::string>& siblings) {
  Facts f;
  try {
    f.video = VideoImporter::facts(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto tags = metadata(file);
  f.make = metadataString(tags, "make");
  f.model = metadataString(tags, "model");

  const std::string srtName = lowercased(file.stem().string()) + ".srt";
  std::optional<std::string> text;
  for (const std::string& sibling : siblings) {
    if (lowercased(sibling) != srtName) continue;
    text = readSrt(file.parent_path() / sibling);
    break;
  }
  const std::optional<std::string> start =
      text ? std::optional<std::string>(firstCharacters(*text, kRecognitionCharacters)) : std::nullopt;
  f.recognition = DroneClip::recognise(file, siblings, start, f.make, f.model);
  f.srt = f.recognition.srt;
  if (f.srt) f.srtText = std::move(text);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  f.bytes = ec ? 0 : static_cast<std::int64_t>(size);
  return f;
}

Candidate candidate(const std::vector<DroneClip::Part>& parts, const std::vector<Facts>& facts, const Facts& first) {
  Candidate c;
  c.parts = parts;
  std::vector<std::pair<std::string, double>> texts;
  double offset = 0;
  for (const Facts& f : facts) {
    if (f.srtText) texts.emplace_back(*f.srtText, offset);
    offset += f.video.seconds;
    c.srts.push_back(f.srt);
    c.seconds += f.video.seconds;
    c.bytes += f.bytes;
  }
  if (!texts.empty()) c.telemetry = DroneTelemetry::parse(texts, 5);
  c.recognition = first.recognition;
  if (!c.telemetry) std::erase(c.recognition.evidence, DroneInfo::Evidence::srt);
  c.make = c.recognition.maker ? c.recognition.maker : first.make;
  c.model = c.recognition.model ? c.recognition.model : first.model;
  c.fps = first.video.fps;
  c.width = static_cast<int>(first.video.displaySize.width);
  c.height = static_cast<int>(first.video.displaySize.height);
  c.hdr = first.video.hdr;
  c.hlg = first.video.hlg;
  c.rotated = first.video.rotated;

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

QImage poster(const Candidate& candidate, int maxSize) {
  std::vector<fs::path> sources;
  if (candidate.recognition.lrf) sources.push_back(*candidate.recognition.lrf);
  if (!candidate.parts.empty()) sources.push_back(candidate.parts.front().url);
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
      return view.copy();
    } catch (const std::exception&) {
      // The next source may read.
    }
  }
  return {};
}

void sortCandidates(std::vector<Candidate>& candidates) {
  const auto name = [](const Candidate& c) {
    return c.parts.empty() ? std::string() : c.parts.front().url.filename().string();
  };
  std::ranges::stable_sort(candidates,
                           [&](const Candidate& a, const Candidate& b) { return standardLess(name(a), name(b)); });
}

}  // namespace brevanto::DroneImport
