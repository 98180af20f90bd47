#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Leftovers.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Dates an entry itself (a link too, not what it leads to) `days` back.
void age(const fs::path& entry, int days) {
  const std::time_t then = std::time(nullptr) - days * 86'400;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

// One sweep over one folder: what killed exports and transcriptions left goes once a
// day old, the adaptation folder of a process that is gone goes at once; what may
// still be written, what is not ours by name or by owner, and links, stay.
TEST(Leftovers, OnlyOurOwnAbandonedLeftoversGo) {
  testing::ScratchFolder folder;
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(::getpid());
  const bool root = ::geteuid() == 0;  // only root can give a file to another user
  enum class Kind { file, directory, link };
  struct Case {
    std::string name;
    Kind kind;
    int days;  // how long ago it was last written
    bool goes;
    bool others = false;  // another user's
  };
  std::vector<Case> cases = {
      {".talk.mp4.partial-Ab12Cd", Kind::file, 2, true},
      {".talk.mp4.partial-Xy34Zw", Kind::file, 0, false},  // an export still writing it
      {"brevanto-stt-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.wav", Kind::file, 2, true},
      {"brevanto-stt-11111111-2222-3333-4444-555555555555.wav", Kind::file, 0, false},  // still read
      {"brevanto-stt-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.wav", Kind::file, 2, false},  // not a name we make
      {"brevanto-stt-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.wav.txt", Kind::file, 2, false},
      {"brevanto-stt-notes.wav", Kind::file, 2, false},
      {"talk.wav", Kind::file, 2, false},
      {".notes.partial-Ab12", Kind::file, 2, false},
      {"brevanto-stt-22222222-2222-3333-4444-555555555555.wav", Kind::directory, 2, false},
      {"brevanto-stt-33333333-2222-3333-4444-555555555555.wav", Kind::link, 2, false},
      {".linked.mp4.partial-Ab12Cd", Kind::link, 2, false},
      {"brevanto-adapt-" + ended + "-a1B2c3", Kind::directory, 0, true},  // its process is gone
      {"brevanto-adapt-" + running + "-a1B2c3", Kind::directory, 2, false},
      {"brevanto-adapt-" + ended + "-linked", Kind::link, 2, false},
      {"brevanto-adapt-" + ended + "-isfile", Kind::file, 2, false},
      {"brevanto-adapt-a1B2c3", Kind::directory, 2, false},
  };
  if (root) {
    cases.push_back({".theirs.mp4.partial-Ab12Cd", Kind::file, 2, false, true});
    cases.push_back({"brevanto-stt-44444444-2222-3333-4444-555555555555.wav", Kind::file, 2, false, true});
    cases.push_back({"brevanto-adapt-" + ended + "-zZ9yY8", Kind::directory, 2, false, true});
  }
  fs::create_directory(folder / "elsewhere");
  writeFileAtomically(folder / "elsewhere" / "keep", "kept");
  for (const auto& c : cases) {
    const fs::path entry = folder / c.name;
    switch (c.kind) {
      case Kind::file:
        writeFileAtomically(entry, "half");
        break;
      case Kind::directory:
        fs::create_directory(entry);
        writeFileAtomically(entry / "inside", "half");
        break;
      case Kind::link:
        fs::create_directory_symlink(folder / "elsewhere", entry);
        break;
    }
    if (c.others) {
      ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
    }
    age(entry, c.days);
  }
  age(folder / "elsewhere", 2);

  const int gone = removeLeftovers(folder.path());
  int going = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    going += c.goes;
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.goes);
  }
  EXPECT_EQ(gone, going);
  EXPECT_EQ(readFile(folder / "elsewhere" / "keep"), "kept") << "a link's target is not followed";
  EXPECT_EQ(removeLeftovers(folder.path()), 0) << "nothing is left to sweep";
  EXPECT_EQ(removeLeftovers(folder / "missing"), 0);
  EXPECT_EQ(removeLeftovers(folder / "elsewhere" / "keep"), 0) << "a file is no folder";

  // A day on, what was still being written has been abandoned too.
  const auto later = std::chrono::system_clock::now() + kLeftoverLifetime + std::chrono::minutes(1);
  EXPECT_EQ(removeLeftovers(folder.path(), later), 2);
  EXPECT_FALSE(fs::exists(folder / ".talk.mp4.partial-Xy34Zw"));
}

TEST(Leftovers, TheOwnerOfAnAdaptationFolderIsInItsName) {
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {"brevanto-adapt-4242-a1B2c3", 4242},
      {"brevanto-adapt-1-zzzzzz", 1},
      {"brevanto-adapt-4242-a1B2c", {}},
      {"brevanto-adapt--a1B2c3", {}},
      {"brevanto-adapt-0-a1B2c3", {}},
      {"brevanto-adapt-12x4-a1B2c3", {}},
      {"brevanto-adapt-a1B2c3", {}},
      {"brevanto-adapt-1234567890-a1B2c3", {}},
      {"other-4242-a1B2c3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(adaptationFolderOwner(c.name), c.owner) << c.name;
}

}  // namespace
}  // namespace brevanto
