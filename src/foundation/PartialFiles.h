#pragma once
// Thread: any. The one way a file is written at a place a caller names: under a
// hidden name beside it ("." + the destination's name + ".partial-" + six
// characters no one can guess) until it is whole, then renamed into place in one
// step. The partial file goes on every way out unless it took the name. A file
// already at the name is never replaced unless the person chose that (a save
// dialog's Replace, --overwrite): the writer takes the next free number ("NAME 2")
// or refuses, naming the file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

class PartialFile {
 public:
  static constexpr std::string_view kInfix = ".partial-";

  // Throws std::system_error (with errno) when the folder takes no new file.
  explicit PartialFile(const std::filesystem::path& destination);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Gives the file the destination's name in one step, then flushes the folder.
  // Without `replace` it fails with EEXIST when something has that name. Throws
  // std::system_error (with errno); the file stays partial then.
  void moveTo(const std::filesystem::path& destination, bool replace);

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// What a writer does when something is at the name it was given already.
enum class WhenTaken {
  numbered,  // the first free of "NAME.ext", "NAME 2.ext", "NAME 3.ext" and so on
  refused,   // a FileError naming the file (EEXIST)
  replaced,  // only where the person chose it: a save dialog's Replace, --overwrite
};

// The clause a refusal names the file with: "there is already a file at /x/talk.srt".
inline constexpr std::string_view kFileThere = "there is already a file at ";

class FileError;
// The refusal of a taken name: "Could not write the file: there is already a file
// at /x/talk.srt." (EEXIST).
FileError nameTaken(const std::filesystem::path& file);

// The name a file will take, chosen when the writer starts and held until the file
// takes it. A numbered name is held by an empty file made for it (so two writers
// never choose the same one), which only this object replaces, and only while it
// is still the one made here; it goes again when nothing fills it. A refused name
// is checked now and taken without replacing; a replaced one is taken as it is.
class OutputName {
 public:
  // Throws FileError naming the file: a refused name that is taken (EEXIST), a
  // folder that takes no file, no free number.
  OutputName(const std::filesystem::path& wanted, WhenTaken rule);
  // Files that go together, the stem with each ending ("Demo" with ".mp4" and
  // ".srt"): all under the first number free for every one of them.
  static std::vector<OutputName> together(const std::filesystem::path& folder, std::string_view stem,
                                          const std::vector<std::string>& endings, WhenTaken rule);
  ~OutputName();
  OutputName(OutputName&& other) noexcept;
  OutputName& operator=(OutputName&&) = delete;
  OutputName(const OutputName&) = delete;
  OutputName& operator=(const OutputName&) = delete;

  const std::filesystem::path& path() const { return path_; }
  WhenTaken rule() const { return rule_; }

  // Gives the partial file this name in one step. Throws std::system_error: EEXIST
  // when another file has taken the name meanwhile (that file is left as it is).
  void fill(PartialFile& partial);

 private:
  struct Chosen {};
  OutputName(std::filesystem::path path, WhenTaken rule, Chosen) : path_(std::move(path)), rule_(rule) {}
  static OutputName chosen(const std::filesystem::path& wanted, WhenTaken rule);
  // The held file when it is still the empty one made here.
  bool stillHeld() const;

  std::filesystem::path path_;
  WhenTaken rule_ = WhenTaken::refused;
  bool holding_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// Writes the bytes as a whole file at the name (through a partial file beside it,
// flushed before the rename). Throws FileError naming the file.
void writeOutputFile(OutputName& name, std::string_view bytes);
// The same at the name the rule gives `wanted`; returns the path written.
std::filesystem::path writeOutputFile(const std::filesystem::path& wanted, std::string_view bytes, WhenTaken rule);

// Copies `from` to the name likewise. Throws FileError naming the name's file.
void copyOutputFile(const std::filesystem::path& from, OutputName& name);
std::filesystem::path copyOutputFile(const std::filesystem::path& from, const std::filesystem::path& wanted,
                                     WhenTaken rule);

// Copies `from` to `to` through a partial file renamed over `to` when whole, so a
// failed copy leaves what was there. For the program's own places, or a place the
// person chose to replace. Throws FileError naming `to`.
void copyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brevanto
