// KLIPY against its https stand-in, in the service's documented forms: the key rides
// in the path, so a key that would end or escape its segment is no key and nothing
// is sent; a refusal or a failed connection never tells the address; an answer
// past 16 MB is not read.
#include <gtest/gtest.h>

#include "stock/Klipy.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

using Klipy::Product;
using testing::ServiceStandIn;
using testing::TlsAnswer;

Klipy::Client::Environment environment(const std::string& base, std::optional<std::string> key) {
  Klipy::Client::Environment e;
  e.key = [key] { return key; };
  e.baseURL = [base] { return base; };
  e.installID = [] { return std::optional<std::string>("install-1"); };
  return e;
}

// One GIF result as KLIPY lists it: files by size, each by format with url, width,
// height and size.
std::string page(const std::string& base) {
  const Json rendition = {{"url", base + "/media/wave.mp4"}, {"width", 480}, {"height", 360}, {"size", 1000}};
  const Json item = {{"id", 4711},
                     {"slug", "wave-4711"},
                     {"title", "friendly wave"},
                     {"type", "gif"},
                     {"file", {{"hd", {{"mp4", rendition}, {"gif", rendition}}}, {"sm", {{"webp", rendition}}}}}};
  return Json{{"result", true},
              {"data", {{"data", Json::array({item})}, {"current_page", 1}, {"per_page", 16}, {"has_next", false}}}}
      .dump();
}

TEST(KlipyService, KeysThatWouldLeaveTheirPathSegmentAreNoKeys) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  service.json("/api/v1/good-key/gifs/search", page(service.address()));
  Klipy::Client client(environment(service.address("/api/v1/"), "good-key"));
  const auto found = testing::runTask(client.request("wave", Product::gifs, 16));
  ASSERT_TRUE(std::holds_alternative<std::vector<Klipy::Item>>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<0>(found).at(0).id, "4711");
  EXPECT_EQ(std::get<0>(found).at(0).url, service.address("/media/wave.mp4"));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(service.requests()[0].target.starts_with("/api/v1/good-key/gifs/search?q=wave&per_page=16"));

  for (const std::string key : {"a/../b", "a?x=1", "a#b", "a%2Fb"}) {
    SCOPED_TRACE(key);
    Klipy::Client odd(environment(service.address("/api/v1/"), key));
    EXPECT_FALSE(odd.hasKey());
    EXPECT_EQ(std::get<std::string>(testing::runTask(odd.request("wave", Product::gifs, 16))),
              Klipy::KlipyError::noKey().what());
    odd.reportShare(Klipy::Item{"1", "s", "t", Product::gifs, "", 0, 0, std::nullopt}, "wave");
  }
  QTest::qWait(100);
  EXPECT_EQ(service.requests().size(), 1u) << "nothing is sent with such a key";
}

TEST(KlipyService, FailuresNeverTellTheAddressThatHoldsTheKey) {
  testing::ensureOffscreenApplication();
  ServiceStandIn service;
  TlsAnswer endless = TlsAnswer::json("{\"data\": {\"data\": [");
  endless.endless = std::string(256 * 1024, ' ');
  service.answer("/api/v1/secret-key/clips/search", endless);
  service.json("/api/v1/secret-key/stickers/search", R"({"result": false})", 401);
  Klipy::Client client(environment(service.address("/api/v1/"), "secret-key"));
  // Nothing listens on port 9 of this computer.
  Klipy::Client nowhere(environment("https://127.0.0.1:9/api/v1/", "secret-key"));
  struct Case {
    Klipy::Client* client;
    Product product;
    std::string sentence;
  };
  const Case cases[] = {
      {&client, Product::clips, "KLIPY answered 413."},
      {&client, Product::stickers, "KLIPY answered 401."},
      {&nowhere, Product::gifs, "Couldn't reach KLIPY. Check the connection and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Klipy::rawText(c.product)));
    const auto answer = testing::runTask(c.client->request("wave", c.product, 16));
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), c.sentence);
    EXPECT_EQ(std::get<std::string>(answer).find("secret-key"), std::string::npos);
  }
}

}  // namespace
}  // namespace brevanto
