// The phone's side of the link on its own: its status and the events it tells, what
// it makes of the paired computer's envelopes (and of forged, replayed and foreign
// ones), pairing with a code, and the events kept for an owner that falls behind.
#include <gtest/gtest.h>

#include <QSettings>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "link/Envelope.h"
#include "link/RemoteClient.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

using Kind = RemoteClient::Event::Kind;
using Status = RemoteClient::Status;

// Drives a RemoteClient with no network and no threads: the test hands it framed bytes and reads
// back the events. The computer is played by macKey, machine and sequence. scratch is declared
// first because settings keeps its file there, and secrets and store follow what they are built
// from.
class Phone : public ::testing::Test {
 protected:
  Phone()
      : settings(std::make_unique<QSettings>(QString::fromStdString((scratch / "phone.conf").string()),
                                             QSettings::IniFormat)),
        secrets(std::make_unique<testing::FakeKeyring>(keyring), settings),
        store(secrets, settings) {}

  // Clients made in one test share the store and settings, and scope alone keeps them apart. Their
  // clock reads now, so time stands still unless a test moves it.
  std::unique_ptr<RemoteClient> makeClient(const std::string& scope = "") {
    return std::make_unique<RemoteClient>("Ada's iPhone", scope, store, settings, [this] { return now; });
  }
  // An envelope from the computer, framed.
  std::string fromMac(const Payload& payload, const SigningKey* key = nullptr, std::optional<Uuid> sender = {}) {
    // Each call raises sequence, so two calls with the same payload make two different envelopes.
    // A replay has to reuse the bytes of one call. Passing another key or sender gives an envelope
    // that is forged or comes from a different computer.
    return EnvelopeCodec::frame(
        Envelope::make(payload, sender.value_or(machine), ++sequence, now).signedWith(key ? *key : macKey));
  }
  // Matches what pairing has to produce: the pairing test uses a code with this address and pin
  // and an accept with this key, then compares the result with mac().
  PairedMac mac() const {
    return {machine, "Desk", "desk.local", 7879, LinkBytes{std::string(32, 'p')}, LinkBytes{macKey.publicKey()}};
  }
  static std::vector<Kind> kinds(const std::vector<RemoteClient::Event>& events) {
    std::vector<Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }

  testing::ScratchFolder scratch;
  Settings settings;
  testing::Keyring keyring;
  SecretStore secrets;
  LinkStore store;
  LinkDate now{1767225600};
  SigningKey macKey = SigningKey::generate();
  Uuid machine = Uuid::random();
  std::uint64_t sequence = 1000;
};

TEST_F(Phone, TellsEachChangeOfStatusOnce) {
  auto client = makeClient();
  EXPECT_EQ(client->status(), Status{});
  EXPECT_FALSE(client->pairedMac());
  EXPECT_TRUE(client->takeEvents().empty()) << "a new client says nothing and dials nothing";
  client->forget();
  EXPECT_TRUE(client->takeEvents().empty()) << "forgetting while idle changes nothing";

  // Five calls give three events. The repeated connecting and the repeated waiting(2) are dropped,
  // while waiting(3) to waiting(2) counts as a change because the seconds are part of the status.
  client->setStatus({Status::Kind::connecting});
  client->setStatus({Status::Kind::connecting});
  client->setStatus(Status::waiting(3));
  client->setStatus(Status::waiting(2));
  client->setStatus(Status::waiting(2));
  const auto events = client->takeEvents();
  ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::status, Kind::status, Kind::status}));
  EXPECT_EQ(events[1].status, Status::waiting(3));
  EXPECT_EQ(events[2].status, Status::waiting(2));
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(client->commandFrame({RemoteCommand::Marker{}}), std::nullopt) << "not connected: nothing sent";
}

