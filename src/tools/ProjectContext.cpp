#include "tools/ProjectContext.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <variant>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <qcoro/qcorotimer.h>
#include <QDir>

#include "assistant/AgentTool.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "library/ProjectSummary.h"
#include "model/edit/DocumentApplier.h"
#include "model/edit/DocumentMerge.h"
#include "platform/async/OffMainThread.h"
#include "session/EditDrafts.h"
#include "session/ProjectSession.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

fs::path expandedPath(const std::string& text) {
  if (text == "~") return fs::path(QDir::homePath().toStdString());
  if (text.starts_with("~/")) return fs::path(QDir::homePath().toStdString()) / text.substr(2);
  return fs::path(text);
}

namespace {

constexpr std::string_view kDefaultNamePrefix = "Recording 20";

// Without "." and ".." components and a trailing separator; links are kept.
fs::path standardized(const fs::path& path) {
  fs::path out = path.lexically_normal();
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

// Where the path leads (see resolvedPath); as written when that can't be told.
fs::path linksResolved(const fs::path& path) {
  const fs::path resolved = resolvedPath(path);
  return resolved.empty() ? standardized(path) : resolved;
}

bool containsCaseless(std::string_view text, std::string_view part) {
  return lowercased(text).find(lowercased(part)) != std::string::npos;
}

// Makes a folder with its missing parents, or says in a sentence why it can't.
void makeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw ToolError("Couldn't make the folder " + printable(folder.string()) + ": " + ec.message() + ".");
}

std::string cleanedFileName(const std::string& name) {
  const icu::UnicodeString text = toUnicode(name);
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (c == '/')
      out.append(u'-');
    else if (c == ':')
      out.append(u'.');
    else if (u_isUWhiteSpace(c))
      out.append(u' ');
    else
      out.append(c);
    i += U16_LENGTH(c);
  }
  return toUtf8(out);
}

}  // namespace

ProjectBundle resolveProject(const ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  const std::string value = stringArgument(arguments, "project").value_or(std::string(ProjectText::latest));
  if (value.starts_with("/") || value.starts_with("~")) {
    // "~name" would be a path relative to wherever the program runs.
    if (value.starts_with("~") && value != "~" && !value.starts_with("~/"))
      throw ToolError(std::string(ProjectText::relativePath));
    const fs::path path = standardized(expandedPath(value));
    const fs::path requested = linksResolved(path);
    const auto roots = host.libraryRoots();
    const bool inLibrary = std::ranges::any_of(roots, [&](const fs::path& root) { return liesInside(path, root); });
    // Refused before anything is looked up, so a remote caller learns nothing of
    // what exists outside the library.
    if (!inLibrary && call.remote) throw ToolError(std::string(ProjectText::remoteOutsideLibrary));
    std::error_code ec;
    if (!fs::is_regular_file(path / ProjectBundle::manifestFile, ec))
      throw ToolError("No Brevanto project at " + printable(value) + ".");
    // The person may name any project; the assistant and agents only what the
    // person keeps in the library or has open.
    if (!inLibrary && call.caller != ToolCaller::person && !host.session(path) && !host.session(requested) &&
        !host.openedByPerson(path) && !host.openedByPerson(requested))
      throw ToolError("The project at " + printable(value) + std::string(ProjectText::outsideLibrary));
    Manifest::load(path);  // a damaged manifest is refused here, with its error
    return ProjectBundle{path};
  }

  std::vector<ProjectSummary> projects = host.projects();
  std::ranges::stable_sort(projects, std::greater<>{}, &ProjectSummary::createdAt);
  if (value == ProjectText::latest) {
    // The last take, unless it has since been deleted or renamed.
    if (auto last = host.lastRecording()) {
      std::error_code ec;
      if (fs::is_directory(last->url, ec)) return *last;
    }
    if (projects.empty()) throw ToolError(std::string(ProjectText::noProjectsYet));
    return ProjectBundle{projects.front().url};
  }
  const auto matching = [&](const std::vector<ProjectSummary>& listed) -> std::optional<ProjectBundle> {
    for (const auto& project : listed) {
      if (containsCaseless(project.name, value)) return ProjectBundle{project.url};
      if (project.name.starts_with(kDefaultNamePrefix) && containsCaseless(project.displayName(), value))
        return ProjectBundle{project.url};
    }
    return std::nullopt;
  };
  if (auto found = matching(projects)) return *found;
  // The library's list is as of its last scan: a project folder added since (by
  // another program, or by hand) is looked for in the library's folders themselves.
  std::vector<ProjectSummary> now = ProjectSummary::scan(host.libraryRoots());
  std::ranges::stable_sort(now, std::greater<>{}, &ProjectSummary::createdAt);
  if (auto found = matching(now)) return *found;
  throw ToolError("No project matches \"" + printable(value) + "\". See list_projects.");
}

