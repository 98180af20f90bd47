// The link over real QUIC on 127.0.0.1: the certificate and its pin (read alike by
// OpenSSL and GnuTLS), the exclusive port and its fallback, and a phone that dials,
// checks the pin and pairs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>

#include <QSettings>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "TakenPort.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "link/QuicLink.h"
#include "link/RemoteClient.h"
#include "link/RemoteHost.h"
#include "link/RemoteLink.h"
#include "link/ShareLimits.h"
#include "link/ShareOutbox.h"
#include "link/ShareReceiver.h"
#include "support/EventWait.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// Parses the PEM from a read-only view of the caller's string and encodes it again as DER, so a
// test can look for exact bytes or hand the pin readers the other encoding. pem must hold a
// certificate.
std::string derOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer itself and returns its length. The string copies
  // those n bytes before OPENSSL_free gives the buffer back.
  const int n = i2d_X509(x509, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_free(x509);
  return out;
}

// Like derOf, but encodes just the certificate's public key with its algorithm header, the part
// the test checks by size and prefix. X509_get0_pubkey lends the key, so freeing x509 ends it too
// and the key gets no free of its own.
std::string spkiOf(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(X509_get0_pubkey(x509), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  X509_free(x509);
  return out;
}

TEST(LinkIdentity, ItsPinIsTheSameReadByEitherLibrary) {
  const TransportIdentity identity = TransportIdentity::create("brevanto");
  EXPECT_EQ(identity.spkiHash.data.size(), 32u);
  const std::string spki = spkiOf(identity.certificatePEM);
  // SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (0 unused, 04 X Y) }
  const std::string prefix(
      "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07"
      "\x03\x42\x00\x04",
      27);
  // The 27 bytes of prefix leave 64 for X and Y, 32 each: 27 + 64 = 91. The prefix is built with
  // an explicit length because it contains a zero byte, where a plain C string would end.
  ASSERT_EQ(spki.size(), 91u);
  EXPECT_EQ(spki.substr(0, 27), prefix);
  EXPECT_EQ(TransportIdentity::pinByTls(derOf(identity.certificatePEM)), identity.spkiHash);
  EXPECT_EQ(TransportIdentity::pinOf(derOf(identity.certificatePEM)), identity.spkiHash) << "DER reads as PEM does";
  EXPECT_NE(TransportIdentity::create("brevanto").spkiHash, identity.spkiHash) << "a new key, a new pin";
  // Bytes that don't parse give an empty optional rather than a hash, so a failed read can't be
  // mistaken for a pin.
  EXPECT_EQ(TransportIdentity::pinOf("not a certificate"), std::nullopt);
}

// The certificate's names, lifetime and uses, byte for byte, as phones and TLS
// libraries read them.
TEST(LinkIdentity, ItsCertificateNamesItsHostAndServesTenYearsFromAnHourBack) {
  // The clock is read on both sides of the creation, so the start time can be checked against a
  // range even if a second passes in between.
  const std::time_t before = std::time(nullptr);
  const std::string der = derOf(TransportIdentity::create("brevanto").certificatePEM);
  const std::time_t after = std::time(nullptr);
  // Counts where part begins in the DER. The search resumes one byte after each match, so
  // overlapping matches count too. The sv literals passed in keep their embedded zero bytes, which
  // a search for a C string would cut short.
  const auto count = [&](std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = der.find(part); at != std::string::npos; at = der.find(part, at + 1)) ++n;
    return n;
  };
  using namespace std::string_view_literals;
  // The name stands in a literal of its own because a hex escape takes in every hex digit that
  // follows: the b of brevanto would otherwise become part of the escape before it. The same holds
  // for brevanto.local below.
  EXPECT_EQ(count("\x30\x13\x31\x11\x30\x0f\x06\x03\x55\x04\x03\x0c\x08"
                  "brevanto"sv),
            2u)
      << "issuer and subject";
  const std::string_view extensions =
      "\xa3\x53\x30\x51"
      "\x30\x0f\x06\x03\x55\x1d\x13\x01\x01\xff\x04\x05\x30\x03\x01\x01\x00"
      "\x30\x0e\x06\x03\x55\x1d\x0f\x01\x01\xff\x04\x04\x03\x02\x01\xa0"
      "\x30\x13\x06\x03\x55\x1d\x25\x04\x0c\x30\x0a\x06\x08\x2b\x06\x01\x05\x05\x07\x03\x01"
      "\x30\x19\x06\x03\x55\x1d\x11\x04\x12\x30\x10\x82\x0e"
      "brevanto.local"sv;
  // Checks the expected literal itself: 85 bytes means no escape ran into its neighbour and no
  // zero byte cut it short, before the search relies on it.
  EXPECT_EQ(extensions.size(), 85u);
  EXPECT_EQ(count(extensions), 1u);
  // Validity: SEQUENCE of two GeneralizedTimes, YYYYMMDDHHMMSSZ.
  const std::size_t validity = der.find("\x30\x22\x18\x0f"sv);
  ASSERT_NE(validity, std::string::npos) << "both times as GeneralizedTime";
  // The first time starts 4 bytes after the match and takes 15 (14 digits and the Z), so the
  // second one's two header bytes are at 4 + 15 = 19 and its digits at 21.
  ASSERT_EQ(der.substr(validity + 19, 2), "\x18\x0f"sv);
  // Reads the 14 digits at the given offset as UTC. timegm is used because mktime would apply the
  // machine's time zone, and t starts zeroed because strptime fills in just the fields its format
  // names.
  const auto secondsOf = [&](std::size_t at) {
    std::tm t{};
    EXPECT_TRUE(strptime(der.substr(at, 14).c_str(), "%Y%m%d%H%M%S", &t));
    EXPECT_EQ(der[at + 14], 'Z');
    return timegm(&t);
  };
  const std::time_t notBefore = secondsOf(validity + 4), notAfter = secondsOf(validity + 21);
  // The start lies one hour before the creation, which itself lies between the two clock readings.
  // So the start must fall from before - 3600 to after - 3600.
  EXPECT_GE(notBefore, before - 3600);
  EXPECT_LE(notBefore, after - 3600);
  // The hour in the past is added to the lifetime, so the end is 3650 days after the creation.
  // Those are days of 86400 seconds with no leap days added.
  EXPECT_EQ(notAfter - notBefore, 3600 + 3650 * 86400);
}

