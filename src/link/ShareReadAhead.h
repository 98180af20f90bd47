#pragma once
// Thread: its owner's, with reading threads of its own. A file's chunks read ahead of
// sending, in the file's order: each is read straight into what is sent of it (its
// frame, or its bytes) and made ready there (its digest taken and its frame signed)
// on one of a few threads, so that the sender's thread only sends. At most kAhead
// chunks are read or being read and not yet taken, so memory does not grow with the
// file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevanto {

class ShareReadAhead {
 public:
  static constexpr std::size_t kThreads = 3;
  static constexpr std::size_t kAhead = 8;
  // Puts a chunk's bytes where it is given and answers how many it put there (fewer
  // where the file ends early or cannot be read on).
  using Fill = std::function<std::size_t(char*)>;
  // What is sent of a chunk of `size` bytes, made on a reading thread from the bytes
  // `fill` puts in place.
  using Make = std::function<std::string(std::size_t size, const Fill& fill)>;
  // Called on the owner's thread as each chunk is queued, in the file's order: what
  // makes the chunk at `offset`. What it throws goes through next().
  using Queue = std::function<Make(std::int64_t offset, std::size_t size)>;

  // Reads `file` from `from` to the end it has now, in chunks of `chunkBytes`. Throws
  // std::system_error when the file cannot be opened.
  ShareReadAhead(const std::filesystem::path& file, std::int64_t from, std::size_t chunkBytes, Queue queue);
  // Waits for the chunks being read; the rest are dropped.
  ~ShareReadAhead();
  ShareReadAhead(const ShareReadAhead&) = delete;
  ShareReadAhead& operator=(const ShareReadAhead&) = delete;

  struct Chunk {
    std::int64_t offset = 0;
    std::size_t size = 0;  // the file's bytes it holds
    std::string sent;      // what is sent of it
  };
  // The next chunk, waiting until it is ready; none past the end, which a chunk that
  // came out short or empty also marks. Throws what making it threw.
  std::optional<Chunk> next();

 private:
  struct State;
  void run();
  void queueAhead();
  std::unique_ptr<State> state_;
};

}  // namespace brevanto
