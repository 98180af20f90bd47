/*
 * Runs the model downloader against a local test server and checks the files on disk, the progress
 * reports and the server's request log. The fixture builds a manifest from its own list of files,
 * install() awaits a download and failure() turns an error into its sentence. Files arrive in a
 * staging folder, where finished and partial ones can outlast a failed or paused attempt, and that
 * folder becomes the store once the set is complete. publish() replaces the handlers for the
 * manifest and the files, so a test publishes first and overrides single paths afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QTimer>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "platform/net/WebDownload.h"
#include "speech/models/IndicModelDownloader.h"
#include "speech/models/IndicModelStore.h"
#include "support/AwaitedTask.h"
#include "support/ModelServerStandIn.h"
#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace IndicModelDownloader;
using testing::ScratchFolder;
using testing::TestServer;

// Listed last among the fixture's files and by far the largest. Tests that make this path fail or
// stop rely on that order: the small assets have arrived by then.
const std::string kModel = "IndicConformerCTC-pal8.mlpackage/Data/model.onnx";

// Gives 64 lower-case hex digits, worked out from the bytes in memory and so independent of the
// downloader's own reading of files.
std::string hexDigest(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The standard fixes the sequence of mt19937 for a given seed, so each run serves the same bytes
// and a failure can be repeated. The cast keeps the low eight bits of each number.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// Creates missing parent folders and replaces a file that is already there.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Lists paths relative to the folder with forward slashes, as the manifest writes them. The
// iterator does not descend into linked folders by default, so a link left behind shows up as an
// entry of its own and spoils a comparison of sets. Empty folders do not show up.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() || e.is_symlink()) out.insert(e.path().lexically_relative(folder).generic_string());
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder, an
// empty request log and the full list of files.
class Download : public ::testing::Test {
 protected:
  // Has to be declared before the paths below, whose initialisers use it.
  ScratchFolder folder;
  TestServer server;
  const fs::path store = folder / "Models" / "indic";
  // Has to match the folder the downloader works out for this store: tests plant partial files
  // here and look here for what a failed attempt left.
  const fs::path staging = folder / "Models" / "indic.download";
  // The model's files: the five assets and a model of a little over 3 MiB.
  std::vector<std::pair<std::string, std::string>> files{
      {"vocab.json", R"({"hi": ["\u2581a"]})"},
      {"language_columns.json", R"({"hi": [0, 1]})"},
      {"preprocessor.json", R"({"n_fft": 512})"},
      {"preprocessor.bin", randomBytes(4000, 1)},
      {"assets.json", R"({"languages": ["hi"], "num_classes": 2})"},
      {"IndicConformerCTC-pal8.mlpackage/Manifest.json", "{}"},
      {kModel, randomBytes(3 * 1024 * 1024 + 5, 2)},
  };
  // Holds the reports of the latest install() call; tests that call the downloader directly with
  // their own callback do not fill it.
  std::vector<Progress> progress;

  // The reference points into the list of files, so it holds until that list changes. An unknown
  // path throws, so a mistyped name in a test cannot pass for an empty file.
  const std::string& content(const std::string& path) const {
    for (const auto& [p, c] : files)
      if (p == path) return c;
    throw std::logic_error("no such file");
  }
  // Sizes and digests are worked out anew at each call, so a test that adds a file first gets a
  // manifest that agrees with it. Tests of bad manifests then alter one field of the result.
  Json manifest() const {
    Json list = Json::array();
    for (const auto& [path, bytes] : files)
      list.push_back(Json{{"path", path}, {"size", bytes.size()}, {"sha256", hexDigest(bytes)}});
    return Json{{"format", 1}, {"version", "3.0"}, {"build", "pal8"}, {"files", list}};
  }
  // Serves the manifest and every file beside it under /models/.
  void publish(const Json& document) {
    // The files are served with their true bytes whatever the document claims, which lets a test
    // pair a wrong size or digest with a sound file.
    server.serve("/models/manifest.json", document.dump());
    for (const auto& [path, bytes] : files) server.serve("/models/" + path, bytes);
  }
  void publish() { publish(manifest()); }
  QUrl manifestURL() const { return server.url("/models/manifest.json"); }

  // Runs one attempt to its end and lets its exceptions through. Whatever an earlier attempt left
  // in the staging folder stays, so calling it twice tests continuing.
  IndicModelStore::Installed install(std::stop_token stop = {}, const StallLimit& stall = {}) {
    progress.clear();
    return testing::awaitedThrowing(IndicModelDownloader::install(
        manifestURL(), store, [this](const Progress& p) { progress.push_back(p); }, stop, stall));
  }
  // A success comes back as the word "installed", so a test that expected an error shows a
  // readable mismatch. Exceptions that are not an Error pass through and fail the test.
  std::string failure(std::stop_token stop = {}, const StallLimit& stall = {}) {
    try {
      install(stop, stall);
      return "installed";
    } catch (const Error& e) {
      return e.what();
    }
  }
  // Counts the model's files without the manifest, which is also what the final progress report
  // has to show.
  std::int64_t total() const {
    std::int64_t sum = 0;
    for (const auto& [p, c] : files) sum += static_cast<std::int64_t>(c.size());
    return sum;
  }
};

TEST_F(Download, InstallsExactlyTheManifestsFilesWithProgress) {
  publish();
  const auto installed = install();
  EXPECT_EQ(installed.version, "3.0");
  EXPECT_EQ(installed.build, IndicModelStore::Build::pal8);
  EXPECT_EQ(installed.directory, store);

  // The version file is written by the installer and is not on the manifest, so it is added by
  // hand. Comparing whole sets catches surplus files as well as missing ones.
  std::set<std::string> expected{"model-version.txt"};
  for (const auto& [path, bytes] : files) {
    expected.insert(path);
    EXPECT_EQ(readFile(store / path), bytes) << path;
  }
  EXPECT_EQ(filesUnder(store), expected);
  EXPECT_EQ(readFile(store / "model-version.txt"), "3.0");
  EXPECT_FALSE(fs::exists(staging)) << "the staging folder became the store";

  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (Progress{total(), total()}));
  // The count may stand still between two reports but must not go back, even where one file ends
  // and the next begins.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].bytes, progress[i - 1].bytes);
  // The model's body is reported every mebibyte on its way, not only at its end.
  const auto during = std::count_if(progress.begin(), progress.end(),
                                    [](const Progress& p) { return p.bytes > 4000 && p.bytes < 3 * 1024 * 1024; });
  EXPECT_GE(during, 2);
  // With nothing in the staging folder there is nothing to continue, so no request may ask for a
  // range.
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("range"), "") << r.path;
}

// The download is awaited: the thread that awaits it hears its progress and goes on
// handling its other events all the while.
TEST_F(Download, ReportsProgressOnTheAwaitingThreadWhoseEventsGoOn) {
  publish();
  std::set<std::thread::id> reportedOn;
  int ticks = 0;
  int ticksWhileDownloading = 0;
  QTimer ticking;
  QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
  // An interval of zero fires on every turn of the event loop, so the count grows whenever the
  // waiting thread handles events.
  ticking.start(0);
  const auto installed =
      testing::awaitedThrowing(IndicModelDownloader::install(manifestURL(), store, [&](const Progress& p) {
        reportedOn.insert(std::this_thread::get_id());
        // Keeps the count as of the last report before the total was reached. Ticks that come
        // after the end therefore cannot make up for a thread that was blocked during the
        // download.
        if (p.bytes < total()) ticksWhileDownloading = ticks;
      }));
  EXPECT_EQ(installed.version, "3.0");
  // Comparing with a set of one thread rules out a mixture, such as the first report here and
  // later ones on a worker.
  EXPECT_EQ(reportedOn, (std::set<std::thread::id>{std::this_thread::get_id()}));
  EXPECT_GT(ticksWhileDownloading, 0) << "the thread's events waited for the download";
}

TEST_F(Download, ResumesAPartialFileAsTheServerAnswers) {
  struct Case {
    const char* name;
    int answer;           // what the server does with the range request
    std::string partial;  // what the partial file holds before
  };
  const std::string vocab = content("vocab.json");
  // The file is 19 bytes long. Ten good bytes ask for "bytes=10-" and get the remaining nine. Ten
  // '#' bytes ask for the same, but the 200 brings the whole file, so they must be overwritten and
  // not appended to. All 19 bytes ask for "bytes=19-", where nothing is left to send, hence the
  // 416.
  for (const Case& c : {Case{"206 continues from byte 10", 206, vocab.substr(0, 10)},
                        Case{"200 starts the file again", 200, std::string(10, '#')},
                        Case{"416 takes the partial file as the whole", 416, vocab}}) {
    SCOPED_TRACE(c.name);
    // Without this the later cases would find the model of the case before them already installed.
    fs::remove_all(store);
    fs::remove_all(staging);
    publish();
    server.handle("/models/vocab.json", [&](const TestServer::Request& r) {
      if (c.answer == 200) return TestServer::Response(200, vocab);
      if (c.answer == 416) return TestServer::Response(416, "");
      return TestServer::ranged(r, vocab);
    });
    // Planted under the name the downloader itself gives an unfinished file, or it would not be
    // taken up.
    write(stagedDownloadPath(staging / "vocab.json"), c.partial);
    // The request log runs on through all the cases, so each one counts from where it began;
    // exactly one more request means no second try without the range.
    const auto before = server.requests("/models/vocab.json").size();
    install();
    const auto asked = server.requests("/models/vocab.json");
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().header("range"), "bytes=" + std::to_string(c.partial.size()) + "-");
    EXPECT_EQ(readFile(store / "vocab.json"), vocab);
  }
}

TEST_F(Download, AgainAfterAFailureFetchesOnlyWhatIsMissing) {
  publish();
  // A first attempt that fails at the model, after the assets arrived.
  server.handle("/models/" + kModel, [](const TestServer::Request&) { return TestServer::Response(500, "no"); });
  EXPECT_EQ(failure(), "The server answered 500 for " + kModel + ".");
  // The asset lies under its final name, which marks it as finished; an unfinished one would be
  // under its partial name.
  EXPECT_TRUE(fs::exists(staging / "vocab.json"));

  publish();
  // The complete files are checked, not fetched; an upper-case digest still matches.
  Json document = manifest();
  // Changes nothing but the letter case of the digests, so the files on disk still fit the
  // manifest if the comparison ignores case.
  for (auto& f : document["files"]) f["sha256"] = QString::fromStdString(f["sha256"]).toUpper().toStdString();
  publish(document);
  // Requests from this index on belong to the second attempt.
  const auto fetchedBefore = server.requests().size();
  install();
  std::vector<std::string> fetched;
  for (std::size_t i = fetchedBefore; i < server.requests().size(); ++i) fetched.push_back(server.requests()[i].path);
  EXPECT_EQ(fetched, (std::vector<std::string>{"/models/manifest.json", "/models/" + kModel}));
  ASSERT_FALSE(progress.empty());
  // The staged assets count towards progress in the order of the manifest, and vocab.json stands
  // first with its 19 bytes.
  EXPECT_EQ(progress.front().bytes, static_cast<std::int64_t>(content("vocab.json").size()))
      << "progress starts with the files already complete";
}

// Each case spoils the model's response in one way, then checks three things: the sentence, the
// bytes left in the partial file, and that the older model is still reported as before. A second
// attempt against a sound server must then finish the job and replace the older model.
TEST_F(Download, FailuresKeepWhatArrivedAndTheInstalledModel) {
  // An older model is installed and stays usable throughout.
  for (auto name : IndicModelStore::requiredFiles) write(store / name, "old");
  // The older model is of another build, in a folder the new manifest does not list, so a mixture
  // of the two would be noticed afterwards.
  write(store / "IndicConformerCTC-fp16.mlmodelc" / "model.onnx", "old");
  write(store / "model-version.txt", "2.0");
  const auto old = IndicModelStore::installed(store);
  ASSERT_TRUE(old.has_value());

  const std::string model = content(kModel);
  // 1.5 MiB of a model of 3 MiB and 5 bytes, so a cut here leaves a good part on both sides.
  const std::size_t half = 1536 * 1024;
  struct Case {
    const char* name;
    TestServer::Response response;
    std::string sentence;
    // Bytes left in the partial file; absent where the connection decides how many
    // arrive (at most `half`, and only the file's own).
    std::optional<std::size_t> partialAfter;
  };
  // Where the server is at fault for the bytes, as with too long a body, nothing may be kept; a
  // 404's own text must not land in the file either. A body sent without a length looks complete
  // when the connection closes, so only the size in the manifest tells that it was cut.
  for (const Case& c : {
           Case{"a body one byte too long", TestServer::Response(200, model + "!"),
                "The server sent more of " + kModel + " than the model manifest lists, so it was stopped and deleted.",
                0},
           Case{"a body that ends early", TestServer::Response(200, model.substr(0, half)).withoutLength(),
                "The connection to the model server was lost. Try again to continue the download.", std::nullopt},
           Case{"a connection dropped half way", TestServer::Response(200, model).cutAfter(half),
                "The connection to the model server was lost. Try again to continue the download.", std::nullopt},
           Case{"a 404", TestServer::Response(404, "gone"), "The server answered 404 for " + kModel + ".", 0},
       }) {
    SCOPED_TRACE(c.name);
    // Clears the staging folder but not the store, so each case starts fresh beside the older
    // model.
    fs::remove_all(staging);
    publish();
    server.handle("/models/" + kModel, [&](const TestServer::Request&) { return c.response; });
    EXPECT_EQ(failure(), c.sentence);
    const fs::path partial = stagedDownloadPath(staging / kModel);
    // No partial file and an empty one mean the same here: the next attempt has to start at byte
    // 0.
    const std::size_t kept = fs::exists(partial) ? fs::file_size(partial) : 0;
    if (c.partialAfter) {
      EXPECT_EQ(kept, *c.partialAfter);
    } else {
      EXPECT_LE(kept, half);
    }
    // Compares inside EXPECT_TRUE, so a failure does not print more than a megabyte of random
    // bytes.
    if (kept > 0) {
      EXPECT_TRUE(readFile(partial) == model.substr(0, kept)) << "only bytes of the file itself";
    }
    EXPECT_EQ(IndicModelStore::installed(store), old);

    // The next attempt continues from what is there.
    publish();
    const auto before = server.requests("/models/" + kModel).size();
    install();
    const auto asked = server.requests("/models/" + kModel);
    ASSERT_EQ(asked.size(), before + 1);
    // If 1,048,576 bytes were kept, the request reads "bytes=1048576-"; if none were, it carries
    // no range at all.
    EXPECT_EQ(asked.back().header("range"), kept > 0 ? "bytes=" + std::to_string(kept) + "-" : "");
    EXPECT_EQ(readFile(store / kModel), model);
    EXPECT_EQ(IndicModelStore::installed(store)->version, "3.0");
    EXPECT_FALSE(fs::exists(store / "IndicConformerCTC-fp16.mlmodelc")) << "the old model went whole";

    // Back to the older model for the next case.
    fs::remove_all(store);
    // The attempt that just succeeded replaced the older model, and the next case compares with it
    // again.
    for (auto name : IndicModelStore::requiredFiles) write(store / name, "old");
    write(store / "IndicConformerCTC-fp16.mlmodelc" / "model.onnx", "old");
    write(store / "model-version.txt", "2.0");
  }
}

// The first file of the manifest, vocab.json, gets a digest of valid form that its bytes do not
// have, while its size stays right, so only the hash can give it away. Neither the final nor the
// partial name may remain, or the next attempt would build on the wrong bytes.
TEST_F(Download, AFileThatDoesNotMatchItsDigestIsDeleted) {
  Json document = manifest();
  document["files"][0]["sha256"] = std::string(64, '0');
  publish(document);
  EXPECT_EQ(failure(), "vocab.json didn't match its SHA-256, so it was deleted. Try again.");
  EXPECT_FALSE(fs::exists(staging / "vocab.json"));
  EXPECT_FALSE(fs::exists(stagedDownloadPath(staging / "vocab.json")));
  EXPECT_FALSE(fs::exists(store));
}

TEST_F(Download, ManifestProblemsComeBeforeAnythingIsWritten) {
  // Nothing is published yet, so the server knows no manifest and answers 404. This has to come
  // before publish().
  EXPECT_EQ(failure(), "The server answered 404 for manifest.json.");
  Json document = manifest();
  document["format"] = 2;
  publish(document);
  EXPECT_EQ(failure(), "This model manifest is format 2; this Brevanto reads format 1.");
  // One byte over the limit, and nothing but spaces: the sentence must be about the size, not
  // about JSON that cannot be parsed.
  server.handle("/models/manifest.json", [](const TestServer::Request&) {
    return TestServer::Response(200, std::string(IndicModelManifest::maxBytes + 1, ' '));
  });
  EXPECT_EQ(failure(), "The server sent more than 16 MB for manifest.json, too much for a model manifest.");
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Download, EveryRedirectIsCheckedBeforeItIsFollowed) {
  publish();
  // Both redirects in this part stay on the same server and scheme, so they are followed, once for
  // the manifest and once for a file.
  server.handle("/models/old-manifest.json", [](const TestServer::Request&) {
    return TestServer::Response(302, "", {{"Location", "/models/manifest.json"}});
  });
  server.handle("/models/vocab.json", [](const TestServer::Request&) {
    return TestServer::Response(302, "", {{"Location", "/elsewhere/vocab.json"}});
  });
  server.serve("/elsewhere/vocab.json", content("vocab.json"));
  EXPECT_EQ(testing::awaitedThrowing(IndicModelDownloader::install(server.url("/models/old-manifest.json"), store, {}))
                .version,
            "3.0");
  EXPECT_EQ(readFile(store / "vocab.json"), content("vocab.json"));

  struct Case {
    const char* target;
    std::string sentence;
  };
  // A hop to another kind of address is refused with its own sentence, whether Qt
  // Network could follow it (https) or not (ftp); so is a loop.
  const std::string otherScheme =
      "The model server sent the request for vocab.json on to a {} address; Brevanto only "
      "follows a redirect that keeps the kind of address it started with.";
  const std::string loop = "The model server sent the request for vocab.json round in a loop of redirects.";
  // Together with the last case below this makes a loop of two steps, vocab.json to /hop/back and
  // back again; the case before it redirects vocab.json to itself.
  server.handle("/hop/back", [](const TestServer::Request&) {
    return TestServer::Response(302, "", {{"Location", "/models/vocab.json"}});
  });
  // The first target keeps the scheme but names another host, so it is refused for its address and
  // not for a change of scheme. The next three change the scheme, which is filled into the
  // sentence; fmt::runtime is needed because that text is not a compile-time constant.
  for (const Case& c :
       {Case{"http://example.org/vocab.json", "vocab.json is at an address Brevanto won't download from."},
        Case{"https://127.0.0.1:1/vocab.json", fmt::format(fmt::runtime(otherScheme), "https")},
        Case{"ftp://127.0.0.1/vocab.json", fmt::format(fmt::runtime(otherScheme), "ftp")},
        Case{"file:///etc/passwd", fmt::format(fmt::runtime(otherScheme), "file")}, Case{"/models/vocab.json", loop},
        Case{"/hop/back", loop}}) {
    SCOPED_TRACE(c.target);
    fs::remove_all(store);
    fs::remove_all(staging);
    server.handle("/models/vocab.json", [&](const TestServer::Request&) {
      return TestServer::Response(302, "", {{"Location", c.target}});
    });
    EXPECT_EQ(failure(), c.sentence);
  }
  // The address the caller passes in is held to the same rule as a redirect's target, so no server
  // needs to answer here.
  EXPECT_THROW(testing::awaitedThrowing(
                   IndicModelDownloader::install(QUrl("http://example.org/models/manifest.json"), store, {})),
               DownloadError);
}

// A connection that sends a byte now and then never times out by itself: a window
// with less than the limit is a stall. What arrived is kept for the next attempt.
TEST_F(Download, ATrickleStopsAtTheStallLimit) {
  publish();
  server.handle("/models/" + kModel, [&](const TestServer::Request&) {
    return TestServer::Response(200, content(kModel)).trickled(std::chrono::milliseconds(100));
  });
  const auto started = std::chrono::steady_clock::now();
  // One byte every 100 ms makes about five bytes in a window of 500 ms, far below the 64 required.
  // At that pace the whole model would take more than three days.
  EXPECT_EQ(failure({}, StallLimit{std::chrono::milliseconds(500), 64}),
            "The model server sent almost nothing for a long while. Try again to continue the download.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the trickle was waited out";
  EXPECT_FALSE(IndicModelStore::installed(store));
}

TEST_F(Download, ADiskWithoutRoomIsToldBeforeAnythingIsFetched) {
  // Added at the end of the list, so its manifest entry is the last one and can be given a false
  // size below.
  files.push_back({"IndicConformerCTC-pal8.mlpackage/Data/weights.bin", "w"});
  Json document = manifest();
  // Four petabytes: more than any disk this runs on has free.
  document["files"].back()["size"] = std::int64_t{1} << 52;
  publish(document);
  const std::string sentence = failure();
  // 2^52 bytes read as 4 whether they are shown as 4 PiB or 4.5 PB. The free space differs from
  // machine to machine, so only the fixed parts of the sentence are compared.
  EXPECT_TRUE(sentence.starts_with("The model needs 4")) << sentence;
  EXPECT_NE(sentence.find("of free space to download, and the disk has"), std::string::npos) << sentence;
  EXPECT_EQ(server.requests().size(), 1u) << "only the manifest";
}

// A 100 KB version with terminal escapes was written, could not be read back, and
// reached the log as it was: it is cut short and made printable first.
TEST_F(Download, TheVersionIsKeptShortAndPrintable) {
  Json document = manifest();
  // The first sequence sets a terminal's title and the second clears its screen. They stand in
  // front of the readable part, so cutting the end off would not remove them.
  document["version"] = "\x1b]0;owned\x07\x1b[2J 4.0 " + std::string(100'000, 'v');
  publish(document);
  const auto installed = install();
  ASSERT_TRUE(installed.version);
  const std::string& version = *installed.version;
  EXPECT_EQ(version.find('\x1b'), std::string::npos);
  EXPECT_EQ(version.find('\x07'), std::string::npos);
  // A UTF-8 character takes at most four bytes, so this bound holds for a limit counted in
  // characters.
  EXPECT_LE(version.size(), IndicModelStore::longestVersion * 4);
  EXPECT_NE(version.find("4.0 vvv"), std::string::npos) << version;
  // What install() returns and what is later read from the version file must agree, or the model
  // would seem to change its version after a restart.
  EXPECT_EQ(IndicModelStore::installed(store)->version, version) << "read back as written";
}

TEST_F(Download, APauseKeepsWhatIsDoneAndTheNextInstallContinues) {
  publish();
  std::stop_source stop;
  progress.clear();
  try {
    testing::awaitedThrowing(IndicModelDownloader::install(
        manifestURL(), store,
        [&](const Progress& p) {
          // The assets come to little more than 4000 bytes, so the count passes 1 MiB only while
          // the model is arriving. The stop therefore falls in the middle of that file, with the
          // assets finished.
          if (p.bytes > 1024 * 1024) stop.request_stop();
        },
        stop.get_token()));
    // Reached if the install ran to its end in spite of the stop request.
    FAIL() << "not paused";
  } catch (const Cancelled& e) {
    EXPECT_EQ(std::string(e.what()), "The model download was paused; it continues where it stopped next time.");
  }
  EXPECT_TRUE(fs::exists(staging / "vocab.json"));
  // Read before the next attempt, because the range it asks for must begin at exactly this length.
  const auto partial = fs::file_size(stagedDownloadPath(staging / kModel));
  EXPECT_GE(partial, 1024u * 1024u);
  EXPECT_FALSE(fs::exists(store));

  install();
  EXPECT_EQ(server.requests("/models/" + kModel).back().header("range"), "bytes=" + std::to_string(partial) + "-");
  EXPECT_EQ(readFile(store / kModel), content(kModel));
}

TEST_F(Download, PruningRemovesLeftoversAndNeverFollowsLinks) {
  // A path with an empty component lands, and stays, where its components say.
  files.emplace_back("IndicConformerCTC-pal8.mlpackage//Data/weights.bin", "weights");
  publish();
  // publish() serves this file under the path with the doubled slash; this serves it under the
  // plain path too, so it is found under either spelling.
  server.serve("/models/IndicConformerCTC-pal8.mlpackage/Data/weights.bin", "weights");
  // Leftovers of several kinds: a finished file, a nested folder and a partial file the manifest
  // does not list, an older version file, and links to a file and to a folder outside. None of the
  // unlisted ones may reach the store.
  write(staging / "old.bin", "from an older manifest");
  write(staging / "stale" / "deep" / "x.bin", "x");
  write(staging / "other.json.partial", "half");
  write(staging / "model-version.txt", "1.0\n");
  write(folder / "outside" / "keep.txt", "not the model's");
  fs::create_symlink(folder / "outside" / "keep.txt", staging / "link.txt");
  fs::create_directory_symlink(folder / "outside", staging / "linked-folder");

  install();
  std::set<std::string> expected{"model-version.txt"};
  // folderPath() gives the place a file has on disk, without the empty component, and uses only
  // the path; the other fields are fillers.
  for (const auto& [path, bytes] : files) expected.insert(IndicModelManifest::File{path, {}, 0, ""}.folderPath());
  EXPECT_EQ(filesUnder(store), expected);
  EXPECT_EQ(readFile(store / "IndicConformerCTC-pal8.mlpackage" / "Data" / "weights.bin"), "weights");
  // Checked by itself because filesUnder() does not list folders: an emptied one would go
  // unnoticed.
  EXPECT_FALSE(fs::exists(store / "stale"));
  // Pruning must remove the links themselves; following either one would have deleted this file.
  EXPECT_EQ(readFile(folder / "outside" / "keep.txt"), "not the model's");
}

// Two installs at once once left a 100-byte model after one reported success: the
// lock is a file beside the store, so a change in another process counts too.
TEST_F(Download, OnlyOneChangeOfTheModelAtATimeInAnyProcess) {
  publish();
  const std::string busy =
      "Another import, download or removal of the Indian-language model is running; try again when it has finished.";
  {
    // Held for this block only, so that it is free again before the other program asks for it.
    IndicModelStore::ChangeLock importing(store);
    EXPECT_EQ(failure(), busy);
  }
  // Another program holding the lock file, as a second Brevanto would.
  const fs::path lockFile = store.parent_path() / IndicModelStore::lockFileName;
  // With --no-fork, flock turns into the sleep command instead of starting it as a child. The
  // process id returned is then the one that holds the lock, and ending it frees the lock; a child
  // would keep it open.
  const int holder = testing::startCommand({"flock", "--no-fork", lockFile.string(), "sleep", "60"},
                                           folder / "flock.out", folder / "flock.err");
  // The other program needs an unknown time to start, so the lock is tried until it is refused.
  // Each probe lets go at the end of its try block, and flock waits for that. The program sleeps
  // for 60 s, longer than this limit of 20, so it still holds the lock at the check below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < deadline) {
    try {
      IndicModelStore::ChangeLock probe(store);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const IndicModelStore::StoreError&) {
      held = true;
    }
  }
  ASSERT_TRUE(held) << "the other program never took the lock";
  EXPECT_EQ(failure(), busy);
  // Both refused attempts ended before the manifest was even asked for: the lock comes first.
  EXPECT_TRUE(server.requests().empty());
  ::kill(holder, SIGTERM);
  // The lock is free once the process has really ended, so the install has to wait for that and
  // not only send the signal.
  testing::waitForCommand(holder);
  EXPECT_EQ(install().version, "3.0") << "the lock goes with the program that held it";
}

// Takes an empty file, a single byte, and lengths of exactly 4 MiB and three bytes more, so that a
// reader working in blocks meets both a full last block and a short one.
TEST(IndicModelDownloader, HashesMatchAnotherImplementation) {
  ScratchFolder folder;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4 * 1024 * 1024}, std::size_t{4 * 1024 * 1024 + 3}}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    write(folder / "f.bin", bytes);
    EXPECT_EQ(sha256(folder / "f.bin"), hexDigest(bytes));
    IndicModelManifest::File entry{"f.bin", std::nullopt, static_cast<std::int64_t>(size), hexDigest(bytes)};
    EXPECT_TRUE(matches(folder / "f.bin", entry));
    // The digest is still right, so the refusal can come only from the size.
    entry.size += 1;
    EXPECT_FALSE(matches(folder / "f.bin", entry));
  }
  // A missing file is a plain mismatch and not an exception, so a caller need not check for it
  // first.
  EXPECT_FALSE(matches(folder / "missing.bin", IndicModelManifest::File{"m", std::nullopt, 0, std::string(64, '0')}));
}

}  // namespace
}  // namespace brevanto
