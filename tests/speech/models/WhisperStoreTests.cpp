// The whisper.cpp model store: import, verified download and replacement with the
// guarantees of the Indian-language store, on models of synthetic weights.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "speech/models/WhisperModelStore.h"
#include "support/AwaitedTask.h"
#include "support/ModelServerStandIn.h"
#include "support/ScratchFolder.h"
#include "support/WhisperTestModel.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace WhisperModelStore;
using testing::ScratchFolder;
using testing::TestServer;

// Gives the message of an Error, or "done" when the action returns, so refusals can be compared as
// whole sentences.
std::string failure(auto&& action) {
  try {
    action();
    return "done";
  } catch (const Error& e) {
    return e.what();
  }
}

// The lower-case hex form that manifests carry. The view hashes the string's own bytes without a
// copy, and its explicit length lets zero bytes inside a binary model count.
std::string hexDigest(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The word goes into the generated model, so two models made with different words can be told
// apart by more than their file names.
fs::path makeModel(const fs::path& file, const std::string& word = " alpha") {
  fs::create_directories(file.parent_path());
  return testing::makeWhisperTestModel(file, {word});
}

TEST(WhisperModelStore, ImportsAModelFromAFileOrAFolderThatHoldsOne) {
  ScratchFolder folder;
  const fs::path store = directory(folder.path());
  // Lies in the same Models folder as the Indian-language store, under a name of its own.
  EXPECT_EQ(store, folder / "Models" / "whisper");
  EXPECT_EQ(installed(store), std::nullopt);

  const fs::path picked = makeModel(folder / "Downloads" / "ggml-small.en.bin");
  // A second file that doesn't have the ggml-….bin form, so the folder still holds exactly one
  // candidate.
  std::ofstream(folder / "Downloads" / "notes.txt") << "not a model";
  const Installed first = importModel(folder / "Downloads", store);
  // The name is the file name without its ggml- prefix and .bin ending.
  EXPECT_EQ(first.name, "small.en");
  EXPECT_FALSE(first.multilingual);
  EXPECT_EQ(first.modelFile, store / "ggml-small.en.bin");
  // A model here is a single file, so its size can be compared exactly.
  EXPECT_EQ(first.bytes, static_cast<std::int64_t>(fs::file_size(picked)));
  EXPECT_EQ(first.version, std::nullopt);
  EXPECT_EQ(installed(store), first);

  // A file under another name keeps the store's form; it replaces the first model whole.
  const Installed second = importModel(makeModel(folder / "tiny.bin", " beta"), store);
  // The picked file has no ggml- prefix, and the whole stem becomes the name. Picking a file
  // directly thus accepts names that a search through a folder would pass over.
  EXPECT_EQ(second.name, "tiny");
  EXPECT_EQ(installed(store), second);
  // The two models have different file names, so the old one would remain if the new file were
  // merely copied in.
  EXPECT_FALSE(fs::exists(store / "ggml-small.en.bin"));
  EXPECT_FALSE(fs::exists(store.parent_path() / importingFolderName));
  EXPECT_TRUE(fs::exists(picked)) << "the person's file stays where it was";
}

TEST(WhisperModelStore, RefusesWhatIsNoModelAndKeepsTheInstalledOne) {
  ScratchFolder folder;
  const fs::path store = directory(folder.path());
  const Installed before = importModel(makeModel(folder / "ggml-base.bin"), store);
  makeModel(folder / "two" / "ggml-a.bin");
  makeModel(folder / "two" / "ggml-b.bin");
  fs::create_directories(folder / "none");
  // The name is right and the contents are not, so the refusal has to come from reading the file.
  std::ofstream(folder / "ggml-fake.bin") << "this is text, not a model";
  // Each source fails for its own reason: no candidate, two candidates, wrong contents, no such
  // path. The sentences quote the full path for a folder or a missing path, and just the file name
  // for a file that was read.
  const struct {
    fs::path source;
    std::string sentence;
  } cases[] = {
      {folder / "none", (folder / "none").string() + " holds no whisper.cpp model (a file named ggml-\u2026.bin)."},
      {folder / "two", (folder / "two").string() + " holds several whisper.cpp models; choose one of the files."},
      {folder / "ggml-fake.bin", "ggml-fake.bin is not a whisper.cpp model."},
      {folder / "missing.bin", (folder / "missing.bin").string() + " is not a file or a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.filename().string());
    EXPECT_EQ(failure([&] { importModel(c.source, store); }), c.sentence);
    // Checked after each refusal, so the case that disturbed the store is the one named by the
    // trace.
    EXPECT_EQ(installed(store), before);
  }
}

TEST(WhisperModelStore, OneChangeAtATimeAcrossProcesses) {
  ScratchFolder folder;
  const fs::path store = directory(folder.path());
  const fs::path model = makeModel(folder / "ggml-base.bin");
  const std::string busy =
      "Another import, download or removal of the whisper.cpp model is running; try again when it has finished.";
  {
    ChangeLock running(store);
    // Within this process, too, a second change is refused at once instead of waiting.
    EXPECT_EQ(failure([&] { importModel(model, store); }), busy);
    EXPECT_EQ(failure([&] { WhisperModelStore::remove(store); }), busy);
    // Another process finds the lock file taken (only async-signal-safe calls after fork).
    const std::string lockFile = (store.parent_path() / lockFileName).string();
    // The path string is built before the fork, since allocating memory in the child would not be
    // async-signal-safe.
    const pid_t child = ::fork();
    if (child == 0) {
      // Opens the file anew: flock belongs to the open file description, so the descriptor
      // inherited from the parent would share its lock and show no conflict. Without O_CREAT a
      // missing lock file fails the open. Status 7 means the lock was refused as taken, 1 stands
      // for any other outcome, and _exit skips the parent's exit handlers.
      const int fd = ::open(lockFile.c_str(), O_RDWR);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 7 : 1);
    }
    // The child is waited for inside the block, while the lock is still held. After the block it
    // could take the lock and report 1.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
  }
  // The child's exit closed only its copies of the descriptors; the parent's lock lasted until the
  // block ended.
  EXPECT_EQ(failure([&] { WhisperModelStore::remove(store); }), "done") << "a folder that is not there is no failure";
  importModel(model, store);
  WhisperModelStore::remove(store);
  EXPECT_FALSE(fs::exists(store));
}

// Gives each test its own folder, a local HTTP server and the bytes of one valid model to serve.
// The tests publish manifests and files under /whisper/ and run the real install against them.
class WhisperDownload : public ::testing::Test {
 protected:
  ScratchFolder folder;
  TestServer server;
  // Initialised from folder, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const fs::path store = directory(folder.path());
  std::string model;

  // Keeps the model as bytes for serving and comparing. The file itself stays in "made", from
  // where a test can also import it.
  void SetUp() override { model = readFile(makeModel(folder / "made" / "ggml-base.en.bin")); }

  // Size and digest are computed from the given bytes, so the manifest agrees with a file served
  // with the same bytes. A test that wants a mismatch has to change the result.
  Json manifest(const std::string& path, const std::string& bytes) const {
    Json files = Json::array();
    files.push_back(Json{{"path", path}, {"size", bytes.size()}, {"sha256", hexDigest(bytes)}});
    return Json{{"format", 1}, {"version", "1.5"}, {"build", "ggml"}, {"files", files}};
  }
  QUrl url() const { return server.url("/whisper/manifest.json"); }
};

TEST_F(WhisperDownload, InstallsAVerifiedModelAndContinuesAStoppedDownload) {
  server.serve("/whisper/manifest.json", manifest("ggml-base.en.bin", model).dump());
  // The first answer breaks off a third of the way; the next asks for the rest.
  int asked = 0;
  // The path sits beside the manifest's, since the entry carries no url and its link is formed
  // from the path. The first answer announces the whole model and then breaks off, which leaves a
  // partial file to continue.
  server.handle("/whisper/ggml-base.en.bin", [&](const TestServer::Request& r) {
    if (asked++ == 0) return TestServer::Response(200, model).cutAfter(model.size() / 3);
    return TestServer::ranged(r, model);
  });
  // Which error the break causes is left open; it only has to fail.
  EXPECT_NE(failure([&] { testing::awaitedThrowing(install(url(), store, {})); }), "done");
  // The part already downloaded must not be taken for an installed model.
  EXPECT_EQ(installed(store), std::nullopt);

  std::vector<IndicModelDownloader::Progress> progress;
  const Installed done = testing::awaitedThrowing(install(url(), store, [&](const auto& p) { progress.push_back(p); }));
  EXPECT_EQ(done.name, "base.en");
  // The version comes from the manifest; an imported model has none.
  EXPECT_EQ(done.version, "1.5");
  // The file is put together from more than one answer, so equality shows that the parts meet
  // without a gap or an overlap.
  EXPECT_EQ(readFile(done.modelFile), model);
  // The network may send a request once more when its connection closes under it;
  // what counts is that the install went on from what the broken one kept.
  const auto requests = server.requests("/whisper/ggml-base.en.bin");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests.front().header("range"), "");
  EXPECT_NE(requests.back().header("range"), "") << "the last request continued the first";
  ASSERT_FALSE(progress.empty());
  // The last report counts the whole model, including the bytes kept from the broken attempt, not
  // just those fetched this time.
  EXPECT_EQ(progress.back().bytes, static_cast<std::int64_t>(model.size()));
  // The folder with the partial download outlives a failure, so that it can be continued, and goes
  // once the model is installed.
  EXPECT_FALSE(fs::exists(store.parent_path() / downloadFolderName));
}

