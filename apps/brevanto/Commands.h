#pragma once
// The program's commands. Each returns the process exit status: 0 on success,
// 2 with one sentence on stderr when the input cannot be used.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"

namespace brevanto::cli {

int timeline(const std::vector<std::string>& args);
int apply(const std::vector<std::string>& args);
int info(const std::vector<std::string>& args);
int versions(const std::vector<std::string>& args);
int transcribe(const std::vector<std::string>& args);
int renderBackdrop(const std::vector<std::string>& args);
int planZooms(const std::vector<std::string>& args);
int renderFrame(const std::vector<std::string>& args);
int dumpPlan(const std::vector<std::string>& args);

// Text taken from files anyone may have written, made safe for a terminal: control
// and format characters and ill-formed UTF-8 become U+FFFD, tabs and line breaks spaces.
std::string printable(std::string_view text);

// "WIDTHxHEIGHT" with whole sides from 1 to `largest`; nothing otherwise.
struct PixelSize {
  int width = 0, height = 0;
};
std::optional<PixelSize> parseSize(const std::string& text, int largest);

// Prints the sentence on stderr and returns 2.
int fail(const std::string& sentence);

// Checks that a path is a project folder (a folder whose name ends in .brevn).
// Throws brevanto::Error with one sentence naming the path.
ProjectBundle projectFolder(const std::string& path);

// A project folder and its manifest. Throws brevanto::Error with one sentence.
struct OpenProject {
  ProjectBundle bundle;
  Manifest manifest;
};
OpenProject openProject(const std::string& path);

// The project's edit as saved, read without changing the project: a new edit of
// the recording when it has none. Throws brevanto::Error naming edit.json when it
// cannot be read.
EditDocument savedEdit(const OpenProject& project);

// Reads a JSON file; failures are brevanto::Error sentences that name the file.
Json readJsonFile(const std::string& path);

// Decodes a record from a file, naming the file in the failure.
template <class T>
T readRecordFile(const std::string& path) {
  Json j = readJsonFile(path);
  try {
    return decodeJson<T>(j);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

}  // namespace brevanto::cli