// The computer's half of the link, with its settings in a scratch folder and its secrets in a fake
// keyring. The host is made, called and destroyed through thread.call, so its work stays on the
// link's thread. What callbacks share with a waiting test goes through mutex and changed. Members
// are declared in the order they depend on each other, since each store holds on to those before
// it.
class LinkOverQuic : public ::testing::Test {
 protected:
  LinkOverQuic() {
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((scratch / "settings.conf").string()), QSettings::IniFormat));
    secrets = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(keyring), *settings);
    store = std::make_unique<LinkStore>(*secrets, *settings);
    // This already puts an identity in the store, so a later loadOrCreate with the same tag finds
    // this one and returns the same pin.
    identity = TransportIdentity::loadOrCreate(*store, std::string(TransportIdentity::kDefaultTag), "brevanto");
    RemoteHost::Callbacks callbacks;
    callbacks.devicesChanged = [this](const std::vector<TrustedDevice>&, const std::set<Uuid>& connected) {
      const std::scoped_lock lock(mutex);
      connectedPhones = connected;
      changed.notify_all();
    };
    // answer and receiver are looked up at each message, so a test may set them long after the
    // host was built. A scripted answer goes before the receiver, and with neither set the phone
    // gets no answer.
    callbacks.share = [this](const ShareMessage& m, const Uuid&) -> std::optional<ShareMessage> {
      if (answer) return answer(m);
      return receiver ? receiver->handle(m) : std::nullopt;
    };
    host = thread.call([&] { return std::make_unique<RemoteHost>("Desk", "", callbacks, *store, *settings); });
  }
  // The endpoint goes first because it passes traffic to the host. The host and receiver are then
  // destroyed on the link's thread. Leaving this to the members' own destruction would end the
  // mutex and condition variable, declared last, while the host's callbacks could still use them.
  ~LinkOverQuic() override {
    endpoint.reset();
    thread.call([this] {
      host.reset();
      receiver.reset();
      return 0;
    });
  }
  // preferred is a wish: 0 leaves the choice open, and a taken port gives another one. The host is
  // therefore told the port the endpoint really got, and only after listening, so that pairing
  // codes carry an address that can be dialled.
  void listen(std::uint16_t preferred) {
    endpoint = QuicEndpoint::listen(thread, identity, *host, preferred);
    thread.call([this] {
      host->setListening(endpoint->port(), identity.spkiHash, "127.0.0.1");
      return 0;
    });
  }
  // Waits up to ten seconds and returns the last value of done. done runs with mutex held, so it
  // must not lock it again, and whatever it reads must be changed under mutex and followed by
  // changed.notify_all(), or the wait can sleep through the change.
  template <class Done>
  bool waitFor(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), done);
  }

  testing::ScratchFolder scratch;
  std::unique_ptr<Settings> settings;
  testing::Keyring keyring;
  std::unique_ptr<SecretStore> secrets;
  std::unique_ptr<LinkStore> store;
  TransportIdentity identity;
  LinkThread thread;
  std::unique_ptr<RemoteHost> host;
  std::unique_ptr<ShareReceiver> receiver;  // on the link's thread; none unless a test makes one
  // In place of the receiver: the computer's scripted answer to each share message.
  std::function<std::optional<ShareMessage>(const ShareMessage&)> answer;
  std::unique_ptr<QuicEndpoint> endpoint;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<Uuid> connectedPhones;
};