namespace {

// The project's files as a context without a session or an editor takes them.
struct SavedFiles {
  Manifest manifest;
  std::optional<EditDocument> document;  // read only when asked for
  std::optional<Transcript> transcript;
};

SavedFiles readSaved(const fs::path& bundle, bool edit) {
  SavedFiles files;
  files.manifest = Manifest::load(bundle);
  if (edit) {
    // Refused, never replaced: a tool that saved a new edit over one it could not
    // read would lose the person's work (the editor keeps it aside when it opens).
    try {
      files.document = EditDocument::read(bundle, files.manifest);
    } catch (const Error& e) {
      throw ToolError(fmt::format(fmt::runtime(ProjectText::unreadableEdit), e.what()));
    }
    files.transcript = EditDocument::transcript(ProjectBundle::transcriptFile, bundle);
  }
  return files;
}

// The session key the call goes to: its scratch session when that is this
// project's, else the project's own.
std::string sessionKeyFor(const ProjectBundle& bundle, const ToolCallContext& call) {
  const std::string path = bundle.url.string();
  if (call.scratchSession && call.scratchSession->starts_with(path + "#")) return *call.scratchSession;
  return path;
}

// Where the edit comes from: an edit session's draft, the open project's, or the saved one.
enum class Source { draft, open, saved };
Source sourceOf(const ToolHost& host, const ProjectBundle& bundle, const std::string& key) {
  const EditDrafts* drafts = const_cast<ToolHost&>(host).drafts();
  if (drafts && drafts->contains(key)) return Source::draft;
  ProjectSession* open = host.session(bundle.url);
  return open && open->document() ? Source::open : Source::saved;
}

ProjectContext assemble(const ToolHost& host, ProjectBundle bundle, const std::string& key, SavedFiles files) {
  ProjectContext context;
  context.host = const_cast<ToolHost*>(&host);
  context.bundle = std::move(bundle);
  context.manifest = std::move(files.manifest);
  ProjectSession* open = host.session(context.bundle.url);
  const EditDrafts* drafts = context.host->drafts();
  if (const EditSession* draft = drafts ? drafts->find(key) : nullptr) {
    context.document = draft->draft;
    context.inSession = true;
    context.sessionKey = key;
    context.transcript = open && open->transcript()
                             ? open->transcript()
                             : EditDocument::transcript(ProjectBundle::transcriptFile, context.bundle.url);
  } else if (open && open->document()) {
    context.projectSession = open;
    context.document = *open->document();
    context.transcript = open->transcript();
  } else {
    // Read here when the worker was not asked to: the editor closed meanwhile.
    if (!files.document) files = readSaved(context.bundle.url, true);
    context.document = std::move(*files.document);
    context.transcript = std::move(files.transcript);
  }
  return context;
}

}  // namespace

