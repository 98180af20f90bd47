#pragma once
// Thread: main. Where the passes after a person swap stand, as the generate center
// publishes them for the Remix page, the assistant's status report and the command
// line: the face refine step's status and the keep-others step's, each with its
// JSON form, and the published value that tells its observers of every change.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Json.h"

namespace brevanto {

// A status published on the center: none, or the latest value. Setting a value equal
// to the one held tells nobody.
template <class T>
class PublishedStatus {
 public:
  using Observer = std::function<void(const std::optional<T>&)>;
  const std::optional<T>& get() const { return value_; }
  void set(std::optional<T> value) {
    if (value == value_) return;
    value_ = std::move(value);
    for (const auto& [id, observer] : observers_) observer(value_);
  }
  // Returns the id that stop() takes.
  int observe(Observer observer) {
    observers_.emplace(++next_, std::move(observer));
    return next_;
  }
  void stop(int id) { observers_.erase(id); }

 private:
  std::optional<T> value_;
  std::map<int, Observer> observers_;
  int next_ = 0;
};

struct FaceRefineStatus {
  struct Stage {
    enum class Kind { done, skipped, failed, tracking, refining, pasting };
    Kind kind = Kind::tracking;
    std::filesystem::path output;  // done
    std::string text;              // skipped: the reason; failed: the message
    static Stage done(std::filesystem::path output) { return {Kind::done, std::move(output), {}}; }
    static Stage skipped(std::string reason) { return {Kind::skipped, {}, std::move(reason)}; }
    static Stage failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    static Stage of(Kind kind) { return {kind, {}, {}}; }
    // "Done", "Skipped: " and the reason, "Failed: " and the message, "Following the
    // face", "Sharpening the face on the GPU", "Putting the face back".
    std::string statusText() const;
    bool operator==(const Stage&) const = default;
  };
  Stage stage;
  std::string flowID;
  std::filesystem::path source;
  bool operator==(const FaceRefineStatus&) const = default;
  // "flow", "source", "status" and, when done, "output".
  Json dictionary() const;
};

// How the keep-others pass lined the swapped video up with its reference: frame by
// frame at a rate, or by time.
struct KeepOthersTiming {
  enum class Kind { frameIndexed, realTime };
  Kind kind = Kind::realTime;
  double fps = 0;  // frameIndexed only
  static KeepOthersTiming realTime() { return {}; }
  static KeepOthersTiming frameIndexed(double fps) { return {Kind::frameIndexed, fps}; }
  bool operator==(const KeepOthersTiming& o) const {
    return kind == o.kind && (kind == Kind::realTime || fps == o.fps);
  }
};

struct KeepOthersReport {
  std::int64_t frames = 0;      // frames written
  std::int64_t kept = 0;        // frames in which people were put back
  std::int64_t withOthers = 0;  // frames in which others were found
  KeepOthersTiming timing;
  bool operator==(const KeepOthersReport&) const = default;
};

struct KeepOthersStatus {
  struct Stage {
    enum class Kind { done, skipped, failed, working };
    Kind kind = Kind::working;
    std::filesystem::path output;  // done
    std::string text;              // skipped, failed
    static Stage done(std::filesystem::path output) { return {Kind::done, std::move(output), {}}; }
    static Stage skipped(std::string reason) { return {Kind::skipped, {}, std::move(reason)}; }
    static Stage failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    static Stage working() { return {}; }
    bool operator==(const Stage&) const = default;
  };
  Stage stage;
  double progress = 0;
  std::filesystem::path source;
  std::optional<KeepOthersReport> report;
  bool operator==(const KeepOthersStatus&) const = default;
  // "source", "status", and "output" when done, "percent" while working,
  // "framesKept" and "frames" with a report.
  Json dictionary() const;
};

}  // namespace brevanto
