// The guarded download against the https stand-in: https only, before and after
// every redirect; the size asked first and enforced while the body streams in;
// another status, a refused HEAD or a dropped probe; and nothing left behind when a
// download is refused. A broken or stopped transfer resumes where it ended, a known
// hash is checked, and the limit counts the bytes of every try.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "support/ConnectProxy.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/SseStandIn.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::TlsAnswer;
using testing::TlsRequest;

constexpr long long kLimit = 1000;

TlsAnswer bytes(long long n) {
  TlsAnswer answer;
  answer.headers = {{"Content-Type", "application/octet-stream"}};
  answer.fillerBytes = n;
  return answer;
}

TEST(SafeDownload, SchemesSizesAndStatusesDecideWhatIsKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  standIn.answer("/exact", bytes(kLimit));
  standIn.answer("/head405", [](const TlsRequest&) {
    TlsAnswer a = bytes(10);
    a.headStatus = 405;
    return a;
  });
  standIn.answer("/headDropped", [](const TlsRequest& r) {
    TlsAnswer a = bytes(10);
    a.drop = r.method == "HEAD";
    return a;
  });
  standIn.answer("/announcedOver", [](const TlsRequest&) {
    TlsAnswer a = bytes(10);
    a.announcedLength = kLimit + 1;
    return a;
  });
  standIn.answer("/announcedExact", [](const TlsRequest& r) {
    TlsAnswer a = bytes(10);
    if (r.method == "HEAD") a.announcedLength = kLimit;
    return a;
  });
  // HEAD refused, so only the body tells: it ends with the connection, and is too long.
  standIn.answer("/noLengthOver", [](const TlsRequest&) {
    TlsAnswer a = bytes(kLimit * 50);
    a.noLength = true;
    a.headStatus = 405;
    return a;
  });
  // HEAD refused, and the GET announces more than the limit: stopped before its body.
  standIn.answer("/getAnnouncesOver", [](const TlsRequest&) {
    TlsAnswer a = bytes(kLimit * 50);
    a.headStatus = 405;
    return a;
  });
  standIn.json("/missing", "{}", 404);
  TlsAnswer toPlain;
  toPlain.status = 302;
  toPlain.headers = {{"Location", "http://127.0.0.1:9/file"}};
  standIn.answer("/toPlain", toPlain);
  TlsAnswer toSecure;
  toSecure.status = 302;
  toSecure.headers = {{"Location", standIn.address("/exact")}};
  standIn.answer("/toSecure", toSecure);

  struct Case {
    std::string address;
    std::string outcome;  // "kept", "over" (the size found is what had come) or the failure's sentence
    int gets;             // how many GET requests reached the stand-in (a dropped probe may be tried again)
  };
  const std::string over = "The file is 1 KB, over the 1 KB limit.";
  const std::vector<Case> cases{
      {standIn.address("/exact"), "kept", 1},
      {"HTTPS" + standIn.address("/exact").substr(5), "kept", 1},
      {"http" + standIn.address("/exact").substr(5), "Only https links can be downloaded.", 0},
      {"ftp://127.0.0.1/exact", "Only https links can be downloaded.", 0},
      {"not a link", "Only https links can be downloaded.", 0},
      {standIn.address("/head405"), "kept", 1},
      {standIn.address("/headDropped"), "kept", 1},
      {standIn.address("/announcedOver"), over, 0},
      {standIn.address("/announcedExact"), "kept", 1},
      {standIn.address("/noLengthOver"), "over", 1},
      {standIn.address("/getAnnouncesOver"), "The file is 50 KB, over the 1 KB limit.", 1},
      {standIn.address("/missing"), "The server answered 404.", 1},
      {standIn.address("/toPlain"), "Only https links can be downloaded.", 1},
      {standIn.address("/toSecure"), "kept", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto gets = [&] {
      int count = 0;
      for (const auto& r : standIn.requests()) count += r.method == "GET";
      return count;
    };
    const int before = gets();
    const fs::path target = folder.path() / ("file-" + std::to_string(n++));
    const auto got = testing::runTask(
        safeDownload(QUrl(QString::fromStdString(c.address)), target, kLimit, {{"User-Agent", "Tester/1"}}));
    if (c.outcome == "kept") {
      ASSERT_TRUE(std::holds_alternative<fs::path>(got)) << std::get<std::string>(got);
      EXPECT_TRUE(fs::is_regular_file(target));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      if (c.outcome == "over")
        EXPECT_TRUE(std::get<std::string>(got).ends_with(", over the 1 KB limit.")) << std::get<std::string>(got);
      else
        EXPECT_EQ(std::get<std::string>(got), c.outcome);
      EXPECT_FALSE(fs::exists(target)) << "a refused download leaves nothing";
    }
    EXPECT_EQ(gets() - before, c.gets);
  }
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_TRUE(entry.path().filename().string().starts_with("file-")) << "no temporary file is left";
  const auto probes = standIn.requestsTo("/announcedExact");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].method, "HEAD");
  EXPECT_EQ(probes[0].header("user-agent"), "Tester/1") << "the probe carries the caller's headers";
  EXPECT_EQ(probes[1].method, "GET");
}

