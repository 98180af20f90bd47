// Saving and importing skills. Every check that can come first does; the new skill
// is then built in a hidden staging folder of the skills folder and put in place in
// one step, so a failure leaves the skills folder as it was. Copies never follow
// symbolic links: only regular files are copied, opened without following a link,
// and their bytes are counted as they are written.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "platform/async/OffMainThread.h"
#include "speech/models/FolderSwap.h"
#include "tools/skills/SkillFiles.h"
#include "tools/skills/SkillLibrary.h"
#include "tools/skills/SkillWrites.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// The messages spell out the limits and must change with the class's constants: 65,536 bytes are
// 64 KB and 209,715,200 bytes are 200 MB. Those that begin with a space follow the name of a file
// or folder.
constexpr std::string_view kTooLong = "The instructions are too long (SKILL.md is capped at 64 KB).";
constexpr std::string_view kWrongKind =
    " can't go in a skill: only images, audio, video, fonts, HTML/CSS and text files can.";
constexpr std::string_view kNotAFile = " isn't a file.";
constexpr std::string_view kTooBig = "A skill can hold up to 200 MB.";
constexpr std::string_view kTooMany = "A skill can hold up to 500 files and 200 MB.";
constexpr std::string_view kNoInstructions = " has no SKILL.md, so it isn't a skill.";
constexpr std::string_view kBadInstructions = "SKILL.md must be UTF-8 text under 64 KB.";
constexpr std::string_view kNoName = "Give the skill a name (letters, digits and dashes) in its SKILL.md.";
constexpr std::string_view kNotReadBack = "Saved, but the skill couldn't be read back.";

fs::path withoutTrailingSeparator(fs::path path) {
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Works for a path that ends in a slash too: "/s/notes/" gives "notes", where filename alone would
// be empty.
std::string lastComponent(const fs::path& path) { return withoutTrailingSeparator(path).filename().string(); }

using skillfiles::Descriptor;
using skillfiles::failWith;

// Copies a regular file to a new file, never through a link at either end, and
// refuses with `overLimit` once more than `budget` bytes were read (a file that grew
// after it was measured). Gives the bytes copied.
std::uintmax_t copyRegularFile(const fs::path& from, const fs::path& to, std::uintmax_t budget,
                               std::string_view overLimit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW makes it fail
  // when the last component is a link.
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (in.get() < 0) failWith("read", from, errno);
  struct stat st {};
  // Asked of the descriptor, not the path, so the type checked is that of the very file being
  // read, even if the path is replaced meanwhile.
  if (::fstat(in.get(), &st) != 0) failWith("read", from, errno);
  if (!S_ISREG(st.st_mode)) failWith("copy", from, EINVAL);
  ::fcntl(in.get(), F_SETFL, O_RDONLY);
  // O_EXCL demands that the target doesn't exist yet, so save clears it first. The mask passes on
  // the permission bits but not set-user-ID and the like.
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  // Thrown before the try block, so a file that was already there isn't deleted by the clean-up
  // below.
  if (out.get() < 0) failWith("write", to, errno);
  std::uintmax_t copied = 0;
  char buffer[1 << 16];
  try {
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        failWith("read", from, errno);
      }
      if (n == 0) break;
      copied += static_cast<std::uintmax_t>(n);
      // Counted before writing, so no more than the budget reaches the target. With a budget of
      // 10, ten bytes pass and an eleventh ends the copy.
      if (copied > budget) throw SkillError(std::string(overLimit));
      // write may take fewer bytes than it was offered; the loop sends the rest.
      for (ssize_t written = 0; written < n;) {
        const ssize_t w = ::write(out.get(), buffer + written, static_cast<std::size_t>(n - written));
        if (w < 0) {
          if (errno == EINTR) continue;
          failWith("write", to, errno);
        }
        written += w;
      }
    }
    // close can report a write error that shows up late, so its result is checked. The descriptor
    // is released first, or the destructor would close the same number again.
    if (::close(out.release()) != 0) failWith("write", to, errno);
  } catch (...) {
    std::error_code ignored;
    fs::remove(to, ignored);
    throw;
  }
  return copied;
}