ProjectContext projectContext(const ToolHost& host, const Json& arguments, const ToolCallContext& call) {
  ProjectBundle bundle = resolveProject(host, arguments, call);
  const std::string key = sessionKeyFor(bundle, call);
  SavedFiles files = readSaved(bundle.url, sourceOf(host, bundle, key) == Source::saved);
  ProjectContext context = assemble(host, std::move(bundle), key, std::move(files));
  context.caller = call.caller;
  return context;
}

QCoro::Task<ProjectContext> projectContextOffMain(const ToolHost& host, Json arguments, ToolCallContext call) {
  ProjectBundle bundle = resolveProject(host, arguments, call);
  const std::string key = sessionKeyFor(bundle, call);
  auto read = [url = bundle.url, edit = sourceOf(host, bundle, key) == Source::saved] { return readSaved(url, edit); };
  SavedFiles files = co_await offMainThread(std::move(read));
  ProjectContext context = assemble(host, std::move(bundle), key, std::move(files));
  context.caller = call.caller;
  co_return context;
}

EditRights editRightsOf(std::string_view caller) {
  return caller == ToolCaller::person ? EditRights::all : EditRights::unlocked;
}

void checkLocks(const EditDocument& before, const EditDocument& after, const ProjectContext& context) {
  if (editRightsOf(context.caller) == EditRights::all) return;
  if (const auto refusal = lockedChangeRefusal(before, after)) throw ToolError(*refusal);
}

ProjectSession* openSessionFor(const ProjectContext& context) {
  ProjectSession* open = context.projectSession.data();
  if (!open && context.inSession && context.host) open = context.host->session(context.bundle.url);
  return open && open->document() ? open : nullptr;
}

namespace {

EditRights rightsOf(const ProjectContext& context) { return editRightsOf(context.caller); }

// Commits a changed copy of the context's document, the whole-edit path of
// changeProject and applyOps (see changeProject).
QCoro::Task<std::string> commitEdit(EditDocument document, ProjectContext context, QString title) {
  if (!context.inSession && context.host && context.host->rewritingCameraFiles(context.bundle.url))
    throw ToolError(std::string(ProjectText::rewriting));
  EditDrafts* drafts = context.host ? context.host->drafts() : nullptr;
  const std::string key = context.sessionKey.value_or(context.bundle.url.string());
  try {
    // A copy: when the draft was closed meanwhile the change goes on below.
    if (context.inSession && drafts &&
        drafts->submit(key, context.document, document, title.toStdString(), rightsOf(context)))
      co_return std::string();
    // A session closed meanwhile: the change goes where it would have gone without one.
    if (ProjectSession* open = openSessionFor(context)) {
      open->submit(context.document, std::move(document), title, rightsOf(context));
      co_return std::string();
    }
  } catch (const LockedChangeError& e) {
    throw ToolError(e.what());
  }
  // No window has the project open: the change lands on the saved edit.
  auto save = [bundle = context.bundle.url, manifest = context.manifest, base = context.document,
               mine = std::move(document), rights = rightsOf(context)] {
    try {
      return saveLandedChange(bundle, manifest, base, mine, rights);
    } catch (const LockedChangeError& e) {
      throw ToolError(e.what());
    }
  };
  // A named task: a temporary in the awaited expression would be destroyed twice (g++ 12).
  const ChangeSave saved = co_await offMainThread(std::move(save));
  co_return saved.note;
}

// The edit the changes make; a change refused (its item or track gone meanwhile)
// refuses them all rather than land the rest unasked, as the open session does.
EditDocument changedBy(const std::vector<DocumentChange>& changes, const EditDocument& document,
                       const std::optional<Transcript>& transcript) {
  DocumentResult result = DocumentApplier::apply(changes, document, transcript);
  if (!result.skipped.empty()) throw StaleChangeError(result.skipped.front().reason);
  return std::move(result.document);
}

}  // namespace

