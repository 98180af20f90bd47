/*
 * Four agent tools share one draft store held by the host, where a session is filed under the text
 * of its project's bundle URL. Beginning a session copies the current document into it twice, as
 * base and as draft; review and apply then read the session's work as the difference between the
 * two. Begin has to come first: the other three look the session up by the same key and throw a
 * ToolError when there is none. Apply carries the difference onto the project and closes the
 * session, while discard drops the entry without touching the project.
 */
#include "tools/SessionTools.h"

#include "assistant/review/TimelineCheck.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "memory/CreatorBrain.h"
#include "model/edit/EditVersion.h"
#include "session/EditDrafts.h"
#include "session/ProjectSession.h"
#include "tools/ProjectContext.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Longer version names are cut to this many characters, not refused.
constexpr std::size_t kVersionName = 80;

// Turns the host's pointer, which may be null, into a reference. Each handler calls it first, so a
// host without a draft store is refused before any project is looked up.
EditDrafts& draftsOf(ToolHost& host) {
  EditDrafts* drafts = host.drafts();
  if (!drafts) throw ToolError("Edit sessions aren't kept here.");
  return *drafts;
}

// What begin_edit_session names the session and its agent when the call does not.
constexpr std::string_view kDefaultSessionTitle = "Agent edit";
constexpr std::string_view kDefaultSessionAgent = "Agent";

// A session tool takes the project and the parameters given.
AgentTool sessionTool(std::string name, std::string title, std::string description,
                      std::vector<ToolParameter> parameters = {}) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  // Added after the tool's own parameters, so review, apply and discard, which list none, still
  // declare the project.
  parameters.push_back(param::project());
  tool.declare(std::move(parameters));
  tool.remote = true;
  return tool;
}

Json beginEditSession(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  EditDrafts& drafts = draftsOf(host);
  const ProjectContext context = projectContext(host, arguments, call);
  const std::string key = context.bundle.url.string();
  // One session per project: a second begin is refused, so a draft already being worked on is not
  // replaced.
  if (drafts.contains(key)) throw ToolError(std::string(SessionText::alreadyOpen));
  EditSession session;
  // The first eight characters of a UUID. The id is reported to the caller; the handlers here find
  // the session by the project's key instead.
  session.id = lowercased(randomUUID().substr(0, 8));
  session.title = stringArgument(arguments, "title").value_or(std::string(kDefaultSessionTitle));
  session.agent = stringArgument(arguments, "agent").value_or(std::string(kDefaultSessionAgent));
  // Base and draft have to start equal, since apply takes equality of the two to mean that nothing
  // was edited.
  session.base = context.document;
  session.draft = context.document;
  session.started = std::chrono::system_clock::now();
  // Copied out before the session is moved into the store; after the move its id could no longer
  // be relied on for the answer.
  const std::string id = session.id;
  drafts.begin(key, std::move(session));
  return {{"session", id}, {"note", "Edits now go to the draft. Review with review_edit_session."}};
}

// A version of the draft, when the session asked for one; a failure saves none.
void saveVersion(const EditSession& session, const fs::path& bundle) {
  if (!session.saveAsVersion) return;
  // Trimmed before it is cut, so leading blanks don't use up the 80 characters, and a name of
  // blanks alone ends up empty and gets a number below.
  std::string name = std::string(firstCharacters(trimWhitespace(*session.saveAsVersion), kVersionName));
  // With two versions already listed, an unnamed one becomes "Version 3".
  if (name.empty()) name = "Version " + std::to_string(EditVersion::list(bundle).size() + 1);
  // By now the edit has landed and the session is closed, so an error in this extra save is
  // swallowed and not reported as a failed apply.
  try {
    EditVersion::save(session.draft, name, bundle, std::nullopt, std::chrono::system_clock::now());
  } catch (const std::exception&) {
  }
}

// Changes nothing: the store is held as const, and the draft is only compared and checked.
Json reviewEditSession(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  const EditDrafts& drafts = draftsOf(host);
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const EditSession* found = drafts.find(bundle.url.string());
  if (!found) throw ToolError(std::string(SessionText::noSession));
  const EditSession& session = *found;
  const Manifest manifest = Manifest::load(bundle.url);
  // Without a transcript the checks run on no words.
  const auto transcript = EditDocument::transcript(ProjectBundle::transcriptFile, bundle.url);
  const std::vector<Word> words = transcript ? transcript->words : std::vector<Word>{};
  Json findings = Json::array();
  for (const auto& finding : TimelineCheck::findings(session.draft, manifest, words))
    findings.push_back(finding.toJson());
  // The changes are measured from the session's base, not from the project as it is now, so what
  // someone else altered since the session began does not show up as the session's work.
  return {{"title", session.title},
          {"steps", session.steps},
          {"changes", EditSession::changeSummary(session.base, session.draft)},
          {"findings", std::move(findings)}};
}