// A hidden folder of its own in the skills folder, removed again when it goes out
// of scope unless it was put in place.
class Staging {
 public:
  // The leading dot hides the folder from scans, and its place inside the root keeps it on the
  // root's file system, which the final rename needs.
  explicit Staging(const fs::path& root)
      : path_(root / (".incoming-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString())) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) failWith("make", root, ec.value());
    // create_directory gives false without an error when the folder already exists; that becomes
    // EEXIST, since staging must start out empty.
    if (!fs::create_directory(path_, ec)) failWith("make", path_, ec ? ec.value() : EEXIST);
  }
  ~Staging() {
    // After a successful rename nothing is left at this path, and remove_all on a missing path
    // does nothing.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Looks at the path itself: a link to a folder, a missing path and a failed query all give false.
bool isRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

std::string extensionOf(const fs::path& file) {
  const std::string extension = file.extension().string();
  // "Photo.PNG" has the extension ".PNG" and gives "png", the form used in allowedExtensions. A
  // file without an extension gives an empty text, which that list doesn't hold.
  return extension.empty() ? std::string() : lowercased(extension.substr(1));
}

}  // namespace

std::mutex& skillWrites() {
  static std::mutex writes;
  return writes;
}

// The mutex orders the threads of this program, the file lock keeps other programs out. The mutex
// isn't recursive, so code that holds a SkillWriting must not call a function that makes another.
SkillWriting::SkillWriting(const fs::path& root) : writes_(skillWrites()) {
  // Beside the skills folder, which holds nothing but skills and need not be there yet.
  std::error_code ec;
  fs::create_directories(root.parent_path(), ec);
  if (ec)
    throw FileError("Could not make the folder " + root.parent_path().string() + ": " + ec.message() + ".", ec.value());
  lock_ = std::make_unique<FileLock>(ownFileLock(root), ownFileLockPatience);
}

const std::vector<std::string_view>& SkillLibrary::allowedExtensions() {
  static const std::vector<std::string_view> all{"png", "jpg",  "jpeg",  "heic", "gif", "webp", "svg", "mp3",
                                                 "m4a", "wav",  "aiff",  "caf",  "mp4", "mov",  "m4v", "ttf",
                                                 "otf", "woff", "woff2", "html", "css", "md",   "txt", "json"};
  return all;
}

// Hidden files count here although copyTree leaves them out. An entry whose size can't be read
// adds nothing.
std::uintmax_t SkillLibrary::folderSize(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec) break;
    std::error_code attributes;
    if (walk->symlink_status(attributes).type() != fs::file_type::regular || attributes) continue;
    const std::uintmax_t size = walk->file_size(attributes);
    if (!attributes) total += size;
  }
  return total;
}

void SkillLibrary::copyTree(const fs::path& source, const fs::path& staging) {
  std::error_code ec;
  fs::recursive_directory_iterator walk(source, fs::directory_options::none, ec);
  if (ec) throw SkillError("Couldn't read " + lastComponent(source) + ".");
  // Normalised like the entries below, so that their relative paths come out right: from
  // "/s/./notes/", the entry "/s/./notes/img/a.png" gives "img/a.png".
  const fs::path base = withoutTrailingSeparator(source.lexically_normal());
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    if (ec) failWith("read", source, ec.value());
    const fs::directory_entry& entry = *walk;
    if (entry.path().filename().string().starts_with('.')) {
      walk.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) failWith("read", entry.path(), ec.value());
    // Folders are made only when a file in them is copied, so an empty one doesn't come along.
    if (status.type() != fs::file_type::regular) continue;
    const fs::path below = entry.path().lexically_normal().lexically_relative(base);
    if (below.empty() || below == ".") continue;
    // A path with ".." in it would land outside the staging folder.
    if (std::ranges::any_of(below, [](const fs::path& part) { return part == ".."; })) continue;
    const std::uintmax_t size = entry.file_size(ec);
    if (ec) failWith("read", entry.path(), ec.value());
    // Comparing with the room left avoids a sum that could overflow. bytes can't pass the limit,
    // because each copy is held to that room. With 209,715,000 bytes copied, 200 are left and a
    // file of 201 is refused, as is a 501st file of any size.
    if (files == kMostCopiedFiles || size > kLargestSkillBytes - bytes) throw SkillError(std::string(kTooMany));
    const fs::path target = staging / below;
    fs::create_directories(target.parent_path(), ec);
    if (ec) failWith("make", target.parent_path(), ec.value());
    // Adds what was really copied, which can differ from the size measured above.
    bytes += copyRegularFile(entry.path(), target, kLargestSkillBytes - bytes, kTooMany);
    ++files;
  }
}

