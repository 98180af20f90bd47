#pragma once
// Thread: main. The assistant's tools about the next take: pre_record_check's
// answer from the check the recorder's check row runs, and recording_privacy, which
// changes what future takes leave out through the settings the privacy menu items
// change.

#include <functional>
#include <string>
#include <vector>

#include "app/PrivacyMenuItems.h"
#include "assistant/AgentTool.h"
#include "capture/checks/PreRecordCheck.h"

namespace brevanto {

class Settings;

// {"ok", "issues": [{"issue", "advice"}]} in the check's order.
Json preRecordCheckAnswer(const PreRecordCheck& check);

// The identifier of the running app a request names: its identifier exactly, else
// its name ignoring case, as given (nothing trimmed). Throws ToolError naming the
// running apps.
std::string runningAppID(const std::string& requested, const std::vector<PrivacyMenuItems::OfferedApp>& running);

// `running` lists the apps that show windows now (PrivacyMenuItems::runningApps).
AgentTool recordingPrivacyTool(Settings& settings, std::function<std::vector<PrivacyMenuItems::OfferedApp>()> running);

}  // namespace brevanto