// Puts the phone together by hand from a RemoteClient and a dialled endpoint, without RemoteLink's
// loop, so the first exchange can be followed frame by frame.
TEST_F(LinkOverQuic, APhoneDialsChecksThePinAndPairs) {
  listen(0);
  const auto code = thread.call([this] { return host->pairingCode(); });
  ASSERT_TRUE(code);
  const auto parsed = PairingCode::parse(code->link());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->pin, identity.spkiHash);

  testing::Keyring phoneKeyring;
  SecretStore phoneSecrets(std::make_unique<testing::FakeKeyring>(phoneKeyring), *settings);
  LinkStore phoneStore(phoneSecrets, *settings);
  RemoteClient phone("Test phone", "phone.", phoneStore, *settings);
  std::vector<RemoteClient::Event> events;
  QuicEndpoint::ClientEvents on;
  on.received = [&](std::string_view bytes) {
    auto more = phone.received(bytes);
    // An accepted pairing tells a status change before the paired event. Without dropping the
    // statuses, the wait below would end on the first of them and events[0] would not be the
    // pairing.
    std::erase_if(more, [](const auto& e) { return e.kind == RemoteClient::Event::Kind::status; });
    const std::scoped_lock lock(mutex);
    events.insert(events.end(), more.begin(), more.end());
    changed.notify_all();
  };
  auto phoneEnd = QuicEndpoint::dial(thread, parsed->host, parsed->port, parsed->pin, on);
  // Sent as soon as the phone's stream is open.
  phoneEnd->send(phone.beginPairing(*parsed));
  ASSERT_TRUE(waitFor([&] { return !events.empty(); })) << "no answer over QUIC";
  ASSERT_EQ(events[0].kind, RemoteClient::Event::Kind::paired);
  EXPECT_EQ(events[0].mac->machineID, thread.call([this] { return host->machineID(); }));
  // The host reports its connected devices through its own callback, apart from the answer sent to
  // the phone, so this has to be waited for even after the phone has its paired event.
  ASSERT_TRUE(waitFor([&] { return connectedPhones.contains(phone.deviceID()); }));
  EXPECT_EQ(thread.call([this] { return host->devices(); }).at(0).name, "Test phone");

  // The phone asks for the state and gets it on its stream.
  thread.call([this] {
    RemoteState state;
    state.macName = "Desk";
    host->publish(state);
    return 0;
  });
  phoneEnd->send(phone.frame(Payload::command({RemoteCommand::RequestState{}})));
  ASSERT_TRUE(waitFor([&] {
    return std::ranges::any_of(events,
                               [](const auto& e) { return e.kind == RemoteClient::Event::Kind::state && e.state; });
  }));
  phoneEnd.reset();
}

