// The companion service running the live link: switched on and off through its
// setting, its pairing codes from the listening host, a keyring that will not open,
// a taken port, the host its codes send phones to (the responder's name, else an
// address of this computer a phone pairs at as given), and the clock estimates of
// phone cameras.
#include <gtest/gtest.h>

#include <limits>

#include <QSettings>

#include "TakenPort.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "link/CompanionService.h"
#include "link/ComputerName.h"
#include "link/LinkAdvertiser.h"
#include "link/LinkHost.h"
#include "link/LinkStore.h"
#include "link/QuicLink.h"
#include "link/RemoteLink.h"
#include "support/EventWait.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// Records what the link announces.
struct Announced {
  // One entry for each call of advertise(), in order, so a test can tell a single announcement
  // from a repeated one by the size.
  std::vector<LinkAdvertiser::Service> services;
  // Counts calls, not states. A service may withdraw more than once in one stop, so a test can
  // rely only on a lower bound.
  int withdrawn = 0;
  std::optional<std::string> published;  // the responder's name for this computer; none: no responder
};
// The record is held by reference. The service owns the advertiser and destroys it with itself,
// while the record stays in the fixture and goes on counting when a second service brings a new
// advertiser.
class RecordingAdvertiser final : public LinkAdvertiser {
 public:
  explicit RecordingAdvertiser(Announced& a) : a_(a) {}
  void advertise(const Service& service) override { a_.services.push_back(service); }
  void withdraw() override { ++a_.withdrawn; }
  std::optional<std::string> publishedHostName() override { return a_.published; }

 private:
  Announced& a_;
};

// Settings, keyring and announcements live here and not in the service, so destroying a service
// and calling make() again acts as a restart of the program: the new service finds just what the
// old one stored.
class Companion : public ::testing::Test {
 protected:
  // The settings are an INI file at a known path, which lets a test replace its text from outside
  // as another process would.
  Companion()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "settings.conf").string()),
                                             QSettings::IniFormat)) {}
  // With the default 0 no fixed port is asked for, so tests read the real one from port(). The
  // factories capture this, so a service must not outlive the fixture; the tests hold it in a
  // local variable.
  std::unique_ptr<CompanionService> make(std::uint16_t port = 0) {
    return std::make_unique<CompanionService>(
        settings,
        [this](Settings& s) {
          // Each store is built on the fixture's keyring, so what a service writes can be read in
          // keyring.items, and items put there beforehand are found at its start.
          return std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(keyring), s);
        },
        port, [this] { return std::make_unique<RecordingAdvertiser>(announced); });
  }
  // Declared before settings because members are initialised in this order, and the path of the
  // settings file is made from the folder.
  testing::ScratchFolder scratch;
  Settings settings;
  testing::Keyring keyring;
  Announced announced;
};

TEST_F(Companion, TheSettingStartsAndStopsTheLink) {
  auto service = make();
  EXPECT_FALSE(service->isEnabled());
  EXPECT_FALSE(service->isRunning());
  // No code is given while the link is off, since nothing listens at the port the code would name.
  EXPECT_EQ(service->newPairingCode(), std::nullopt);
  service->setEnabled(true);
  // The default passed here is the opposite of the expected value, so the check passes only if
  // setEnabled() stored the setting. The check after switching off does the same with true.
  EXPECT_TRUE(settings.boolean("companionEnabled", false));
  ASSERT_TRUE(service->isRunning()) << service->error().value_or("");
  ASSERT_TRUE(service->port());
  const auto code = service->newPairingCode();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->port, *service->port());
  EXPECT_EQ(code->pin.data.size(), 32u);
  // The link text must carry each part that the comparison covers: what parse() returns equals the
  // code that made the text.
  EXPECT_EQ(PairingCode::parse(code->link()), code);
  const Uuid machine = code->machineID;
  ASSERT_EQ(announced.services.size(), 1u) << "announced on the local network";
  const auto& announcement = announced.services[0];
  EXPECT_EQ(announcement.port, *service->port());
  EXPECT_EQ(announcement.txt.at("id"), machine.text());
  EXPECT_EQ(announcement.txt.at("port"), std::to_string(*service->port()));
  EXPECT_EQ(announcement.txt.at("host"), code->host);

  // A restart of the program: on at start, the same computer and certificate.
  service.reset();
  // The old service is destroyed by reset() first. Assigning alone would build the second service
  // while the first was still running.
  service = make();
  ASSERT_TRUE(service->isRunning());
  const auto again = service->newPairingCode();
  EXPECT_EQ(again->machineID, machine);
  EXPECT_EQ(again->pin, code->pin);
  // The computer's ID and pin outlive the restart, so phones paired earlier still recognise it,
  // while the token is new with the new code.
  EXPECT_NE(again->token, code->token);

  service->setEnabled(false);
  // Two stops lie behind this: the destruction by reset() and the setEnabled(false) just above.
  EXPECT_GE(announced.withdrawn, 2) << "withdrawn at every stop";
  EXPECT_FALSE(service->isRunning());
  EXPECT_FALSE(settings.boolean("companionEnabled", true));
  EXPECT_EQ(service->newPairingCode(), std::nullopt);
}

