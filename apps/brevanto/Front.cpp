// The program's front, the file a person runs. Loading the whole program costs
// most of a short command's time: the media, speech and window libraries bring
// hundreds of shared libraries whose symbols the loader resolves before main().
// Commands that only read a project's files or the dataset library answer here,
// linked against the project model and the datasets alone; everything else (the
// windows, every other command, help and refusals) runs the whole program in this
// same process, with the same arguments, so nothing a person sees differs. Drawing or reading an HTML page
// (render-composition, read-page) runs the page program instead, the one program
// that carries Chromium.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Commands.h"
#include "DataReading.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoMemory = "There was not enough memory to finish the command.";
constexpr const char* kUnexpected = "The command stopped on an unexpected failure.";

// Only the plain forms: `info PROJECT`, and `data list`, `data describe ID` and
// `data query ID SQL` with no option but --as-ai and --limit N. Other options, help
// and mistakes are the whole program's to answer, so they read exactly as they always
// have.
enum class Here { no, info, data };

bool plainWord(const char* word) { return word[0] != '-' && word[0] != '\0'; }

Here answeredHere(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0 && plainWord(argv[2])) return Here::info;
  if (argc < 3 || std::strcmp(argv[1], "data") != 0 || !brevanto::cli::readsData(argv[2])) return Here::no;
  for (int i = 3; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    if (std::strcmp(argv[i], "--as-ai") == 0) continue;
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc && plainWord(argv[i + 1])) {
      ++i;
      continue;
    }
    return Here::no;
  }
  return Here::data;
}

[[noreturn]] void terminateWithSentence() {
  const char* sentence = kUnexpected;
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      sentence = kNoMemory;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s\n", sentence);
  std::_Exit(2);
}

int runHere(Here what, int argc, char** argv) {
  std::set_terminate(terminateWithSentence);
  try {
    if (what == Here::data) return brevanto::cli::readData(std::vector<std::string>(argv + 2, argv + argc));
    return brevanto::cli::info({argv[2]});
  } catch (const std::bad_alloc&) {
    return brevanto::cli::fail(kNoMemory);
  } catch (const std::exception& e) {
    return brevanto::cli::fail(e.what());
  } catch (...) {
    return brevanto::cli::fail(kUnexpected);
  }
}

// The whole program sits beside the front in the build folder, and in the
// installed tree where the build put it (relative to the front's folder); the page
// renderer sits beside it in both.
std::vector<fs::path> wholeProgramPlaces(bool pageRenderer) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = self.parent_path();
  const fs::path installed = (folder / BV_WHOLE_PROGRAM_FROM_FRONT).lexically_normal();
  if (pageRenderer) return {folder / BV_PAGE_RENDERER_NAME, installed.parent_path() / BV_PAGE_RENDERER_NAME};
  return {folder / BV_WHOLE_PROGRAM_NAME, installed};
}

}  // namespace

int main(int argc, char** argv) {
  if (const Here what = answeredHere(argc, argv); what != Here::no) return runHere(what, argc, argv);
  int lastError = ENOENT;
  const bool pageRenderer =
      argc > 1 && (std::strcmp(argv[1], "render-composition") == 0 || std::strcmp(argv[1], "read-page") == 0);
  for (const auto& place : wholeProgramPlaces(pageRenderer)) {
    ::execv(place.c_str(), argv);
    lastError = errno;
  }
  return brevanto::cli::fail(std::string("The program is not complete: its main part could not be started (") +
                             std::strerror(lastError) + ").");
}