TEST_F(LinkOverQuic, AWrongPinEndsTheHandshake) {
  listen(0);
  LinkBytes wrong = identity.spkiHash;
  // Flips one bit of the first byte. The pin keeps its length of 32 bytes and differs as little as
  // it can, so a comparison that skipped that byte would be caught.
  wrong.data[0] = static_cast<char>(wrong.data[0] ^ 1);
  bool closed = false, rejected = false, connected = false;
  QuicEndpoint::ClientEvents on;
  on.connected = [&] { connected = true; };
  // refused tells a failed pin from a connection that ended for some other reason. Both flags are
  // set under one lock, so the waiting test can't see closed without the rejected value that
  // belongs to it.
  on.closed = [&](bool refused) {
    const std::scoped_lock lock(mutex);
    closed = true;
    rejected = refused;
    changed.notify_all();
  };
  auto phoneEnd = QuicEndpoint::dial(thread, "127.0.0.1", endpoint->port(), wrong, on);
  ASSERT_TRUE(waitFor([&] { return closed; }));
  EXPECT_TRUE(rejected);
  EXPECT_FALSE(connected);
}

TEST_F(LinkOverQuic, ATakenPortFallsBackToAnother) {
  {
    // Holds the port until the end of this block, so it is still taken while listen asks for it.
    // Asking for 0 would not test the fallback, hence the check that a real port is held.
    const testing::TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    listen(taken.port());
    EXPECT_NE(endpoint->port(), taken.port());
    EXPECT_NE(endpoint->port(), 0);
  }
  // And a second listener cannot share this one's port.
  auto second = QuicEndpoint::listen(thread, identity, *host, endpoint->port());
  EXPECT_NE(second->port(), endpoint->port());
}

TEST_F(LinkOverQuic, TheIdentityIsKeptAndALockedKeyringIsNotOverwritten) {
  const auto again = TransportIdentity::loadOrCreate(*store, std::string(TransportIdentity::kDefaultTag), "brevanto");
  EXPECT_EQ(again.spkiHash, identity.spkiHash);
  keyring.unreadable = true;
  // An unreadable keyring has to be told apart from an empty one. Making a new identity here would
  // change the pin, and phones paired with the old one would refuse the computer. The load after
  // the keyring opens again shows the stored identity was left alone.
  EXPECT_THROW(TransportIdentity::loadOrCreate(*store, std::string(TransportIdentity::kDefaultTag), "brevanto"),
               LinkStore::Locked);
  keyring.unreadable = false;
  EXPECT_EQ(TransportIdentity::loadOrCreate(*store, std::string(TransportIdentity::kDefaultTag), "brevanto").spkiHash,
            identity.spkiHash);
}

