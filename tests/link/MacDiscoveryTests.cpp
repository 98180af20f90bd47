// Finding the computer's address from its announcements: which TXT records match,
// and a look that settles once, whether found, failed or out of time.
#include <gtest/gtest.h>

#include "link/MacDiscovery.h"
#include "support/EventWait.h"

namespace brevanto {
namespace {

using Txt = std::map<std::string, std::string>;

// The name and the service's own port are the same for each record, so only the TXT entries decide
// a match. The row with port 65535 finds that port and not 7879, which shows where the number
// comes from.
LinkAdvertiser::Service announced(Txt txt) { return {"Desk", 7879, std::move(txt)}; }

TEST(MacDiscoveryMatch, TakesTheFirstCompleteRecordOfTheWantedMachine) {
  const Uuid machine = Uuid::random();
  const std::string id = machine.text();
  std::string lower = id;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    LinkBrowser::Results results;
    std::optional<FoundMac> found;
  };
  // The id must match exactly, and host and port must both be present. The port has to be a plain
  // number from 0 to 65535, with no sign and no text after it. A record of the right machine that
  // fails these rules is passed over, and the search goes on to the next one.
  const std::vector<Case> cases{
      {"nothing announced", {}, std::nullopt},
      {"the machine",
       {announced({{"id", id}, {"host", "desk.local"}, {"port", "7879"}})},
       FoundMac{"desk.local", 7879}},
      {"another machine",
       {announced({{"id", Uuid::random().text()}, {"host", "x.local"}, {"port", "1"}})},
       std::nullopt},
      {"its id in lower case", {announced({{"id", lower}, {"host", "desk.local"}, {"port", "7879"}})}, std::nullopt},
      {"no host", {announced({{"id", id}, {"port", "7879"}})}, std::nullopt},
      {"no port", {announced({{"id", id}, {"host", "desk.local"}})}, std::nullopt},
      {"an empty port", {announced({{"id", id}, {"host", "desk.local"}, {"port", ""}})}, std::nullopt},
      {"a port too large", {announced({{"id", id}, {"host", "desk.local"}, {"port", "65536"}})}, std::nullopt},
      {"a port with a sign", {announced({{"id", id}, {"host", "desk.local"}, {"port", "-1"}})}, std::nullopt},
      {"a port with words", {announced({{"id", id}, {"host", "desk.local"}, {"port", "80 http"}})}, std::nullopt},
      {"the largest port", {announced({{"id", id}, {"host", "d"}, {"port", "65535"}})}, FoundMac{"d", 65535}},
      {"port 0", {announced({{"id", id}, {"host", "d"}, {"port", "0"}})}, FoundMac{"d", 0}},
      {"a broken record, then a good one",
       {announced({{"id", id}, {"host", "old.local"}}), announced({{"id", id}, {"host", "new.local"}, {"port", "9"}})},
       FoundMac{"new.local", 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(matchAdvertisement(c.results, machine), c.found);
  }
}

// A browser the test drives.
struct Browsing {
  // Kept outside the fake because the discovery takes ownership of the browser, while the test
  // still has to call the handlers and read the counts.
  LinkBrowser::Handlers handlers;
  int browses = 0, cancels = 0;
};
class FakeBrowser final : public LinkBrowser {
 public:
  // Holds only a reference, so the Browsing must outlive the browser. The test below declares it
  // before the discovery, which therefore is destroyed first.
  explicit FakeBrowser(Browsing& b) : b_(b) {}
  void browse(Handlers handlers) override {
    b_.handlers = std::move(handlers);
    ++b_.browses;
  }
  // Only counts. The handlers stay callable after a cancel, so the test can deliver a late change
  // as a real browser might.
  void cancel() override { ++b_.cancels; }

 private:
  Browsing& b_;
};

TEST(MacDiscoveryLook, SettlesOnceFoundFailedOrOutOfTime) {
  // The time limit is noticed only while events are handled, which needs the application object.
  testing::ensureCoreApplication();
  const Uuid machine = Uuid::random();
  Browsing browsing;
  MacDiscovery discovery(std::make_unique<FakeBrowser>(browsing));
  std::vector<std::optional<FoundMac>> answers;
  const auto record = [&](std::optional<FoundMac> found) { answers.push_back(std::move(found)); };

  // Found: at once, and the browser stops; later changes say nothing more.
  discovery.discover(machine, std::chrono::seconds(30), record);
  browsing.handlers.changed({announced({{"id", Uuid::random().text()}, {"host", "x"}, {"port", "1"}})});
  EXPECT_TRUE(answers.empty()) << "the look goes on past other machines";
  const auto mine = announced({{"id", machine.text()}, {"host", "desk.local"}, {"port", "7000"}});
  browsing.handlers.changed({mine});
  browsing.handlers.changed({mine});
  // The record was delivered twice, but there is one answer: the first match settled the look. The
  // limit of 30 seconds keeps the timeout out of this part.
  ASSERT_EQ(answers, (std::vector<std::optional<FoundMac>>{FoundMac{"desk.local", 7000}}));
  EXPECT_GE(browsing.cancels, 1);

  // The browser fails: none at once; it is stopped when the time runs out.
  answers.clear();
  browsing.cancels = 0;
  discovery.discover(machine, std::chrono::milliseconds(50), record);
  browsing.handlers.failed();
  // Checked before any events are handled, so the answer must come from within failed() itself and
  // not from the timer.
  ASSERT_EQ(answers, std::vector<std::optional<FoundMac>>{std::nullopt});
  EXPECT_EQ(browsing.cancels, 0);
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return browsing.cancels == 1; }, std::chrono::seconds(5)));
  // The timer has run out by now and stopped the browser, but it must not answer a second time.
  EXPECT_EQ(answers.size(), 1u);

  // Nothing found in time: none, and the browser stops.
  answers.clear();
  browsing.cancels = 0;
  // No handler is called in this part, so the timer alone can end the look.
  discovery.discover(machine, std::chrono::milliseconds(50), record);
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return !answers.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(answers, std::vector<std::optional<FoundMac>>{std::nullopt});
  EXPECT_EQ(browsing.cancels, 1);
  // Three looks on one discovery, each of which started the browser once: a settled look leaves it
  // ready for the next.
  EXPECT_EQ(browsing.browses, 3);
}

// Avahi's browser as brevanto phone uses it: with or without a daemon, one look ends
// once, with the computer when it announces itself and else with none.
TEST(MacDiscoveryOverAvahi, OneLookEndsOnceWithOrWithoutADaemon) {
  testing::ensureCoreApplication();
  MacDiscovery discovery(LinkBrowser::avahi());
  int answers = 0;
  std::optional<FoundMac> found;
  discovery.discover(Uuid::random(), std::chrono::milliseconds(300), [&](std::optional<FoundMac> f) {
    ++answers;
    found = f;
  });
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return answers > 0; }, std::chrono::seconds(5)));
  // The condition is never true, so this handles events for the full 400 ms. That goes past the
  // 300 ms limit, and a second answer from the timer would show in the count even if the first
  // came early for want of a daemon.
  testing::waitHandlingEvents([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(found) << "no computer announces a random id";
}

}  // namespace
}  // namespace brevanto
