// posts.json with 10,000 posts: loading it into the post store (read, decode, check
// every post, recover interrupted uploads) and saving it (every post encoded with
// sorted keys, pretty-printed, written atomically), each beside the JSON library
// alone on the same file: parsing it, and dumping the parsed tree pretty-printed
// and writing it atomically. The sides run in turn, BV_BENCH_ROUNDS rounds (15
// unless set), reporting the best and the median and the ratios of the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Timing.h"
#include "foundation/Files.h"
#include "publishing/PostStore.h"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;
using Clock = std::chrono::steady_clock;

// Both the size of the generated history and the count that load and parseAlone check against, so
// a changed value stays consistent across them.
constexpr int kPosts = 10000;

// Lies under the build tree because writePosts deletes the whole folder on its first call; it must
// not point at a folder holding real posts.
const fs::path& folder() {
  static const fs::path f = fs::path(BV_BINARY_DIR) / "bench-posts-file" / "Brevanto";
  return f;
}
const fs::path& postsFile() {
  static const fs::path f = folder() / "posts.json";
  return f;
}
// Kept apart from posts.json so that writeAlone leaves the file under test as writePosts wrote it.
const fs::path& copyFile() {
  static const fs::path f = folder() / "copy.json";
  return f;
}

// A history of a year of posts on five accounts, a few still going to the relay.
std::vector<SocialPost> history() {
  // Indexed by i % 5 just like the account name, so each account stays on one platform: ACCOUNT-1
  // is on bluesky throughout.
  static const SocialPlatform platforms[] = {SocialPlatform::youtube, SocialPlatform::bluesky, SocialPlatform::x,
                                             SocialPlatform::mastodon, SocialPlatform::instagram};
  const auto start = std::chrono::system_clock::from_time_t(1'735'689'600);
  std::vector<SocialPost> posts;
  for (int i = 0; i < kPosts; ++i) {
    // 50 minutes apart, the last post (i = 9999) falls 499,950 minutes after the start, about 347
    // days.
    const auto created = start + std::chrono::minutes(50 * i);
    SocialPost p = SocialPost::make("ACCOUNT-" + std::to_string(i % 5), platforms[i % 5],
                                    "/home/person/Videos/Brevanto/Exports/Take " + std::to_string(i / 3) + ".mp4",
                                    "How I edit take " + std::to_string(i),
                                    "A walk through the setup for people who make videos at home, with the mistakes "
                                    "to avoid and what to buy first.",
                                    created);
    p.hashtags = {"video", "editing", "tutorial"};
    p.captions = {{"en", p.mediaPath + ".en.srt"}};
    p.projectPath = "/home/person/Videos/Brevanto/Take " + std::to_string(i / 3) + ".brevn";
    // Set on every post before the branch below, which dereferences it for the live ones.
    p.scheduledAt = created + std::chrono::hours(2);
    p.approved = true;
    // One post in ten, 1,000 in all, is scheduled and carries cloud details; the other 9,000 are
    // live. A multiple of 10 is also a multiple of 5, so the scheduled ones all belong to
    // ACCOUNT-0.
    if (i % 10 == 0) {
      p.status = SocialPost::Status::scheduled;
      p.cloud = CloudInfo{"media-" + std::to_string(i),
                          p.mediaPath,
                          "0123456789abcdef01234567",
                          created,
                          "scheduled",
                          "start",
                          0,
                          created};
    } else {
      p.status = SocialPost::Status::live;
      p.remoteID = "remote-" + std::to_string(i);
      p.url = "https://example.com/posts/" + std::to_string(i);
      p.postedAt = *p.scheduledAt;
    }
    posts.push_back(std::move(p));
  }
  return posts;
}

// The full file, written anew before every round so each side starts alike.
void writePosts() {
  // Built once, on the first call, through the store's own save, so later calls only write the
  // same bytes back. If the save fails, the exception leaves the static unset and the next call
  // tries again.
  static const std::string bytes = [] {
    fs::remove_all(folder());
    PostStore store(folder());
    store.setPosts(history());
    if (!store.save()) throw std::runtime_error("the posts were not saved");
    return readFile(postsFile());
  }();
  fs::create_directories(folder());
  writeFileAtomically(postsFile(), bytes);
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bench::Run load() {
  writePosts();
  const auto start = Clock::now();
  // The constructor does the loading, so it is all that the clock covers; the count is checked
  // after the time is taken.
  PostStore store(folder());
  bench::Run run;
  run.wallSeconds = since(start);
  if (store.posts().size() != kPosts) throw std::runtime_error("the posts did not load");
  return run;
}

bench::Run save() {
  writePosts();
  // Loaded before the clock starts, so that only the save is timed.
  PostStore store(folder());
  const auto start = Clock::now();
  const bool saved = store.save();
  bench::Run run;
  run.wallSeconds = since(start);
  if (!saved) throw std::runtime_error("the posts were not saved");
  return run;
}

bench::Run parseAlone() {
  writePosts();
  const auto start = Clock::now();
  // The read is timed along with the parse, since load also reads the file from disk.
  const auto parsed = nlohmann::json::parse(readFile(postsFile()));
  bench::Run run;
  run.wallSeconds = since(start);
  if (parsed.size() != kPosts) throw std::runtime_error("the parse missed posts");
  return run;
}

bench::Run writeAlone() {
  writePosts();
  // Parsed before the clock starts; the timed part is the dump and the atomic write, to set
  // against save.
  const auto parsed = nlohmann::json::parse(readFile(postsFile()));
  const auto start = Clock::now();
  writeFileAtomically(copyFile(), parsed.dump(2) + "\n");
  bench::Run run;
  run.wallSeconds = since(start);
  return run;
}

void BM_PostsFileWith10000Posts(benchmark::State& state) {
  // Builds the history before the rounds begin, so that the first side to run only has to rewrite
  // the file.
  writePosts();
  for (auto _ : state) {
    std::vector<double> loads;
    // The order of this list fixes the indexes below: runs[0] is load, runs[1] save, runs[2]
    // parseAlone and runs[3] writeAlone.
    const auto runs = bench::interleaved(bench::rounds(15), {load, save, parseAlone, writeAlone}, &loads);
    const auto loaded = bench::figures(runs[0], &bench::Run::wallSeconds);
    const auto saved = bench::figures(runs[1], &bench::Run::wallSeconds);
    const auto parsed = bench::figures(runs[2], &bench::Run::wallSeconds);
    const auto written = bench::figures(runs[3], &bench::Run::wallSeconds);
    // The benchmark's own time is the median load alone; the other sides appear only as counters.
    state.SetIterationTime(bench::median(loaded));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(postsFile())) / 1e6;
    state.counters["load_best_ms"] = bench::minimum(loaded) * 1000;
    state.counters["load_median_ms"] = bench::median(loaded) * 1000;
    state.counters["save_best_ms"] = bench::minimum(saved) * 1000;
    state.counters["save_median_ms"] = bench::median(saved) * 1000;
    state.counters["json_parse_median_ms"] = bench::median(parsed) * 1000;
    state.counters["json_write_median_ms"] = bench::median(written) * 1000;
    // A load median of 120 ms over a parse median of 60 ms gives 2: the store takes twice as long
    // as the bare parse.
    state.counters["load_per_parse"] = bench::median(loaded) / bench::median(parsed);
    state.counters["save_per_write"] = bench::median(saved) / bench::median(written);
    state.counters["load"] = bench::median(loads);
  }
}
// One iteration already holds all the rounds, and manual time keeps the untimed file writing out
// of the reported figure.
BENCHMARK(BM_PostsFileWith10000Posts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