TEST_F(Phone, ActsOnlyOnThePairedComputersGenuineEnvelopes) {
  auto client = makeClient();
  client->connect(mac());
  // For a paired computer the client counts as connected once the transport is ready. It returns
  // the first frame for the caller to send, rather than sending it itself.
  const std::string ask = client->connectionReady();
  EXPECT_TRUE(client->isConnected());
  // Connected, it asks for the computer's state at once.
  const Envelope asked = EnvelopeCodec::decode(ask);
  EXPECT_EQ(asked.sender, client->deviceID());
  EXPECT_EQ(asked.payload, Payload::command({RemoteCommand::RequestState{}}));
  EXPECT_EQ(kinds(client->takeEvents()), (std::vector<Kind>{Kind::status, Kind::status}));

  RemoteState state;
  state.macName = "Desk";
  state.phase = RemoteState::Phase::recording;
  const SigningKey stranger = SigningKey::generate();
  // Made once and used in two rows, so the second row is a true replay with the same sequence
  // number. The braces below evaluate their rows in order, so the later envelopes carry rising
  // numbers.
  const std::string stateFrame = fromMac(Payload::state(state));
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Kind> told;
  };
  const Case cases[] = {
      {"the state", stateFrame, {Kind::state}},
      {"the same envelope again", stateFrame, {}},
      {"an approval list", fromMac(Payload::approval({ApprovalMessage::Pending{{}}})), {Kind::message}},
      {"a chat payload", fromMac(Payload::chat({ChatMessage::Refresh{}})), {Kind::message}},
      {"a camera payload", fromMac(Payload::camera({CameraMessage::Detach{}})), {Kind::message}},
      {"a tool result", fromMac(Payload::tool({ToolMessage::Result{Uuid::random(), true, {}}})), {Kind::message}},
      {"a tool call", fromMac(Payload::tool({ToolMessage::Call{Uuid::random(), "list_projects", {}}})), {}},
      {"a command", fromMac(Payload::command({RemoteCommand::Marker{}})), {}},
      {"a pairing message", fromMac(Payload::pairing({PairingMessage::Reject{"no"}})), {}},
      {"another key", fromMac(Payload::state(state), &stranger), {}},
      {"another computer", fromMac(Payload::unpaired(), &stranger, Uuid::random()), {}},
      {"a frame that is no envelope", std::string("\0\0\0\x02{}", 6), {}},
  };
  // One client goes through every row, so a rejected envelope must neither drop the connection nor
  // stop the genuine ones after it. The last row needs its explicit length of 6 because the text
  // starts with zero bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kinds(client->received(c.bytes)), c.told);
    EXPECT_TRUE(client->isConnected());
  }
  const auto events = client->received(fromMac(Payload::state(state)));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, state);

  // Frames split anywhere still arrive whole.
  const std::string chat = fromMac(Payload::chat({ChatMessage::Stop{}}));
  // Fed one byte at a time, the frame gives no event until its last byte, so the client has to
  // keep the unfinished part between calls.
  for (std::size_t i = 0; i + 1 < chat.size(); ++i) EXPECT_TRUE(client->received(chat.substr(i, 1)).empty());
  EXPECT_EQ(kinds(client->received(chat.substr(chat.size() - 1))), std::vector<Kind>{Kind::message});

  // A lost connection leaves it connecting; a told unpairing lets the computer go.
  client->connectionEnded();
  EXPECT_EQ(client->status(), Status{Status::Kind::connecting});
  // Clears the status event of the lost connection, so the list below holds just what the
  // unpairing caused.
  client->takeEvents();
  const auto unpaired = client->received(fromMac(Payload::unpaired()));
  ASSERT_EQ(kinds(unpaired), (std::vector<Kind>{Kind::unpaired, Kind::status}));
  EXPECT_EQ(unpaired[1].status, Status{});
  EXPECT_FALSE(client->pairedMac());
}

