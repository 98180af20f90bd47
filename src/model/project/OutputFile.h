#pragma once
// Thread: any. The one rule for every file a command, a tool or an export writes at
// a place the person named: it goes to a regular file outside any project, and a
// file that is there already is replaced only when the person asked for that
// (`--overwrite`, a save panel's confirmation, a tool's `overwrite` argument when
// the person made the call: an agent's argument is not the person's choice). The
// writing itself goes through foundation/PartialFiles.h.

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/Files.h"
#include "foundation/PartialFiles.h"

namespace brevanto {

// A place refused by the rule. reason() is the clause that says why, naming the
// place ("there is already a file at /x/talk.srt"); what() is the whole sentence.
class OutputFileError : public FileError {
 public:
  enum class Kind { exists, notRegular, link, insideProject, noFolder };
  OutputFileError(Kind kind, const std::string& reason, int code);
  Kind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::string reason_;
};

struct OutputFile {
  static constexpr std::string_view kFileThere = brevanto::kFileThere;

  // Throws OutputFileError unless `file` may be written: its folder exists; neither
  // that folder (as written, and with every link resolved) nor any folder above it
  // is a project bundle; and nothing is at the name, or, only with `overwrite`, a
  // regular file that is not a link. A folder, FIFO, device or socket at the name
  // is never written, nor a link, whatever it leads to.
  static void check(const std::filesystem::path& file, bool overwrite);
  // The same for a writer that follows the rule: a numbered name is checked for its
  // folder only (whatever is at the name is stepped around).
  static void check(const std::filesystem::path& file, WhenTaken rule);
};

}  // namespace brevanto