TEST_F(Companion, TheSwitchTakesEffectInTheRunningProgram) {
  // The change of the file is noticed through Qt's event loop, which needs an application object.
  // For the same reason the waits below handle events while they poll.
  testing::ensureCoreApplication();
  auto service = make();
  ASSERT_FALSE(service->isRunning());
  // brevanto companion on, in another process: it saves the settings file anew.
  writeFileAtomically(scratch / "settings.conf", "[General]\ncompanionEnabled=true\n");
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return service->isRunning(); }, std::chrono::seconds(5)))
      << service->error().value_or("");
  EXPECT_TRUE(service->isEnabled());
  EXPECT_TRUE(service->newPairingCode());
  // A switch of this program (the settings window's) writes the same setting.
  settings.set("companionEnabled", false);
  // No wait here: a change made through this Settings object has taken effect by the time set()
  // returns, unlike one made to the file from outside.
  EXPECT_FALSE(service->isEnabled());
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->newPairingCode(), std::nullopt);
  settings.set("companionEnabled", true);
  EXPECT_TRUE(service->isRunning());
  // And off again from outside.
  settings.sync();
  // The sync before this writes out the pending true. Left unsaved, it could later be written over
  // the text placed here.
  writeFileAtomically(scratch / "settings.conf", "[General]\ncompanionEnabled=false\n");
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return !service->isRunning(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(service->isEnabled());
}

