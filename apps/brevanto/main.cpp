// The program: until the application's windows exist, a small command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Commands.h"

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
    {"transcribe", "transcribe MEDIA [--locale L]", brevanto::cli::transcribe},
    {"render-backdrop", "render-backdrop STYLE.json OUT.png [--source WIDTHxHEIGHT]", brevanto::cli::renderBackdrop},
    {"plan-zooms", "plan-zooms PROJECT.brevn", brevanto::cli::planZooms},
};

int usage() {
  std::fprintf(stderr, "Usage:\n");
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

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(terminateWithSentence);
  if (argc < 2) return usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return run(c, args);
  brevanto::cli::fail(fmt::format("Unknown command \"{}\".", argv[1]));
  return usage();
}