// A file larger than what the network layer holds unread arrives whole when the
// program falls behind for a moment: straight from the server, where the network
// waits while that much is unread, and behind an HTTP proxy, where the body comes
// through its CONNECT tunnel and must not stall till the timeout.
TEST(SafeDownload, ALargeFileComesWholeStraightOrThroughAProxy) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const long long size = 16LL << 20;
  for (const bool throughProxy : {false, true}) {
    SCOPED_TRACE(throughProxy ? "through a proxy" : "straight");
    // Once the body is on its way the program falls behind for a moment, as on a
    // slow disk, so that more than the network layer may hold waits unread.
    auto sending = std::make_shared<std::atomic<bool>>(false);
    standIn.answer("/large", [sending, size](const TlsRequest& r) {
      if (r.method == "GET") *sending = true;
      return bytes(size);
    });
    QTimer behind;
    QObject::connect(&behind, &QTimer::timeout, &behind, [&] {
      if (!*sending) return;
      behind.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    });
    behind.start(5);
    const QUrl at(QString::fromStdString(standIn.address("/large")));
    testing::ConnectProxy proxy({at.host().toStdString()}, at.port());
    if (throughProxy) webNetwork().setProxy(proxy.proxy());
    const fs::path target = folder.path() / (throughProxy ? "proxied.bin" : "straight.bin");
    const auto got = testing::runTask(safeDownload(at, target, size, {}));
    webNetwork().setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    ASSERT_TRUE(std::holds_alternative<fs::path>(got)) << std::get<std::string>(got);
    EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(size));
    EXPECT_EQ(proxy.tunnelled().empty(), !throughProxy) << "the download went through the proxy only when set";
    EXPECT_TRUE(proxy.refused().empty());
  }
}

// A body taken slower than it comes all the way, as onto a disk slower than the
// network: once the download is far enough behind, the network is held back, and the
// file still comes whole, told to the last byte (the network waits for room each time
// its share fills, and a take that leaves part of the body held comes back for it).
TEST(SafeDownload, ABodyTakenSlowerThanItComesArrivesWhole) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const long long size = 64LL << 20;
  standIn.answer("/large", [size](const TlsRequest&) { return bytes(size); });
  DownloadOptions options;
  long long told = 0;
  // Each take is held up as long as writing it at 200 MiB/s would take.
  options.progress = [&told](long long received, long long) {
    std::this_thread::sleep_for(std::chrono::microseconds((received - told) * 1'000'000 / (200LL << 20)));
    told = received;
  };
  const fs::path target = folder.path() / "slow.bin";
  const auto got =
      testing::runTask(downloadFile(QUrl(QString::fromStdString(standIn.address("/large"))), target, size, options));
  ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
  EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(size));
  EXPECT_EQ(told, size);
}

