#pragma once
// Thread: any. The index of a recording's sampled frames ("footage-index.json" in
// the project folder), as the rest of the program reaches it: its version says
// whether it is current, and one process-wide registry builds an index per
// project at a time. What the index holds and how its frames are sampled come with
// transcript analysis; the builder is installed there.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "foundation/StoredJson.h"
#include "model/project/ProjectBundle.h"

namespace brevanto {

struct FootageIndex {
  static constexpr std::string_view kFileName = "footage-index.json";

  int version = 0;
  StoredJson frames;

  // An index above version 1 is current.
  bool isCurrent() const { return version > 1; }
  // The project's index; none when there is no file or it does not read as one.
  static std::optional<FootageIndex> load(const ProjectBundle& project);

  class Builds {
   public:
    // Builds and writes a project's index.
    using Builder = std::function<void(const ProjectBundle&)>;

    static Builds& shared();
    // Builds the project's index on the calling thread, unless a build of the same
    // project is already running (then returns at once). False when it did not build.
    bool build(const ProjectBundle& project);
    void setBuilder(Builder builder);
    int builds() const;

   private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> running_;
    Builder builder_;
    int builds_ = 0;
  };
};

}  // namespace brevanto