TEST(CompanionName, TheNameTheComputerWasGivenElseItsHostName) {
  struct Case {
    const char* machineInfo;
    std::optional<std::string> pretty;
  };
  // The text is read as shell-like assignments: quotes are removed, a backslash keeps the next
  // character, a comment after an unquoted value is cut off, and the last assignment wins, so
  // First gives way to Second. A value that is empty or only blanks counts as no name.
  const Case cases[] = {
      {"PRETTY_HOSTNAME=Desk\n", "Desk"},
      {"ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Ada's Laptop\"\nCHASSIS=laptop\n", "Ada's Laptop"},
      {"PRETTY_HOSTNAME='Studio \"B\"'\n", "Studio \"B\""},
      {"PRETTY_HOSTNAME=Lab\\ 2 # a comment\n", "Lab 2"},
      {"  PRETTY_HOSTNAME=\"First\"\nPRETTY_HOSTNAME=\"Second\"", "Second"},
      {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
      {"PRETTY_HOSTNAME=\"   \"\n", std::nullopt},
      {"# PRETTY_HOSTNAME=Commented\nHOSTNAME_PRETTY=x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machineInfo);
    EXPECT_EQ(prettyHostnameIn(c.machineInfo), c.pretty);
  }
  EXPECT_EQ(computerName("Ada's Laptop", "vm.example.org"), "Ada's Laptop");
  // Without a given name the host name serves, cut at its first dot.
  EXPECT_EQ(computerName(std::nullopt, "vm.example.org"), "vm");
  // A name of blanks only is passed over just like a missing one.
  EXPECT_EQ(computerName(" \t", "desk"), "desk");
  EXPECT_EQ(computerName(std::nullopt, ""), "Mac");
  // The newline turns into a space and the control character into the replacement character, so
  // the name stays on one line and can be displayed.
  EXPECT_EQ(computerName("Bad\nName\x01", "desk"), "Bad Name\uFFFD");
  const std::string longName(100, 'n');
  // The limit is counted in characters, not bytes: 100 letters are cut to 64.
  EXPECT_EQ(characterCount(computerName(longName, "desk")), 64u);
  EXPECT_FALSE(thisComputerName().empty());
}

TEST_F(Companion, ThePickedPhonesAreReadAndKeptByTheirIds) {
  const Uuid phone = Uuid::random();
  const Uuid other = Uuid::random();
  std::string lower = other.text();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Entries that are no UUID, the empty one included, are dropped on reading and do not spoil the
  // valid entry beside them.
  settings.set("companionCameraIDs", QStringList{QString::fromStdString(phone.text()), "not-a-phone", ""});
  auto service = make();
  EXPECT_EQ(service->selectedCameras(), std::set<std::string>{phone.text()});
  service->setCamera(lower, true);
  service.reset();
  service = make();
  // The ID was switched on in lower case. Without one canonical form the same phone could be in
  // the set twice and would not match the text of its Uuid.
  EXPECT_EQ(service->selectedCameras(), (std::set<std::string>{phone.text(), other.text()}))
      << "kept in the canonical upper-case form";
}

TEST_F(Companion, ALockedKeyringStopsTheStartAndSaysSo) {
  keyring.unreadable = true;
  settings.set("companionEnabled", true);
  auto service = make();
  EXPECT_FALSE(service->isRunning());
  EXPECT_EQ(service->error(), "The keyring is locked. Unlock it, then turn the iPhone link off and on.");
  // A keyring that cannot be read must not be taken for an empty one: writing a fresh identity
  // then would replace the one the paired phones know.
  EXPECT_TRUE(keyring.items.empty()) << "nothing written";
  EXPECT_EQ(keyring.writes, 0);
  keyring.unreadable = false;
  // The setting is already true at this point, so the call has to try the start again even though
  // the value does not change.
  service->setEnabled(true);
  EXPECT_TRUE(service->isRunning());
  EXPECT_EQ(service->error(), std::nullopt);
}

TEST_F(Companion, PairedPhonesAreListedFromTheKeyringAtStart) {
  const TrustedDevice phone{Uuid::random(), "Ada's iPhone", LinkBytes{std::string(32, 'k')}, LinkDate{1767000000}};
  // The list is stored as JSON text under this key, in the form the service itself writes, as the
  // "[]" further down shows.
  keyring.items["trustedDevices"] = encodeLinkText(std::vector<TrustedDevice>{phone});
  settings.set("companionEnabled", true);
  auto service = make();
  ASSERT_TRUE(service->isRunning());
  ASSERT_EQ(service->devices().size(), 1u);
  EXPECT_EQ(service->devices()[0], phone);
  EXPECT_TRUE(service->connected().empty());

  // The host's report: a phone that leaves takes its camera angle with it.
  const Uuid other = Uuid::random();
  CompanionService::CameraAngle angle, away;
  angle.id = phone.id.text();
  // Asked at 10, answered at 12 by the phone's clock, received at 10.02: a round trip of 0.02 s,
  // short enough to be kept as a sample.
  angle.clock.add({10, 12, 10.02});
  away.id = other.text();
  service->setCameras({{angle.id, angle}, {away.id, away}});
  // The first list holds the paired phones, the second those connected now. The angle of the phone
  // missing from the second is dropped, and the other keeps its clock samples.
  service->devicesChanged({phone}, {phone.id});
  ASSERT_EQ(service->cameras().size(), 1u);
  EXPECT_EQ(service->cameras().at(phone.id.text()).clock.samples.size(), 1u) << "kept while connected";

  // Forgotten: unpaired, and no longer filming with the next take.
  std::vector<std::string> saved{"unsaved"};
  service->saveSelection = [&](const std::vector<std::string>& ids) { saved = ids; };
  // The second ID belongs to no paired phone. It stays selected after forget(), which takes out
  // only the ID it is given.
  service->setSelectedCameras({phone.id.text(), other.text()});
  service->forget(phone.id);
  EXPECT_TRUE(service->devices().empty());
  // The entry is rewritten as an empty list and not left as it was, so the phone does not return
  // at the next start.
  EXPECT_EQ(keyring.items["trustedDevices"], "[]");
  EXPECT_TRUE(service->cameras().empty());
  EXPECT_EQ(service->selectedCameras(), std::set<std::string>{other.text()});
  EXPECT_EQ(saved, std::vector<std::string>{other.text()});
}

TEST_F(Companion, ATakenPortGivesAnother) {
  // The port stays occupied as long as this object lives, so it has to be declared before the
  // service and last to the end of the test.
  const testing::TakenPort taken;
  ASSERT_NE(taken.port(), 0);
  settings.set("companionEnabled", true);
  auto service = make(taken.port());
  ASSERT_TRUE(service->isRunning());
  EXPECT_NE(*service->port(), taken.port());
}

TEST_F(Companion, CodesNameTheHostTheResponderPublishes) {
  announced.published = "desk-2.local";  // the responder settled on another name after a clash
  settings.set("companionEnabled", true);
  auto service = make();
  ASSERT_TRUE(service->isRunning()) << service->error().value_or("");
  const auto code = service->newPairingCode();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->host, "desk-2.local");
  ASSERT_EQ(announced.services.size(), 1u);
  EXPECT_EQ(announced.services[0].txt.at("host"), "desk-2.local");
}

TEST_F(Companion, WithoutAResponderAPhonePairsWithTheCodeAsGiven) {
  testing::ensureCoreApplication();
  settings.set("companionEnabled", true);
  auto service = make();
  ASSERT_TRUE(service->isRunning()) << service->error().value_or("");
  // The code goes through its link text, as it would reach a phone, so the host tested below is
  // the one that survives parsing.
  const auto code = PairingCode::parse(service->newPairingCode()->link());
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->host.ends_with(".local")) << code->host << ": nothing publishes that name";
  ASSERT_EQ(announced.services.size(), 1u);
  EXPECT_EQ(announced.services[0].txt.at("host"), code->host);

  // A phone on this computer dials the code's host as it stands and pairs.
  Settings phoneSettings(
      std::make_unique<QSettings>(QString::fromStdString((scratch / "phone.conf").string()), QSettings::IniFormat));
  // The phone gets a settings file and keyring of its own. What it knows of the computer can then
  // come only from the code and the connection.
  testing::Keyring phoneKeyring;
  SecretStore phoneSecrets(std::make_unique<testing::FakeKeyring>(phoneKeyring), phoneSettings);
  LinkStore phoneStore(phoneSecrets, phoneSettings);
  RemoteClient phone("Test phone", "phone.", phoneStore, phoneSettings);
  // The link uses both the client and the thread and is declared last, so it is destroyed before
  // them.
  LinkThread thread;
  RemoteLink link(phone, thread);
  link.pair(*code);
  ASSERT_TRUE(link.waitUntilConnected(std::chrono::seconds(10))) << "dialled " << code->host;
  ASSERT_TRUE(phone.pairedMac());
  EXPECT_EQ(phone.pairedMac()->host, code->host) << "kept for the next connection";
  // The computer's list may change only after the phone already counts as connected, so it is
  // polled while events are handled.
  EXPECT_TRUE(testing::waitHandlingEvents([&] { return service->devices().size() == 1; }, std::chrono::seconds(5)))
      << "the computer trusts it";
}