QCoro::Task<std::string> changeProject(std::vector<DocumentChange> changes, ProjectContext context, QString title) {
  // A whole edit is a changed copy of the context's: carried onto the edit as it is
  // now the way commitEdit carries one.
  const bool whole = std::ranges::any_of(
      changes, [](const DocumentChange& c) { return std::holds_alternative<DocumentChange::ReplaceEdit>(c.kind); });
  ProjectSession* open = context.inSession || whole ? nullptr : openSessionFor(context);
  if (open && context.host && context.host->rewritingCameraFiles(context.bundle.url))
    throw ToolError(std::string(ProjectText::rewriting));
  EditDocument changed;
  try {
    if (open) {
      open->submit(changes, title, rightsOf(context));
      co_return std::string();
    }
    changed = changedBy(changes, context.document, context.transcript);
  } catch (const LockedChangeError& e) {
    throw ToolError(e.what());
  } catch (const StaleChangeError& e) {
    throw ToolError(fmt::format(ProjectText::changedMeanwhile, e.reason()));
  }
  co_return co_await commitEdit(std::move(changed), std::move(context), std::move(title));
}

QCoro::Task<Json> applyOps(std::vector<EditOp> ops, ProjectContext context, QString title) {
  static const std::vector<Word> none;
  if (ProjectSession* open = context.inSession ? nullptr : openSessionFor(context)) {
    const auto before = open->document()->timeline.segments;
    std::optional<ApplyResult> applied;
    try {
      applied = open->submit(ops, title, rightsOf(context));
    } catch (const LockedChangeError& e) {
      throw ToolError(e.what());
    }
    if (applied) co_return applySummary(before, *applied, open->transcript() ? open->transcript()->words : none);
  }
  const std::vector<Word>& words = context.transcript ? context.transcript->words : none;
  const auto before = context.document.timeline.segments;
  ApplyResult result = EditApplier::apply(ops, context.document.timeline, context.transcript);
  EditDocument after = context.document;
  after.timeline = result.timeline;
  // Refused before anything is committed.
  checkLocks(context.document, after, context);
  std::string note;
  if (result.applied > 0) {
    const QString step = context.inSession ? QString::fromStdString(EditSession::describe(ops)) : title;
    note = co_await commitEdit(std::move(after), context, step);
  }
  Json summary = applySummary(before, result, words);
  if (!note.empty()) summary["note"] = note;
  co_return summary;
}

