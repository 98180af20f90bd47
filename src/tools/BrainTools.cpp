// The creator brain's tools and its pass: what the brain knows, the library's new
// takes indexed, insights saved, the channel's YouTube results and the pass that
// renews them all, one at a time.
#include "tools/BrainTools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include "assistant/brain/BrainModel.h"
#include "assistant/brain/LibraryIndexer.h"
#include "capture/TakeInProgress.h"
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "memory/MemoryStore.h"
#include "model/project/Manifest.h"
#include "publishing/Loopback.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialProvider.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Used when a call names no number of takes. A given number is clamped by countArgument to 1
// through kMostContextTakes, so 500 gives 200 and 0 gives 1.
constexpr int kDefaultContextTakes = 20;
constexpr int kMostContextTakes = 200;
constexpr std::size_t kRecentChoices = 30;
constexpr std::size_t kRecentRunLines = 5;
constexpr int kDefaultIndexLimit = 20;
constexpr int kMostIndexLimit = 100;

// The one pass of the process; read and written on the main thread only.
bool gPassRunning = false;

std::string isoDate(std::chrono::system_clock::time_point at) {
  return encodeInternetDate(std::chrono::time_point_cast<std::chrono::seconds>(at));
}

std::string plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// An integer argument held as a number before it becomes one; none when it is no number.
std::optional<int> countArgument(const Json& arguments, std::string_view key, int low, int high) {
  // The number is clamped while still a double, because casting a double outside the range of int
  // is undefined. With bounds 1 and 200, 7.9 gives 7 and 1e12 gives 200. NaN is turned away first,
  // since clamp would hand it through to the cast.
  const auto given = doubleArgument(arguments, key);
  if (!given || std::isnan(*given)) return std::nullopt;
  return static_cast<int>(std::clamp(std::trunc(*given), double(low), double(high)));
}

// Rounds to one decimal: 41.26 becomes 412.6, then 413, then 41.3.
double tenths(double value) { return std::round(value * 10) / 10; }

Json takeJSON(const CreatorBrain::Take& take) {
  // Dividing the seconds by 6 gives tenths of a minute, which are rounded and divided by 10: 90
  // seconds give 15, then 1.5 minutes. An unset kind or kept is written as an empty string, so the
  // keys are present for every take.
  return Json{{"name", take.name},
              {"project", take.id},
              {"recorded", take.recordedAt},
              {"minutes", std::round(take.seconds / 6) / 10},
              {"summary", take.summary},
              {"topics", take.topics},
              {"kind", take.kind.value_or("")},
              {"kept", take.kept.value_or("")}};
}

Json videoJSON(const youtube_results::Video& video) {
  // No time when YouTube gave none that could be read.
  const std::string published =
      video.publishedAt == youtube_results::distantPast() ? std::string() : isoDateTime(video.publishedAt);
  Json out{{"title", video.title}, {"id", video.id},       {"published", published},    {"seconds", video.seconds},
           {"views", video.views}, {"likes", video.likes}, {"comments", video.comments}};
  // The optional figures and the project are added only when known, so a missing key means "not
  // known" and cannot be mistaken for a zero.
  if (video.averageViewPercent) out["watchedPercent"] = tenths(*video.averageViewPercent);
  if (video.averageViewSeconds) out["averageViewSeconds"] = *video.averageViewSeconds;
  if (video.project) out["project"] = *video.project;
  return out;
}

std::vector<youtube_results::Video> storedVideos(const CreatorBrain& brain) {
  std::vector<youtube_results::Video> out;
  // Stored results that are absent or not an array count as no videos. In the loop below, an entry
  // that fromJson cannot read is skipped alone, so it does not hide the others, and the stored
  // order is kept.
  if (!brain.youtube || !brain.youtube->get().is_array()) return out;
  for (const auto& item : brain.youtube->get())
    if (auto video = youtube_results::Video::fromJson(item)) out.push_back(std::move(*video));
  return out;
}