TEST(CompanionAnnouncement, GoesOnWithoutAnAvahiDaemon) {
  // Nothing is expected of the calls but that they return, so the test passes with or without a
  // daemon. The second withdraw() finds nothing announced and must do no harm.
  auto avahi = LinkAdvertiser::avahi();
  avahi->advertise(LinkAdvertiser::serviceFor("Desk", Uuid::random(), "desk.local", 7879));
  avahi->withdraw();
  avahi->withdraw();
  const auto service = LinkAdvertiser::serviceFor("Desk", Uuid::random(), "desk.local", 7879);
  EXPECT_EQ(service.txt.at("port"), "7879");
  EXPECT_EQ(service.txt.size(), 3u);
}

TEST(CompanionClock, KeepsPlausibleSamplesAndTakesTheShorterHalf) {
  // A sample holds the time of asking, the phone's time and the time of the answer; the first and
  // last are read from this computer's clock. The offset is the phone's time less the midpoint of
  // the other two.
  ClockOffsetEstimator clock;
  EXPECT_EQ(clock.offset(), std::nullopt);
  clock.add({10, 12, 9});     // answered before it was asked
  clock.add({10, 12, 15.5});  // a round trip of 5.5 s
  clock.add({10, 12, 15});    // exactly 5 s
  EXPECT_TRUE(clock.samples.empty());
  // Round trips 0.1, 0.2, 0.3: the shorter two (half of three, rounded up) give
  // offsets 2.0 and 3.0, whose median is their mean.
  clock.add({100, 102.05, 100.1});
  // The midpoint is 200.1, so this offset is 3.0; the one before gives 102.05 - 100.05 = 2.0. The
  // third would give 310.15 - 300.15 = 10.0, far off, but its longer trip keeps it out.
  clock.add({200, 203.1, 200.2});
  clock.add({300, 310.15, 300.3});
  ASSERT_TRUE(clock.offset());
  EXPECT_NEAR(*clock.offset(), 2.5, 1e-9);
  // With the three above, 53 samples are offered and the oldest 13 leave. The front is then the
  // one with i = 10, asked at 1010.
  for (int i = 0; i < 50; ++i) clock.add({1000.0 + i, 1001.0 + i, 1000.0 + i + 0.01});
  EXPECT_EQ(clock.samples.size(), 40u) << "the 40 newest";
  EXPECT_EQ(clock.samples.front().macSent, 1010.0);
}

