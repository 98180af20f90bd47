#pragma once
// Thread: main. What the transcript panel's speech rows and the voice controls use
// of the application: the tool registry they run the assistant's speaker, speech
// and voice tools through, the person's settings, which service keys are stored,
// and the ways to the settings window and the transcription queue. Each member may
// be empty: the control it serves then does nothing or shows as unavailable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>

#include "assistant/AgentTool.h"
#include "editor/dubsheet/DubSheet.h"
#include "model/transcript/SpeechLanguage.h"

namespace brevanto {

class ToolRegistry;

struct SpeechServices {
  ToolRegistry* tools = nullptr;
  std::function<QVariant(std::string_view key)> readSetting;
  std::function<void(std::string_view key, const QVariant& value)> writeSetting;
  // Whether the secret store holds a non-empty key of that name.
  std::function<bool(std::string_view keyName)> hasKey;
  std::function<void()> openSettings;
  // Transcribes the project again (none: in its transcript's own language).
  std::function<void(std::optional<SpeechLanguageChoice>)> retranscribe;
  // Whether the Indian-language speech model is installed whole.
  std::function<bool()> indianModelComplete;
  // The dub jobs, the language model and the ElevenLabs account, for the Dub sheet.
  DubSheetServices dubbing;

  QVariant setting(std::string_view key) const { return readSetting ? readSetting(key) : QVariant(); }
  // A stored, non-empty text.
  bool holdsText(std::string_view key) const { return !setting(key).toString().isEmpty(); }
  bool keyStored(std::string_view keyName) const { return hasKey && hasKey(keyName); }
};

// Runs a tool by name as the assistant does (remote false), with "project" set.
// A failure to run at all comes back as a result that is not ok.
QCoro::Task<ToolResult> callSpeechTool(ToolRegistry* tools, std::string name, Json arguments);

}  // namespace brevanto