// The stored uploads in a few sentences, views compared by kind of take.
std::string youtubeSummary(const std::vector<youtube_results::Video>& videos,
                           const std::vector<CreatorBrain::Take>& takes) {
  // Takes are reduced to the id and kind that summaryText asks for. All of the brain's takes must
  // be passed, not a shortened list, or older uploads could lose the take they are compared by.
  std::vector<youtube_results::Take> kinds;
  for (const auto& take : takes) kinds.push_back({take.id, take.kind});
  std::string out;
  for (const auto& line : youtube_results::summaryText(videos, kinds)) out += (out.empty() ? "" : " ") + line;
  return out.empty() ? "No uploads yet." : out;
}

}  // namespace

// Also handed to promptText as a callback by builtinBrainInsights, so its signature has to stay
// the one promptText accepts.
std::vector<std::string> brainYouTubeLines(const CreatorBrain& brain) {
  std::vector<youtube_results::Take> kinds;
  for (const auto& take : brain.takes) kinds.push_back({take.id, take.kind});
  return youtube_results::summaryText(storedVideos(brain), kinds);
}

namespace {

// A signal's day in the person's own short form.
std::string signalDay(const std::string& at) {
  const QDateTime moment = QDateTime::fromString(QString::fromStdString(at), Qt::ISODate);
  // Text that is no ISO date is shown as it was stored. A valid moment is moved to local time
  // before its day is taken, so one late in the evening in UTC can show as the next day further
  // east.
  if (!moment.isValid()) return at;
  return QLocale::system().toString(moment.toLocalTime().date(), QStringLiteral("MMM d, yyyy")).toStdString();
}

std::optional<BrainRuntime> runtimeArgument(const Json& arguments) {
  // A missing or unknown word gives none instead of an error, and runBrainPass then falls back to
  // the stored setting.
  const auto text = stringArgument(arguments, "runtime");
  if (text == "builtin") return BrainRuntime::builtin;
  if (text == "pi") return BrainRuntime::pi;
  return std::nullopt;
}

}  // namespace

// ---- values --------------------------------------------------------------------------

YouTubeSource connectedYouTube(std::function<std::shared_ptr<AccountStore>()> accounts, Settings& settings) {
  YouTubeSource source;
  // A coroutine lambda reads its captures from the closure, not from its own frame, so the source
  // must outlive a running fetch. The settings are captured by reference and must outlive the
  // source as well.
  source.fetch = [accounts = std::move(accounts), &settings]() -> QCoro::Task<std::vector<youtube_results::Video>> {
    // The store is asked for at each fetch, so a source made early still sees the accounts as they
    // are now. The local shared pointer keeps that store alive while the results are awaited.
    const std::shared_ptr<AccountStore> store = accounts();
    // The brain's own sentence for a missing channel, as its tools have always said it.
    if (!store->usableAccount(SocialPlatform::youtube)) throw ToolError(std::string(BrainText::noYouTube));
    DesktopBrowserOpener browser;  // a refresh never signs in
    co_return co_await youtube_results::channelResults(*store, PublishingContext{settings, browser});
  };
  // The posted function stays unset here. Unless the caller fills it in, refreshYouTubeResults
  // stores every video without a project.
  return source;
}

void takesNewestFirst(std::vector<CreatorBrain::Take>& takes) {
  std::stable_sort(takes.begin(), takes.end(), [](const CreatorBrain::Take& a, const CreatorBrain::Take& b) {
    return a.recordedAt > b.recordedAt;
  });
}

