#include "prompter/PrompterModel.h"

#include <algorithm>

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
  parsed_ = Script::parse(text, file);
  currentBeat_ = 0;
  cursor_ = 0;
  elapsed_ = 0;
  isPlaying_ = false;
  std::vector<std::filesystem::path> recent{file};
  for (const auto& p : recentScripts_)
    if (p != file) recent.push_back(p);
  setRecentScripts(std::move(recent));
}

void PrompterModel::closeScript() {
  stop();
  stopListening();
  script_.reset();
  parsed_.reset();
  scriptTitle_.clear();
  currentBeat_ = cursor_ = 0;
}

std::string_view PrompterModel::modeName(Mode mode) { return mode == Mode::automatic ? "auto" : "voice"; }

PrompterModel::Mode PrompterModel::modeNamed(std::string_view name) {
  return name == "auto" ? Mode::automatic : Mode::voice;
}

void PrompterModel::hidePill() {
  isPill_ = false;
  if (hidePillPanel) hidePillPanel();
}

void PrompterModel::play() {
  if (hasScript()) isPlaying_ = true;
}

void PrompterModel::rewind() {
  stop();
  cursor_ = 0;
  currentBeat_ = 0;
  elapsed_ = 0;
}

void PrompterModel::previousBeat() {
  if (!parsed_ || parsed_->beats.empty()) return;
  const auto beats = static_cast<std::int64_t>(parsed_->beats.size());
  const std::int64_t current = std::clamp<std::int64_t>(currentBeat_, 0, beats - 1);
  const auto first = parsed_->beats[static_cast<std::size_t>(current)].firstWordIndex();
  if (first && cursor_ > *first)
    goToBeat(current);
  else
    goToBeat(current - 1);
}

void PrompterModel::goToBeat(std::int64_t index) {
  if (!parsed_ || index < 0 || index >= static_cast<std::int64_t>(parsed_->beats.size())) return;
  const Script::Beat& beat = parsed_->beats[static_cast<std::size_t>(index)];
  currentBeat_ = index;
  if (const auto first = beat.firstWordIndex()) {
    cursor_ = *first;
  } else {
    // A beat without words: the cursor goes to the next word after it.
    std::int64_t next = static_cast<std::int64_t>(parsed_->words.size());
    for (std::size_t b = static_cast<std::size_t>(index) + 1; b < parsed_->beats.size(); ++b)
      if (const auto later = parsed_->beats[b].firstWordIndex()) {
        next = *later;
        break;
      }
    cursor_ = next;
  }
}

void PrompterModel::mark() {
  if (markSound) markSound();
  if (!isRecording_ || !onMarker) return;
  std::optional<std::string> label;
  if (parsed_ && currentBeat_ >= 0 && currentBeat_ < static_cast<std::int64_t>(parsed_->beats.size()))
    label = parsed_->beats[static_cast<std::size_t>(currentBeat_)].title;
  onMarker(std::move(label));
}

void PrompterModel::setMode(Mode mode) {
  mode_ = mode;
  if (onModeChanged) onModeChanged(mode_);
}

void PrompterModel::setSpeed(double speed) {
  speed_ = speed;
  if (onSpeedChanged) onSpeedChanged(speed_);
}

double PrompterModel::wordsPerMinute() const {
  const double wpm = wordsPerMinuteSetting ? wordsPerMinuteSetting() : 0;
  return wpm > 0 ? wpm : Script::kDefaultWordsPerMinute;
}

void PrompterModel::showPill() {
  isPill_ = true;
  if (showPillPanel) showPillPanel();
}

}  // namespace brevanto
