#pragma once
// Thread: main. Reviewable edit sessions of a project: begin_edit_session opens one
// (every editing tool then changes its draft), review_edit_session tells what the
// draft would change and what the timeline check finds in it, apply_edit_session
// lands the draft on the project as one undo step named by the session,
// discard_edit_session drops it.
// The editor's session card calls the apply handler directly.

#include <string>
#include <vector>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"

namespace brevanto {

class ToolHost;

namespace SessionText {
inline constexpr std::string_view noSession = "No session is open on this project.";
inline constexpr std::string_view alreadyOpen =
    "A session is already open on this project; review, apply or discard it first.";
inline constexpr std::string_view nothingChanged = "Nothing changed; session closed.";
}  // namespace SessionText

// begin_edit_session, review_edit_session, apply_edit_session, discard_edit_session.
std::vector<AgentTool> sessionTools(ToolHost& host);

// Lands the open session's draft on the edit as it is now (what changed since the
// session began is kept, and what the caller may not change of what is locked is
// refused): through the open editor as one undo step named by the session's title,
// else merged into the saved edit. The session is closed
// only once the draft is in place, so a failed save keeps it open with its draft.
// The project is found for `call` (the assistant when not given). Returns the
// sentence for the person; throws ToolError (or the save's Error).
std::string applyEditSession(ToolHost& host, const Json& arguments,
                             const ToolCallContext& call = ToolCallContext::assistant());

}  // namespace brevanto