TEST_F(Phone, PairsWithACodeOrHearsWhyNot) {
  auto client = makeClient();
  const PairingCode code{machine, "Desk", "token-1", "desk.local", 7879, LinkBytes{std::string(32, 'p')}};
  client->pair(code);
  EXPECT_EQ(client->status(), Status{Status::Kind::connecting});
  const Envelope hello = EnvelopeCodec::decode(client->connectionReady());
  // std::get throws if the frame holds another kind of message, so reaching the checks already
  // shows it is a pairing hello.
  const auto& said = std::get<PairingMessage::Hello>(std::get<Payload::Pairing>(hello.payload.value).value.value);
  EXPECT_EQ(said.deviceID, client->deviceID());
  EXPECT_EQ(said.token, "token-1");
  EXPECT_EQ(said.deviceName, "Ada's iPhone");
  EXPECT_EQ(client->status(), Status{Status::Kind::connecting}) << "connecting until the computer accepts";
  client->takeEvents();

  // An accept signed by a key other than the one it carries is no accept.
  const SigningKey other = SigningKey::generate();
  const PairingMessage accept{PairingMessage::Accept{LinkBytes{macKey.publicKey()}, machine, "Desk"}};
  // Before pairing the client knows no key for the computer, so the accept must be signed by the
  // very key it carries. The mismatch is ignored without ending the attempt, and the properly
  // signed accept after it still pairs.
  EXPECT_TRUE(client->received(fromMac(Payload::pairing(accept), &other)).empty());
  const auto events = client->received(fromMac(Payload::pairing(accept)));
  ASSERT_EQ(kinds(events), (std::vector<Kind>{Kind::status, Kind::paired}));
  EXPECT_EQ(events[0].status, Status{Status::Kind::connected});
  EXPECT_EQ(events[1].mac, mac());
  EXPECT_EQ(client->pairedMac(), mac());

  // Refused: told why, and back to idle without a computer.
  auto refused = makeClient();
  refused->pair(code);
  refused->connectionReady();
  refused->takeEvents();
  const auto no = refused->received(fromMac(Payload::pairing({PairingMessage::Reject{"The code has expired."}})));
  ASSERT_EQ(kinds(no), (std::vector<Kind>{Kind::pairingFailed, Kind::status}));
  EXPECT_EQ(no[0].reason, "The code has expired.");
  EXPECT_EQ(refused->status(), Status{});
  // With the code dropped, it can't be dialled again after the refusal.
  EXPECT_FALSE(refused->pendingCode());
}

TEST_F(Phone, KeepsTheNewest32EventsForAnOwnerThatFallsBehind) {
  auto client = makeClient();
  // Each number of seconds is a new status, so this makes 40 events. The oldest 8 are dropped to
  // keep 32, which leaves waiting(9) to waiting(40).
  for (int seconds = 1; seconds <= 40; ++seconds) client->setStatus(Status::waiting(seconds));
  const auto kept = client->takeEvents();
  ASSERT_EQ(kept.size(), RemoteClient::kKeptEvents);
  EXPECT_EQ(kept.front().status, Status::waiting(9));
  EXPECT_EQ(kept.back().status, Status::waiting(40));
  EXPECT_TRUE(client->takeEvents().empty());
}

TEST(PhoneBackoff, DoublesToThirtySecondsAndStartsAgainAfterALongConnection) {
  RemoteClient::Backoff backoff;
  struct Step {
    double elapsed, factor, pause;
  };
  // The pause doubles 1, 2, 4, 8, 16 and then stops at 30 instead of 32, before the factor is
  // applied: 30 times 0.5 gives 15. A connection of 59 seconds doesn't start the series again, but
  // one of 61 does, and after 60.5 the pause is 1 times 0.75.
  const Step steps[] = {
      {0, 1, 1},  {0.5, 1, 2},   {3, 1, 4},  {0, 1, 8}, {0, 1, 16},  {0, 1, 30},
      {0, 1, 30}, {59, 0.5, 15}, {61, 1, 1}, {0, 1, 2}, {0, 0.5, 2}, {60.5, 0.75, 0.75},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << "after " << step.elapsed << " s, scaled by " << step.factor);
    EXPECT_DOUBLE_EQ(backoff.pause(step.elapsed, step.factor), step.pause);
  }
  // Rounds up to whole seconds, so a short pause is told as 1 rather than 0, while an exact 2.0
  // stays 2.
  EXPECT_EQ(RemoteClient::Backoff::retryIn(0.75), 1);
  EXPECT_EQ(RemoteClient::Backoff::retryIn(2.0), 2);
  EXPECT_EQ(RemoteClient::Backoff::retryIn(2.01), 3);
  for (int i = 0; i < 2000; ++i) {
    const double factor = RemoteClient::Backoff::randomFactor();
    ASSERT_GE(factor, 0.5);
    ASSERT_LE(factor, 1.0);
  }
}

