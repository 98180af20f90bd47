// brevanto memory [show]: the creator memory as memory.json holds it (a new memory
// when there is none, or it does not read).
// brevanto memory prompt: the memory as the lines the assistant is given.
// brevanto memory learn HEARD CORRECT: teaches the vocabulary that speech
// recognition wrote HEARD where the person said CORRECT, and saves it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "Commands.h"
#include "foundation/Json.h"
#include "log/SystemFolders.h"
#include "memory/MemoryStore.h"

namespace brevanto::cli {

namespace {

namespace fs = std::filesystem;

// Every line through printable(): what a file holds never acts on the terminal.
void printLines(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::printf("%s\n", printable(std::string_view(text).substr(start, end - start), 100'000).c_str());
    start = end + 1;
  }
}

int learn(const fs::path& file, const std::string& heard, const std::string& correct) {
  MemoryStore store(file);
  CreatorMemory memory = store.memory();
  memory.learnTerm(heard, correct);
  if (memory == store.memory())
    return fail(
        "Nothing to learn: the correct word has no letters or digits, or differs from what was heard "
        "only in letter case.");
  // Learned on the memory as the file holds it when saved: the program's changes stay.
  if (!store.update([&](CreatorMemory& saved) { saved.learnTerm(heard, correct); }))
    return fail(fmt::format("The memory could not be saved in {}.", printable(file.string())));
  memory = store.memory();
  const std::string key = CreatorMemory::termKey(correct);
  for (const auto& term : memory.vocabulary) {
    if (CreatorMemory::termKey(term.text) != key) continue;
    std::string heardAs;
    for (const auto& h : term.heardAs) heardAs += (heardAs.empty() ? "" : ", ") + h;
    std::printf("%s: heard as %s; %d use%s\n", printable(term.text).c_str(),
                heardAs.empty() ? "nothing yet" : printable(heardAs).c_str(), term.uses, term.uses == 1 ? "" : "s");
    break;
  }
  return 0;
}

}  // namespace

int memory(const std::vector<std::string>& args) {
  const std::string usage = "Usage: brevanto memory [show] | memory prompt | memory learn HEARD CORRECT";
  const fs::path support = applicationSupportFolder();
  if (support.empty()) return fail("This computer names no folder for the program's data.");
  const fs::path file = MemoryStore::fileURL(support);
  if (args.empty() || (args.size() == 1 && args[0] == "show")) {
    printLines(dumpPretty(MemoryStore::load(file).toJson()));
    return 0;
  }
  if (args.size() == 1 && args[0] == "prompt") {
    printLines(MemoryStore::load(file).promptText());
    return 0;
  }
  if (args.size() == 3 && args[0] == "learn") return learn(file, args[1], args[2]);
  return fail(usage);
}

}  // namespace brevanto::cli