// The file's content: bytes that differ from place to place, so that a piece put
// at the wrong offset shows.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The idle bound is about silence, never the whole time: a body that keeps coming in
// pieces for longer than the bound arrives whole, told as it comes rather than once
// whole, and one that falls silent mid-way for longer ends as a time-out, what came
// kept for the next try.
TEST(SafeDownload, SilenceLongerThanTheIdleBoundEndsTheTransfer) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  const std::string content = patterned(64 * 1024);
  testing::SseStandIn server;
  testing::SseFixture steady = testing::SseFixture::file(content);
  steady.chunkBytes = 4 * 1024;
  steady.delay = std::chrono::milliseconds(60);  // about a second in all
  testing::SseFixture silent = testing::SseFixture::file(content);
  silent.stallAt = 16 * 1024;
  silent.stall = std::chrono::milliseconds(4000);
  server.script({steady, silent});
  DownloadOptions options;
  options.plainHttpToThisComputer = true;
  options.size = static_cast<long long>(content.size());
  options.idleTimeout = std::chrono::milliseconds(400);
  std::vector<long long> told;
  options.progress = [&told](long long received, long long) { told.push_back(received); };
  const fs::path whole = folder.path() / "whole.bin";
  const auto got =
      testing::runTask(downloadFile(QUrl(QString::fromStdString(server.address("/file"))), whole, 1 << 20, options));
  ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
  EXPECT_EQ(contentOf(whole), content);
  ASSERT_FALSE(told.empty());
  EXPECT_LT(told.front(), static_cast<long long>(content.size()) / 2) << "the first of the body was told only late";
  EXPECT_EQ(told.back(), static_cast<long long>(content.size()));
  options.progress = nullptr;

  const fs::path broken = folder.path() / "broken.bin";
  QElapsedTimer clock;
  clock.start();
  std::optional<DownloadFailure> failure;
  const auto ended = testing::runTask([&]() -> QCoro::Task<bool> {
    try {
      co_await downloadFile(QUrl(QString::fromStdString(server.address("/file"))), broken, 1 << 20, options);
    } catch (const DownloadFailure& e) {
      failure = e;
    }
    co_return true;
  }());
  ASSERT_TRUE(std::holds_alternative<bool>(ended)) << std::get<std::string>(ended);
  ASSERT_TRUE(failure) << "the silent body was taken as whole";
  EXPECT_EQ(failure->which(), DownloadFailure::Case::transport) << failure->what();
  EXPECT_EQ(failure->network(), WebFailure::timedOut) << failure->what();
  EXPECT_LT(clock.elapsed(), 3500) << "ended by the bound, not by the server's return";
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_EQ(fs::file_size(stagedDownloadPath(broken)), 16u * 1024) << "what came waits for the next try";
}

