#include <cstdio>

#include "Commands.h"
#include "foundation/Files.h"

namespace brevanto::cli {

int fail(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  return 2;
}

Json readJsonFile(const std::string& path) {
  std::string text = readFile(path);  // FileError names the file
  try {
    return parseJson(text);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

}  // namespace brevanto::cli
