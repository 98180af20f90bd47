// The program. With no arguments on a desktop it starts the application with its
// windows; command words (`brevanto info ...`) work without any window, and without
// the cost of starting the GUI.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavutil/log.h>
}

#include "Commands.h"
#include "app/scenes/BrevantoApp.h"
#include "model/project/ProjectBundle.h"

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"timeline", "timeline FILE", brevanto::cli::timeline},
    {"apply", "apply --timeline TIMELINE.json --ops OPS.json [--words WORDS.json] [--locale LOCALE]",
     brevanto::cli::apply},
    {"apply", "apply PROJECT.brevn OPS.json", brevanto::cli::apply},
    {"info", "info PROJECT.brevn", brevanto::cli::info},
    {"versions", "versions PROJECT.brevn", brevanto::cli::versions},
    {"transcribe", "transcribe MEDIA|PROJECT.brevn [--locale L]", brevanto::cli::transcribe},
    {"render-backdrop", "render-backdrop STYLE.json OUT.png [--source WIDTHxHEIGHT] [--overwrite]",
     brevanto::cli::renderBackdrop},
    {"plan-zooms", "plan-zooms PROJECT.brevn", brevanto::cli::planZooms},
    {"captions", "captions PROJECT.brevn --srt|--vtt [--out FILE [--overwrite]]", brevanto::cli::captions},
    {"cleanup", "cleanup PROJECT.brevn", brevanto::cli::cleanup},
    {"render-frame", "render-frame PROJECT.brevn --at MS --out FRAME.png [--size WIDTHxHEIGHT] [--overwrite]",
     brevanto::cli::renderFrame},
    {"dump-plan", "dump-plan PROJECT.brevn", brevanto::cli::dumpPlan},
    {"export", "export PROJECT.brevn [--preset NAME] [--loudness LUFS|as-recorded] [--out FILE] [--overwrite]",
     brevanto::cli::exportProject},
    {"record",
     "record [--seconds N] [--screen ID] [--camera ID]... [--no-mic] [--system-audio] [--preset P] [--into FOLDER]",
     brevanto::cli::record},
    {"tools", "tools [--toolsets LIST]", brevanto::cli::tools},
    {"tool", "tool NAME [JSON]", brevanto::cli::tool},
    {"llm", "llm show | use PRESET [--model ID] [--base-url URL] | key SERVICE [--remove] | test [PROMPT]",
     brevanto::cli::llm},
};

// A display the windows can go to: X11 or Wayland.
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int usage() {
  std::fprintf(stderr, "Usage:\n  brevanto PROJECT.brevn  (opens the project in the editor)\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  brevanto %s\n", c.usage);
  return 2;
}

constexpr const char* kNoMemory = "There was not enough memory to finish the command.";
constexpr const char* kUnexpected = "The command stopped on an unexpected failure.";

// Every failure ends as one sentence and status 2, also one a command did not
// expect: an exception must never abort the program.
int run(const Command& command, const std::vector<std::string>& args) {
  try {
    return command.run(args);
  } catch (const std::bad_alloc&) {
    return brevanto::cli::fail(kNoMemory);
  } catch (const std::exception& e) {
    return brevanto::cli::fail(e.what());
  } catch (...) {
    return brevanto::cli::fail(kUnexpected);
  }
}

// The same for an exception that no handler can catch: one thrown through a
// function that may not throw (the JSON library's destructor allocates, and so
// fails when memory runs out), or on another thread.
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

// `brevanto PROJECT.brevn`: a project folder to open in the editor.
bool namesProject(const char* arg) {
  const std::filesystem::path path(arg);
  std::error_code error;
  return path.extension() == "." + std::string(brevanto::ProjectBundle::extension) && std::filesystem::is_directory(path, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return hasDisplay() ? brevanto::runApplication(argc, argv) : usage();
  if (argc == 2 && namesProject(argv[1])) {
    if (!hasDisplay()) {
      std::fprintf(stderr, "Opening a project needs a display.\n");
      return 2;
    }
    const std::filesystem::path project = std::filesystem::absolute(argv[1]);
    int count = 1;  // the project is not an option of the toolkit
    return brevanto::runApplication(count, argv, project);
  }
  std::set_terminate(terminateWithSentence);
  // A failure reaches the person as one sentence of ours, never as the media
  // libraries' own log lines.
  av_log_set_level(AV_LOG_QUIET);
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return run(c, args);
  brevanto::cli::fail(fmt::format("Unknown command \"{}\".", argv[1]));
  return usage();
}