// The phone's loop over real QUIC: a phone of its own and a browser the test answers.
class PhoneLoop : public LinkOverQuic {
 protected:
  // Announces whatever the test put in announce, copied at the moment of browsing, and counts how
  // often it was asked. The zero timer delivers the result from the event loop, after browse() has
  // returned, so the caller is not called back in the middle of its own call.
  struct Browser final : LinkBrowser {
    explicit Browser(PhoneLoop& t) : t_(t) {}
    void browse(Handlers handlers) override {
      ++t_.browses;
      QTimer::singleShot(0, [handlers, found = t_.announce] { handlers.changed(found); });
    }
    void cancel() override {}
    PhoneLoop& t_;
  };
  PhoneLoop() {
    testing::ensureCoreApplication();
    phoneSecrets = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(phoneKeyring), *settings);
    phoneStore = std::make_unique<LinkStore>(*phoneSecrets, *settings);
    phone = std::make_unique<RemoteClient>("Test phone", "phone.", *phoneStore, *settings);
  }
  // Set announce before calling this with browsing on. Without a browser the loop has just the
  // code's or the stored address to dial. Statuses are kept apart from the other events so that a
  // test can check their exact sequence.
  void start(bool browsing, RemoteLink::Timing timing) {
    link = std::make_unique<RemoteLink>(
        *phone, thread, browsing ? std::make_unique<MacDiscovery>(std::make_unique<Browser>(*this)) : nullptr, timing);
    link->onEvent = [this](const RemoteClient::Event& e) {
      if (e.kind == RemoteClient::Event::Kind::status)
        statuses.push_back(e.status);
      else
        events.push_back(e.kind);
    };
  }
  // Handles Qt events while it waits, up to ten seconds. waitFor sleeps on a condition variable
  // instead, so the timers of this thread, the browser's among them, would not fire during it.
  bool until(const std::function<bool()>& done) { return testing::waitHandlingEvents(done, std::chrono::seconds(10)); }
  // Describes the running host as an already paired computer, with the pin left to the caller so
  // it can be a wrong one. listen must come first, as the port is read from the endpoint.
  PairedMac pairedHere(LinkBytes pin) {
    return {thread.call([this] { return host->machineID(); }),
            "Desk",
            "127.0.0.1",
            endpoint->port(),
            std::move(pin),
            LinkBytes{}};
  }
  static bool has(const std::vector<RemoteClient::Event::Kind>& kinds, RemoteClient::Event::Kind kind) {
    return std::ranges::find(kinds, kind) != kinds.end();
  }
  // Ends the loop before the base class takes down the endpoint and host. It can't be left to
  // member destruction either: statuses and events are declared after link and would be gone while
  // onEvent could still add to them.
  ~PhoneLoop() override { link.reset(); }

  testing::Keyring phoneKeyring;
  std::unique_ptr<SecretStore> phoneSecrets;
  std::unique_ptr<LinkStore> phoneStore;
  std::unique_ptr<RemoteClient> phone;
  std::unique_ptr<RemoteLink> link;
  LinkBrowser::Results announce;
  int browses = 0;
  std::vector<RemoteClient::Status> statuses;
  std::vector<RemoteClient::Event::Kind> events;
};

using Status = RemoteClient::Status;
using EventKind = RemoteClient::Event::Kind;

TEST_F(PhoneLoop, PairsKeepsAskingForTheStateAndTriesAgainWhenTheComputerGoes) {
  listen(0);
  const auto code = PairingCode::parse(thread.call([this] { return host->pairingCode(); })->link());
  ASSERT_TRUE(code);
  RemoteLink::Timing timing;
  timing.heartbeat = std::chrono::milliseconds(100);
  // Shrinks the real pauses a hundredfold, so a one-second pause lasts about 10 ms. The seconds
  // told in the status stay unscaled, which is why waiting(1) is still expected below.
  timing.backoffScale = 0.01;
  start(false, timing);
  link->pair(*code);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));
  EXPECT_TRUE(has(events, EventKind::paired));
  EXPECT_EQ(statuses, (std::vector<Status>{{Status::Kind::connecting}, {Status::Kind::connected}}))
      << "a pairing stays connecting until the computer accepts";
  ASSERT_TRUE(phone->pairedMac());
  EXPECT_EQ(phone->pairedMac()->port, endpoint->port()) << "the code's address is kept";

  // The heartbeat asks for the state the computer publishes.
  thread.call([this] {
    RemoteState state;
    state.macName = "Desk";
    host->publish(state);
    return 0;
  });
  ASSERT_TRUE(until([&] { return has(events, EventKind::state); }));

  // The computer goes away: connecting, then a pause, then another attempt.
  statuses.clear();
  endpoint.reset();
  // Three statuses are awaited before any is read by index. The first pause is one second times a
  // factor from 0.5 to 1, rounded up, so it is told as 1 whatever the factor was.
  ASSERT_TRUE(until([&] { return statuses.size() >= 3; }));
  EXPECT_EQ(statuses[0], Status{Status::Kind::connecting});
  EXPECT_EQ(statuses[1], Status::waiting(1));
  EXPECT_EQ(statuses[2], Status{Status::Kind::connecting});
  EXPECT_FALSE(link->send(RemoteCommand{RemoteCommand::RequestState{}})) << "no command goes while not connected";

  // It comes back on the same port: the loop finds it again as the paired computer.
  const auto port = phone->pairedMac()->port;
  endpoint = QuicEndpoint::listen(thread, identity, *host, port);
  // The phone isn't browsing and knows just the stored address. If the fallback had chosen another
  // port the phone could not find the computer, so the test stops here rather than time out below.
  ASSERT_EQ(endpoint->port(), port);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));
}

