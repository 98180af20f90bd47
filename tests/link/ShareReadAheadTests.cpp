// A file's chunks read ahead on the reading threads: in the file's order from where
// the computer said to go on, each made of the bytes read into it, at most a few read
// before they are taken, and what goes wrong told by the chunk it went wrong in.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "link/ShareReadAhead.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

std::filesystem::path fileOf(const testing::ScratchFolder& folder, const std::string& bytes) {
  const auto path = folder / "take.mov";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// What each chunk is made of: its offset and the bytes read into it.
ShareReadAhead::Queue tagged(std::vector<std::pair<std::int64_t, std::size_t>>& queued) {
  return [&queued](std::int64_t offset, std::size_t queuedSize) -> ShareReadAhead::Make {
    queued.emplace_back(offset, queuedSize);
    return [offset](std::size_t size, const ShareReadAhead::Fill& fill) {
      std::string made = std::to_string(offset) + ":";
      const std::size_t at = made.size();
      made.resize(at + size);
      made.resize(at + fill(made.data() + at));
      return made;
    };
  };
}

TEST(ShareReadAhead, GivesTheFilesChunksInOrderFromWhereItGoesOn) {
  const testing::ScratchFolder folder;
  struct Case {
    std::size_t fileSize;
    std::int64_t from;
  };
  for (const auto& [fileSize, from] : std::vector<Case>{
           {0, 0}, {1000, 0}, {4096, 0}, {100000, 0}, {100000, 30000}, {100000, 100000}, {100000, 250000}}) {
    SCOPED_TRACE(::testing::Message() << fileSize << " from " << from);
    const std::string bytes = pattern(fileSize);
    std::vector<std::pair<std::int64_t, std::size_t>> queued;
    ShareReadAhead chunks(fileOf(folder, bytes), from, 4096, tagged(queued));
    std::int64_t at = from;
    while (const auto chunk = chunks.next()) {
      ASSERT_EQ(chunk->offset, at);
      ASSERT_EQ(chunk->size, std::min<std::size_t>(4096, fileSize - std::size_t(at)));
      ASSERT_EQ(chunk->sent, std::to_string(at) + ":" + bytes.substr(std::size_t(at), chunk->size));
      at += std::int64_t(chunk->size);
      // The reading stays a few chunks ahead of what was taken.
      ASSERT_LE(queued.size() * 4096, std::size_t(at - from) + ShareReadAhead::kAhead * 4096);
    }
    EXPECT_EQ(at, std::max<std::int64_t>(from, std::int64_t(fileSize)));
    for (std::size_t i = 0; i < queued.size(); ++i)
      EXPECT_EQ(queued[i].first, from + std::int64_t(i) * 4096) << "queued in the file's order";
  }
}

TEST(ShareReadAhead, AFileThatEndsEarlyEndsTheChunksAtWhatWasRead) {
  const testing::ScratchFolder folder;
  const std::string bytes = pattern(100000);
  const auto path = fileOf(folder, bytes);
  std::vector<std::pair<std::int64_t, std::size_t>> queued;
  ShareReadAhead chunks(path, 0, 40000, tagged(queued));
  // Cut after it was opened, before the first chunk is read: the chunks end with the
  // short one.
  std::filesystem::resize_file(path, 50000);
  std::vector<std::size_t> sizes;
  while (const auto chunk = chunks.next()) {
    EXPECT_EQ(chunk->sent,
              bytes.substr(std::size_t(chunk->offset), chunk->size).insert(0, std::to_string(chunk->offset) + ":"));
    sizes.push_back(chunk->size);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{40000, 10000}));
  EXPECT_FALSE(chunks.next()) << "and stay ended";
}

TEST(ShareReadAhead, WhatMakingAChunkThrowsComesWithThatChunk) {
  const testing::ScratchFolder folder;
  const auto path = fileOf(folder, pattern(50000));
  for (const bool inQueue : {false, true}) {
    SCOPED_TRACE(inQueue ? "queueing" : "making");
    ShareReadAhead chunks(path, 0, 10000, [inQueue](std::int64_t offset, std::size_t) -> ShareReadAhead::Make {
      if (inQueue && offset == 20000) throw std::runtime_error("no computer");
      return [offset](std::size_t size, const ShareReadAhead::Fill& fill) {
        if (offset == 20000) throw std::runtime_error("too large");
        std::string made(size, '\0');
        made.resize(fill(made.data()));
        return made;
      };
    });
    // The queue runs ahead of the chunks taken, so its failure can come sooner.
    std::size_t taken = 0;
    try {
      while (chunks.next()) ++taken;
      ADD_FAILURE() << "the failure was not told";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), inQueue ? "no computer" : "too large");
    }
    EXPECT_LE(taken, 2u);
    if (!inQueue) {
      EXPECT_EQ(taken, 2u);
    }
  }
  EXPECT_THROW((void)ShareReadAhead(folder / "gone.mov", 0, 10000, {}), std::system_error);
}

}  // namespace
}  // namespace brevanto
