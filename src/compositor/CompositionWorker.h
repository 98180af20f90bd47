#pragma once
// Thread: any (it blocks while the outside renderer runs). Graphics the program's own
// offscreen page cannot draw (video or audio in the page, or a page that asks for
// it) go to HyperFrames, an outside renderer run through the person's own npx, when
// the person has switched it on in Settings › Agents. The page's folder is copied to
// a scratch folder, the tool writes PNG frames there, and they are moved into the
// caller's folder as "f%05d.png".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/JsonFwd.h"

namespace brevanto {

// How the outside renderer is reached (tests put their own).
struct CompositionWorkerOptions {
  std::optional<bool> switchedOn;                                   // none: the person's setting
  std::optional<std::vector<std::filesystem::path>> npxCandidates;  // none: the standard places
  std::filesystem::path temporary;                                  // none: the system's temporary folder
  std::chrono::milliseconds limit{std::chrono::minutes(20)};        // the tool is stopped after it
};

struct CompositionWorker {
  // The person's switch: a boolean setting, off when absent.
  static constexpr std::string_view kSwitchKey = "compositions.worker";
  // The package npx runs, pinned: changed only with the program.
  static constexpr std::string_view kPackage = "hyperframes@0.9.84";
  static constexpr std::string_view kChildPath = "/usr/local/bin:/usr/bin:/bin";
  // A page folder larger than this (or with more files) is not copied.
  static constexpr std::uintmax_t kLargestFolderBytes = 512ULL << 20;
  static constexpr std::size_t kMostFolderFiles = 10000;

  struct WorkerError : Error {
    enum class Kind { failed, off, noNode, refused };
    WorkerError(Kind k, std::string sentence) : Error(std::move(sentence)), kind(k) {}
    Kind kind;
  };

  using Options = CompositionWorkerOptions;

  // /usr/local/bin/npx, then /usr/bin/npx.
  static const std::vector<std::filesystem::path>& standardNpxCandidates();
  // The first candidate that is an executable file.
  static std::optional<std::filesystem::path> npxPath(const std::vector<std::filesystem::path>& candidates);
  static std::optional<std::filesystem::path> npxPath() { return npxPath(standardNpxCandidates()); }
  // Whether the person switched the worker on.
  static bool switchedOn();

  // True for a page carrying data-brevanto-render="hyperframes", else when the
  // linter says only the outside renderer draws it.
  static bool isNeeded(std::string_view html);

  // Renders the page (a file inside `projectFolder`, not at its top) for
  // `durationMs` into `into`, an existing folder, and returns the frames' names
  // there in frame order. Throws WorkerError (off, no npx, the tool failed, the
  // folder refused) or brevanto::Error for files and the process.
  static std::vector<std::string> render(const std::filesystem::path& page, const std::filesystem::path& projectFolder,
                                         double durationMs, const Json& variables, const std::filesystem::path& into,
                                         const Options& options = {});
};

}  // namespace brevanto
