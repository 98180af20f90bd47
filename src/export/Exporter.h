#pragma once
// Thread: the caller's, which each entry occupies until it returns (the render's
// pictures are drawn on threads of their own). Renders a project's edit into a
// movie file of a preset, bringing its sound to a loudness target in up to two
// measuring passes; re-encodes a movie file to a preset; measures a file's loudness.
// Entries share nothing, so exports can run side by side.

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "audio/Loudness.h"
#include "compositor/CompositionBuilder.h"
#include "export/ExportSources.h"
#include "export/GifExport.h"
#include "foundation/PartialFiles.h"
#include "model/exportpresets/ExportPreset.h"

namespace brevanto {

struct ExportOptions {
  // A file at the destination is replaced only when this is set; otherwise the
  // export fails before it starts. A place inside a project, a link or anything
  // but a regular file is refused either way (model/project/OutputFile.h).
  bool replaceExisting = false;
  // The name the caller holds for the file, its path the destination
  // (foundation/PartialFiles.h): the file takes it through it, replacing nothing
  // else; replaceExisting is not looked at then.
  OutputName* name = nullptr;
  // Cancels the export: it ends with "Export cancelled." and leaves no file.
  std::stop_token stop;
  // The composition builder's services; its stand-ins when absent.
  BuildServices* services = nullptr;
};

// A project's export as written: the file, and a sentence for each item of the
// edit that the render had to leave out (LeftOutItems), for the person to be told.
struct ExportedProject {
  std::filesystem::path file;
  std::vector<std::string> leftOut;
};

class Exporter {
 public:
  using Progress = std::function<void(double)>;

  using Options = ExportOptions;

  // An edit's length of zero renders nothing.
  static constexpr const char* kEmptyEdit = "the edit is empty";

  // Renders the edit with the preset and its plan (made by the caller, see
  // projectPlan()). With a loudness target and sound, the mixed sound is measured,
  // measured again with the gain and the limiter, and written with the corrected
  // gain; without a target it is written as mixed. Returns the destination and the
  // items the render left out; progress is told only while rendering. Throws
  // ExportError, or the composition builder's MediaError when a recording cannot be
  // read.
  static ExportedProject exportProject(const ProjectBundle& bundle, const Manifest& manifest,
                                       const EditDocument& document, const ExportPreset& preset, const ExportPlan& plan,
                                       bool accurateSegmentation, std::optional<double> loudnessTarget,
                                       const std::filesystem::path& destination, const Progress& progress,
                                       const Options& options = {});

  // Re-encodes a movie at its own size (upright), at its frame rate rounded and at
  // least 24, with one measuring pass for the target. Throws ExportError
  // ("no video in the file" for a file without pictures) or MediaError when the
  // file cannot be opened.
  static std::filesystem::path exportFile(const std::filesystem::path& source, const ExportPreset& preset,
                                          std::optional<double> loudnessTarget,
                                          const std::filesystem::path& destination, const Progress& progress,
                                          const Options& options = {});

  // A meter fed all of a file's sound (its audio tracks summed); nothing when it
  // has none. Throws ExportError or MediaError.
  static std::optional<LoudnessMeter> measureLoudness(const std::filesystem::path& file, std::stop_token stop = {});

  // One measuring pass over a sound, through the limiter with the gain when there
  // is one. Throws ExportError, cancelled when `stop` asks.
  static LoudnessMeter measure(SoundSource& sound, std::optional<double> gainDB, std::stop_token stop = {});

  // The gain that brings a measured loudness to a target, within what the limiter
  // is made for (-20 to +30 dB).
  static double gainFor(double target, double measured, double gainSoFar = 0);

  // "Export loudness: mix -23.4 LUFS, gain 9.7 dB to -14".
  static std::string loudnessLine(double mixLUFS, double gainDB, double target);

  // Writes a stretch of the edit as a GIF that loops for ever (GifExport.h): under a
  // partial name renamed when complete, so a failure leaves nothing and an existing
  // file is replaced only with options.replaceExisting. Throws ExportError
  // (cannotWrite "GIF" when there is no frame to write or the file cannot be made,
  // "GIF finalize" when it cannot be finished; cannotRead when a frame cannot be
  // drawn) or the composition builder's MediaError.
  static GIFResult exportGIF(const ProjectBundle& bundle, const Manifest& manifest, const EditDocument& document,
                             const GIFOptions& gif, const std::filesystem::path& destination,
                             const Progress& progress = {}, const Options& options = {});
  // The plan a project's export uses: the edit's canvas size, the recording's frame
  // rate (at most 30 with halfFrameRate) and the edit's length.
  static std::optional<ExportPlan> projectPlan(const ExportPreset& preset, const Manifest& manifest,
                                               const EditDocument& document, bool halfFrameRate = false);
};

}  // namespace brevanto