TEST_F(WhisperDownload, ABadManifestOrFileLeavesTheInstalledModel) {
  // Installs a good model first, so there is something that a failed download could spoil.
  const Installed before = importModel(folder / "made" / "ggml-base.en.bin", store);
  // Size and digest will match this text, so those checks pass and the refusal must come from the
  // name or the contents.
  const std::string text = "plain text that matches its own digest";
  // The server has no readme.txt to give. The manifest must be refused for its names before any
  // file is requested.
  server.serve("/whisper/no-model.json", manifest("readme.txt", text).dump());
  server.serve("/whisper/not-a-model.json", manifest("ggml-fake.bin", text).dump());
  server.serve("/whisper/ggml-fake.bin", text);
  // Here the model is good and the manifest's digest is not, the reverse of the cases above.
  Json wrongDigest = manifest("ggml-base.en.bin", model);
  wrongDigest["files"][0]["sha256"] = hexDigest("something else");
  server.serve("/whisper/wrong.json", wrongDigest.dump());
  server.serve("/whisper/ggml-base.en.bin", model);
  const struct {
    const char* path;
    std::string sentence;
  } cases[] = {
      {"/whisper/no-model.json", "The model manifest holds no whisper.cpp model (a file named ggml-\u2026.bin)."},
      {"/whisper/not-a-model.json", "ggml-fake.bin is not a whisper.cpp model."},
      {"/whisper/wrong.json", "ggml-base.en.bin didn't match its SHA-256, so it was deleted. Try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(failure([&] { testing::awaitedThrowing(install(server.url(c.path), store, {})); }), c.sentence);
    // The wrong-digest case offers a file with the installed model's name, so this also shows that
    // it did not overwrite that one.
    EXPECT_EQ(installed(store), before);
  }
}

}  // namespace
}  // namespace brevanto