TEST_F(PhoneLoop, AStoredAddressFailingThePinStopsTheLoop) {
  listen(0);
  LinkBytes wrong = identity.spkiHash;
  wrong.data[0] = static_cast<char>(wrong.data[0] ^ 1);
  start(false, {});
  link->connect(pairedHere(wrong));
  EXPECT_FALSE(link->waitUntilConnected(std::chrono::seconds(10)));
  EXPECT_EQ(phone->status().kind, Status::Kind::refused);
  const auto told = statuses.size();
  // No further attempt, until the owner asks for one.
  testing::waitHandlingEvents([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(statuses.size(), told);
  EXPECT_EQ(statuses.back(), Status{Status::Kind::refused});
}

TEST_F(PhoneLoop, AFoundAddressFailingThePinSendsTheNextAttemptToTheStoredOne) {
  listen(0);
  // Another computer's certificate at the address the network announces.
  const TransportIdentity stranger = TransportIdentity::create("brevanto");
  // Serves the same host under the stranger's certificate, so nothing but the pin sets the two
  // addresses apart. The certificate's name is the same too. Being a local, it is gone before the
  // fixture's thread and host.
  auto impostor = QuicEndpoint::listen(thread, stranger, *host, 0);
  const PairedMac mac = pairedHere(identity.spkiHash);
  // The announcement carries the paired computer's own id, which makes the phone take this address
  // for its computer and dial it first.
  announce = {{"Desk",
               impostor->port(),
               {{"id", mac.machineID.text()}, {"host", "127.0.0.1"}, {"port", std::to_string(impostor->port())}}}};
  RemoteLink::Timing timing;
  timing.backoffScale = 0.01;
  start(true, timing);
  link->connect(mac);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));
  // The first attempt browses, dials the announced address and fails the pin. After a pause the
  // second goes straight to the stored address, so the count stays at 1. Browsing again would find
  // the same wrong address.
  EXPECT_EQ(browses, 1) << "the attempt after the pin failure does not look again";
  EXPECT_TRUE(std::ranges::any_of(statuses, [](const Status& s) { return s.kind == Status::Kind::waiting; }));
  EXPECT_EQ(phone->pairedMac()->port, mac.port) << "the stored address stays";
}

TEST_F(PhoneLoop, AnAttemptNotConnectedInTimeEndsAndThePausesGrow) {
  const testing::TakenPort silent;  // takes the packets and never answers
  RemoteLink::Timing timing;
  // Nothing ever answers on this port, so it is the watchdog that ends each attempt, here after
  // 150 ms.
  timing.watchdog = std::chrono::milliseconds(150);
  timing.backoffScale = 0.01;
  start(false, timing);
  link->connect({Uuid::random(), "Desk", "127.0.0.1", silent.port(), identity.spkiHash, LinkBytes{}});
  ASSERT_TRUE(until([&] {
    return std::ranges::count_if(statuses, [](const Status& s) { return s.kind == Status::Kind::waiting; }) >= 4;
  }));
  std::vector<int> pauses;
  for (const auto& s : statuses)
    if (s.kind == Status::Kind::waiting) pauses.push_back(s.retryIn);
  // The pauses are 1, 2, 4 and 8 seconds, each times a random factor from 0.5 to 1 and rounded up.
  // The first is then 1 in any case, and the fourth lies between 4 and 8.
  EXPECT_EQ(pauses[0], 1);
  EXPECT_TRUE(pauses[1] >= 1 && pauses[1] <= 2) << pauses[1];
  EXPECT_TRUE(pauses[2] >= 2 && pauses[2] <= 4) << pauses[2];
  EXPECT_TRUE(pauses[3] >= 4 && pauses[3] <= 8) << pauses[3];
  EXPECT_FALSE(link->waitUntilConnected(std::chrono::milliseconds(0)));

  // Letting go ends the loop: idle, and no more attempts.
  link->forget();
  EXPECT_EQ(statuses.back(), Status{Status::Kind::idle});
  const auto told = statuses.size();
  testing::waitHandlingEvents([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(statuses.size(), told);
}

// Packets lost on the way are sent again by QUIC from the bytes the stream keeps: a
// file shared while every ninth packet is lost still arrives whole.
TEST_F(PhoneLoop, AShareArrivesWholeWhenPacketsAreLost) {
  listen(0);
  const auto code = PairingCode::parse(thread.call([this] { return host->pairingCode(); })->link());
  ASSERT_TRUE(code);
  thread.call([this] {
    receiver = std::make_unique<ShareReceiver>(scratch / "Incoming", nullptr);
    return 0;
  });
  start(false, RemoteLink::Timing{});
  link->pair(*code);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));

  std::string bytes(6 * 1024 * 1024, '\0');
  std::mt19937_64 bits(9);
  // Random content makes a lost, repeated or misplaced block change the hash, which a file of
  // equal bytes could hide. The fixed seed gives the same file on each run.
  for (auto& c : bytes) c = static_cast<char>(bits());
  const fs::path file = scratch / "take.mov";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the outbox takes it.
  std::ofstream(file, std::ios::binary) << bytes;
  ShareOutbox outbox(scratch / "Outbox");
  SharedItem item;
  item.id = Uuid::random();
  item.kind = SharedItem::Kind::file;
  const auto entry = outbox.add(item, file);

  // Losses begin after the pairing, so they fall on the share alone. The setting is static and
  // would carry over to later tests, so it is set back before any check can end this one.
  QuicTransport::loseEvery = 9;
  const auto outcome = link->sendFromOutbox(entry, outbox);
  QuicTransport::loseEvery = 0;
  EXPECT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.message, "On your computer.");
  const fs::path arrived = scratch / "Incoming" / item.id.text() / "take.mov";
  ASSERT_TRUE(fs::exists(arrived));
  EXPECT_EQ(ShareLimits::sha256(arrived), ShareLimits::sha256(file));
  EXPECT_TRUE(outbox.entries().empty());
}