// Callers hold a SkillWriting, or the target could change between the test and the move.
Skill SkillLibrary::installStaged(const fs::path& staging, std::string_view name, const fs::path& root) {
  const fs::path folder = root / std::string(name);
  std::error_code ec;
  // Sees a dangling link too, which a plain exists would report as missing.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    replaceFolder(staging, folder);
  } else if (::rename(staging.c_str(), folder.c_str()) != 0) {
    failWith("put the new skill in", folder, errno);
  }
  // Read from the final place, so that the paths in the result point there and not into staging.
  auto skill = loadSkill(folder);
  if (!skill) throw SkillError(std::string(kNotReadBack));
  return std::move(*skill);
}

Skill SkillLibrary::save(std::string_view name, std::string_view description, std::string_view instructions,
                         const std::vector<fs::path>& files, const fs::path& root) {
  // The skill's folder is copied under the lock: what another program saved into it
  // is kept.
  const SkillWriting writing(root);
  const std::string text = skillMarkdown(name, description, instructions);
  // The cap covers the whole file, front matter included; exactly 65,536 bytes still pass.
  if (text.size() > kLargestInstructionBytes) throw SkillError(std::string(kTooLong));
  const fs::path folder = root / std::string(name);
  const bool existing = isRealFolder(folder);
  // The old files count in full, even those that a new one is about to replace.
  std::uintmax_t total = existing ? folderSize(folder) : 0;
  std::vector<std::uintmax_t> sizes;
  const auto& allowed = allowedExtensions();
  // All given files are checked before staging is made, so a refused one costs no copying. sizes
  // keeps one entry per file, in the same order.
  for (const fs::path& file : files) {
    if (std::ranges::find(allowed, extensionOf(file)) == allowed.end())
      throw SkillError(lastComponent(file) + std::string(kWrongKind));
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || status.type() != fs::file_type::regular) throw SkillError(file.string() + std::string(kNotAFile));
    std::uintmax_t size = fs::file_size(file, ec);
    // A size that can't be read counts as 0; the slack below then has to cover the file's bytes.
    if (ec) size = 0;
    total += size;
    if (total > kLargestSkillBytes) throw SkillError(std::string(kTooBig));
    sizes.push_back(size);
  }

  Staging staging(root);
  // The old files come first, so that the new text and files can take the place of those with the
  // same name.
  if (existing) copyTree(folder, staging.path());
  std::error_code ec;
  fs::remove(staging.path() / kInstructionFile, ec);
  writeFileAtomically(staging.path() / kInstructionFile, text);
  // The room left under the cap. It is used only when files were given, and then the loop above
  // has kept total within the cap, so the difference can't wrap.
  std::uintmax_t slack = kLargestSkillBytes - total;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string leaf = lastComponent(files[i]);
    // A given file named SKILL.md is passed over, or it would replace the text just written.
    if (leaf == kInstructionFile) continue;
    const fs::path target = staging.path() / leaf;
    // copyRegularFile refuses an existing target. Of two given files with the same name, the later
    // one stays.
    fs::remove_all(target, ec);
    // A file measured at 100 bytes with a slack of 50 may grow to 150. If 120 bytes arrive, 20 are
    // taken off and 30 are left for the next files; a file that shrank gives nothing back.
    const std::uintmax_t copied = copyRegularFile(files[i], target, sizes[i] + slack, kTooBig);
    if (copied > sizes[i]) slack -= copied - sizes[i];
  }
  return installStaged(staging.path(), name, root);
}

