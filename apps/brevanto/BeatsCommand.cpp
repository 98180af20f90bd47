// brevanto beats FILE: the beat grid of a music or movie file's sound as JSON (the
// form cut_to_beat keeps beside the music).
#include <fmt/format.h>

#include "Commands.h"
#include "audio/Beats.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage = "Usage: brevanto beats FILE";
constexpr int kNoBeatStatus = 1;

}  // namespace

int beats(const std::vector<std::string>& args) {
  if (args.size() != 1) return fail(kUsage);
  try {
    const std::optional<Beats> found = Beats::analyse(args[0]);
    if (!found) {
      fmt::print(stderr, "{}\n",
                 printable(fmt::format("No steady beat in \"{}\": it has no sound, is shorter than 4.8 seconds, or "
                                       "is silent.",
                                       args[0])));
      return kNoBeatStatus;
    }
    fmt::print("{}\n", dumpForTerminal(found->toJson(), true));
  } catch (const Error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace brevanto::cli