// A computer that offers binary chunk frames gets the file in them; one from before
// them (which offers nothing) gets the JSON chunks it knows. Either way the file
// arrives byte for byte, and the phone's outbox lets it go.
TEST_F(PhoneLoop, AShareArrivesByteEqualWithOrWithoutBinaryChunks) {
  listen(0);
  const auto code = PairingCode::parse(thread.call([this] { return host->pairingCode(); })->link());
  ASSERT_TRUE(code);
  thread.call([this] {
    receiver = std::make_unique<ShareReceiver>(scratch / "Incoming", nullptr);
    return 0;
  });
  start(false, RemoteLink::Timing{});
  link->pair(*code);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));

  // 77 bytes over five blocks of 512 KiB, 2,621,517 in all, so the length is no multiple of the
  // block and an uneven end has to arrive as well.
  std::string bytes(5 * 512 * 1024 + 77, '\0');
  std::mt19937_64 bits(23);
  for (auto& c : bytes) c = static_cast<char>(bits());
  ShareOutbox outbox(scratch / "Outbox");
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "binary offered" : "JSON only");
    thread.call([&] {
      // Both rounds run over the same connection. The new id and file name in each give the second
      // round its own folder, so it can't pass on the first round's file.
      host->setBinaryChunks(offered);
      return 0;
    });
    const fs::path file = scratch / (offered ? "binary.mov" : "json.mov");
    std::ofstream(file, std::ios::binary) << bytes;
    SharedItem item;
    item.id = Uuid::random();
    item.kind = SharedItem::Kind::file;
    const auto outcome = link->sendFromOutbox(outbox.add(item, file), outbox);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    const fs::path arrived = scratch / "Incoming" / item.id.text() / file.filename();
    ASSERT_TRUE(fs::exists(arrived));
    std::ifstream in(arrived, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over two megabytes
    // each, on a failure.
    EXPECT_TRUE(back == bytes) << "the bytes differ";
  }
  EXPECT_TRUE(outbox.entries().empty());
}

