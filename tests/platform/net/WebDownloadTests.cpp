// The guarded download against the https stand-in: https only, before and after
// every redirect; the size asked first and enforced while the body streams in;
// another status, a refused HEAD or a dropped probe; and nothing left behind when a
// download is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include "platform/net/Web.h"
#include "platform/net/WebDownload.h"
#include "support/ConnectProxy.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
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

// Behind an HTTP proxy the body comes through its CONNECT tunnel; a file larger than
// what the network layer holds unread must still arrive whole, not stall till the
// timeout.
TEST(SafeDownload, ALargeFileComesWholeThroughAProxy) {
  testing::ensureOffscreenApplication();
  testing::ScratchFolder folder;
  testing::ServiceStandIn standIn;
  const long long size = 16LL << 20;
  // Once the body is on its way the program falls behind for a moment, as on a slow
  // disk, so that more than the network layer may hold waits unread.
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
  webNetwork().setProxy(proxy.proxy());
  const fs::path target = folder.path() / "large.bin";
  const auto got = testing::runTask(safeDownload(at, target, size, {}));
  webNetwork().setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  ASSERT_TRUE(std::holds_alternative<fs::path>(got)) << std::get<std::string>(got);
  EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(size));
  EXPECT_FALSE(proxy.tunnelled().empty()) << "the download went through the proxy";
  EXPECT_TRUE(proxy.refused().empty());
}

}  // namespace
}  // namespace brevanto