void logBrainRun(CreatorBrain& brain, BrainRuntime runtime, std::size_t added, std::string_view output,
                 std::chrono::system_clock::time_point now) {
  // Only a successful pass moves this date; logBrainRunFailure leaves it, so creator_context goes
  // on reporting the last pass that finished.
  brain.lastRun = isoDate(now);
  brain.runLog.push_back(isoDate(now) + " " + std::string(CreatorBrain::rawValue(runtime)) + ": indexed " +
                         std::to_string(added) + "; " +
                         std::string(firstCharacters(output, CreatorBrainPass::kLoggedAnswer)));
  // New lines go to the back, so the surplus is cut from the front: of 23 lines the oldest 3 go
  // and 20 stay. The size test also keeps the unsigned subtraction from wrapping.
  if (brain.runLog.size() > CreatorBrainPass::kKeptRunLines)
    brain.runLog.erase(
        brain.runLog.begin(),
        brain.runLog.begin() + static_cast<std::ptrdiff_t>(brain.runLog.size() - CreatorBrainPass::kKeptRunLines));
}

void logBrainRunFailure(CreatorBrain& brain, BrainRuntime runtime, std::string_view error,
                        std::chrono::system_clock::time_point now) {
  brain.runLog.push_back(isoDate(now) + " " + std::string(CreatorBrain::rawValue(runtime)) + ": failed, " +
                         std::string(error));
}

// ---- the pass ------------------------------------------------------------------------

CreatorBrainPass::CreatorBrainPass(ToolHost& host, BrainServices services)
    : host_(host), services_(std::move(services)) {}

// The flag belongs to the process, not to one object, so this answers for a pass started through
// any CreatorBrainPass.
bool CreatorBrainPass::running() { return gPassRunning; }

// None means the host keeps no brain file, and each step decides what that means: indexing quietly
// does nothing, while the YouTube and insight steps throw.
std::optional<fs::path> CreatorBrainPass::file() const { return host_.brainFile(); }

std::chrono::system_clock::time_point CreatorBrainPass::now() const {
  return services_.now ? services_.now() : std::chrono::system_clock::now();
}

QCoro::Task<std::vector<CreatorBrain::Take>> CreatorBrainPass::indexNewTakes(int limit) {
  std::vector<CreatorBrain::Take> added;
  const auto brainFile = file();
  if (!brainFile) co_return added;
  std::set<std::string> known;
  // Take ids are compared with project paths below, so a project found at a path the brain has not
  // stored counts as new.
  for (const auto& take : CreatorBrain::load(*brainFile).takes) known.insert(take.id);
  std::vector<fs::path> fresh;
  for (const auto& project : host_.projects())
    if (!known.contains(project.url.string())) fresh.push_back(project.url);
  // A limit of 0 or less still indexes one take, and 500 is held to 100. The first fresh projects
  // in the host's order are taken; the others are still unknown to the brain and come up again on
  // a later call.
  const auto count = static_cast<std::size_t>(std::clamp(limit, 1, kMostIndexLimit));
  if (fresh.size() > count) fresh.resize(count);
  // The model may be null, and the indexer is then called without one. The same pointer is used
  // across every wait in the loop, so the model must stay alive until the last digest ends.
  const BrainModel* model = services_.model ? services_.model() : nullptr;
  for (const auto& bundle : fresh) {
    // Asked before every take and not once up front, so a recording that starts during a long run
    // holds back the next digest.
    co_await waitWhileRecording();
    std::optional<CreatorBrain::Take> take;
    // One failing take is logged and the loop goes on. As it is not stored, its id stays unknown
    // and a later call tries it again.
    try {
      take = co_await LibraryIndexer::index(model, bundle, now());
    } catch (const std::exception& e) {
      qCInfo(Log::ai, "Brain: %s was not indexed (%s)", bundle.filename().c_str(), e.what());
    }
    if (take) added.push_back(std::move(*take));
  }
  if (!added.empty()) {
    // On what the file holds now: whatever changed while the digests ran stays.
    const bool saved = CreatorBrain::update(*brainFile, [&](CreatorBrain& brain) {
      for (const auto& take : added) brain.storeTake(take);
    });
    // After a failed save the takes are not in the file, so none are reported as added. The
    // callers count this list, and the next call will find the same projects fresh.
    if (!saved) added.clear();
  }
  co_return added;
}