// What the phone says when the computer answers a share out of turn.
TEST_F(PhoneLoop, ASharesOddAnswersAreToldInTheirOwnWords) {
  listen(0);
  const auto code = PairingCode::parse(thread.call([this] { return host->pairingCode(); })->link());
  ASSERT_TRUE(code);
  start(false, RemoteLink::Timing{});
  link->pair(*code);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));
  const fs::path file = scratch / "note.txt";
  std::ofstream(file, std::ios::binary) << "twelve bytes";
  // answer is called with the share's id for its offer and again for its end, and ending tells
  // which. said is the exact message the phone must give its owner.
  struct Case {
    const char* name;
    std::function<std::optional<ShareMessage>(const Uuid&, bool ending)> answer;
    const char* said;
  };
  const Case cases[] = {
      {"the end answered with a point to resume from",
       [](const Uuid& id, bool ending) {
         return ShareMessage{ShareMessage::ResumeFrom{id, ending ? 4 : 0}};
       },
       "Your computer didn't confirm the file."},
      {"the end answered with a receipt that says no",
       [](const Uuid& id, bool ending) {
         return ending ? ShareMessage{ShareMessage::Received{id, false, "Not all of it arrived."}}
                       : ShareMessage{ShareMessage::ResumeFrom{id, 0}};
       },
       "Not all of it arrived."},
      {"the offer answered with a receipt that says no",
       [](const Uuid& id, bool) {
         return ShareMessage{ShareMessage::Received{id, false, "No room."}};
       },
       "No room."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread.call([this, &c] {
      // Offers and ends get the case's answer and other messages get none. The function refers to
      // c, so it is cleared after the loop, before the cases it points into are gone.
      answer = [&c](const ShareMessage& m) -> std::optional<ShareMessage> {
        if (const auto* offer = std::get_if<ShareMessage::Offer>(&m.value)) return c.answer(offer->value.id, false);
        if (const auto* end = std::get_if<ShareMessage::End>(&m.value)) return c.answer(end->id, true);
        return std::nullopt;
      };
      return 0;
    });
    ShareOutbox outbox(scratch / "Outbox");
    SharedItem item;
    item.id = Uuid::random();
    item.kind = SharedItem::Kind::file;
    const auto outcome = link->sendFromOutbox(outbox.add(item, file), outbox);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, c.said);
    EXPECT_EQ(outbox.entries().size(), 1u) << "kept to be sent again";
    // A failed share stays in the outbox, and the next case opens the same folder. Removing the
    // entry keeps it out of the next case's count.
    outbox.remove(item.id);
  }
  thread.call([this] {
    answer = nullptr;
    return 0;
  });
}

// The computer gone while the phone waits for its answer: the phone says the
// connection was lost, not that the computer stayed silent.
TEST_F(PhoneLoop, AShareWhoseComputerGoesMidwaySaysTheConnectionWasLost) {
  listen(0);
  const auto code = PairingCode::parse(thread.call([this] { return host->pairingCode(); })->link());
  ASSERT_TRUE(code);
  start(false, RemoteLink::Timing{});
  link->pair(*code);
  ASSERT_TRUE(link->waitUntilConnected(std::chrono::seconds(10)));
  // Set inside the share callback and read by the timer on the test's thread, hence atomic.
  std::atomic<bool> offered{false};
  thread.call([this, &offered] {
    answer = [&offered](const ShareMessage& m) -> std::optional<ShareMessage> {
      if (std::holds_alternative<ShareMessage::Offer>(m.value)) offered = true;
      return std::nullopt;  // no answer: the computer goes instead
    };
    return 0;
  });
  QTimer going;
  // Takes the endpoint down from the test's thread once the offer has arrived, instead of inside
  // the callback that is handling it. The timer fires while sendFromOutbox waits, provided that
  // wait handles events. It keeps ticking afterwards, so endpoint is checked too.
  QObject::connect(&going, &QTimer::timeout, [&] {
    if (offered && endpoint) endpoint.reset();
  });
  going.start(5);
  const fs::path file = scratch / "note.txt";
  std::ofstream(file, std::ios::binary) << "twelve bytes";
  ShareOutbox outbox(scratch / "Outbox");
  SharedItem item;
  item.id = Uuid::random();
  item.kind = SharedItem::Kind::file;
  const auto outcome = link->sendFromOutbox(outbox.add(item, file), outbox);
  going.stop();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "Lost the connection to your computer.");
  EXPECT_EQ(outbox.entries().size(), 1u) << "kept to be sent again";
}

}  // namespace
}  // namespace brevanto
