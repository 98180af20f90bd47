#pragma once
// Thread: any. Whole-file reading and atomic whole-file writing.

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/Error.h"

namespace brevanto {

// A file-system failure; code() is the errno value behind it (0 when unknown).
class FileError : public Error {
 public:
  FileError(const std::string& sentence, int code) : Error(sentence), code_(code) {}
  int code() const { return code_; }
  bool notFound() const;

 private:
  int code_;
};

// Reads a whole file. Throws FileError.
std::string readFile(const std::filesystem::path& path);

// Writes a whole file atomically: the bytes go to a temporary file in the same
// folder, are flushed to disk, and the temporary file then replaces the target in
// one rename. On any failure the temporary file is removed, the target is left as
// it was, and FileError is thrown. An existing file's permissions are kept.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brevanto
