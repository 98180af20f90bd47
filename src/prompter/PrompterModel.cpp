#include "prompter/PrompterModel.h"

#include <unicode/ustring.h>

#include "foundation/Files.h"

namespace brevanto {

namespace {

bool isUtf8(const std::string& text) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
  return error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error);
}

}  // namespace

PrompterModel::PrompterModel() = default;

std::shared_ptr<PrompterListener> PrompterModel::takeListener() {
  if (!isShown_ || !hasScript()) return nullptr;
  isRecording_ = true;
  isListening_ = true;
  return std::make_shared<PrompterListener>();
}

std::optional<std::string> PrompterModel::scriptText() const {
  if (!script_) return std::nullopt;
  try {
    std::string text = readFile(*script_);
    if (!isUtf8(text)) return std::nullopt;
    return text;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void PrompterModel::takeStarted() {
  if (!isShown_ || !hasScript()) return;
  isRecording_ = true;
  isPlaying_ = true;
}

void PrompterModel::takeResumed() {
  if (isRecording_ && hasScript()) isPlaying_ = true;
}

void PrompterModel::takePaused() { isPlaying_ = false; }

void PrompterModel::stop() { isPlaying_ = false; }

void PrompterModel::stopListening() { isListening_ = false; }

}  // namespace brevanto