// A first try that breaks off (the connection cut mid-way, or stopped by the caller
// once bytes came), then a second: the file is whole and byte-equal whichever way
// the server takes the range request.
TEST(SafeDownload, ABrokenDownloadResumesWhereItEnded) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const std::string whole = patterned(32u << 20);
  const std::string etag = "\"v1\"";
  enum class Break { cut, stopped };
  enum class Second { partial, wholeAgain };
  struct Case {
    const char* name;
    Break first;
    Second second;
  };
  const std::vector<Case> cases{
      {"cut", Break::cut, Second::partial},
      {"cut-range-ignored", Break::cut, Second::wholeAgain},
      {"stopped", Break::stopped, Second::partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name;
    auto gets = std::make_shared<std::atomic<int>>(0);
    standIn.answer(path, [&, gets, c](const TlsRequest& r) {
      TlsAnswer a = bytes(0);
      a.headers.emplace_back("ETag", etag);
      if (r.method == "HEAD") {
        a.announcedLength = static_cast<long long>(whole.size());
        return a;
      }
      const auto range = r.header("range");
      if (++*gets == 1) {
        // The cut: less comes than announced. The stop comes at the first bytes; the
        // server sends no more than a part all the same, since a loaded machine may
        // hand the client everything it sent in one first read.
        a.body = whole.substr(0, c.first == Break::cut ? 300'000 : 4u << 20);
        a.announcedLength = static_cast<long long>(whole.size());
        return a;
      }
      if (c.second == Second::partial && range && range->starts_with("bytes=")) {
        const std::size_t from = std::stoull(range->substr(6));
        a.status = 206;
        a.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(whole.size() - 1) + "/" +
                                                    std::to_string(whole.size()));
        a.body = whole.substr(from);
        return a;
      }
      a.body = whole;
      return a;
    });
    const fs::path target = folder.path() / (std::string(c.name) + ".bin");
    const QUrl at(QString::fromStdString(standIn.address(path)));

    std::stop_source stopping;
    DownloadOptions first;
    first.stop = stopping.get_token();
    long long told = 0, toldTotal = 0;
    first.progress = [&](long long received, long long total) {
      told = received;
      toldTotal = total;
      if (c.first == Break::stopped) stopping.request_stop();
    };
    const auto broken = testing::runTask(downloadFile(at, target, 64LL << 20, first));
    ASSERT_TRUE(std::holds_alternative<std::string>(broken));
    if (c.first == Break::stopped) {
      EXPECT_EQ(std::get<std::string>(broken), "The download was stopped.");
    }
    EXPECT_FALSE(fs::exists(target)) << "a broken download puts nothing in place";
    const fs::path staged = stagedDownloadPath(target);
    ASSERT_TRUE(fs::is_regular_file(staged)) << "what came is kept for the next try";
    const auto kept = static_cast<long long>(fs::file_size(staged));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, static_cast<long long>(whole.size()));
    EXPECT_EQ(told, kept);
    EXPECT_EQ(toldTotal, static_cast<long long>(whole.size()));

    DownloadOptions second;
    second.sha256 = sha256Hex(whole);
    long long last = 0;
    second.progress = [&](long long received, long long) { last = received; };
    const auto got = testing::runTask(downloadFile(at, target, 64LL << 20, second), testing::Waiting::throughout);
    ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
    EXPECT_TRUE(contentOf(target) == whole) << "the file is whole and byte-equal";
    EXPECT_EQ(last, static_cast<long long>(whole.size()));
    EXPECT_FALSE(fs::exists(staged.parent_path())) << "the staging folder goes once the file is in place";
    const auto asked = standIn.requestsTo(path);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().header("range"), "bytes=" + std::to_string(kept) + "-") << "only the rest is asked for";
    EXPECT_EQ(asked.back().header("if-range"), etag) << "and only if the file is still the one begun";
  }
}

// A hash the caller knows is checked before the file is put in place; a file that
// differs leaves nothing behind, neither at the destination nor staged.
TEST(SafeDownload, AKnownHashDecidesWhetherTheFileIsKept) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const std::string content = patterned(5000);
  TlsAnswer file = bytes(0);
  file.body = content;
  standIn.answer("/file", file);
  struct Case {
    std::string hash;
    bool kept;
  };
  QString upper = QString::fromStdString(sha256Hex(content)).toUpper();
  const std::vector<Case> cases{
      {sha256Hex(content), true},
      {upper.toStdString(), true},
      {sha256Hex(content + "x"), false},
      {"not a hash", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    const fs::path target = folder.path() / ("hashed-" + std::to_string(n++));
    DownloadOptions options;
    options.sha256 = c.hash;
    const auto got =
        testing::runTask(downloadFile(QUrl(QString::fromStdString(standIn.address("/file"))), target, 10000, options));
    if (c.kept) {
      ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
      EXPECT_TRUE(contentOf(target) == content);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), "The downloaded file isn't the one expected: its checksum doesn't match.");
      EXPECT_FALSE(fs::exists(target));
      EXPECT_FALSE(fs::exists(stagedDownloadPath(target)));
    }
  }
}