namespace {

// A folder of the system's temporary folder for one unpacked archive, removed
// again when it goes out of scope, whatever happened.
class TemporaryFolder {
 public:
  // Only chooses the path; unpackArchive makes the folder. The UUID keeps imports that run at the
  // same time apart.
  TemporaryFolder() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    path_ = (ec ? fs::path("/tmp") : base) /
            ("Brevanto-skill-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Imports the skill in `folder`; `chosen` is what the person picked (the folder or
// the archive), `fallbackName` names the skill when its front matter doesn't.
Skill importFolder(const fs::path& folder, const std::string& chosen, const std::string& fallbackName,
                   const fs::path& root) {
  const SkillWriting writing(root);
  const fs::path instructions = folder / SkillLibrary::kInstructionFile;
  std::error_code ec;
  // A linked SKILL.md is refused: copyTree skips links, so the skill would arrive without its
  // instructions.
  const fs::file_status status = fs::symlink_status(instructions, ec);
  if (ec || status.type() != fs::file_type::regular) throw SkillError(chosen + std::string(kNoInstructions));
  const std::uintmax_t size = fs::file_size(instructions, ec);
  if (ec) throw SkillError(chosen + std::string(kNoInstructions));
  if (size > SkillLibrary::kLargestInstructionBytes) throw SkillError(std::string(kBadInstructions));
  std::string text;
  try {
    text = readFile(instructions, ReadBounds(SkillLibrary::kLargestInstructionBytes));
  } catch (const FileError& e) {
    // The file can grow between the size check and the reading, and then gets the same message as
    // one that was too big from the start.
    if (e.code() == EFBIG) throw SkillError(std::string(kBadInstructions));
    throw;
  }
  if (!isWellFormedUtf8(text)) throw SkillError(std::string(kBadInstructions));

  const SkillFrontMatter read = SkillFrontMatter::parse(text);
  std::optional<std::string> name;
  // folderName gives nothing for a name such as "!!!", so the fallback serves for an unusable name
  // as well as a missing one.
  if (read.name) name = SkillLibrary::folderName(*read.name);
  if (!name) name = SkillLibrary::folderName(fallbackName);
  if (!name) throw SkillError(std::string(kNoName));

  Staging staging(root);
  SkillLibrary::copyTree(folder, staging.path());
  return SkillLibrary::installStaged(staging.path(), *name, root);
}

}  // namespace

Skill SkillLibrary::importSkill(const fs::path& source, const fs::path& root) {
  const fs::path chosen = withoutTrailingSeparator(source);
  if (extensionOf(chosen) != "zip") return importFolder(chosen, lastComponent(chosen), lastComponent(chosen), root);
  // Unpacked outside the skills folder, before the write path is taken: only the
  // copy into the staging folder waits for other writes.
  const TemporaryFolder unpacked;
  unpackArchive(chosen, unpacked.path());
  const fs::path folder = archiveSkillFolder(unpacked.path());
  // With SKILL.md at the archive's top, the folder is the temporary one with its random name, so
  // "weather.zip" gives "weather" instead.
  const std::string fallback = folder == unpacked.path() ? chosen.stem().string() : lastComponent(folder);
  return importFolder(folder, lastComponent(chosen), fallback, root);
}

QCoro::Task<Skill> SkillLibrary::install(fs::path source) {
  createRoot();
  const std::weak_ptr<int> alive = alive_;
  QCoro::Task<Skill> importing =
      offMainThread(std::function([source, root = root_] { return importSkill(source, root); }));
  Skill skill = co_await std::move(importing);
  qCInfo(Log::app, "Installed skill %s", skill.name.c_str());
  // The skill is in place even if the library is gone by now; just the reload is left out, and the
  // caller still gets the skill.
  if (!alive.expired()) co_await reload();
  co_return skill;
}

}  // namespace brevanto
