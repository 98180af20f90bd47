#include "prompter/PrompterModel.h"

#include <unicode/ustring.h>

#include "foundation/Files.h"
#include "foundation/Text.h"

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

void PrompterModel::setRecentScripts(std::vector<std::filesystem::path> scripts) {
  if (scripts.size() > kMaxRecentScripts) scripts.resize(kMaxRecentScripts);
  recentScripts_ = std::move(scripts);
  if (onRecentScriptsChanged) onRecentScriptsChanged(recentScripts_);
}

void PrompterModel::load(const std::filesystem::path& file) {
  const std::string text = readFile(file);
  std::string title = file.stem().string();
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("# ")) {
      title = std::string(trimWhitespace(line.substr(2)));
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  script_ = file;
  scriptTitle_ = std::move(title);
  std::vector<std::filesystem::path> recent{file};
  for (const auto& p : recentScripts_)
    if (p != file) recent.push_back(p);
  setRecentScripts(std::move(recent));
}

void PrompterModel::closeScript() {
  stop();
  stopListening();
  script_.reset();
  scriptTitle_.clear();
}

void PrompterModel::showPill() {
  isPill_ = true;
  if (showPillPanel) showPillPanel();
}

}  // namespace brevanto