// A caller that knows the file's size sends no probe, and a body that ends short of
// it is a broken transfer; a caller that checks redirects decides each hop before it
// is followed; plain http to this computer, when allowed, is to this computer only.
TEST(SafeDownload, AKnownSizeACheckedRedirectAndPlainHttpHere) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const std::string content = patterned(3000);
  TlsAnswer whole = bytes(0);
  whole.body = content;
  standIn.answer("/whole", whole);
  TlsAnswer shortOne = bytes(0);
  shortOne.body = content.substr(0, 1000);
  shortOne.noLength = true;
  standIn.answer("/short", shortOne);
  TlsAnswer moved;
  moved.status = 302;
  moved.headers = {{"Location", standIn.address("/whole")}};
  standIn.answer("/moved", moved);

  struct Case {
    std::string path;
    bool refuseHops;
    std::string outcome;  // "kept" or the failure's sentence
    int requestsToWhole;
  };
  const std::vector<Case> cases{
      {"/whole", false, "kept", 1},
      {"/short", false, "Couldn't download the file: the connection closed before the whole file came.", 0},
      {"/moved", false, "kept", 1},
      {"/moved", true, "not there", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.refuseHops ? " refused" : ""));
    const std::size_t before = standIn.requestsTo("/whole").size();
    const fs::path target = folder.path() / ("sized-" + std::to_string(n++));
    std::vector<std::string> hops;
    DownloadOptions options;
    options.size = static_cast<long long>(content.size());
    options.checkRedirect = [&](const QUrl&, const QUrl& to) {
      hops.push_back(to.path().toStdString());
      if (c.refuseHops) throw Error("not there");
    };
    const auto got = testing::runTask(
        downloadFile(QUrl(QString::fromStdString(standIn.address(c.path))), target, 10000, std::move(options)));
    if (c.outcome == "kept") {
      ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
      EXPECT_TRUE(contentOf(target) == content);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), c.outcome);
      EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(hops, c.path == "/moved" ? std::vector<std::string>{"/whole"} : std::vector<std::string>{});
    EXPECT_EQ(standIn.requestsTo("/whole").size() - before, std::size_t(c.requestsToWhole));
  }
  for (const auto& r : standIn.requests()) EXPECT_EQ(r.method, "GET") << "no probe for a known size";

  for (const char* address : {"http://example.com/file", "http://10.0.0.1/file"}) {
    SCOPED_TRACE(address);
    DownloadOptions options;
    options.plainHttpToThisComputer = true;
    const auto got = testing::runTask(downloadFile(QUrl(address), folder.path() / "plain", 10000, std::move(options)));
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), "Only https links can be downloaded.");
  }
}

