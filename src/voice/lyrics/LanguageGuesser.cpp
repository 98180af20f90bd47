#include "voice/lyrics/LanguageGuesser.h"

#include <memory>
#include <mutex>

#include <textcat.h>

namespace brevanto {

namespace {

// libexttextcat ranks the languages whose models lie within a few percent of the
// best match; a text it is sure of has one candidate. The probability is the
// share the best one holds among them: 1 when alone, 1/2 beside one other.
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
      out = Guess{name, 1.0 / count};
    }
    textcat_ReleaseClassifyFullOutput(handle_, candidates);
    return out;
  }

 private:
  void* handle_ = nullptr;
  mutable std::mutex mutex_;
};

}  // namespace

const LanguageGuesser& LanguageGuesser::system() {
  static const TextCatGuesser guesser;
  return guesser;
}

}  // namespace brevanto
