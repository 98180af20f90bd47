/*
 * Checks how YouTube results are fetched, kept and turned into sentences. The digest tests call
 * the parsing and wording functions directly with small hand-made videos. The fetch tests script
 * the server's answers by request path, run the fetch as a task, then look at the resulting videos
 * and at the requests that were sent. A fetch ends in either a list of videos or an error
 * sentence, so the tests read the alternative they expect from a variant. A bad field is expected
 * to fall back to a neutral value while the rest of its video survives.
 */
#include "foundation/Dates.h"
#include "foundation/Json.h"
#include "publishing/SocialAccounts.h"
#include "publishing/youtube/YouTubeResults.h"
#include "support/TaskTesting.h"

#include "PublishingStandIn.h"

namespace brevanto {
namespace {

using namespace youtube_results;
using testing::TlsAnswer;
using testing::TlsRequest;

// The title doubles as the id, so a test can tell its videos apart by one word. Likes, comments,
// the publishing date and the average view time keep their defaults unless the test sets them.
Video video(std::string title, std::int64_t views, double seconds = 0, std::optional<double> percent = {},
            std::optional<std::string> project = {}) {
  Video v;
  // The id is copied before the title is moved from; the other way round it would copy a
  // moved-from string.
  v.id = title;
  v.title = std::move(title);
  v.views = views;
  v.seconds = seconds;
  v.averageViewPercent = percent;
  v.project = std::move(project);
  return v;
}

TEST(YouTubeDigest, DurationsAndMedians) {
  // PT1H2M3S is 3600 + 120 + 3 = 3723. Unreadable text gives 0 rather than an error, and P1DT2H is
  // expected to read as its two hours, 7200.
  for (const auto& [text, seconds] : std::vector<std::pair<const char*, double>>{
           {"PT1H2M3S", 3723}, {"PT45.5S", 45.5}, {"PT15M", 900}, {"P1DT2H", 7200}, {"P0D", 0}, {"PTxS", 0}})
    EXPECT_DOUBLE_EQ(secondsFromDuration(text), seconds) << text;
  // With an even count the upper of the two middle values is taken, not their mean of 200.
  EXPECT_EQ(medianViews({video("a", 100), video("b", 300)}), 300);
}

TEST(YouTubeDigest, StoredVideosReadBackAsTheyWereKept) {
  Video full = video("Bread", 1200, 300, 43.25, "/v/A.brevn");
  full.publishedAt = parseIsoDateTime("2026-01-02T10:00:00Z").value();
  full.likes = 40;
  full.comments = 3;
  full.averageViewSeconds = 95.5;
  // fromJson gives an optional, so this equality also requires that the stored video was accepted
  // at all.
  EXPECT_EQ(Video::fromJson(full.toJson()), full);
  EXPECT_EQ(Video::fromJson(video("Cake", 0).toJson()), video("Cake", 0))
      << "an unreadable date stays the distant past";

  // What another version or a hand edit may have left in brain.json.
  const auto read = [](const char* text) { return Video::fromJson(Json::parse(text)); };
  // A missing, numeric or otherwise unusable id rejects the whole entry, unlike the bad fields
  // below, which fall back one by one.
  for (const char* none : {R"([])", R"("vid")", R"({"title":"No id"})", R"({"id":7})"})
    EXPECT_EQ(read(none), std::nullopt) << none;
  const auto odd = read(R"({"id":"v","views":-5,"likes":"12","comments":1e30,"publishedAt":"yesterday",
                            "averageViewPercent":"half","seconds":61})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->views, 0);
  EXPECT_EQ(odd->likes, 0);
  // 1e30 doesn't fit in 64 bits, and C++ leaves the conversion of such a double to an integer
  // undefined, so the count has to be capped at 9e15 first.
  EXPECT_EQ(odd->comments, std::int64_t(9e15));
  EXPECT_EQ(odd->publishedAt, distantPast());
  EXPECT_EQ(odd->averageViewPercent, std::nullopt);
  EXPECT_EQ(odd->seconds, 61);
  EXPECT_EQ(odd->title, "");
}