TEST(CompanionClock, TheEdgesOfTheEstimate) {
  using S = ClockOffsetEstimator::Sample;
  struct Case {
    const char* what;
    std::vector<S> samples;
    std::size_t kept;
    std::optional<double> offset, bestRoundTrip;
  };
  // Each comparison with NaN is false, so a check that only looks for trips that are too long or
  // negative would let these samples in.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Worked three: the trips 0.04 and 0.02 are the shorter two, with offsets 101.52 - 100.02 = 1.50
  // and 201.53 - 200.01 = 1.52, so the result is 1.51. With two samples only one is used, so 0.2 s
  // beats 0.4 s and gives 21.1 - 20.1 = 1.0. On equal trips the earlier sample wins: 2.0, not 5.0.
  const std::vector<Case> cases = {
      {"none", {}, 0, std::nullopt, std::nullopt},
      {"one", {{10, 11.5, 10.2}}, 1, 1.4, 0.2},
      {"two: the shorter trip", {{10, 12, 10.4}, {20, 21.1, 20.2}}, 2, 1.0, 0.2},
      {"two equal trips: the earlier", {{10, 12.1, 10.2}, {20, 25.1, 20.2}}, 2, 2.0, 0.2},
      {"the worked three", {{100, 101.52, 100.04}, {200, 201.53, 200.02}, {300, 301.4, 300.3}}, 3, 1.51, 0.02},
      {"four: the best two's mean", {{1, 3.05, 1.1}, {2, 5.1, 2.2}, {3, 13, 3.5}, {4, 14, 4.9}}, 4, 2.5, 0.1},
      {"answered before asked", {{10, 12, 9.999}}, 0, std::nullopt, std::nullopt},
      {"4.999 s kept, 5 s refused", {{10, 12, 14.999}, {20, 22, 25}}, 1, 12 - 12.4995, 4.999},
      {"not a number refused", {{nan, 1, 2}, {1, 2, nan}}, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ClockOffsetEstimator clock;
    for (const auto& s : c.samples) clock.add(s);
    EXPECT_EQ(clock.samples.size(), c.kept) << c.what;
    // This has to be an ASSERT: if one side had no value, the dereference below would be
    // undefined.
    ASSERT_EQ(clock.offset().has_value(), c.offset.has_value()) << c.what;
    if (c.offset) {
      EXPECT_NEAR(*clock.offset(), *c.offset, 1e-9) << c.what;
    }
    ASSERT_EQ(clock.bestRoundTrip().has_value(), c.bestRoundTrip.has_value()) << c.what;
    if (c.bestRoundTrip) {
      EXPECT_NEAR(*clock.bestRoundTrip(), *c.bestRoundTrip, 1e-9) << c.what;
    }
  }
  // A refused sample changes neither the list nor the estimate.
  ClockOffsetEstimator clock;
  clock.add({100, 101.52, 100.04});
  const auto before = clock.samples.size();
  const auto estimate = clock.offset();
  // A trip of 6 s is over the limit. Had it been taken, its offset of 0 - 203 would ruin the
  // estimate.
  clock.add({200, 0, 206});
  EXPECT_EQ(clock.samples.size(), before);
  EXPECT_EQ(clock.offset(), estimate);
}

}  // namespace
}  // namespace brevanto
