// compress_video and measure_loudness: work on any media file on disk, not on a
// project. compress_video re-encodes a video with an export preset at a loudness
// target, beside the original unless told where; measure_loudness reports a file's
// integrated loudness and sample peak.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "assistant/AgentTool.h"
#include "export/ExportError.h"
#include "export/Exporter.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "platform/media/MediaInput.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultFitMegabytes = 25;
// The quietest loudness reported: below it the gates leave nothing.
constexpr double kSmallestPeak = 1e-9;

double oneDecimal(double v) { return std::round(v * 10) / 10; }

std::int64_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const auto bytes = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::int64_t>(bytes);
}

// The `file` argument as a regular file (a pipe or a device would never end or
// never hold media); throws the sentence the person reads.
fs::path sourceFile(const Json& arguments) {
  const auto given = stringArgument(arguments, "file");
  if (!given) throw ToolError("Pass `file`.");
  const fs::path path = expandedPath(*given);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw ToolError("No file at " + printable(*given) + ".");
  if (!fs::is_regular_file(status)) throw ToolError(printable(*given) + " is not a file.");
  return path;
}

// Runs an export entry, giving its failure as the tool's sentence.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> exporting(Work work) {
  try {
    co_return co_await offMainThread(std::move(work));
  } catch (const ExportError& e) {
    throw ToolError(e.what());
  } catch (const MediaError& e) {
    throw ToolError(std::string(ExportError::kCannotRead) + e.what());
  }
}

QCoro::Task<ToolValue> compressVideo(Json arguments, ToolCallContext call) {
  const fs::path source = sourceFile(arguments);
  const ExportPreset preset = compressPreset(stringArgument(arguments, "preset").value_or(""));
  const std::string extension = preset.container() == ExportContainer::quickTime ? "mov" : "mp4";
  fs::path destination;
  if (const auto path = stringArgument(arguments, "path")) {
    destination = expandedPath(*path);
  } else {
    destination = source.parent_path() / (source.stem().string() + " (compressed)." + extension);
  }
  // Writing over the source would lose it if the export failed half-way, and it is
  // still being read while the new file is written.
  std::error_code ec;
  if (fs::equivalent(source, destination, ec))
    throw ToolError("`path` is the video itself; choose another file to write.");
  const auto target = loudnessTarget(arguments.contains("loudness") ? arguments["loudness"] : Json());
  // A file already there keeps its bytes: the copy takes the next free number.
  OutputName name = outputName(destination, takenRule(arguments, call));
  auto work = [source, preset, target, held = &name] {
    ExportOptions options;
    options.name = held;
    return Exporter::exportFile(
        source, preset, target, held->path(), [](double) {}, options);
  };
  const fs::path written = co_await exporting(std::move(work));
  co_return Json{{"file", written.string()}, {"bytesBefore", sizeOf(source)}, {"bytesAfter", sizeOf(written)}};
}

QCoro::Task<ToolValue> measureLoudness(Json arguments) {
  const fs::path file = sourceFile(arguments);
  auto work = [file] { return Exporter::measureLoudness(file); };
  const std::optional<LoudnessMeter> meter = co_await exporting(std::move(work));
  if (!meter) throw ToolError("No audio in that file.");
  const auto lufs = meter->integratedLUFS();
  const double peak = 20 * std::log10(std::max(meter->peak(), kSmallestPeak));
  co_return Json{{"lufs", lufs ? Json(oneDecimal(*lufs)) : Json()}, {"peakDB", oneDecimal(peak)}};
}

}  // namespace

ExportPreset compressPreset(const std::string& name) {
  using Kind = ExportPreset::Kind;
  const std::pair<const char*, Kind> simple[] = {{"universal1080", Kind::universal1080},
                                                 {"youtube4K", Kind::youtube4K},
                                                 {"small1080", Kind::small1080},
                                                 {"tiny720", Kind::tiny720},
                                                 {"proRes", Kind::proRes}};
  for (const auto& [id, kind] : simple)
    if (name == id) return ExportPreset(kind);
  if (name.starts_with("fit")) {
    const std::string_view digits = std::string_view(name).substr(3);
    int megabytes = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), megabytes);
    const bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                       digits.front() != '-' && megabytes > 0;
    return ExportPreset::fitUnder(whole ? megabytes : kDefaultFitMegabytes);
  }
  return ExportPreset(Kind::universal1080);
}

std::vector<AgentTool> compressTools() {
  AgentTool compress;
  compress.name = std::string(kCompressVideoTool);
  compress.title = "Compress a video";
  compress.description =
      "Re-encode any video file (not just Brevanto projects) with a preset: universal1080, small1080, "
      "tiny720, youtube4K, proRes, or fit<MB> (e.g. fit25: under 25 MB), at YouTube loudness unless `loudness` is "
      "\"off\". Never upscales.";
  compress.declare({param::string("file", "The video (absolute path)").needed().whenMissing("Pass `file`."),
                    param::string("preset", "Preset").defaultsTo("universal1080"),
                    param::string("loudness", "-14, -16, or off").defaultsTo(std::to_string(kDefaultLoudness)),
                    param::string("path", "Where to save (default: next to the file)"),
                    overwriteParameter("a file already at `path`")});
  compress.run = compressVideo;
  return {std::move(compress)};
}

std::vector<AgentTool> loudnessTools() {
  AgentTool measure;
  measure.name = "measure_loudness";
  measure.title = "Measure loudness";
  measure.description =
      "Integrated loudness (LUFS, BS.1770) and sample peak (dBFS) of an audio or video file, e.g. an export.";
  measure.declare({param::string("file", "Absolute path").needed().whenMissing("Pass `file`.")});
  measure.readOnly = true;
  measure.run = measureLoudness;
  return {std::move(measure)};
}

}  // namespace brevanto
