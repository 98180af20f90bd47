#pragma once
// Thread: main. What every tool that works on a project shares: turning its
// `project` argument into a bundle, the project's context (the edit the tool sees
// and changes, the manifest, the transcript, the open project's session, who
// asked), and the one way a tool changes the edit: through the open project's
// session as one undo step, else into edit.json under the bundle's lock, merged
// with what was saved meanwhile.
// A tool never writes a project's edit by itself.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include "assistant/AgentTool.h"
#include "foundation/JsonFwd.h"
#include "foundation/PartialFiles.h"
#include "model/edit/DocumentChange.h"
#include "model/edit/EditApplier.h"
#include "model/edit/EditDocument.h"
#include "model/project/Manifest.h"
#include "model/project/ProjectBundle.h"
#include "model/transcript/Transcript.h"
#include "session/ProjectSession.h"

namespace brevanto {

class ProjectSession;
class ToolHost;

struct ProjectContext {
  ProjectBundle bundle;
  Manifest manifest;  // always read from disk
  // The edit the tool sees and changes: the draft of the project's edit session,
  // else the open session's, else the saved one.
  EditDocument document;
  std::optional<Transcript> transcript;  // the one that goes with that edit
  // The session of the project's open editor; none while an edit session's draft
  // holds the edit, or when no editor has it open.
  QPointer<ProjectSession> projectSession;
  bool inSession = false;                 // document is a session's draft
  std::optional<std::string> sessionKey;  // that session's key
  std::string caller = "assistant";       // "you" may change what is locked
  ToolHost* host = nullptr;               // where the context was made
};

namespace ProjectText {
inline constexpr std::string_view remoteOutsideLibrary = "Remote callers can only open projects in the library.";
inline constexpr std::string_view relativePath =
    "Name the project by its absolute path (starting with / or ~/) or by its name.";
inline constexpr std::string_view outsideLibrary =
    " is outside the library. Open it in Brevanto first, or move it into the library.";
inline constexpr std::string_view noProjectsYet = "There are no projects yet. Record one with recorder_start.";
inline constexpr std::string_view noAudio = "This recording has no audio, so there's no transcript.";
inline constexpr std::string_view stillTranscribing = "Still transcribing; try again in a moment.";
inline constexpr std::string_view transcriptionFailed = "Transcription failed: ";
inline constexpr std::string_view remotePath = "Remote callers can't choose where exports go; leave out `path`.";
inline constexpr std::string_view latest = "latest";
inline constexpr std::string_view rewriting =
    "Zure Vavar is rewriting this project's camera files. Try again when it finishes.";
inline constexpr std::string_view insideProject =
    "Exports can't go inside a project (.brevn); choose a folder outside it.";
// An edit.json that cannot be read or decoded, with the reason naming the file.
inline constexpr std::string_view unreadableEdit =
    "{} It was left as it is; open the project in Brevanto to keep it aside and start a new edit.";
// A named change the edit no longer takes; the refusal phrase fills it in.
inline constexpr std::string_view changedMeanwhile =
    "The edit changed meanwhile ({}); read the project again and retry.";
}  // namespace ProjectText

// The bundle the `project` argument names: "latest" when absent (the last take
// while it exists, else the newest project), an absolute path or one beginning
// with "~/" (for the person anywhere; for the assistant and agents inside the
// library or open in an editor; for remote callers only inside the library; its
// manifest must decode), or a project whose name holds the text (the newest such).
// Throws ToolError, or the manifest's read error.
ProjectBundle resolveProject(const ToolHost& host, const Json& arguments, const ToolCallContext& call);
// The context of that project for the caller: in the scratch session the call
// works in when it is this project's, else in the project's own session, editor or
// saved edit. Throws ToolError, or the manifest's read error as it is.
ProjectContext projectContext(const ToolHost& host, const Json& arguments, const ToolCallContext& call);
// projectContext with the project's files read and decoded on a worker, so that a
// long take's transcript does not hold the main loop up.
QCoro::Task<ProjectContext> projectContextOffMain(const ToolHost& host, Json arguments, ToolCallContext call);

// What a caller may change of the edit: the person anything, everyone else only
// what is not locked.
EditRights editRightsOf(std::string_view caller);

// The project's open session with its edit: the context's, or, while an edit
// session's draft holds the context's edit, the one of the project's open editor
// (its history is the person's, whatever the draft holds). None when no editor has
// the project open.
ProjectSession* openSessionFor(const ProjectContext& context);

// Refuses (ToolError) a change that touches what the person locked, unless the
// person asked for it.
void checkLocks(const EditDocument& before, const EditDocument& after, const ProjectContext& context);

// Commits named changes as one step named `title`: submitted to the open project's
// session, applied to its edit as it is then and checked against it. Otherwise, and
// when they replace the whole edit (DocumentChange::ReplaceEdit), they are applied
// to the context's document and that edit committed: into the edit session's draft
// (while it is still open), else carried onto the open project's edit as an undo
// step, else saved to edit.json under the bundle's lock, merged with whatever was
// saved since the context was made. Refuses (ToolError) what the lock check refuses,
// and outside a session while the camera files are being rewritten. A change the
// edit no longer takes (its item or track gone meanwhile) refuses them all
// (ToolError). Returns the save's note ("" when the change was simply saved).
QCoro::Task<std::string> changeProject(std::vector<DocumentChange> changes, ProjectContext context, QString title);

// Applies operations to the context's document and commits the result as
// changeProject does (in an edit session, titled by the operations' own lines; in the
// open project's session, applied once to its edit as it is then, as one undo step
// named `title`); nothing is committed when none
// applied. Returns the summary: "applied", "skipped", "secondsBefore",
// "secondsAfter", "wordsCut", "wordsRestored", and "note" when the saved edit had to
// be merged.
QCoro::Task<Json> applyOps(std::vector<EditOp> ops, ProjectContext context, QString title);

// Whether the edit plays a moment of the source (what Timeline::outputMs finds a
// time for), asked for many moments: the segments' spans merged once, then a
// binary search for each.
class PlayedSource {
 public:
  explicit PlayedSource(std::span<const Timeline::Segment> segments);
  bool contains(double sourceMs) const;