TEST(YouTubeDigest, SentencesForWhatTheListShows) {
  EXPECT_TRUE(summaryText({}, {}).empty());
  EXPECT_EQ(summaryText({video("Intro", 12)}, {}),
            (std::vector<std::string>{"One YouTube upload so far: Intro (12 views)."}));
  EXPECT_EQ(summaryText({video("a", 100), video("b", 300)}, {}),
            (std::vector<std::string>{"YouTube: 2 recent uploads, median 100 views; best: \"b\" (300)."}));
  EXPECT_EQ(summaryText({video("a", 10, 30), video("b", 20, 45), video("c", 30, 600)}, {}).size(), 1u)
      << "no Shorts sentence with one longer video";
  // Two videos of 30 and 40 s and three of 600 s or more are enough for the Shorts sentence. Three
  // of them have a watch percentage: (60 + 70 + 40) / 3 = 56.7, worded as 57.
  const std::vector<Video> list{video("s1", 10, 30, 60.0, "/p/1"), video("s2", 20, 40, 70.0, "/p/2"),
                                video("l1", 300, 600, 40.0, "/p/3"), video("l2", 500, 900, {}, "/p/4"),
                                video("l3", 100, 700, {}, "/p/5")};
  // Takes are matched to videos by project path. The tutorials have 10 and 20 views and the vlogs
  // 300 and 500, so the upper middle values are 20 and 500. The take without a kind forms no
  // group.
  const std::vector<Take> takes{
      {"/p/1", "tutorial"}, {"/p/2", "tutorial"}, {"/p/3", "vlog"}, {"/p/4", "vlog"}, {"/p/5", std::nullopt}};
  EXPECT_EQ(summaryText(list, takes),
            (std::vector<std::string>{"YouTube: 5 recent uploads, median 100 views; best: \"l2\" (500).",
                                      "Viewers watch 57 % on average; most-watched: \"s2\" (70 %).",
                                      "Shorts get a median 20 views, longer videos 300.",
                                      "Median views by kind of take: tutorial: 20, vlog: 500."}));
}

class YouTubeFetch : public testing::PublishingTest {};

TEST_F(YouTubeFetch, ReadsUploadsWithAnalyticsAndWithoutThem) {
  int analyticsStatus = 200;
  // The status is captured by reference, so changing it later alters the analytics answer without
  // a new route. The steps build on one another: the channel names the uploads playlist, the
  // playlist gives the video ids, and the details and the report are asked for by those ids.
  route([&analyticsStatus](const TlsRequest& r) {
    if (r.target == "/youtube/v3/channels?part=contentDetails&mine=true")
      return TlsAnswer::json(R"({"items": [{"contentDetails": {"relatedPlaylists": {"uploads": "UU42"}}}]})");
    // The middle entry has no videoId and must be dropped, which is why the report's filter below
    // names just v1 and v2.
    if (r.target.starts_with("/youtube/v3/playlistItems"))
      return TlsAnswer::json(R"({"items": [{"contentDetails": {"videoId": "v1"}}, {"contentDetails": {}},
                                           {"contentDetails": {"videoId": "v2"}}]})");
    if (r.target.starts_with("/youtube/v3/videos"))
      return TlsAnswer::json(R"({"items": [
        {"id": "v1", "snippet": {"title": "First", "publishedAt": "2025-06-01T10:00:00Z"},
         "statistics": {"viewCount": "1200", "likeCount": "+30", "commentCount": 4},
         "contentDetails": {"duration": "PT1M5S"}},
        {"id": "v2", "snippet": {"publishedAt": "whenever"}, "statistics": {"viewCount": "99999999999999999999"}},
        {"snippet": {"title": "no id"}}]})");
    if (r.target.starts_with("/v2/reports")) {
      if (analyticsStatus != 200)
        return TlsAnswer::json(R"({"error": {"message": "Insufficient scope"}})", analyticsStatus);
      return TlsAnswer::json(R"({"columnHeaders": [{"name": "video"}, {"name": "averageViewDuration"},
                                 {"name": "averageViewPercentage"}], "rows": [["v1", 33, 51.5], ["v2", "x", 12]]})");
    }
    return TlsAnswer::json("{}", 404);
  });
  auto got = testing::runTask(recentUploads(settings, "ya29.t", now));
  // The message reads the error alternative. GoogleTest evaluates it only when the check fails, so
  // std::get doesn't throw on success.
  ASSERT_TRUE((std::holds_alternative<std::vector<Video>>(got))) << std::get<std::string>(got);
  auto videos = std::get<std::vector<Video>>(got);
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].title, "First");
  EXPECT_EQ(videos[0].views, 1200);
  EXPECT_EQ(videos[0].likes, 30);
  EXPECT_EQ(videos[0].comments, 0) << "a JSON number is not a count";
  EXPECT_DOUBLE_EQ(videos[0].seconds, 65);
  EXPECT_EQ(videos[0].averageViewSeconds, 33);
  // The answer for v2 has no title, so its id is shown instead.
  EXPECT_EQ(videos[1].title, "v2");
  EXPECT_EQ(videos[1].views, 0) << "an overflowing count reads as 0";
  EXPECT_EQ(videos[1].publishedAt, distantPast());
  EXPECT_EQ(videos[1].averageViewSeconds, 0) << "a cell that is not a number";
  const auto report = requestsTo("/v2/reports");
  // One report covers both videos, with their ids joined by a comma in the filter.
  ASSERT_EQ(report.size(), 1u);
  const auto q = testing::queryOf(report[0].target);
  EXPECT_EQ(q.at("ids"), "channel==MINE");
  EXPECT_EQ(q.at("filters"), "video==v1,v2");
  // The unreadable date of v2 counts as the distant past, which is earlier than June 2025 for v1
  // and so sets the start.
  EXPECT_EQ(q.at("startDate"), isoDay(distantPast())) << "the window starts at the earliest upload";
  EXPECT_EQ(q.at("endDate"), "2026-01-01");
  EXPECT_EQ(report[0].header("authorization"), "Bearer ya29.t");

  analyticsStatus = 403;
  got = testing::runTask(recentUploads(settings, "ya29.t", now));
  videos = std::get<std::vector<Video>>(got);
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_FALSE(videos[0].averageViewPercent) << "a refused report leaves the analytics out";
}

