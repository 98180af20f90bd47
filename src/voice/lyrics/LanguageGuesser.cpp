#include "voice/lyrics/LanguageGuesser.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <textcat.h>

namespace brevanto {

namespace {

// libexttextcat ranks the languages whose models lie within 3% of the best match's
// distance (lower is nearer); a text it is sure of has one candidate. The
// probability is the share the best one holds among them, each other candidate
// weighed by how near it comes: one as near as the best halves it, one at the edge
// of the window takes nothing. Four clear lines of Spanish that Catalan trails by
// 2.7% read as Spanish at 0.92, not at a half.
class TextCatGuesser final : public LanguageGuesser {
 public:
  TextCatGuesser() {
    handle_ = special_textcat_Init("/usr/share/libexttextcat/fpdb.conf", "/usr/share/libexttextcat/");
    if (handle_) textcat_SetProperty(handle_, TCPROP_UTF8AWARE, 1);
  }
  ~TextCatGuesser() override {
    if (handle_) textcat_Done(handle_);
  }
  TextCatGuesser(const TextCatGuesser&) = delete;
  TextCatGuesser& operator=(const TextCatGuesser&) = delete;

  std::optional<Guess> guess(std::string_view text) const override {
    if (!handle_ || text.empty()) return std::nullopt;
    // The classifier keeps its working state in the handle.
    std::lock_guard lock(mutex_);
    candidate_t* candidates = textcat_GetClassifyFullOutput(handle_);
    if (!candidates) return std::nullopt;
    const std::string buffer(text);
    const int count = textcat_ClassifyFull(handle_, buffer.c_str(), buffer.size(), candidates);
    std::optional<Guess> out;
    if (count > 0 && candidates[0].name) {
      std::string name = candidates[0].name;
      name = name.substr(0, name.find('-'));  // "en--utf8"
      out = Guess{name, share(candidates, count)};
    }
    textcat_ReleaseClassifyFullOutput(handle_, candidates);
    return out;
  }

 private:
  static double share(const candidate_t* candidates, int count) {
    const double best = candidates[0].score;
    const double edge = best * 1.03;
    double weights = 1;
    for (int i = 1; i < count; ++i) {
      const double nearness = edge > best ? (edge - candidates[i].score) / (edge - best) : 1.0;
      weights += std::clamp(nearness, 0.0, 1.0);
    }
    return 1.0 / weights;
  }

  void* handle_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace

const LanguageGuesser& LanguageGuesser::system() {
  static const TextCatGuesser guesser;
  return guesser;
}

}  // namespace brevanto
