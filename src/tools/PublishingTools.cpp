// The publishing tools: what the assistant and outside agents see of the connected
// accounts and the post queue, and how they draft, change, cancel and retry posts.
// They keep nothing themselves; the scheduler checks, stores and runs every post.
#include "tools/PublishingTools.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/Settings.h"
#include "foundation/Dates.h"
#include "foundation/Text.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostStore.h"
#include "publishing/RelayScheduler.h"
#include "tools/ProjectContext.h"

namespace brevanto {

namespace fs = std::filesystem;
using Time = std::chrono::system_clock::time_point;

namespace publishing_tools {

namespace {

// Digits at [at, at + count) as a number; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // The range is checked before any character is read. Callers ask for two or four digits, so the
  // value can't overflow an int.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "yyyy-MM-dd?HH:mm[:ss]" with `separator` between day and time, in this
// computer's time zone; none for any other form or a date that does not exist.
std::optional<Time> localTime(std::string_view text, char separator, bool seconds) {
  const std::size_t length = seconds ? 19 : 16;
  // The length is compared first, which is what makes the fixed positions after it valid. With the
  // 16-character form, position 16 does not exist, and `seconds` keeps it from being read.
  if (text.size() != length || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' ||
      (seconds && text[16] != ':'))
    return std::nullopt;
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2),
             hour = digits(text, 11, 2), minute = digits(text, 14, 2);
  // The short form has no seconds field, so zero stands in and both forms pass through the same
  // checks below.
  const auto second = seconds ? digits(text, 17, 2) : std::optional<int>(0);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  std::tm parts{};
  // std::tm counts years from 1900 and months from zero, so 2026-10 is stored as 126 and 9.
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  // mktime normalizes its argument in place, so the requested day and month are kept for the
  // comparison after it.
  const std::tm asked = parts;
  const std::time_t seconds1970 = std::mktime(&parts);
  if (seconds1970 == static_cast<std::time_t>(-1)) return std::nullopt;
  // mktime rolls 31 February over into March: such a day is not read.
  if (parts.tm_mday != asked.tm_mday || parts.tm_mon != asked.tm_mon) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds1970);
}

// ISO 8601 with a zone and a fraction of a second ("…:00.250Z").
std::optional<Time> fractionalTime(std::string_view text) {
  // The shortest match has 21 characters: 19 for the date and time, the dot and one digit.
  if (text.size() < 21 || text[19] != '.') return std::nullopt;
  std::size_t end = 20;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == 20) return std::nullopt;
  // The fraction is cut out so that the shared parser can read the rest with its zone:
  // "2026-10-28T10:00:00.250Z" becomes "2026-10-28T10:00:00Z".
  const std::string whole = std::string(text.substr(0, 19)) + std::string(text.substr(end));
  const auto base = parseIsoDateTime(whole);
  if (!base) return std::nullopt;
  // Digits past the ninth are dropped, which keeps the number within nanoseconds and within what
  // stoll can hold.
  const std::string fraction(text.substr(20, std::min<std::size_t>(end - 20, 9)));
  std::int64_t nanoseconds = std::stoll(fraction);
  // Scales the digits up to nanoseconds: "250" has three digits, so it is multiplied by ten six
  // times and gives 250,000,000.
  for (std::size_t i = fraction.size(); i < 9; ++i) nanoseconds *= 10;
  return *base + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

// The folder's components with links resolved; the path as given when it cannot be.
std::vector<std::string> components(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  // Links stay unresolved in this case; only "." and ".." are worked out from the text of the
  // path.
  if (error) resolved = path.lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : resolved)
    if (!part.empty() && part != ".") parts.push_back(part.string());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

// Tries the forms in turn and takes the first that fits. The shared ISO parser goes first and the
// fraction second; the last three read a time without a zone as local time, such as
// "2026-10-28T10:00:00", "2026-10-28T10:00" and "2026-10-28 10:00". Text that fits none of them
// throws, so a caller always gets a time back.
Time parsePostTime(const std::string& text) {
  if (const auto plain = parseIsoDateTime(text)) return *plain;
  if (const auto fractional = fractionalTime(text)) return *fractional;
  if (const auto local = localTime(text, 'T', true)) return *local;
  if (const auto local = localTime(text, 'T', false)) return *local;
  if (const auto local = localTime(text, ' ', false)) return *local;
  throw ToolError("Couldn't read the time " + printable(text) + "; use ISO 8601 like 2026-10-28T10:00:00-07:00.");
}

// "now" gives no time at all, and a post without a scheduled time is not held for a later one.
// Other text has to be a readable time or this throws.
std::optional<Time> postTimeArgument(const std::string& text) {
  if (text == "now") return std::nullopt;
  return parsePostTime(text);
}

// Checks run from cheap to costly: the extension, then whether the file exists, then, for remote
// callers alone, whether it lies inside one of the roots. Returning normally means that the file
// was accepted; every refusal is a ToolError.
void checkPostFile(const fs::path& file, bool remote, const std::set<std::string>& allowed,
                   const std::vector<fs::path>& roots) {
  const fs::path standard = file.lexically_normal();
  std::string extension = standard.extension().string();
  // The sets hold names without the dot and the comparison is in lower case, so "Clip.MP4" is
  // looked up as "mp4".
  if (!extension.empty()) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!allowed.contains(extension)) {
    std::string names;
    for (const auto& name : allowed) names += (names.empty() ? "" : ", ") + name;  // a set is sorted
    throw ToolError(printable(standard.filename().string()) + " isn't a " + names + " file.");
  }
  std::error_code error;
  if (!fs::exists(standard, error)) throw ToolError(printable(file.string()) + " doesn't exist.");
  // A local caller may post a file from any folder; the roots matter only for remote ones.
  if (!remote) return;
  const std::vector<std::string> parts = components(standard);
  for (const auto& root : roots) {
    const std::vector<std::string> rootParts = components(root);
    // An empty root would match every path, and a root deeper than the file can't contain it. The
    // size test also keeps std::equal from reading past the end of `parts`.
    if (rootParts.empty() || rootParts.size() > parts.size()) continue;
    if (std::equal(rootParts.begin(), rootParts.end(), parts.begin())) return;
  }
  // Reached as well when there are no roots at all, so without a library every file of a remote
  // caller is refused.
  throw ToolError("Remote callers can only post files from the Brevanto library.");
}

}  // namespace publishing_tools