QCoro::Task<void> CreatorBrainPass::refreshYouTubeResults() {
  const YouTubeSource& source = services_.youtube;
  // The source and the brain file are both checked before the fetch, so YouTube is not asked for
  // results that could not be kept.
  if (!source.fetch) throw ToolError(std::string(BrainText::noYouTube));
  const auto brainFile = file();
  if (!brainFile) throw ToolError(std::string(BrainText::noBrainFile));
  // Everything that is awaited happens before the file is touched; an error here leaves the
  // previous results and their date in place.
  std::vector<youtube_results::Video> videos = co_await source.fetch();
  std::map<std::string, std::string> projects;
  if (source.posted)
    for (const auto& [remoteID, project] : source.posted()) projects.emplace(remoteID, project);  // first wins
  Json stored = Json::array();
  for (auto& video : videos) {
    const auto it = projects.find(video.id);
    // The link is set anew for each video, to none when no post matches, so whatever project the
    // fetch may have filled in does not survive.
    video.project = it == projects.end() ? std::nullopt : std::optional(it->second);
    stored.push_back(video.toJson());
  }
  const std::string fetchedAt = isoDate(now());
  if (!CreatorBrain::update(*brainFile, [&](CreatorBrain& brain) {
        // The results and their date change in one update, so the date shown by youtube_results
        // belongs to the videos listed beside it.
        brain.youtube = StoredJson(stored);
        brain.youtubeFetchedAt = fetchedAt;
      }))
    throw ToolError(std::string(BrainText::notSaved));
}

QCoro::Task<std::string> CreatorBrainPass::builtinBrainInsights() {
  const auto brainFile = file();
  if (!brainFile) throw ToolError(std::string(BrainText::noBrainFile));
  // This copy only feeds the prompt. It may be out of date once the model has answered, so it is
  // never written back; the update further down changes the insights alone, on what the file then
  // holds.
  const CreatorBrain brain = CreatorBrain::load(*brainFile);
  const std::string known = brain.promptText(brainYouTubeLines);
  if (known.empty()) co_return std::string(BrainText::nothingIndexed);
  const BrainModel* model = services_.model ? services_.model() : nullptr;
  std::optional<std::string> reply;
  if (model)
    reply = co_await model->structuredAnswer(
        "Write 1\u20133 short, specific sentences an editor would find useful about this creator's work, from what "
        "Brevanto knows. Use only the data given (YouTube numbers, when present, are real; nothing beyond them about "
        "audience or performance).\n\nWhat Brevanto knows:\n" +
            known,
        std::string(BrainText::insightsSchemaName), std::string(BrainText::insightsSchema));
  // Having no model or no reply is an ordinary answer, not an error. runBrainPass therefore logs
  // it as a finished pass and stamps the date, and the earlier insights stay.
  if (!reply) co_return std::string(BrainText::noModel);
  const std::optional<Json> parsed = tryParseJson(*reply);
  // The pointer looks into the parsed reply, which must live as long as the list is read. A reply
  // that is no JSON, no object or lacks the key gives null and is refused below, as is a list with
  // even one entry that is not text.
  const Json* list = parsed && parsed->is_object() && parsed->contains("insights") ? &parsed->at("insights") : nullptr;
  if (!list || !list->is_array() || !std::ranges::all_of(*list, [](const Json& item) { return item.is_string(); }))
    throw ToolError("The brain's model sent insights Brevanto couldn't read.");
  std::vector<std::string> insights;
  for (const auto& item : *list) {
    std::string text(firstCharacters(item.get<std::string>(), kLongestInsight));
    if (!trimWhitespace(text).empty()) insights.push_back(std::move(text));
  }
  // Blank entries are dropped before this cut, so they use up no place: five entries with the
  // second blank keep the first, third and fourth.
  if (insights.size() > kMostInsights) insights.resize(kMostInsights);
  // An empty list skips the update, so a model that noticed nothing does not wipe the insights
  // already stored. The answer is then "Saved 0 insights."
  if (!insights.empty() && !CreatorBrain::update(*brainFile, [&](CreatorBrain& stored) { stored.insights = insights; }))
    throw ToolError(std::string(BrainText::notSaved));
  co_return "Saved " + plural(insights.size(), "insight") + ".";
}

