/*
 * Keeps a fixed table of temporary paths that a signal handler unlinks before passing the signal
 * on, and checks free space before large writes. removeOnSignal installs the handler on first use
 * and claims a slot; removeTemporaryFile frees the slot and unlinks the file. A slot goes from
 * free to busy to armed, and the handler reads only armed ones, so it never sees a half-written
 * path.
 */
#include "foundation/TemporaryFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Formatting.h"

namespace brevanto {

namespace {

// Fixed slots, so that the handler touches nothing but atomics and bytes it owns.
enum SlotState : int { kFree, kBusy, kArmed };
// The path is a plain array because a handler may not allocate or take locks. It may be written
// only by whoever moved state to kBusy.
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
std::array<Slot, 64> gSlots;
// An atomic built on a lock could deadlock when the signal interrupts the thread holding it.
static_assert(std::atomic<int>::is_always_lock_free);

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kSignals.size()> gPrevious{};
std::once_flag gInstalled;

void onSignal(int signal, siginfo_t* info, void* context) {
  // unlink may change errno under the interrupted code, which could be about to read it.
  const int saved = errno;
  for (auto& slot : gSlots)
    if (slot.state.load() == kArmed) ::unlink(slot.path);
  errno = saved;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& previous = gPrevious[i];
    // SA_SIGINFO says which of the two handler fields is in use; calling the other would be wrong.
    if (previous.sa_flags & SA_SIGINFO) {
      previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    } else {
      // The default action: end the process as the signal says once the handler returns.
      ::sigaction(signal, &previous, nullptr);
      ::raise(signal);
    }
  }
}

void install() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction previous {};
    if (::sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    // An ignored signal stays ignored: with our handler in place, a program started to outlive its
    // terminal would handle the hang-up.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;  // nohup and the like
    // Stored before our handler goes in, because a signal may arrive at once and needs it.
    gPrevious[i] = previous;
    struct sigaction ours {};
    ours.sa_sigaction = onSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    ::sigaction(kSignals[i], &ours, nullptr);
  }
}

}  // namespace

void removeOnSignal(const std::filesystem::path& file) {
  const std::string& text = file.native();
  if (text.size() >= PATH_MAX) return;
  std::call_once(gInstalled, install);
  for (auto& slot : gSlots) {
    int expected = kFree;
    // Only one thread can win a free slot. With every slot in use the loop ends and the file is
    // not registered.
    if (!slot.state.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(slot.path, text.c_str(), text.size() + 1);
    slot.state.store(kArmed);
    return;
  }
}

void removeTemporaryFile(const std::filesystem::path& file) noexcept {
  for (auto& slot : gSlots) {
    int expected = kArmed;
    // The exchange settles a race between two callers for the same path: the loser goes on
    // looking. The file is unlinked even when no slot matches.
    if (slot.state.load() != kArmed || std::strcmp(slot.path, file.c_str()) != 0 ||
        !slot.state.compare_exchange_strong(expected, kBusy))
      continue;
    slot.state.store(kFree);
    break;
  }
  ::unlink(file.c_str());
}

void requireFreeSpace(const std::filesystem::path& folder, std::uintmax_t bytes) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return;  // the write itself will tell what is wrong
  // Widened before multiplying so that large disks do not overflow: 1,000 blocks of 4,096 bytes
  // give 4,096,000.
  const std::uintmax_t available = static_cast<std::uintmax_t>(fs.f_bavail) * fs.f_frsize;
  if (available >= bytes) return;
  auto text = [](std::uintmax_t n) {
    // Capped first, since a larger number would turn negative in the signed type.
    return formatByteCount(static_cast<std::int64_t>(std::min<std::uintmax_t>(n, INT64_MAX)), icu::Locale::getRoot());
  };
  throw FileError(fmt::format("There is not enough free space in {}: {} are needed and {} are free.", folder.string(),
                              text(bytes), text(available)),
                  ENOSPC);
}

}  // namespace brevanto