namespace {

using namespace publishing_tools;

constexpr std::string_view kMastodonExample = "mastodon.social";
constexpr std::string_view kUnknownAccount = "Unknown account_id; see list_social_accounts.";
constexpr std::string_view kCantConnect = "That platform can't be connected yet.";
// Shared by the declaration of `file` and by draftPosts, so a missing argument and a file that
// doesn't exist get the same sentence.
constexpr std::string_view kPassFile = "Pass `file`: an exported video that exists (export_project returns its path).";
constexpr std::string_view kNoSuchPost = "No post with that id.";
constexpr std::string_view kDraftNote = "Drafts wait for approval in Brevanto › Posts unless approved here.";

std::string joinedWithSpaces(const std::vector<std::string>& sentences) {
  std::string joined;
  for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence;
  return joined;
}

// Both a missing callback and a callback that returns null end in the same ToolError. The
// scheduler is asked for on each call, not kept with the tools.
PostScheduler& schedulerOf(const PublishingTools& services) {
  PostScheduler* scheduler = services.scheduler ? services.scheduler() : nullptr;
  if (!scheduler) throw ToolError("Publishing isn't available here.");
  return *scheduler;
}

// True only when settings and secrets are both there and together yield a relay endpoint.
bool relayConfigured(const PublishingTools& services) {
  return services.settings && services.secrets && RelayMedia(*services.settings, *services.secrets).endpoint();
}

bool setting(const PublishingTools& services, std::string_view key) {
  return services.settings && services.settings->boolean(key, false);
}

// The listing's form of an account, with its health and whether it needs approval.
// storedAccountJSON leaves those two out and is what connecting an account answers with.
Json accountJSON(const SocialAccount& account) {
  return {
      {"id", account.id},     {"platform", rawValue(account.platform)}, {"handle", account.handle},
      {"name", account.name}, {"health", rawValue(account.health)},     {"needs_approval", account.requiresApproval}};
}

Json storedAccountJSON(const SocialAccount& account) {
  return {
      {"id", account.id}, {"platform", rawValue(account.platform)}, {"handle", account.handle}, {"name", account.name}};
}

// Tells whether the platform can be connected, in words meant for the caller. Some platforms have
// a fixed answer; X, YouTube and the two Meta platforms depend on a client or app id being found,
// so their answer can change with the settings.
std::string readiness(const PublishingTools& services, SocialPlatform platform) {
  switch (platform) {
    case SocialPlatform::tiktok:
      return "waiting for TikTok's Content Posting audit";
    case SocialPlatform::threads:
      return "waiting for media hosting on your Cloudflare relay (Threads only fetches videos from a link)";
    case SocialPlatform::linkedin:
      return "waiting for LinkedIn's Share on LinkedIn product";
    case SocialPlatform::bluesky:
    case SocialPlatform::mastodon:
    case SocialPlatform::vimeo:
      return "ready";
    case SocialPlatform::x:
      // X signs in with the person's own X app.
      return services.settings && publishingSetting(*services.settings, publishing_settings::xClientID,
                                                    publishing_settings::builtInXClientID)
                 ? "ready"
                 : "needs an X client id in Settings › Accounts";
    case SocialPlatform::instagram:
    case SocialPlatform::facebook:
      // Both come through the person's Meta app.
      return services.settings && publishingSetting(*services.settings, publishing_settings::metaAppID, "")
                 ? "ready"
                 : "needs a Meta app id and secret in Settings › Accounts";
    case SocialPlatform::youtube:
      return services.settings && publishingSetting(*services.settings, publishing_settings::googleClientID,
                                                    publishing_settings::builtInGoogleClientID)
                 ? "ready"
                 : "needs a Google client id in Settings › Accounts";
  }
  // The switch names its platforms without a default; this line gives the function a result for a
  // value outside them.
  return "ready";
}

// The fraction is dropped, so 59.9 reads "59". An infinite or NaN limit is written as 0, because
// casting it to an integer would be undefined.
std::string wholeSeconds(double seconds) {
  return std::to_string(static_cast<long long>(std::isfinite(seconds) ? seconds : 0));
}

Json platformJSON(const PublishingTools& services, SocialPlatform platform) {
  const PostRules rules(platform);
  Json answer{{"platform", rawValue(platform)},
              {"per_day", rules.postsPerDay},
              {"text_max", rules.textLimit},
              {"hashtags_max", rules.hashtagLimit},
              {"video_seconds", wholeSeconds(rules.minSeconds) + "–" + wholeSeconds(rules.maxSeconds)}};
  // `title_max` and `privacy` are left out where the platform has no title limit or no privacy
  // choices, so a missing key means that the field doesn't apply.
  if (rules.titleLimit > 0) answer["title_max"] = rules.titleLimit;
  if (const auto levels = privacyChoices(platform); !levels.empty()) answer["privacy"] = levels;
  answer["status"] = readiness(services, platform);
  return answer;
}

// The services are taken by value, as in the other coroutines here: the coroutine's frame then
// owns its copy, and nothing refers back to the caller's after a suspension.
QCoro::Task<ToolValue> listSocialAccounts(PublishingTools services, Json, ToolCallContext) {
  PostScheduler& scheduler = schedulerOf(services);
  Json accounts = Json::array();
  for (const auto& account : scheduler.accounts().accounts()) accounts.push_back(accountJSON(account));
  const bool cloud = setting(services, PostScheduler::kCloudSchedulerKey);
  const bool media = relayConfigured(services) && setting(services, RelayClient::kMediaKey);
  // Posting through the relay is "on" only when the person's setting is on, the relay is
  // configured and its media switch is set. The two halves are reported separately too, so a
  // caller can tell which one is lacking.
  Json sleeping{{"on", cloud && media},
                {"setting", cloud},
                {"relay_has_media", media},
                {"platforms", {"bluesky", "instagram", "x"}},
                {"note",
                 "When on, Bluesky, X and Instagram posts set for later go out from the person's Cloudflare relay; "
                 "YouTube, Facebook and Mastodon schedule natively."}};
  Json platforms = Json::array();
  for (const SocialPlatform platform : kAllSocialPlatforms) platforms.push_back(platformJSON(services, platform));
  co_return Json{{"accounts", std::move(accounts)},
                 {"post_while_mac_sleeps", std::move(sleeping)},
                 {"platforms", std::move(platforms)}};
}

// Each platform word checks its own credentials and fills `values`; then one shared path signs in
// and stores the account. "meta" is the exception and returns from its own branch, because one
// sign-in can bring several accounts.
QCoro::Task<ToolValue> connectSocialAccount(PublishingTools services, Json arguments, ToolCallContext) {
  // Asked for before any sign-in, so the person isn't sent through one when there is no scheduler
  // to store its account.
  PostScheduler& scheduler = schedulerOf(services);
  const std::string platformText = stringArgument(arguments, "platform").value_or("");
  std::map<std::string, std::string> values;
  // Only a starting value: each branch that reaches the shared sign-in sets the platform itself.
  SocialPlatform platform = SocialPlatform::youtube;
  if (platformText == "bluesky") {
    const auto handle = stringArgument(arguments, "handle"), password = stringArgument(arguments, "app_password");
    if (!handle || !password) throw ToolError("Bluesky needs `handle` and `app_password`.");
    values = {{"handle", *handle}, {"app_password", *password}};
    platform = SocialPlatform::bluesky;
  } else if (platformText == "vimeo") {
    const auto token = stringArgument(arguments, "token");
    if (!token) throw ToolError("Vimeo needs a personal access `token`.");
    values = {{"token", *token}};
    platform = SocialPlatform::vimeo;
  } else if (platformText == "youtube") {
    platform = SocialPlatform::youtube;
  } else if (platformText == "x") {
    platform = SocialPlatform::x;
  } else if (platformText == "meta") {
    if (!services.connectMeta) throw ToolError(std::string(kCantConnect));
    // This callback hands back finished accounts without credentials, so nothing is stored from
    // here, unlike the single sign-in below.
    const std::vector<SocialAccount> added = co_await services.connectMeta();
    Json list = Json::array();
    for (const auto& account : added) list.push_back(storedAccountJSON(account));
    co_return Json{{"accounts", std::move(list)}};
  } else if (platformText == "mastodon") {
    const auto server = stringArgument(arguments, "server");
    if (!server) throw ToolError("Mastodon needs its `server`, like " + std::string(kMastodonExample) + ".");
    values = {{"server", *server}};
    platform = SocialPlatform::mastodon;
  } else {
    // Words outside the list end here, and so do platforms that readiness describes as waiting,
    // such as "tiktok".
    throw ToolError(std::string(kCantConnect));
  }
  if (!services.connect) throw ToolError(std::string(kCantConnect));
  std::optional<ConnectResult> result;
  std::optional<std::string> refused;
  try {
    result = co_await services.connect(platform, std::move(values));
  } catch (const ToolError&) {
    throw;
  } catch (const std::exception& error) {
    refused = error.what();  // the provider's own sentence
  }
  // Either the provider refused and its sentence is shown, made printable first, or the sign-in
  // came back empty and the fixed sentence is used.
  if (!result) throw ToolError(printable(refused.value_or("The sign-in didn't finish.")));
  // The account and its credential are stored together. When the store returns nothing the sign-in
  // is reported as not kept, and the caller never sees a connected account that wasn't saved.
  const auto stored = scheduler.accounts().upsert(result->account, result->credential);
  if (!stored) throw ToolError(std::string(AccountStore::kSignInNotKept));
  co_return storedAccountJSON(*stored);
}

Json postJSON(const SocialPost& post, const PostScheduler& scheduler) {
  // A post can outlive its account. It is then still listed, with "removed" in place of the
  // account's name.
  const auto account = scheduler.accounts().account(post.accountID);
  Json answer{{"id", post.id},
              {"platform", rawValue(post.platform)},
              {"account", account ? account->name : std::string("removed")},
              {"status", rawValue(post.status)},
              {"title", post.title},
              {"text", std::string(firstCharacters(post.text, 120))},
              {"when", isoDateTime(post.when())},
              {"approved", post.approved}};
  if (post.url) answer["url"] = *post.url;
  if (post.error) answer["error"] = *post.error;
  if (post.progress) answer["progress"] = *post.progress;
  // The route is worked out at the moment of listing from the post, whether the relay is on for
  // it, and the scheduler's clock, so the same post can show another `clock` later.
  answer["clock"] = RelayScheduler::rawValue(RelayScheduler::route(post, scheduler.relayOn(post), scheduler.now()));
  if (post.cloud) {
    if (post.cloud->status) answer["cloud_status"] = *post.cloud->status;
    if (post.cloud->stage) answer["cloud_step"] = *post.cloud->stage;
    // Retries are mentioned only once there has been one; a count of zero is left out like a
    // missing one.
    if (post.cloud->attempts && *post.cloud->attempts > 0) answer["cloud_retries"] = *post.cloud->attempts;
  }
  return answer;
}

QCoro::Task<ToolValue> listPosts(PublishingTools services, Json arguments, ToolCallContext) {
  PostScheduler* scheduler = &schedulerOf(services);
  if (boolArgument(arguments, "refresh").value_or(false)) {
    co_await scheduler->syncRelay();
    // The wait above can take a while, so the scheduler is asked for again. If it is gone by then,
    // this throws instead of using the old pointer.
    scheduler = &schedulerOf(services);
  }
  const auto status = stringArgument(arguments, "status");
  // These point into the scheduler's store. No wait comes between collecting them and turning them
  // into JSON, so the coroutine does not give up control while it holds them.
  std::vector<const SocialPost*> kept;
  for (const auto& post : scheduler->posts().posts())
    if (!status || rawValue(post.status) == *status) kept.push_back(&post);
  // Newest first; posts with the same time keep the order they have in the store.
  std::ranges::stable_sort(kept, [](const SocialPost* a, const SocialPost* b) { return a->when() > b->when(); });
  // The limit is held to 1..200, so 0 gives one post and 1000 gives 200. It is applied after the
  // status filter and the sort, and therefore keeps the newest matches.
  const std::int64_t limit = std::clamp<std::int64_t>(intArgument(arguments, "limit").value_or(50), 1, 200);
  if (static_cast<std::int64_t>(kept.size()) > limit) kept.resize(static_cast<std::size_t>(limit));
  Json list = Json::array();
  for (const SocialPost* post : kept) list.push_back(postJSON(*post, *scheduler));
  co_return list;
}

// The keys of one `posts` item read as strings; empty when not an object of them.
std::vector<std::string> stringList(const Json& value) {
  std::vector<std::string> list;
  if (!value.is_array()) return list;
  for (const auto& element : value) {
    // One element that isn't a string empties the whole list: ["a", 5] reads as no strings, not as
    // "a" alone.
    if (!element.is_string()) return {};
    list.push_back(element.get<std::string>());
  }
  return list;
}

// As in stringList, a single wrong value drops everything: {"en": "/a.srt", "de": 5} gives an
// empty map, not just the English entry.
std::map<std::string, std::string> stringObject(const Json& value) {
  std::map<std::string, std::string> object;
  if (!value.is_object()) return object;
  for (const auto& [key, element] : value.items()) {
    if (!element.is_string()) return {};
    object[key] = element.get<std::string>();
  }
  return object;
}

std::vector<fs::path> rootsOf(const PublishingTools& services) {
  return services.libraryRoots ? services.libraryRoots() : std::vector<fs::path>{};
}

// Checks the video once for the whole call, then builds one post per item and submits it. An
// unknown account costs only its own entry, while an unreadable time or a refused thumbnail or
// caption file throws and ends the call.
QCoro::Task<ToolValue> draftPosts(PublishingTools services, Json arguments, ToolCallContext call) {
  PostScheduler& scheduler = schedulerOf(services);
  const auto given = stringArgument(arguments, "file");
  const std::string missing(kPassFile);
  if (!given) throw ToolError(missing);
  const fs::path file = expandedPath(*given);
  std::error_code error;
  if (!fs::exists(file, error)) throw ToolError(missing);
  const std::vector<fs::path> roots = rootsOf(services);
  checkPostFile(file, call.remote, kVideoExtensions, roots);
  std::optional<fs::path> project;
  // The project is optional and only adds a path and perhaps a thumbnail. Failing to find one
  // leaves the posts without those and doesn't stop the drafting.
  if (services.project) try {
      project = services.project(arguments, call);
    } catch (const std::exception&) {
      project.reset();
    }
  const bool approve = boolArgument(arguments, "approve").value_or(false);
  const auto callAt = stringArgument(arguments, "at");
  const std::string caller = call.caller.empty() ? std::string("assistant") : call.caller;

  Json entries = Json::array();
  const Json items = arguments.contains("posts") ? arguments["posts"] : Json();
  // One entry that isn't an object makes the whole list count as unread, and the answer then holds
  // no posts.
  const bool itemsRead = items.is_array() && std::ranges::all_of(items, [](const Json& i) { return i.is_object(); });
  // The times earlier "next" items of this call took, by account.
  std::map<std::string, std::vector<Time>> takenHere;
  for (const Json& item : itemsRead ? items : Json::array()) {
    const auto accountID = stringArgument(item, "account_id");
    const auto account = accountID ? scheduler.accounts().account(*accountID) : std::nullopt;
    if (!account) {
      // Each item adds exactly one entry, even when it fails here, so the answers stay in the same
      // order as the items.
      entries.push_back(Json{{"error", kUnknownAccount}});
      continue;
    }
    const Time now = scheduler.now();
    SocialPost post =
        SocialPost::make(account->id, account->platform, file.string(), stringArgument(item, "title").value_or(""),
                         stringArgument(item, "text").value_or(""), now);
    post.hashtags = item.contains("hashtags") ? stringList(item["hashtags"]) : std::vector<std::string>{};
    if (const auto privacy = stringArgument(item, "privacy"))
      post.privacy = *privacy;
    else if (const auto levels = privacyChoices(account->platform); !levels.empty())
      post.privacy = levels.front();
    if (const auto thumbnail = stringArgument(item, "thumbnail")) {
      const fs::path picture = expandedPath(*thumbnail);
      checkPostFile(picture, call.remote, kImageExtensions, roots);
      post.thumbnailPath = picture.string();
    }
    for (const auto& [language, path] : stringObject(item.contains("captions") ? item["captions"] : Json())) {
      const fs::path subtitles = expandedPath(path);
      checkPostFile(subtitles, call.remote, kSubtitleExtensions, roots);
      post.captions[language] = subtitles.string();
    }
    // The project's own thumbnail is only a fallback: one named in the item has been checked and
    // set already, and it wins.
    if (!post.thumbnailPath && project)
      if (const auto existing = ThumbnailMaker::existingThumbnail(*project)) post.thumbnailPath = existing->string();
    if (project) post.projectPath = project->string();
    post.createdBy = caller;

    // An item's own `at` goes before the one given for the whole call.
    const auto at = stringArgument(item, "at") ? stringArgument(item, "at") : callAt;
    if (at && *at == "next") {
      // Times already held by the store and times given out earlier in this call are counted
      // together, so two "next" items for one account don't both start from the same free slot.
      std::vector<Time> taken = scheduler.posts().postTimes(account->id, "");
      const auto& here = takenHere[account->id];
      taken.insert(taken.end(), here.begin(), here.end());
      const PostRules::Slot slot = PostRules(account->platform).slot(now, taken);
      // When the account may post right away the time stays empty, which means as soon as
      // approved. Otherwise the next free time is taken.
      if (!slot.ok) post.scheduledAt = slot.nextFree;
      // A post without a scheduled time is recorded as taking up the present moment, so it still
      // counts for the next item on the same account.
      takenHere[account->id].push_back(post.scheduledAt.value_or(now));
    } else if (at) {
      post.scheduledAt = parsePostTime(*at);
    }

    // A call from "you" approves by itself. Any other caller needs both an account that doesn't
    // require approval and `approve` set to true: with `approve` true on an account that requires
    // approval, the post remains a draft.
    const bool approved = caller == "you" || (!account->requiresApproval && approve);
    post.approved = approved;
    post.status = approved ? SocialPost::Status::scheduled : SocialPost::Status::draft;
    std::vector<std::string> problems = scheduler.submit(post);
    // An approved post that meets problems is submitted a second time as an unapproved draft, so
    // the work isn't lost and the post isn't queued. The problems reported are those of the second
    // submission.
    if (!problems.empty() && approved) {
      post.approved = false;
      post.status = SocialPost::Status::draft;
      problems = scheduler.submit(post);
    }
    Json entry{{"id", post.id},
               {"account", account->name},
               {"platform", rawValue(account->platform)},
               {"status", !problems.empty() ? "draft"
                          : approved        ? "scheduled"
                                            : "waiting for approval"},
               {"when", post.scheduledAt ? isoDateTime(*post.scheduledAt) : std::string("as soon as approved")}};
    if (!problems.empty()) entry["problems"] = problems;
    entries.push_back(std::move(entry));
  }
  co_return Json{{"posts", std::move(entries)}, {"note", kDraftNote}};
}

// Handles one of three requests, tried in this order: cancel, retry, edit. When `cancel` is true
// the other arguments are ignored, and `retry` likewise goes before any edits.
QCoro::Task<ToolValue> updatePost(PublishingTools services, Json arguments, ToolCallContext call) {
  PostScheduler& scheduler = schedulerOf(services);
  const auto id = stringArgument(arguments, "id");
  const SocialPost* found = id ? scheduler.posts().post(*id) : nullptr;
  if (!found) throw ToolError(std::string(kNoSuchPost));
  // A copy, because the calls below change the store that `found` points into. The status tested
  // after a failed cancel is therefore the one from before it.
  const SocialPost post = *found;
  if (boolArgument(arguments, "cancel").value_or(false)) {
    if (!scheduler.cancel(post.id)) {
      // Nothing was canceled: the post went out, or is going out, already.
      if (post.status == SocialPost::Status::posting)
        throw ToolError("That post is being posted right now, so it can't be canceled.");
      throw ToolError("That post is live already; canceling here doesn't take it down.");
    }
    co_return std::string("Canceled.");
  }
  if (boolArgument(arguments, "retry").value_or(false)) {
    if (post.status != SocialPost::Status::failed)
      throw ToolError(
          "Only failed posts can be retried here; an unconfirmed one may be live, so the person retries it in "
          "Brevanto › Posts.");
    scheduler.retry(post.id);
    co_return std::string("Queued again.");
  }
  using S = SocialPost::Status;
  // The other states are closed to edits: a post being sent, live, unconfirmed or canceled is
  // refused here.
  if (post.status != S::draft && post.status != S::scheduled && post.status != S::failed)
    throw ToolError("Only drafts, scheduled and failed posts can change.");
  const auto atText = stringArgument(arguments, "at");
  // Two layers keep three cases apart: outer empty means that `at` wasn't given and the time
  // stays, inner empty means "now" and clears the time, and a value sets it.
  std::optional<std::optional<Time>> at;
  // Read before the store is touched, so a time that can't be parsed throws without changing the
  // post.
  if (atText) at = postTimeArgument(*atText);
  const auto account = scheduler.accounts().account(post.accountID);
  // An approval covers the post as the person saw it. When any caller but "you" edits an approved
  // post whose account requires approval, or whose account is gone, it goes back to draft. This
  // doesn't depend on which fields the call changes.
  const bool withdrawn = post.approved && call.caller != "you" && (!account || account->requiresApproval);
  const auto title = stringArgument(arguments, "title"), text = stringArgument(arguments, "text"),
             privacy = stringArgument(arguments, "privacy");
  // Only a list made entirely of strings counts as given. Anything else leaves the old hashtags
  // alone, while an empty list passes this test and clears them.
  const bool hashtagsGiven = arguments.contains("hashtags") && arguments["hashtags"].is_array() &&
                             std::ranges::all_of(arguments["hashtags"], [](const Json& t) { return t.is_string(); });
  // All changes go into one update, so the new text and the withdrawn approval are written
  // together. The status is touched only on withdrawal: editing a failed post leaves it failed
  // until `retry` is called.
  scheduler.posts().update(post.id, [&](SocialPost& p) {
    if (title) p.title = *title;
    if (text) p.text = *text;
    if (privacy) p.privacy = *privacy;
    if (hashtagsGiven) p.hashtags = stringList(arguments["hashtags"]);
    if (at) p.scheduledAt = *at;
    if (withdrawn) {
      p.approved = false;
      p.status = S::draft;
    }
  });
  // The post is looked up again so that the rules are checked against what was stored. Problems
  // don't undo the edit; they are only added to the answer.
  const SocialPost* changed = scheduler.posts().post(post.id);
  const std::vector<std::string> problems = changed ? scheduler.problems(*changed) : std::vector<std::string>{};
  std::string answer = problems.empty() ? "Updated." : "Updated, but: " + joinedWithSpaces(problems);
  if (withdrawn) answer += " It waits for the person's approval again.";
  co_return answer;
}

}  // namespace

