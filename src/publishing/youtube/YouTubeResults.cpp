/*
 * Fetches a channel's recent uploads with their counts and watch averages, and puts such a list
 * into a few sentences. The fetch renews the account's token first, then goes from the channel to
 * its uploads playlist, from there to the videos' details, and last to an Analytics report matched
 * by video ID. Errors from the first three requests reach the caller, while a PublishError from
 * the report only leaves the averages unset. The summary needs no network: it works on the list
 * and matches videos to takes by project ID.
 */
#include "publishing/youtube/YouTubeResults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <QUrlQuery>

#include "foundation/Json.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialRequest.h"
#include "publishing/youtube/YouTubeProvider.h"

namespace brevanto::youtube_results {

namespace {

// YouTube sends these counts as JSON strings, hence the parsing. A missing count, such as hidden
// likes, and text that isn't a whole number or overflows 64 bits all give 0.
std::int64_t count(const Json& statistics, const char* key) {
  const auto text = textAt(statistics, key);
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  // std::from_chars doesn't accept a leading plus sign.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing text: "12a" gives 0, not 12.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// Rounds for display, so 47.6 becomes "48"; a value that isn't finite would otherwise print as
// "nan" or "inf".
std::string whole(double v) {
  if (!std::isfinite(v)) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

QCoro::Task<Json> get(const QUrl& url, const std::string& token) {
  SocialRequest r;
  r.url = url;
  r.bearer(token);
  co_return answerObject((co_await sendSocialRequest(r)).body);
}

}  // namespace

// Used where a publish date is missing or unreadable. A signed 64-bit count of nanoseconds ends
// near 9.22 billion seconds, so this value still fits.
std::chrono::system_clock::time_point distantPast() {
  // The earliest whole year the clock's nanoseconds reach: long before any upload.
  return std::chrono::system_clock::time_point(std::chrono::seconds(-9'000'000'000LL));
}

Json Video::toJson() const {
  Json j{{"id", id},
         {"title", title},
         {"publishedAt", isoDateTime(publishedAt)},
         {"seconds", seconds},
         {"views", views},
         {"likes", likes},
         {"comments", comments}};
  // The optional fields are written only when set, so that fromJson() reads them back as unknown
  // and not as 0.
  if (averageViewSeconds) j["averageViewSeconds"] = *averageViewSeconds;
  if (averageViewPercent) j["averageViewPercent"] = *averageViewPercent;
  if (project) j["project"] = *project;
  return j;
}

// Only a value that isn't an object or has no ID is refused. Other missing or mistyped fields take
// defaults, so an incomplete entry still loads.
std::optional<Video> Video::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() && std::isfinite(it->get<double>()) ? std::optional(it->get<double>())
                                                                                : std::nullopt;
  };
  const auto id = textAt(j, "id");
  if (!id) return std::nullopt;
  Video v;
  v.id = *id;
  v.title = textAt(j, "title").value_or("");
  v.publishedAt = distantPast();
  if (const auto published = textAt(j, "publishedAt"))
    v.publishedAt = parseIsoDateTime(*published).value_or(distantPast());
  v.seconds = number("seconds").value_or(0);
  const auto counted = [&](const char* key) {
    // Clamped before the cast, because converting a double outside the 64-bit range is undefined.
    // The upper limit lies below 2^53, where a double still holds each whole number exactly. A
    // negative count becomes 0.
    return static_cast<std::int64_t>(std::clamp(number(key).value_or(0), 0.0, 9e15));
  };
  v.views = counted("views");
  v.likes = counted("likes");
  v.comments = counted("comments");
  v.averageViewSeconds = number("averageViewSeconds");
  v.averageViewPercent = number("averageViewPercent");
  v.project = textAt(j, "project");
  return v;
}

// Adds up the time part of an ISO 8601 duration: "PT1H2M3S" gives 3600 + 120 + 3 = 3723. Reading
// starts after the T, where M means minutes and not months; text without a T gives 0.
double secondsFromDuration(std::string_view iso) {
  const auto t = iso.find('T');
  if (t == std::string_view::npos) return 0;
  double total = 0;
  std::string number;
  for (const char c : iso.substr(t + 1)) {
    if ((c >= '0' && c <= '9') || c == '.') {
      number += c;
      continue;
    }
    char* end = nullptr;
    double n = number.empty() ? 0 : std::strtod(number.c_str(), &end);
    // The whole run of digits must parse: in "1.2.3" strtod stops early, so that unit adds 0 and
    // the rest still count.
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(n)) n = 0;
    number.clear();
    if (c == 'H')
      total += n * 3600;
    else if (c == 'M')
      total += n * 60;
    else if (c == 'S')
      total += n;
  }
  return total;
}

// Gives a view count that a video really has, not a mean of two: for an even number it takes the
// upper middle one, so 10, 20, 30 and 40 give 30.
std::int64_t medianViews(const std::vector<Video>& videos) {
  if (videos.empty()) return 0;
  std::vector<std::int64_t> views;
  for (const auto& v : videos) views.push_back(v.views);
  std::sort(views.begin(), views.end());
  return views[views.size() / 2];
}

// Covers at most 50 uploads. The token is taken by value because it is needed again after each
// wait. A channel without an uploads playlist, or with nothing in it, gives an empty list and no
// error.
QCoro::Task<std::vector<Video>> recentUploads(const Settings& settings, std::string token,
                                              std::chrono::system_clock::time_point now) {
  const std::string api = publishingEndpoint(settings, "youtube.api", "https://www.googleapis.com");
  const std::string analytics =
      publishingEndpoint(settings, "youtube.analytics", "https://youtubeanalytics.googleapis.com");
  const Json channel =
      co_await get(QUrl(QString::fromStdString(api + "/youtube/v3/channels?part=contentDetails&mine=true")), token);
  const auto items = channel.find("items");
  if (items == channel.end() || !items->is_array() || items->empty()) co_return {};
  const Json* details = objectAt(items->front(), "contentDetails");
  const Json* playlists = details ? objectAt(*details, "relatedPlaylists") : nullptr;
  const auto uploads = playlists ? textAt(*playlists, "uploads") : std::nullopt;
  if (!uploads) co_return {};

  QUrl playlistURL(QString::fromStdString(api + "/youtube/v3/playlistItems"));
  // One page is read. Fifty is the most a playlist page returns and also the most IDs the videos
  // request accepts, so one request for details is enough.
  playlistURL.setQuery("part=contentDetails&maxResults=50&playlistId=" +
                       QUrl::toPercentEncoding(QString::fromStdString(*uploads)));
  if (!playlistURL.isValid()) co_return {};
  const Json playlist = co_await get(playlistURL, token);
  std::vector<std::string> ids;
  if (const auto list = playlist.find("items"); list != playlist.end() && list->is_array())
    for (const Json& item : *list)
      if (const Json* d = objectAt(item, "contentDetails"))
        if (const auto id = textAt(*d, "videoId")) ids.push_back(*id);
  if (ids.empty()) co_return {};

  std::string joined;
  for (const auto& id : ids)
    joined += (joined.empty() ? "" : ",") + QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
  QUrl videosURL(QString::fromStdString(api + "/youtube/v3/videos"));
  videosURL.setQuery(QString::fromStdString("part=snippet,statistics,contentDetails&id=" + joined));
  if (!videosURL.isValid()) co_return {};
  const Json answer = co_await get(videosURL, token);
  std::vector<Video> videos;
  if (const auto list = answer.find("items"); list != answer.end() && list->is_array()) {
    for (const Json& item : *list) {
      const auto id = textAt(item, "id");
      const Json* snippet = objectAt(item, "snippet");
      // An entry without an ID or snippet is left out; a missing title alone falls back to the ID.
      if (!id || !snippet) continue;
      Video v;
      v.id = *id;
      v.title = textAt(*snippet, "title").value_or(*id);
      v.publishedAt = distantPast();
      if (const auto published = textAt(*snippet, "publishedAt"))
        v.publishedAt = parseIsoDateTime(*published).value_or(distantPast());
      if (const Json* d = objectAt(item, "contentDetails"))
        if (const auto duration = textAt(*d, "duration")) v.seconds = secondsFromDuration(*duration);
      // Gives `s` something to refer to when statistics are missing, so the three counts come out
      // as 0. It has to live as long as that reference.
      const Json empty = Json::object();
      const Json* statistics = objectAt(item, "statistics");
      const Json& s = statistics ? *statistics : empty;
      v.views = count(s, "viewCount");
      v.likes = count(s, "likeCount");
      v.comments = count(s, "commentCount");
      videos.push_back(std::move(v));
    }
  }

  // The report has to reach back to the oldest listed upload for the averages to cover each
  // video's whole life. The 365 days here serve only when no details came back.
  auto start = now - std::chrono::seconds(31'536'000);
  if (!videos.empty()) {
    start = videos.front().publishedAt;
    for (const auto& v : videos) start = std::min(start, v.publishedAt);
  }
  QUrl reportURL(QString::fromStdString(analytics + "/v2/reports"));
  QUrlQuery q;
  const auto add = [&q](const char* name, const std::string& value) {
    // Encoded before it is added, so the == and commas inside a filter aren't read as part of the
    // query's own syntax.
    q.addQueryItem(name, QUrl::toPercentEncoding(QString::fromStdString(value)));
  };
  std::string filter;
  for (const auto& id : ids) filter += (filter.empty() ? "" : ",") + id;
  add("ids", "channel==MINE");
  add("startDate", isoDay(start));
  add("endDate", isoDay(now));
  add("dimensions", "video");
  add("metrics", "averageViewDuration,averageViewPercentage");
  add("filters", "video==" + filter);
  add("maxResults", "50");
  reportURL.setQuery(q);
  if (!reportURL.isValid()) co_return videos;
  Json report;
  try {
    report = co_await get(reportURL, token);
  } catch (const PublishError&) {
    co_return videos;  // a token without the analytics scope, say
  }
  std::vector<std::string> names;
  if (const auto headers = report.find("columnHeaders"); headers != report.end() && headers->is_array())
    for (const Json& h : *headers)
      if (const auto name = textAt(h, "name")) names.push_back(*name);
  // Report rows are bare arrays, so the position of each value is looked up by its header name and
  // not assumed.
  const auto column = [&](const char* name) -> std::optional<std::size_t> {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return std::size_t(it - names.begin());
  };
  const auto videoColumn = column("video"), durationColumn = column("averageViewDuration"),
             percentColumn = column("averageViewPercentage");
  if (!videoColumn || !durationColumn || !percentColumn) co_return videos;
  // The highest index needed: with columns 0, 1 and 2 a row must have at least three cells, and a
  // shorter one is skipped before it is indexed.
  const std::size_t largest = std::max({*videoColumn, *durationColumn, *percentColumn});
  std::map<std::string, std::pair<double, double>> watched;
  if (const auto rows = report.find("rows"); rows != report.end() && rows->is_array()) {
    for (const Json& row : *rows) {
      if (!row.is_array() || row.size() <= largest || !row[*videoColumn].is_string()) continue;
      const auto number = [](const Json& cell) { return cell.is_number() ? cell.get<double>() : 0.0; };
      watched[row[*videoColumn].get<std::string>()] = {number(row[*durationColumn]), number(row[*percentColumn])};
    }
  }
  for (auto& v : videos) {
    // A video without a row keeps its averages unset, which summaryText() leaves out of its mean;
    // a 0 would pull the mean down.
    if (const auto it = watched.find(v.id); it != watched.end()) {
      v.averageViewSeconds = it->second.first;
      v.averageViewPercent = it->second.second;
    }
  }
  co_return videos;
}

// `accounts` is held by reference across the requests, so the store must outlive this task.
// Without a usable account it throws before any request is made.
QCoro::Task<std::vector<Video>> channelResults(AccountStore& accounts, PublishingContext context) {
  const auto usable = accounts.usableAccount(SocialPlatform::youtube);
  if (!usable) throw PublishError::notAvailable(std::string(kNoChannelSentence));
  const std::string id = usable->account.id;
  YouTubeProvider youtube(context);
  const Clock now = context.now;
  // Files the renewed credential under this account's ID. freshCredential() awaits it before
  // returning, so the save comes before the first request for results.
  SaveCredential save = [&accounts, id, now](SocialCredential renewed) -> QCoro::Task<void> {
    accounts.saveCredential(renewed, id, now());
    co_return;
  };
  const SocialCredential credential = co_await youtube.freshCredential(usable->credential, save);
  co_return co_await recentUploads(context.settings, credential.accessToken, context.now());
}

// Gives at most four sentences, each with its own minimum of data, so a small list yields fewer.
// No videos give an empty list, and a single one gets a plain sentence, as a median would say
// nothing.
std::vector<std::string> summaryText(const std::vector<Video>& videos, const std::vector<Take>& takes) {
  const std::size_t n = videos.size();
  if (n == 0) return {};
  if (n == 1)
    return {"One YouTube upload so far: " + videos[0].title + " (" + std::to_string(videos[0].views) + " views)."};
  std::vector<std::string> out;
  std::vector<Video> byViews = videos;
  // A stable sort, so among videos with equal views the one listed first is named best.
  std::stable_sort(byViews.begin(), byViews.end(), [](const Video& a, const Video& b) { return a.views > b.views; });
  out.push_back("YouTube: " + std::to_string(n) + " recent uploads, median " + std::to_string(byViews[n / 2].views) +
                " views; best: \"" + byViews[0].title + "\" (" + std::to_string(byViews[0].views) + ").");

  double sum = 0;
  int withPercent = 0;
  const Video* most = nullptr;
  for (const auto& v : videos) {
    // Only videos with a known percentage count, in the sum and in the divisor: 40, 56 and one
    // unknown average to 48.
    if (!v.averageViewPercent) continue;
    sum += *v.averageViewPercent;
    ++withPercent;
    // Points into `videos`, not a copy. The strict comparison keeps the earlier video on a tie.
    if (!most || *v.averageViewPercent > *most->averageViewPercent) most = &v;
  }
  if (withPercent >= 2)
    out.push_back("Viewers watch " + whole(sum / withPercent) + " % on average; most-watched: \"" + most->title +
                  "\" (" + whole(*most->averageViewPercent) + " %).");

  std::vector<Video> shorts, longer;
  for (const auto& v : videos) {
    // A length of 0 means unknown and puts the video in neither group; exactly 60 seconds still
    // counts as short.
    if (v.seconds > 0 && v.seconds <= 60)
      shorts.push_back(v);
    else if (v.seconds > 60)
      longer.push_back(v);
  }
  // Both groups need two videos, so that a single upload doesn't speak for its whole group.
  if (shorts.size() >= 2 && longer.size() >= 2)
    out.push_back("Shorts get a median " + std::to_string(medianViews(shorts)) + " views, longer videos " +
                  std::to_string(medianViews(longer)) + ".");

  std::map<std::string, std::vector<Video>> byKind;
  for (const auto& v : videos) {
    if (!v.project) continue;
    const auto take = std::find_if(takes.begin(), takes.end(), [&](const Take& t) { return t.id == *v.project; });
    // A video counts only when its project matches a known take that has a kind; the others are
    // left out of this comparison.
    if (take != takes.end() && take->kind) byKind[*take->kind].push_back(v);
  }
  // Kinds with one video go first, and then two kinds must remain. Three videos of one kind and
  // one of another leave a single kind, so no sentence is added.
  std::erase_if(byKind, [](const auto& entry) { return entry.second.size() < 2; });
  if (byKind.size() >= 2) {
    std::string parts;
    // The map is ordered by key, so the kinds appear in the same alphabetical order whatever the
    // order of the videos.
    for (const auto& [kind, list] : byKind)
      parts += (parts.empty() ? "" : ", ") + kind + ": " + std::to_string(medianViews(list));
    out.push_back("Median views by kind of take: " + parts + ".");
  }
  return out;
}

}  // namespace brevanto::youtube_results
