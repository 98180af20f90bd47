#pragma once
// Thread: any (one owner). Cuts a byte stream into lines as it arrives: LF, CR LF
// or a lone CR ends a line, even when the CR and the LF arrive apart; a partial
// line is kept until its end comes. Empty lines are not delivered.

#include <string>
#include <string_view>

namespace brevanto {

class LineSplitter {
 public:
  // Calls line(std::string_view) for every complete line in the bytes; stops early
  // when it returns false (and returns false).
  template <class F>
  bool feed(std::string_view bytes, F&& line) {
    std::size_t at = 0;
    if (skipLineFeed_ && !bytes.empty()) {
      skipLineFeed_ = false;
      if (bytes[0] == '\n') at = 1;
    }
    while (at < bytes.size()) {
      const std::size_t end = bytes.find_first_of("\r\n", at);
      if (end == std::string_view::npos) {
        partial_.append(bytes.substr(at));
        return true;
      }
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
  std::string partial_;
  bool skipLineFeed_ = false;
};

}  // namespace brevanto
