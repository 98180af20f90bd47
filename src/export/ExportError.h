/*
 * Carries an export's failure in three forms: a kind for code to branch on, the full sentence from
 * what(), and the bare detail. The private constructor leaves the static factories as the way to
 * make one, so a kind and the prefix of its sentence always match.
 */
#pragma once
// Thread: any. How an export fails: what() is the sentence shown to the person and
// returned to tools.

#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "model/project/OutputFile.h"

namespace brevanto {

class ExportError : public Error {
 public:
  enum class Kind { cannotRead, cannotWrite, cancelled };

  static constexpr const char* kCannotRead = "Couldn't read the recording: ";
  static constexpr const char* kCannotWrite = "Couldn't write the video: ";
  static constexpr const char* kCancelled = "Export cancelled.";
  // Details the export itself gives.
  static constexpr const char* kNoVideo = "no video in the file";
  static constexpr const char* kUnknown = "unknown";
  static constexpr std::string_view kFileInTheWay = OutputFile::kFileThere;

  static ExportError cannotRead(const std::string& detail) { return {Kind::cannotRead, detail}; }
  static ExportError cannotWrite(const std::string& detail) { return {Kind::cannotWrite, detail}; }
  static ExportError cancelled() { return {Kind::cancelled, {}}; }
  // A taken name has the kind cannotWrite; the sentence is kCannotWrite, then kFileThere, then the
  // path.
  static ExportError fileInTheWay(const std::string& path) { return cannotWrite(std::string(kFileInTheWay) + path); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  ExportError(Kind kind, const std::string& detail)
      : Error(kind == Kind::cannotRead    ? kCannotRead + detail
              : kind == Kind::cannotWrite ? kCannotWrite + detail
                                          : std::string(kCancelled)),
        kind_(kind),
        detail_(detail) {}
  Kind kind_;
  // The reason without its prefix, for use in another sentence; empty after cancelled().
  std::string detail_;
};

}  // namespace brevanto