 private:
  std::vector<std::pair<double, double>> spans_;  // sorted, apart
};

// What a list did: the words the change took out of or brought back into the edit
// (by their midpoints) and the length before and after, in seconds to a tenth.
Json applySummary(std::span<const Timeline::Segment> before, const ApplyResult& result, std::span<const Word> words);

// The transcript saved in the project; nothing when it has none. Throws ToolError
// with the sentence of Transcript::load when its file is there but cannot be used.
std::optional<Transcript> savedTranscript(const std::filesystem::path& bundleFolder);

// The project's transcript: the context's, the saved one, or, when the project has
// no transcript file, one transcribed now, waiting up to `timeout`. A transcript
// file that cannot be used is refused (ToolError), never transcribed over.
QCoro::Task<Transcript> waitForTranscript(ToolHost& host, const ProjectContext& context,
                                          std::chrono::milliseconds timeout);
inline constexpr std::chrono::seconds kTranscriptWait{180};

// A path as typed: "~" and "~/…" in the home folder, anything else as it is.
std::filesystem::path expandedPath(const std::string& text);

// The Exports folder: Brevanto/Exports in the videos folder, symbolic links resolved.
std::filesystem::path exportsFolder(const ToolHost& host);
// What a tool does when a file is at the name it writes: the next free number
// ("cut 2.mp4"), or, only when the person made the call and passed `overwrite`, the
// file replaced. An agent's `overwrite` is not the person's choice.
WhenTaken takenRule(const Json& arguments, const ToolCallContext& call);
// The `overwrite` parameter every tool that reads takenRule declares: `where` names
// what is replaced ("a file already at `path`", "subtitle files already there").
ToolParameter overwriteParameter(std::string_view where);

// Where an export goes: the `path` argument (absolute or "~/", not inside a
// project, not for remote callers; folders made; the extension added when it has
// none), else the name in the Exports folder ("Intro. part 1-2.mov"), by the rule
// above. The files that go beside it, named by their endings after its stem
// (".srt", ".cover.jpg"), share its number. A numbered name is held by an empty file
// until the writer fills it (foundation/PartialFiles.h), so two exports never share
// a file. Throws ToolError.
std::vector<OutputName> exportDestinations(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                           const std::string& name, const std::string& extension,
                                           const std::vector<std::string>& besides = {});
OutputName exportDestination(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                             const std::string& name, const std::string& extension);

// A file a tool writes where the caller names it (the `argument` it came in):
// absolute or from "~" (expanded), in the library or a storage location, never
// inside a project, not a folder. Throws ToolError.
std::filesystem::path givenOutputFile(const ToolHost& host, const std::string& given, std::string_view argument);
// The name a file takes by the rule, or files that go together ("Demo.es.srt" and
// "Demo.es.vtt": the stem and each ending) under one number. Throws ToolError.
OutputName outputName(const std::filesystem::path& file, WhenTaken rule);
std::vector<OutputName> outputNames(const std::filesystem::path& folder, const std::string& stem,
                                    const std::vector<std::string>& endings, WhenTaken rule);

// Scratch edit sessions: a throwaway copy of a project's current edit (its session's
// draft, else its editor's, else the saved one) under a key of its own, for tool
// calls made with ToolCallContext::scratchSession set to the key. The project is
// resolved as for the assistant. Ending one
// removes it and gives its draft (none for a key without a session). Throws what
// projectContext throws, or ToolError where this program keeps no sessions.
std::string beginScratchSession(ToolHost& host, const std::string& project, const std::string& title,
                                const std::string& agent);
std::optional<EditDocument> storeSessionDraft(ToolHost& host, const std::string& key);

// An integer argument whose number does not fit held to the nearest end of the
// 64-bit range; absent when missing, not a number or NaN.
std::optional<std::int64_t> saturatedIntArgument(const Json& arguments, std::string_view key);

// Seconds to one decimal, halves away from zero.
double roundedSeconds(double ms);

// A project's title: its folder's name, or for a default-named recording
// "Recording" and the date it was recorded.
std::string projectDisplayName(const ProjectBundle& bundle, const Manifest& manifest);

}  // namespace brevanto