std::optional<std::int64_t> saturatedIntArgument(const Json& arguments, std::string_view key) {
  if (const auto exact = intArgument(arguments, key)) return exact;
  const auto number = doubleArgument(arguments, key);
  if (!number || std::isnan(*number)) return std::nullopt;
  return *number < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

double roundedSeconds(double ms) { return std::round(ms / 100) / 10; }

std::string projectDisplayName(const ProjectBundle& bundle, const Manifest& manifest) {
  const std::string name = bundle.name();
  if (!name.starts_with(kDefaultNamePrefix)) return name;
  ProjectSummary summary;
  summary.name = name;
  summary.createdAt = manifest.createdAt;
  return "Recording " + summary.displayName();
}

PlayedSource::PlayedSource(std::span<const Timeline::Segment> segments) {
  spans_.reserve(segments.size());
  for (const auto& s : segments)
    spans_.emplace_back(std::min(s.sourceStartMs, s.sourceEndMs), std::max(s.sourceStartMs, s.sourceEndMs));
  std::ranges::sort(spans_);
  std::vector<std::pair<double, double>> merged;
  for (const auto& span : spans_) {
    if (!merged.empty() && span.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, span.second);
    else
      merged.push_back(span);
  }
  spans_ = std::move(merged);
}

bool PlayedSource::contains(double sourceMs) const {
  // The last span starting at or before the moment.
  const auto after = std::ranges::upper_bound(spans_, sourceMs, {}, &std::pair<double, double>::first);
  return after != spans_.begin() && sourceMs <= std::prev(after)->second;
}

Json applySummary(std::span<const Timeline::Segment> before, const ApplyResult& result, std::span<const Word> words) {
  Timeline was;
  was.segments.assign(before.begin(), before.end());
  const PlayedSource playedBefore(before), playedAfter(result.timeline.segments);
  std::string cut, restored;
  for (const auto& word : words) {
    const double middle = (word.startMs + word.endMs) / 2;
    const bool in = playedBefore.contains(middle);
    const bool out = playedAfter.contains(middle);
    if (in == out) continue;
    std::string& list = in ? cut : restored;
    list += (list.empty() ? "" : " ") + word.text;
  }
  Json skipped = Json::array();
  for (const auto& s : result.skipped)
    skipped.push_back({{"index", static_cast<std::int64_t>(s.index)}, {"op", s.op}, {"reason", s.reason}});
  return {{"applied", static_cast<std::int64_t>(result.applied)},
          {"skipped", std::move(skipped)},
          {"secondsBefore", roundedSeconds(was.durationMs())},
          {"secondsAfter", roundedSeconds(result.timeline.durationMs())},
          {"wordsCut", cut},
          {"wordsRestored", restored}};
}

std::optional<Transcript> savedTranscript(const fs::path& bundleFolder) {
  try {
    return Transcript::load(bundleFolder);
  } catch (const Error& e) {
    throw ToolError(e.what());
  }
}

QCoro::Task<Transcript> waitForTranscript(ToolHost& host, const ProjectContext& context,
                                          std::chrono::milliseconds timeout) {
  if (context.transcript) co_return *context.transcript;
  const fs::path bundle = context.bundle.url;
  // Only a project without a transcript is transcribed: one whose file is there but
  // cannot be used may hold the person's corrections, and only they decide to
  // transcribe over it.
  auto first = [bundle] { return savedTranscript(bundle); };
  if (auto saved = co_await offMainThread(std::move(first))) co_return std::move(*saved);
  const auto& tracks = context.manifest.tracks;
  if (std::ranges::find(tracks, ProjectBundle::Track::microphone) == tracks.end() &&
      std::ranges::find(tracks, ProjectBundle::Track::systemAudio) == tracks.end())
    throw ToolError(std::string(ProjectText::noAudio));
  host.transcribeIfNeeded(bundle);
  const QPointer<ProjectSession> open = context.projectSession;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) throw ToolError(std::string(ProjectText::stillTranscribing));
    // Read and decoded on a worker: a long take's transcript takes a while, and the
    // person goes on working meanwhile.
    auto read = [bundle] { return savedTranscript(bundle); };
    if (auto written = co_await offMainThread(std::move(read))) {
      // The open session takes the words just read, rather than reading the file again.
      if (open) open->setTranscript(written);
      co_return std::move(*written);
    }
    const auto status = host.transcriptionStatus(bundle);
    if (status && status->kind == TranscriptionService::Status::Kind::failed)
      throw ToolError(std::string(ProjectText::transcriptionFailed) + status->text);
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
  }
}

fs::path exportsFolder(const ToolHost& host) { return ProjectBundle::defaultFolder(host.videosFolder()) / "Exports"; }

namespace {

bool insideBundle(const fs::path& path) {
  for (const auto& part : linksResolved(path))
    if (part.extension() == "." + std::string(ProjectBundle::extension)) return true;
  return false;
}

// The writer's failure as the tool's sentence.
template <typename Make>
auto asToolError(Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const FileError& e) {
    throw ToolError(e.what());
  }
}

}  // namespace

WhenTaken takenRule(const Json& arguments, const ToolCallContext& call) {
  const bool asked = boolArgument(arguments, "overwrite").value_or(false);
  return asked && call.caller == ToolCaller::person ? WhenTaken::replaced : WhenTaken::numbered;
}