// The name of the model whose edit the person kept: the version name up to its
// first " · ", as the in-app assistant names its sessions.
std::string keptModel(const std::string& versionName) {
  // The spaces belong to the separator: "Model A · Tighter intro" gives "Model A", while "A·B" has
  // no match and is kept whole.
  const auto dot = versionName.find(" \u00B7 ");
  return dot == std::string::npos ? versionName : versionName.substr(0, dot);
}

Json discardEditSession(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  EditDrafts& drafts = draftsOf(host);
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  // end() tells whether there was a session under this key, so discarding twice gives the
  // no-session error the second time.
  if (!drafts.end(bundle.url.string())) throw ToolError(std::string(SessionText::noSession));
  return Json("Discarded.");
}

}  // namespace

std::string applyEditSession(ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  EditDrafts& drafts = draftsOf(host);
  const ProjectBundle bundle = resolveProject(host, arguments, call);
  const std::string key = bundle.url.string();
  const EditSession* found = drafts.find(key);
  if (!found) throw ToolError(std::string(SessionText::noSession));
  // A copy, because `found` points into the store and the entry is ended below, while the title,
  // steps and version name are still read after that.
  const EditSession session = *found;
  // An untouched draft closes the session early: no undo step, no saved version and no kept-model
  // signal.
  if (session.draft == session.base) {
    drafts.end(key);
    return std::string(SessionText::nothingChanged);
  }
  // Carried onto the edit as it is now, so a change made since the session began
  // (in the open editor, or saved) is kept.
  const EditRights rights = editRightsOf(call.caller);
  // With a document loaded in an open editor the change goes through that editor; otherwise it is
  // merged into the files on disk. Both ways get base and draft, so both can work out what the
  // session itself changed.
  try {
    if (ProjectSession* open = host.session(bundle.url); open && open->document())
      open->submit(session.base, session.draft, QString::fromStdString(session.title), rights);
    else
      saveLandedChange(bundle.url, Manifest::load(bundle.url), session.base, session.draft, rights);
  } catch (const LockedChangeError& e) {
    // Only the refusal over locked material is reworded as a ToolError; other errors pass through
    // unchanged. Either way the session's end below is not reached.
    throw ToolError(e.what());
  }
  // Closed only now: a save that failed above left the session and its draft open.
  drafts.end(key);
  saveVersion(session, bundle.url);
  // The signal needs both a requested version name and a brain file on the host. A version called
  // "Model A · Cut 2" counts as "Model A" kept.
  if (session.saveAsVersion)
    if (const auto brain = host.brainFile())
      CreatorBrain::recordSignal(*brain, CreatorBrain::Signal::Kind::modelKept, keptModel(*session.saveAsVersion),
                                 bundle.url);
  return "Applied \u201C" + session.title + "\u201D (" + std::to_string(session.steps.size()) +
         " steps) as one undo step.";
}

std::vector<AgentTool> sessionTools(ToolHost& host) {
  // The handlers below copy this pointer, so the host has to outlive the tools returned.
  ToolHost* h = &host;
  std::vector<AgentTool> tools;
  AgentTool begin = sessionTool(
      "begin_edit_session", "Start an edit session",
      "Start a reviewable edit on a project: until apply_edit_session, every editing tool changes a draft, not the "
      "project. The person sees a card in the editor and can apply or discard it. Use for any multi-step edit; "
      "finish with review_edit_session then apply_edit_session.",
      {param::string("title", "What this edit does, e.g. \"Tighten and add chapters\"")
           .defaultsTo(kDefaultSessionTitle),
       param::string("agent", "Your name").defaultsTo(kDefaultSessionAgent)});
  // The handler is a plain function and the body awaits nothing, so the check for an open session
  // and the start of the new one run without a pause between them.
  begin.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    co_return beginEditSession(*h, arguments, call);
  };
  tools.push_back(std::move(begin));
  AgentTool review = sessionTool("review_edit_session", "Review the edit session",
                                 "What the open session would change: the steps taken, a diff (length, segments, "
                                 "items, look) and timeline_check's findings on the draft.");
  review.readOnly = true;
  review.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    co_return reviewEditSession(*h, arguments, call);
  };
  tools.push_back(std::move(review));
  AgentTool apply =
      sessionTool("apply_edit_session", "Apply the edit session",
                  "Land the open session's draft on the project as one undo step, and close the session.");
  apply.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    // Wrapped here because applyEditSession returns a plain string, which the editor's session
    // card also uses.
    co_return Json(applyEditSession(*h, arguments, call));
  };
  tools.push_back(std::move(apply));
  AgentTool discard = sessionTool("discard_edit_session", "Discard the edit session",
                                  "Drop the open session's draft; the project stays as it was.");
  // The draft is dropped here without being saved as a version first.
  discard.destructive = true;
  discard.run = [h](Json arguments, ToolCallContext call) -> QCoro::Task<ToolValue> {
    co_return discardEditSession(*h, arguments, call);
  };
  tools.push_back(std::move(discard));
  return tools;
}

}  // namespace brevanto