// Each tool's run function holds its own copy of the services and passes a copy on to the
// coroutine, so the tools don't depend on this function's argument after it returns.
std::vector<AgentTool> publishingTools(PublishingTools services) {
  AgentTool accounts;
  accounts.name = "list_social_accounts";
  accounts.openWorld = true;
  accounts.title = "Connected accounts";
  accounts.description =
      "The social accounts connected in Brevanto (Settings › Accounts): id, platform, handle, health (active, "
      "expiring, reconnect), whether posts need the person's approval, and each platform's limits. Platforms not "
      "connectable yet say what they're waiting for.";
  accounts.readOnly = true;
  accounts.remote = true;
  accounts.run = [services](Json arguments, ToolCallContext call) {
    return listSocialAccounts(services, std::move(arguments), std::move(call));
  };

  // `remote` is not set on this tool, unlike the other four, and keeps its default.
  AgentTool connect;
  connect.name = "connect_social_account";
  connect.openWorld = true;
  connect.title = "Connect an account";
  connect.description =
      "Connects an account: bluesky with `handle` and an `app_password` (from Bluesky's Settings › Privacy and "
      "security › App passwords), vimeo with a personal `token`, mastodon with its `server` (e.g. " +
      std::string(kMastodonExample) +
      "), x (the person's X app client ID must be in Settings › Accounts), meta (every Facebook Page the person "
      "manages and its Instagram account; needs their Meta app ID and secret in Settings), or youtube. All but "
      "bluesky and vimeo open a sign-in for the person to finish. TikTok, Threads and LinkedIn aren't open yet.";
  // The platforms are suggested, not enforced, so any other word gets the tool's own answer.
  connect.declare({param::string("platform", "youtube, bluesky, mastodon, vimeo, x or meta")
                       .suggesting({"youtube", "bluesky", "mastodon", "vimeo", "x", "meta"})
                       .needed()
                       .whenMissing(std::string(kCantConnect)),
                   param::string("server", "Mastodon server"), param::string("handle", "Bluesky handle"),
                   param::string("app_password", "Bluesky app password"),
                   param::string("token", "Vimeo personal access token")});
  connect.run = [services](Json arguments, ToolCallContext call) {
    return connectSocialAccount(services, std::move(arguments), std::move(call));
  };

  AgentTool draft;
  draft.name = "draft_posts";
  draft.openWorld = true;
  draft.title = "Draft posts";
  draft.description =
      "Drafts posts for a video (an exported file: `file`, e.g. from export_project) on several accounts at once, "
      "each with its own copy: write for the platform (YouTube: a searchable title ≤ 100 and a description with "
      "chapters; Bluesky/X: one short text, hashtags count; TikTok/Instagram: a hook in the first line). `posts`: "
      "[{account_id, title, text, hashtags, privacy, thumbnail (image path), captions ({\"en\": \"/path.srt\"})}]. "
      "`at`: ISO time for all (or per post `at`), \"next\" for each account's next free slot, or omit for as soon "
      "as approved. Returns each draft's id and any problems (limits, length, caps). They wait for the person's "
      "approval in Brevanto (Posts) unless the account doesn't need it and `approve` is true.";
  draft.declare(
      {param::string("file", "The video to post (absolute path)").needed().whenMissing(std::string(kPassFile)),
       param::project(), param::list("posts", "One per account", Json{{"type", "object"}}).needed(),
       param::string("at", "ISO 8601 time, \"next\", or omit"),
       param::boolean("approve", "Post without asking, where the account allows it")});
  draft.remote = true;
  draft.run = [services](Json arguments, ToolCallContext call) {
    return draftPosts(services, std::move(arguments), std::move(call));
  };

  AgentTool list;
  list.name = "list_posts";
  list.openWorld = true;
  list.title = "Posts";
  list.description =
      "Posts in Brevanto's queue and history: id, account, platform, status (draft, scheduled, posting, live, "
      "failed, unconfirmed, canceled), when, link, error, and `clock`: who sends it (native = the platform "
      "publishes at its time; cloud = the person's Cloudflare relay, which posts while the computer sleeps, with "
      "`cloud_status`/`cloud_step`; mac = Brevanto on this computer). `refresh`: true pulls the relay's latest results "
      "first. Filter by `status`.";
  list.declare({param::string("status", "Only this status"), param::integer("limit", "Default 50"),
                param::boolean("refresh", "Sync results from the relay first")});
  list.readOnly = true;
  list.remote = true;
  list.run = [services](Json arguments, ToolCallContext call) {
    return listPosts(services, std::move(arguments), std::move(call));
  };

  AgentTool update;
  update.name = "update_post";
  update.openWorld = true;
  // Marked idempotent because the edits set fields to given values instead of adding to them:
  // sending the same title twice leaves the same title.
  update.idempotent = true;
  update.title = "Change a post";
  update.description =
      "Edits a draft or scheduled post (`id`): title, text, hashtags, privacy, `at` (ISO time or \"now\"), or "
      "`cancel`/`retry`. Live posts can't be changed here. A post handed to the Cloudflare relay (clock: cloud) "
      "takes the change or the cancel there within a tick, unless the relay has already started posting it.";
  update.declare({param::string("id", "Post id").needed().whenMissing(std::string(kNoSuchPost)),
                  param::string("title", "Title"), param::string("text", "Text"),
                  param::strings("hashtags", "Hashtags"), param::string("privacy", "Privacy"),
                  param::string("at", "ISO time or \"now\""), param::boolean("cancel", "Cancel it"),
                  param::boolean("retry", "Try a failed or unconfirmed one again")});
  update.remote = true;
  update.run = [services](Json arguments, ToolCallContext call) {
    return updatePost(services, std::move(arguments), std::move(call));
  };

  std::vector<AgentTool> tools;
  tools.push_back(std::move(accounts));
  tools.push_back(std::move(connect));
  tools.push_back(std::move(draft));
  tools.push_back(std::move(list));
  tools.push_back(std::move(update));
  return tools;
}

}  // namespace brevanto