QCoro::Task<std::string> CreatorBrainPass::runBrainPass(std::optional<BrainRuntime> runtime, bool fromAfar) {
  if (gPassRunning) throw ToolError(std::string(BrainText::passRunning));
  // The caller's choice wins over the stored setting, which is read afresh for each pass.
  const BrainRuntime chosen =
      runtime.value_or(CreatorBrain::runtime(services_.runtimeSetting ? services_.runtimeSetting() : std::string()));
  // Tested on the resolved choice, so a remote caller that names no runtime is also refused when
  // the setting says pi.
  if (chosen == BrainRuntime::pi && fromAfar) throw ToolError(std::string(BrainText::piFromAfar));
  // No wait lies between the test above and this line, so on the main thread two passes cannot
  // both get through. The guard comes after both refusals; set up earlier, a refused call would
  // clear the flag of the pass that is still running.
  gPassRunning = true;
  // Cleared however the pass ends, a thrown error or a cancelled coroutine among them.
  struct Clear {
    ~Clear() { gPassRunning = false; }
  } clear;
  // Indexing comes first so that the insight step, which loads the brain again, already sees the
  // new takes.
  const std::vector<CreatorBrain::Take> added = co_await indexNewTakes(kPassTakes);
  // YouTube is optional to the pass: without a channel or a connection it goes on with the results
  // stored earlier.
  try {
    co_await refreshYouTubeResults();
  } catch (const std::exception& e) {
    qCInfo(Log::ai, "Brain: no YouTube results (%s)", e.what());
  }
  std::optional<std::string> answer;
  // The error is carried out of the handler as text, so that the failed run can be written to the
  // log before the caller hears of it.
  std::string failure;
  try {
    if (chosen == BrainRuntime::builtin) {
      answer = co_await builtinBrainInsights();
    } else {
      const fs::path skill = services_.resources / BrainText::skillFile;
      std::error_code ec;
      // An empty resources path is tested by itself, because the skill's bare file name would
      // otherwise be looked up in the working directory. The error code overload makes a failed
      // lookup read as missing instead of throwing.
      if (services_.resources.empty() || !fs::is_regular_file(skill, ec))
        throw ToolError(std::string(BrainText::skillMissing));
      if (!services_.runPi) throw ToolError("Pi can't reach Brevanto's tools here.");
      // What pi answers is only logged and returned. This function does not store it as insights,
      // as the built-in step does with its own.
      answer = co_await services_.runPi(std::string(BrainText::piPrompt), skill);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  const auto brainFile = file();
  // With no brain file there is nothing to log to, and that alone does not fail the pass.
  const bool logged = !brainFile || CreatorBrain::update(*brainFile, [&](CreatorBrain& brain) {
    if (answer)
      logBrainRun(brain, chosen, added.size(), *answer, now());
    else
      logBrainRunFailure(brain, chosen, failure, now());
  });
  // The step's own failure is thrown ahead of a failed save, so the person hears the first cause.
  if (!answer) throw ToolError(failure);
  // A pass whose run log and date were not kept did not finish as the person sees it.
  if (!logged) throw ToolError(std::string(BrainText::notSaved));
  co_return "Indexed " + std::to_string(added.size()) + " new take" + (added.size() == 1 ? "" : "s") + ". " + *answer;
}

QCoro::Task<void> CreatorBrainPass::indexTake(fs::path bundle) {
  const auto brainFile = file();
  if (!brainFile) co_return;
  // There is no check whether the brain already knows the bundle: a take indexed before is
  // digested again and stored anew.
  const BrainModel* model = services_.model ? services_.model() : nullptr;
  std::optional<CreatorBrain::Take> take;
  try {
    take = co_await LibraryIndexer::index(model, std::move(bundle), now());
  } catch (const std::exception& e) {
    qCInfo(Log::ai, "Brain: a saved take was not indexed (%s)", e.what());
  }
  if (take) CreatorBrain::update(*brainFile, [&](CreatorBrain& brain) { brain.storeTake(*take); });
}

// ---- the tools -----------------------------------------------------------------------

namespace {

QCoro::Task<ToolValue> creatorContext(ToolHost* host, CreatorBrainPass* pass, Json arguments) {
  const int n = countArgument(arguments, "takes", 1, kMostContextTakes).value_or(kDefaultContextTakes);
  const auto brainFile = pass->file();
  const CreatorBrain brain = brainFile ? CreatorBrain::load(*brainFile) : CreatorBrain{};
  // A copy is sorted and cut, so the total below still counts the whole brain: 75 indexed takes
  // can come with 20 listed.
  std::vector<CreatorBrain::Take> takes = brain.takes;
  takesNewestFirst(takes);
  if (takes.size() > static_cast<std::size_t>(n)) takes.resize(static_cast<std::size_t>(n));
  Json listed = Json::array();
  for (const auto& take : takes) listed.push_back(takeJSON(take));
  Json choices = Json::array();
  const auto& chosen = brain.choiceSignals;
  // Starts 30 from the end, oldest of them first: 45 choices start at index 15, and 12 start at 0.
  // The comparison keeps the unsigned subtraction from wrapping on a short list.
  for (std::size_t i = chosen.size() > kRecentChoices ? chosen.size() - kRecentChoices : 0; i < chosen.size(); ++i)
    choices.push_back(signalDay(chosen[i].at) + " " + std::string(CreatorBrain::rawValue(chosen[i].kind)) + ": " +
                      chosen[i].value);
  Json lastLines = Json::array();
  for (std::size_t i = brain.runLog.size() > kRecentRunLines ? brain.runLog.size() - kRecentRunLines : 0;
       i < brain.runLog.size(); ++i)
    lastLines.push_back(brain.runLog[i]);
  const MemoryStore* memory = host->memoryStore();
  Json out{{"takes", std::move(listed)},
           {"takesIndexed", brain.takes.size()},
           {"recentChoices", std::move(choices)},
           {"learned", brain.learned},
           {"insights", brain.insights},
           {"memory", memory ? memory->memory().promptText() : host->creatorMemory().promptText()},
           {"lastRun", brain.lastRun.value_or("never")},
           {"runLog", std::move(lastLines)}};
  co_return out;
}

QCoro::Task<ToolValue> indexLibrary(std::weak_ptr<CreatorBrainPass> weak, Json arguments) {
  // The wide bounds only make the number fit an int with room to spare; the working range of 1 to
  // 100 is applied in indexNewTakes.
  const int limit =
      countArgument(arguments, "limit", std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2)
          .value_or(kDefaultIndexLimit);
  // Locking keeps the pass alive in this frame across the wait, even if the tools are dropped
  // meanwhile. If it is already gone, the call answers with an empty object.
  const auto pass = weak.lock();
  if (!pass) co_return Json::object();
  const std::vector<CreatorBrain::Take> added = co_await pass->indexNewTakes(limit);
  Json listed = Json::array();
  for (const auto& take : added)
    listed.push_back(Json{{"name", take.name}, {"topics", take.topics}, {"summary", take.summary}});
  const auto brainFile = pass->file();
  // The file is read again after the wait, so the total includes takes that other steps stored in
  // the meantime.
  const std::size_t indexed = brainFile ? CreatorBrain::load(*brainFile).takes.size() : 0;
  co_return Json{{"added", std::move(listed)}, {"indexed", indexed}};
}

QCoro::Task<ToolValue> saveInsights(CreatorBrainPass* pass, Json arguments) {
  std::vector<std::string> insights;
  const auto given = arguments.find("insights");
  if (given != arguments.end() && given->is_array() &&
      std::ranges::all_of(*given, [](const Json& item) { return item.is_string(); }))
    for (const auto& item : *given)
      if (const auto text = trimWhitespace(item.get_ref<const std::string&>()); !text.empty())
        insights.emplace_back(firstCharacters(text, CreatorBrainPass::kLongestInsight));
  // Blank entries are already gone, so three sentences and a blank pass. Too many are refused
  // here, where the built-in step keeps the first three; a list holding anything but text arrives
  // empty and is refused too.
  if (insights.empty() || insights.size() > CreatorBrainPass::kMostInsights) throw ToolError("Pass 1\u20133 insights.");
  const auto brainFile = pass->file();
  if (!brainFile) throw ToolError(std::string(BrainText::noBrainFile));
  if (!CreatorBrain::update(*brainFile, [&](CreatorBrain& brain) { brain.insights = insights; }))
    throw ToolError(std::string(BrainText::notSaved));
  co_return Json("Saved " + plural(insights.size(), "insight") + ".");
}

QCoro::Task<ToolValue> youtubeResults(std::weak_ptr<CreatorBrainPass> weak, Json arguments) {
  const bool refresh = boolArgument(arguments, "refresh").value_or(true);
  const auto pass = weak.lock();
  if (!pass) co_return Json::object();
  // A failed refresh ends the call with its error and does not fall back to stored results; those
  // are read by passing refresh as false.
  if (refresh) co_await pass->refreshYouTubeResults();
  const auto brainFile = pass->file();
  const CreatorBrain brain = brainFile ? CreatorBrain::load(*brainFile) : CreatorBrain{};
  // Asks whether any results were ever stored, not whether there are videos among them.
  if (!brain.youtube)
    co_return Json{{"videos", Json::array()},
                   {"note", "Not fetched yet: connect YouTube in Settings \u203A Accounts."}};
  const auto videos = storedVideos(brain);
  Json listed = Json::array();
  for (const auto& video : videos) listed.push_back(videoJSON(video));
  co_return Json{{"fetched", brain.youtubeFetchedAt.value_or("")},
                 {"summary", youtubeSummary(videos, brain.takes)},
                 {"videos", std::move(listed)}};
}

QCoro::Task<ToolValue> runBrain(std::weak_ptr<CreatorBrainPass> weak, Json arguments, ToolCallContext call) {
  const auto runtime = runtimeArgument(arguments);
  const auto pass = weak.lock();
  if (!pass) co_return Json("");
  // The call's remote mark becomes fromAfar, which is what keeps pi from being started for such a
  // caller.
  std::string text = co_await pass->runBrainPass(runtime, call.remote);
  co_return Json(std::move(text));
}

}  // namespace

std::vector<AgentTool> brainTools(ToolHost& host, std::shared_ptr<CreatorBrainPass> pass) {
  ToolHost* h = &host;
  // The tools that wait hold the pass weakly and lock it for each call. creator_context and
  // save_insights hold it strongly, which keeps it alive for the others as long as those two
  // exist. The host is a plain pointer and must outlive the tools.
  std::weak_ptr<CreatorBrainPass> weak = pass;

  AgentTool context = coreFamilyTool(
      "creator_context", "What the brain knows",
      "Everything Brevanto knows about the person's work: indexed takes (summary, topics, kind, length, date), their "
      "recent choices (instant version picked, model whose edit they kept, versions restored or combined), "
      "preferences learned from those choices, the brain's latest insights, and memory's summary. Read before "
      "planning an edit or a video for them.",
      true);
  // This 20 repeats kDefaultContextTakes, as the limit's 20 below repeats kDefaultIndexLimit;
  // change each pair together.
  context.declare({param::integer("takes", "How many recent takes").defaultsTo(20)});
  context.run = [h, pass](Json arguments) { return creatorContext(h, pass.get(), std::move(arguments)); };

  AgentTool index = coreFamilyTool("index_library", "Index the library",
                                   "Add takes the brain hasn't indexed yet (a summary, topics and kind from each "
                                   "transcript, on this computer). `limit` "
                                   "caps how many this call. Returns what was added.",
                                   false);
  index.heavy = true;
  index.declare({param::integer("limit", "At most this many").defaultsTo(20)});
  index.run = [weak](Json arguments) { return indexLibrary(weak, std::move(arguments)); };

  AgentTool save =
      coreFamilyTool("save_insights", "Save insights",
                     "Replace the brain's insights with these 1\u20133 short, specific sentences (what you "
                     "noticed about the person's work that helps an editor). Every assistant reads them.",
                     false);
  save.declare({param::list("insights", "1\u20133 sentences", Json{{"type", "string"}}).needed()});
  // The question quotes the sentences themselves, blank ones left out as saveInsights does, so the
  // person agrees to the actual text.
  save.consent = ToolConsent::when({ToolConsent::Reach::memory}, [](const Json& arguments) {
    std::string given;
    for (const auto& insight : stringListArgument(arguments, "insights"))
      if (!trimWhitespace(insight).empty()) given += (given.empty() ? "" : " \u00B7 ") + printable(insight);
    if (given.empty()) return std::optional<std::string>();  // nothing to save: the call fails as it is
    return std::optional<std::string>("Replaces the creator brain's insights, which every assistant reads, with: " +
                                      given);
  });
  save.run = [pass](Json arguments) { return saveInsights(pass.get(), std::move(arguments)); };

  AgentTool youtube = coreFamilyTool(
      "youtube_results", "How the YouTube videos did",
      "The person's latest YouTube uploads (up to 50) with views, likes, comments, average view length and share "
      "watched (when the channel granted Analytics), each linked to the take it came from when Brevanto posted it. "
      "`refresh` fetches now (needs a connected YouTube channel in Settings \u203A Accounts); otherwise the last "
      "fetch. Saved in the brain, so every assistant sees what works on this channel.",
      false);
  youtube.declare({param::boolean("refresh", "Fetch from YouTube now").defaultsTo(true)});
  youtube.run = [weak](Json arguments) { return youtubeResults(weak, std::move(arguments)); };

  AgentTool run = coreFamilyTool(
      "run_brain", "Run the brain",
      "Run the creator brain's pass now (the creator-brain skill): index new takes, then notice and save insights. "
      "`runtime`: builtin (Brevanto's own, on-device when possible) or pi (the Pi agent harness, if installed). Both "
      "think with the brain's model (Settings \u203A AI \u203A Creator brain; by default the assistant's). Default: "
      "the one chosen in Settings \u203A AI.",
      false);
  run.heavy = true;
  run.declare({param::string("runtime", "Who runs it").suggesting({"builtin", "pi"})});
  // The new insights are unknown until the model has answered, so this question can only describe
  // the effect, and it is asked whatever the arguments are.
  run.consent = ToolConsent::always(
      {ToolConsent::Reach::memory},
      "Runs the creator brain's pass: it indexes your new takes and replaces the insights every assistant reads "
      "with what the brain's model notices.");
  run.run = [weak](Json arguments, ToolCallContext call) {
    return runBrain(weak, std::move(arguments), std::move(call));
  };

  // A braced list is copied into the vector even though its entries were moved in, so AgentTool
  // and the closures it holds must stay copyable.
  return {std::move(context), std::move(index), std::move(save), std::move(youtube), std::move(run)};
}

}  // namespace brevanto