ToolParameter overwriteParameter(std::string_view where) {
  return param::boolean("overwrite", "Replace " + std::string(where) +
                                         ", for a call the person makes themselves (otherwise, and by default, a "
                                         "number is added)")
      .defaultsTo(false);
}

fs::path givenOutputFile(const ToolHost& host, const std::string& given, std::string_view argument) {
  if (!given.starts_with("/") && given != "~" && !given.starts_with("~/"))
    throw ToolError("Give `" + std::string(argument) + "` as an absolute path (starting with / or ~/).");
  const fs::path url = standardized(expandedPath(given));
  if (insideBundle(url)) throw ToolError(std::string(ProjectText::insideProject));
  const auto roots = host.libraryRoots();
  if (std::ranges::none_of(roots, [&](const fs::path& root) { return liesInside(url, root); }))
    throw ToolError(printable(given) + " is outside the library and the storage locations; save it there.");
  std::error_code ec;
  if (fs::is_directory(url, ec)) throw ToolError(printable(given) + " is a folder; name a file.");
  return url;
}

OutputName outputName(const fs::path& file, WhenTaken rule) {
  return asToolError([&] { return OutputName(file, rule); });
}

std::vector<OutputName> outputNames(const fs::path& folder, const std::string& stem,
                                    const std::vector<std::string>& endings, WhenTaken rule) {
  return asToolError([&] { return OutputName::together(folder, stem, endings, rule); });
}

std::vector<OutputName> exportDestinations(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                                           const std::string& name, const std::string& extension,
                                           const std::vector<std::string>& besides) {
  const WhenTaken rule = takenRule(arguments, call);
  fs::path url;
  if (const auto path = stringArgument(arguments, "path")) {
    if (call.remote) throw ToolError(std::string(ProjectText::remotePath));
    if (!path->starts_with("/") && *path != "~" && !path->starts_with("~/"))
      throw ToolError("Give `path` as an absolute path (starting with / or ~/).");
    url = standardized(expandedPath(*path));
    if (!url.has_extension()) url += "." + extension;
    if (insideBundle(url)) throw ToolError(std::string(ProjectText::insideProject));
    makeFolder(url.parent_path());
    std::error_code ec;
    if (fs::is_directory(url, ec)) throw ToolError(printable(*path) + " is a folder; name a file.");
  } else {
    const fs::path folder = exportsFolder(host);
    makeFolder(folder);
    url = folder / (cleanedFileName(name) + "." + extension);
  }
  std::vector<std::string> endings{url.extension().string()};
  endings.insert(endings.end(), besides.begin(), besides.end());
  return outputNames(url.parent_path(), url.stem().string(), endings, rule);
}

OutputName exportDestination(const ToolHost& host, const Json& arguments, const ToolCallContext& call,
                             const std::string& name, const std::string& extension) {
  return std::move(exportDestinations(host, arguments, call, name, extension).front());
}

std::string beginScratchSession(ToolHost& host, const std::string& project, const std::string& title,
                                const std::string& agent) {
  EditDrafts* drafts = host.drafts();
  if (!drafts) throw ToolError("Edit sessions aren't kept here.");
  const ProjectContext context = projectContext(host, Json{{"project", project}}, ToolCallContext::assistant());
  std::string key;
  std::string id;
  do {
    id = lowercased(randomUUID().substr(0, 8));
    key = context.bundle.url.string() + "#" + id;
  } while (drafts->contains(key));
  EditSession session;
  session.id = id;
  session.title = title;
  session.agent = agent;
  session.base = context.document;
  session.draft = context.document;
  session.started = std::chrono::system_clock::now();
  drafts->begin(key, std::move(session));
  return key;
}

std::optional<EditDocument> storeSessionDraft(ToolHost& host, const std::string& key) {
  EditDrafts* drafts = host.drafts();
  if (!drafts) return std::nullopt;
  auto ended = drafts->end(key);
  if (!ended) return std::nullopt;
  return std::move(ended->draft);
}

}  // namespace brevanto