TEST_F(YouTubeFetch, AChannelWithoutUploadsIsAnEmptyListAndARefusalIsAnError) {
  // Each request gets an empty object, so no uploads playlist is named. That means no videos, not
  // a failure.
  route([](const TlsRequest&) { return TlsAnswer::json("{}"); });
  auto got = testing::runTask(recentUploads(settings, "t", now));
  EXPECT_TRUE(std::get<std::vector<Video>>(got).empty());
  route([](const TlsRequest&) { return TlsAnswer::json(R"({"error": {"message": "Invalid Credentials"}})", 401); });
  got = testing::runTask(recentUploads(settings, "t", now));
  EXPECT_EQ(std::get<std::string>(got), "Sign in again: Invalid Credentials");
}

TEST_F(YouTubeFetch, TheConnectedChannelIsRenewedSavedAndRead) {
  settings.set(publishing_settings::googleClientID, "client");
  AccountStore accounts(scratch / "Brevanto", settings, secrets, [this] { return now; });
  auto got = testing::runTask(channelResults(accounts, context()));
  EXPECT_EQ(std::get<std::string>(got), std::string(kNoChannelSentence));

  SocialAccount channel;
  channel.id = "C1";
  channel.platform = SocialPlatform::youtube;
  channel.remoteID = "UC42";
  SocialCredential old;
  old.accessToken = "ya29.old";
  old.refreshToken = "1//r";
  // Thirty seconds of validity left must already trigger a renewal, or the first read below would
  // still carry the old token.
  old.expiresAt = now + std::chrono::seconds(30);
  ASSERT_TRUE(accounts.upsert(channel, old));
  std::vector<std::string> bearers;
  route([&bearers](const TlsRequest& r) {
    // Returning before the bearer is noted keeps the token request out of the list, so its front
    // is the first API request.
    if (r.target == "/token") return TlsAnswer::json(R"({"access_token": "ya29.fresh", "expires_in": 3600})");
    bearers.push_back(r.header("authorization").value_or(""));
    if (r.target.starts_with("/youtube/v3/channels"))
      return TlsAnswer::json(R"({"items": [{"contentDetails": {"relatedPlaylists": {"uploads": "UU42"}}}]})");
    if (r.target.starts_with("/youtube/v3/playlistItems"))
      return TlsAnswer::json(R"({"items": [{"contentDetails": {"videoId": "v1"}}]})");
    if (r.target.starts_with("/youtube/v3/videos"))
      return TlsAnswer::json(
          R"({"items": [{"id": "v1", "snippet": {"title": "One"}, "statistics": {"viewCount": "5"}}]})");
    // The analytics report ends up here and is refused, yet the channel's videos still have to
    // come back.
    return TlsAnswer::json("{}", 403);
  });
  got = testing::runTask(channelResults(accounts, context()));
  ASSERT_TRUE((std::holds_alternative<std::vector<Video>>(got))) << std::get<std::string>(got);
  EXPECT_EQ(std::get<std::vector<Video>>(got).at(0).views, 5);
  EXPECT_EQ(bearers.front(), "Bearer ya29.fresh") << "read with the renewed token";
  EXPECT_EQ(accounts.credential("C1")->accessToken, "ya29.fresh") << "saved before it was used";
}

}  // namespace
}  // namespace brevanto