// Every hop is judged by the request layer's rule before it is followed. A key never
// goes to another server (another port of this computer among them): that hop and
// every later one go without it, while a hop within the server keeps it. A hop to
// plain http away from https, or to an address the rule forbids, fails the download.
TEST(SafeDownload, EachRedirectKeepsToTheRuleAndItsKeyToItsServer) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn other;
  testing::ServiceStandIn home;
  const std::string content = patterned(500);
  TlsAnswer file = bytes(0);
  file.body = content;
  home.answer("/file", file);
  auto redirect = [](const std::string& to) {
    TlsAnswer a;
    a.status = 302;
    a.headers = {{"Location", to}};
    return a;
  };
  home.answer("/within", redirect("/file"));
  home.answer("/toOther", redirect(other.address("/bounce")));
  other.answer("/bounce", redirect(home.address("/file")));
  testing::SseStandIn plain;
  home.answer("/toPlain", redirect(plain.address("/file")));
  // Plain http from here on to an address the rule does not hold for this computer's,
  // though it reaches a server here: never asked.
  testing::SseStandIn beyond;
  beyond.script({testing::SseFixture::file(content)});
  testing::SseFixture away = testing::SseFixture::file("");
  away.status = 302;
  away.headers = {{"Location", "http://[::ffff:127.0.0.1]:" + std::to_string(beyond.port()) + "/file"}};
  plain.script({away});

  struct Case {
    std::string address;
    std::string header;   // the key sent along
    std::string outcome;  // "kept" or the failure's sentence
    bool keyComesBack;    // the file's own requests still carry the key
  };
  const std::string refused = "Only https links can be downloaded.";
  const std::vector<Case> cases{
      {home.address("/within"), "Authorization", "kept", true},
      {home.address("/toOther"), "Authorization", "kept", false},
      {home.address("/toOther"), "x-goog-api-key", "kept", false},
      {home.address("/toOther"), "Cookie", "kept", false},
      {home.address("/toPlain"), "Authorization", refused, false},
      {plain.address("/file"), "Authorization", refused, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + c.header);
    const std::size_t homeBefore = home.requestsTo("/file").size(), otherBefore = other.requests().size();
    const std::size_t plainBefore = plain.requests().size();
    DownloadOptions options;
    options.headers = {{c.header, "k3y"}, {"Accept", "*/*"}};
    options.plainHttpToThisComputer = true;
    options.idleTimeout = std::chrono::seconds(10);
    const fs::path target = folder.path() / ("hop-" + std::to_string(n++));
    const auto got =
        testing::runTask(downloadFile(QUrl(QString::fromStdString(c.address)), target, 10000, std::move(options)));
    const std::string lower = QString::fromStdString(c.header).toLower().toStdString();
    if (c.outcome == "kept") {
      ASSERT_TRUE(std::holds_alternative<DownloadedFile>(got)) << std::get<std::string>(got);
      EXPECT_TRUE(contentOf(target) == content);
      const auto asked = home.requestsTo("/file");
      ASSERT_GT(asked.size(), homeBefore);
      for (std::size_t i = homeBefore; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].header(lower).has_value(), c.keyComesBack) << asked[i].method;
        EXPECT_EQ(asked[i].header("accept"), "*/*") << "other headers go along";
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got));
      EXPECT_EQ(std::get<std::string>(got), c.outcome);
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(home.requestsTo("/file").size(), homeBefore);
    }
    const auto heard = other.requests();
    for (std::size_t i = otherBefore; i < heard.size(); ++i) {
      EXPECT_FALSE(heard[i].header(lower)) << "the key reached another server: " << heard[i].method;
    }
    if (c.address == home.address("/toPlain")) {
      EXPECT_EQ(plain.requests().size(), plainBefore);
    }
  }
  EXPECT_FALSE(other.requests().empty());
  EXPECT_TRUE(beyond.requests().empty()) << "a hop the rule refuses is never followed";
}

// The limit holds for the whole file, the bytes kept from a broken try counted in:
// a server that answers the resume with a part of no end is stopped at the limit,
// and what was kept goes too.
TEST(SafeDownload, TheLimitCountsTheBytesOfEveryTry) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  standIn.answer("/hostile", [](const TlsRequest& r) {
    TlsAnswer a = bytes(0);
    a.headStatus = 405;
    if (r.header("range")) {
      a.status = 206;
      a.headers.emplace_back("Content-Range", "bytes 600-*/*");
      a.noLength = true;
      a.fillerBytes = 50 * kLimit;
      return a;
    }
    a.body = std::string(600, 'x');
    a.announcedLength = 900;
    return a;
  });
  const fs::path target = folder.path() / "hostile.bin";
  const QUrl at(QString::fromStdString(standIn.address("/hostile")));
  const auto first = testing::runTask(safeDownload(at, target, kLimit));
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  ASSERT_EQ(fs::file_size(stagedDownloadPath(target)), 600u);
  const auto second = testing::runTask(safeDownload(at, target, kLimit));
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_TRUE(std::get<std::string>(second).ends_with(", over the 1 KB limit.")) << std::get<std::string>(second);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(stagedDownloadPath(target).parent_path())) << "nothing is kept of a file over the limit";
  const auto asked = standIn.requestsTo("/hostile");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().header("range"), "bytes=600-");
}

}  // namespace
}  // namespace brevanto
