// retime_to_take: a draft's edit moved onto a take of its script, as one step of the
// take's edit.
#include <filesystem>
#include <string>

#include "assistant/AgentTool.h"
#include "foundation/Json.h"
#include "model/edit/DraftRetime.h"
#include "model/project/DraftInfo.h"
#include "tools/ProjectContext.h"
#include "tools/ToolFamilies.h"

namespace brevanto {

namespace {

// The context of the project named under `key`, as the caller sees it.
ProjectContext contextOf(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                         std::string_view key) {
  const auto path = stringArgument(arguments, key);
  if (!path) throw ToolError("Name the " + std::string(key) + " project by its path.");
  Json named = arguments;
  named["project"] = *path;
  return projectContext(host, named, call);
}

QCoro::Task<ToolValue> retimeToTake(ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectContext draft = contextOf(host, arguments, call, "draft");
  ProjectContext take = contextOf(host, arguments, call, "take");
  // Compared as files, so that a link to the draft is the draft.
  std::error_code different;
  if (draft.bundle.url == take.bundle.url || std::filesystem::equivalent(draft.bundle.url, take.bundle.url, different))
    throw ToolError("The draft and the take are the same project.");
  if (!DraftInfo::read(draft.bundle.url)) throw ToolError("That project is not a draft.");
  if (!draft.transcript) throw ToolError("The draft has no transcript to match the take against.");
  if (!take.transcript) throw ToolError("The take has no transcript yet; wait for it, then try again.");
  DraftRetime::Result result;
  try {
    result = DraftRetime::retime(draft.document, draft.transcript->words, take.transcript->words,
                                 take.manifest.duration * 1000);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
  const std::size_t segments = result.document.timeline.segments.size();
  std::size_t items = 0;
  for (const Track& track : result.document.timeline.tracks) items += track.items.size();
  std::vector<DocumentChange> changes = DocumentChange::between(take.document, result.document);
  const std::string note = co_await changeProject(std::move(changes), std::move(take), QStringLiteral("Re-time Draft"));
  Json answer{{"segments", segments},
              {"items", items},
              {"warnings", result.warnings},
              {"unmatched_words", result.unmatchedWords}};
  if (!note.empty()) answer["note"] = note;
  co_return answer;
}

}  // namespace

std::vector<AgentTool> draftRetimeTools(ToolHost& host) {
  ToolHost* h = &host;
  AgentTool tool;
  tool.name = "retime_to_take";
  tool.title = "Re-time a draft to a take";
  tool.description =
      "Moves a draft's edit (made with a stand-in before recording) onto a take of the same script: segments, "
      "zooms, markers and items land on the take's words. The take's edit changes as one undo step.";
  tool.declare({param::string("draft", "Path of the draft project (.brevn)").needed(),
                param::string("take", "Path of the recorded take (.brevn)").needed()});
  tool.run = [h](Json arguments, ToolCallContext call) {
    return retimeToTake(*h, std::move(arguments), std::move(call));
  };
  return {tool};
}

}  // namespace brevanto
