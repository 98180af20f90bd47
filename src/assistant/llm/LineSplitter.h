#pragma once
// Thread: any (one owner). Cuts a byte stream into lines as it arrives: LF, CR LF
// or a lone CR ends a line, even when the CR and the LF arrive apart; a partial
// line is kept until its end comes. Empty lines are not delivered. A line longer
// than the longest one allowed is not kept: the splitter lets go of it and takes
// no more bytes.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace brevanto {

class LineSplitter {
 public:
  LineSplitter() = default;
  // Lines may hold at most `longest` bytes (their line break not counted).
  explicit LineSplitter(std::size_t longest) : longest_(longest) {}

  // Calls line(std::string_view) for every complete line in the bytes; stops early
  // when it returns false (and returns false), and when a line grows past the
  // longest one allowed (and returns false, overlong() telling why).
  template <class F>
  bool feed(std::string_view bytes, F&& line) {
    if (overlong_) return false;
    std::size_t at = 0;
    if (skipLineFeed_ && !bytes.empty()) {
      skipLineFeed_ = false;
      if (bytes[0] == '\n') at = 1;
    }
    while (at < bytes.size()) {
      const std::size_t end = bytes.find_first_of("\r\n", at);
      if (end == std::string_view::npos) {
        if (partial_.size() + (bytes.size() - at) > longest_) return giveUp();
        partial_.append(bytes.substr(at));
        return true;
      }
      if (partial_.size() + (end - at) > longest_) return giveUp();
      std::string_view text = bytes.substr(at, end - at);
      if (!partial_.empty()) {
        partial_.append(text);
        text = partial_;
      }
      const bool more = text.empty() || line(text);
      partial_.clear();
      at = end + 1;
      if (bytes[end] == '\r') {
        if (at < bytes.size()) {
          if (bytes[at] == '\n') ++at;
        } else {
          skipLineFeed_ = true;
        }
      }
      if (!more) return false;
    }
    return true;
  }

  // Whether a line has begun and not ended.
  bool midLine() const { return !partial_.empty(); }
  // Whether a line grew past the longest one allowed (and so the bytes were refused).
  bool overlong() const { return overlong_; }

  // Delivers the last line when the bytes ended without a line break.
  template <class F>
  bool finish(F&& line) {
    skipLineFeed_ = false;
    if (partial_.empty()) return true;
    const std::string last = std::move(partial_);
    partial_.clear();
    return line(std::string_view(last));
  }

 private:
  bool giveUp() {
    overlong_ = true;
    std::string().swap(partial_);  // its memory goes now, not with the splitter
    return false;
  }

  std::size_t longest_ = std::numeric_limits<std::size_t>::max();
  std::string partial_;
  bool skipLineFeed_ = false;
  bool overlong_ = false;
};

}  // namespace brevanto