TEST_F(Phone, AnAddressFoundOnTheNetworkIsTrustedOnlyByThePin) {
  auto client = makeClient();
  EXPECT_EQ(client->target(), std::nullopt) << "nothing to dial";
  client->connect(mac());
  const RemoteClient::Target stored{machine, "desk.local", 7879, mac().pin};
  EXPECT_EQ(client->target(), stored);
  struct Case {
    const char* what;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    RemoteClient::Target dialled;
  };
  // An address equal to the stored one gives the plain stored target. A different host or port is
  // dialled with the last field true, which marks it as found. The pin comes from the pairing in
  // each case, so the network can change where the phone dials but not whom it accepts.
  const Case cases[] = {
      {"not found", std::nullopt, std::nullopt, stored},
      {"found where it was", "desk.local", 7879, stored},
      {"found elsewhere", "desk-2.local", 7879, {machine, "desk-2.local", 7879, mac().pin, true}},
      {"found on another port", "desk.local", 9000, {machine, "desk.local", 9000, mac().pin, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(client->shouldDiscover());
    EXPECT_EQ(client->dialTarget(c.host, c.port), c.dialled);
  }
  // A found address that failed the pin: the next attempt dials the stored one
  // without looking; the one after looks again.
  client->pinFailed(true);
  // The skip lasts for one attempt. dialTarget ignores the address it is given, returns the stored
  // one and uses the skip up, so shouldDiscover is true again right after it.
  EXPECT_FALSE(client->shouldDiscover());
  EXPECT_EQ(client->dialTarget("elsewhere.local", 1), stored);
  EXPECT_TRUE(client->shouldDiscover());
  EXPECT_EQ(client->status(), Status{Status::Kind::connecting});
  // The stored address failing the pin stops the client.
  client->pinFailed(false);
  EXPECT_EQ(client->status(), Status{Status::Kind::refused});
  // A pairing code is dialled before the paired computer.
  const PairingCode code{Uuid::random(), "Studio", "t", "studio.local", 7000, LinkBytes{std::string(32, 'q')}};
  client->pair(code);
  EXPECT_EQ(client->target(), (RemoteClient::Target{code.machineID, "studio.local", 7000, code.pin}));
}

TEST_F(Phone, EachScopeIsItsOwnDevice) {
  const auto a = makeClient("a.");
  const auto b = makeClient("b.");
  // Made after a with the same scope, it gets the id that a left in the shared store instead of a
  // new one.
  const auto again = makeClient("a.");
  EXPECT_NE(a->deviceID(), b->deviceID());
  EXPECT_EQ(a->deviceID(), again->deviceID());
}

TEST(PhoneToolCall, TheComputersAnswerGivesTheResultOrTheFailuresWords) {
  struct Case {
    bool ok;
    std::string json;
    RemoteClient::ToolAnswer expected;
  };
  // A success hands its text on unread with the error empty. A failure leaves json empty and takes
  // its words from a string under error. A number there, an array in place of the object, or empty
  // input gives the general sentence.
  const std::vector<Case> cases = {
      {true, R"({"ok":true,"text":"Done."})", {true, R"({"ok":true,"text":"Done."})", ""}},
      {true, "not even JSON", {true, "not even JSON", ""}},  // handed on as it came
      {false, R"({"error":"No tool is called frob."})", {false, "", "No tool is called frob."}},
      {false, R"({"error":42})", {false, "", "The tool failed."}},
      {false, R"(["error"])", {false, "", "The tool failed."}},
      {false, "", {false, "", "The tool failed."}},
      // An error document nested past the reader's limit is not read for its words.
      {false,
       R"({"error":"Read me.","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       {false, "", "The tool failed."}},
  };
  for (const auto& c : cases) {
    const auto answer = RemoteClient::toolAnswer({Uuid::random(), c.ok, LinkBytes{c.json}});
    // Cut to 60 characters because the last document is over 200,000 bytes long and would swamp a
    // failure message.
    EXPECT_EQ(answer.ok, c.expected.ok) << c.json.substr(0, 60);
    EXPECT_EQ(answer.json, c.expected.json) << c.json.substr(0, 60);
    EXPECT_EQ(answer.error, c.expected.error) << c.json.substr(0, 60);
  }
}

}  // namespace
}  // namespace brevanto
