// The host's pairing, trusted phones and envelope checks, and a phone's side of
// pairing, over streams held in memory; the keyring is a fake one that can refuse.
#include <gtest/gtest.h>

#include <QSettings>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Base64.h"
#include "foundation/Text.h"
#include "link/RemoteClient.h"
#include "link/RemoteHost.h"
#include "support/FakeKeyring.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

// The clock's starting value in seconds. The host and the phones made by makePhone read the
// fixture's now through a lambda, so a test that changes now.seconds moves time for both sides at
// once.
constexpr double kNow = 1767000000;

// A stream in memory: what the host sends is kept for the phone to read.
class MemoryStream final : public LinkStream {
 public:
  // The number stands for the transport connection. Two streams given the same number count as one
  // connection to the host, which the tests of connection ownership and of the stream limit rely
  // on.
  explicit MemoryStream(std::uint64_t connection) : connection_(connection) {}
  std::uint64_t connection() const override { return connection_; }
  // Appends, so several frames sent before the next take() come out as one run of bytes, as they
  // might from a real transport.
  void send(std::string frame) override { sent += frame; }
  // Sets a flag and leaves sent alone, so a test can still read what the host wrote to a stream it
  // has closed.
  void cancel() override { cancelled = true; }
  // Empties the buffer as it reads it, so an answer is seen once and a later empty result means
  // that nothing new was sent.
  std::string take() { return std::exchange(sent, {}); }
  std::string sent;
  bool cancelled = false;

 private:
  std::uint64_t connection_;
};

class LinkHost : public ::testing::Test {
 protected:
  // The phone side gets its own settings file and keyring, so neither side can find the other's
  // keys or ids by accident. The order matters: the secret store needs the settings, the link
  // store needs both, and makePhone needs the link store.
  LinkHost() {
    settings = std::make_unique<Settings>(std::make_unique<QSettings>(
        QString::fromStdString((scratch / "settings.conf").string()), QSettings::IniFormat));
    phoneSettings = std::make_unique<Settings>(
        std::make_unique<QSettings>(QString::fromStdString((scratch / "phone.conf").string()), QSettings::IniFormat));
    relaunch();
    phoneSecrets = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(phoneKeyring), *phoneSettings);
    phoneStore = std::make_unique<LinkStore>(*phoneSecrets, *phoneSettings);
    phone = makePhone("Ada's iPhone", "");
  }
  // Starts the host again as a new run of the program would: the stores and the host are built
  // anew, while the settings and the fake keyring's items live on in the fixture. The old host
  // goes first because it was built on the store replaced below. If the start throws, host stays
  // null until a later relaunch succeeds.
  void relaunch() {
    host.reset();
    secrets = std::make_unique<SecretStore>(std::make_unique<testing::FakeKeyring>(keyring), *settings);
    store = std::make_unique<LinkStore>(*secrets, *settings);
    RemoteHost::Callbacks callbacks;
    // Keeps a record of each announcement, so a test can look at the last one instead of relying
    // on how many there were.
    callbacks.devicesChanged = [this](const std::vector<TrustedDevice>& devices, const std::set<Uuid>& connected) {
      announced.push_back({devices.size(), connected});
    };
    callbacks.command = [this](const RemoteCommand& command, const Uuid& device) {
      commands.push_back({command, device});
    };
    // Answers with the same fixed message whatever came in, which lets a test follow a reply back
    // to the phone.
    callbacks.message = [this](const Payload& payload, const Uuid&) -> std::optional<Payload> {
      messages.push_back(payload);
      return Payload::chat({ChatMessage::Refresh{}});
    };
    // An offer is answered with a resume point at 0 and other share messages with nothing, so a
    // chunk that is taken leaves the stream empty. This callback does not mention binary chunks;
    // the host adds that to the answer itself.
    callbacks.share = [this](const ShareMessage& message, const Uuid&) -> std::optional<ShareMessage> {
      shares.push_back(message);
      if (const auto* offer = std::get_if<ShareMessage::Offer>(&message.value))
        return ShareMessage{ShareMessage::ResumeFrom{offer->value.id, 0}};
      return std::nullopt;
    };
    // The clock is passed as a lambda that reads now at each call, so a change to it reaches a
    // host that is already running.
    host = std::make_unique<RemoteHost>("Desk", "", callbacks, *store, *settings, [this] { return now; });
    // The port, pin and name given here are what a pairing code carries. Without this call there
    // would be no code to pair with, since a host that is not listening returns none.
    host->setListening(7000, LinkBytes{std::string(32, 'p')}, "desk.local");
  }
  // All phones share one phoneStore, so scope is what keeps them apart: it prefixes the names
  // their data is kept under, as in "other.client.signingKey" for the scope "other.". Two phones
  // with the same scope would share a key.
  std::unique_ptr<RemoteClient> makePhone(const std::string& name, const std::string& scope) {
    return std::make_unique<RemoteClient>(name, scope, *phoneStore, *phoneSettings, [this] { return now; });
  }
  // What the phone saw, past its status changes.
  static std::vector<RemoteClient::Event> withoutStatus(std::vector<RemoteClient::Event> events) {
    // Status changes come mixed in with the events under test; dropping them lets the tests count
    // events exactly.
    std::erase_if(events, [](const auto& e) { return e.kind == RemoteClient::Event::Kind::status; });
    return events;
  }
  // Pairs `client` on a new stream; the events the phone saw.
  std::vector<RemoteClient::Event> pair(RemoteClient& client, MemoryStream& stream,
                                        std::optional<PairingCode> code = std::nullopt) {
    // Without a code given, a fresh one is asked for. The host must be listening, as the optional
    // is dereferenced below without a check.
    if (!code) code = host->pairingCode();
    // The host has to be told of a stream before it is handed bytes from it. The hello then goes
    // in and the host's answer is read from the same stream in one go, with no waiting.
    EXPECT_TRUE(host->opened(&stream));
    host->received(&stream, client.beginPairing(*code));
    return withoutStatus(client.received(stream.take()));
  }

  // Declared first so that it is destroyed last: the settings files of both sides live in this
  // folder. In the same way the host comes after the stores it uses and goes before them.
  testing::ScratchFolder scratch;
  std::unique_ptr<Settings> settings, phoneSettings;
  testing::Keyring keyring, phoneKeyring;
  std::unique_ptr<SecretStore> secrets, phoneSecrets;
  std::unique_ptr<LinkStore> store, phoneStore;
  LinkDate now{kNow};
  std::unique_ptr<RemoteHost> host;
  std::unique_ptr<RemoteClient> phone;
  std::vector<std::pair<std::size_t, std::set<Uuid>>> announced;
  std::vector<std::pair<RemoteCommand, Uuid>> commands;
  std::vector<Payload> messages;
  std::vector<ShareMessage> shares;  // as the host handed them on
};

using Kind = RemoteClient::Event::Kind;

// Follows one phone from the code through pairing, talk in both directions and a restart. The
// phone object stays the same throughout, so after the restart it speaks with the key and id it
// paired with.
TEST_F(LinkHost, APhonePairsWithAFreshCodeAndIsTrustedAfterARestart) {
  const auto code = host->pairingCode();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->host, "desk.local");
  EXPECT_EQ(code->port, 7000);
  EXPECT_EQ(code->token.size(), 43u);
  MemoryStream stream(1);
  const auto events = pair(*phone, stream, code);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].kind, Kind::paired);
  EXPECT_EQ(events[0].mac->machineID, host->machineID());
  EXPECT_EQ(events[0].mac->signingKey.data, host->publicKey());
  EXPECT_EQ(events[0].mac->pin, code->pin);
  ASSERT_EQ(host->devices().size(), 1u);
  EXPECT_EQ(host->devices()[0].name, "Ada's iPhone");
  EXPECT_EQ(host->connected(), std::set<Uuid>{phone->deviceID()});
  ASSERT_FALSE(announced.empty());
  // The last announcement is the one that counts, as the host may announce more than once while
  // pairing.
  EXPECT_EQ(announced.back().second, std::set<Uuid>{phone->deviceID()});

  // The paired phone talks; its messages reach the program and answers come back.
  host->received(&stream, phone->frame(Payload::command({RemoteCommand::Marker{}})));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].second, phone->deviceID());
  host->received(&stream, phone->frame(Payload::chat({ChatMessage::Stop{}})));
  ASSERT_EQ(messages.size(), 1u);
  // Read without withoutStatus: one event in all means that a plain answer brings no status change
  // with it.
  const auto answer = phone->received(stream.take());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].payload, Payload::chat({ChatMessage::Refresh{}}));

  // Copied out before relaunch, which destroys the host they are read from.
  const Uuid machine = host->machineID();
  const std::string key = host->publicKey();
  relaunch();
  EXPECT_EQ(host->machineID(), machine);
  EXPECT_EQ(host->publicKey(), key) << "the key the phone knows";
  ASSERT_EQ(host->devices().size(), 1u);
  EXPECT_TRUE(host->connected().empty());
  MemoryStream again(2);
  // No hello is sent on this stream and no code is used. The signature of the first envelope,
  // checked against the stored list, is enough to register the phone as connected.
  ASSERT_TRUE(host->opened(&again));
  host->received(&again, phone->frame(Payload::command({RemoteCommand::RequestState{}})));
  EXPECT_EQ(host->connected(), std::set<Uuid>{phone->deviceID()}) << "known again by its first envelope";
  host->ended(&again);
  EXPECT_TRUE(host->connected().empty());
}

// A code can fail for three reasons, tried one at a time: it was used, it is too old, or its token
// was not issued by this host.
TEST_F(LinkHost, EachCodeServesOnceAndForTwoMinutes) {
  EXPECT_EQ(host->pairingCode()->token.size(), 43u);
  // Both codes are open at once. That a still pairs below shows that making b does not cancel the
  // code before it.
  const auto a = host->pairingCode(), b = host->pairingCode();
  EXPECT_NE(a->token, b->token);
  MemoryStream s1(1), s2(2), s3(3);
  EXPECT_EQ(pair(*phone, s1, a)[0].kind, Kind::paired);
  const auto spent = pair(*phone, s2, a);
  ASSERT_EQ(spent.size(), 1u);
  EXPECT_EQ(spent[0].kind, Kind::pairingFailed);
  EXPECT_EQ(spent[0].reason, "This pairing code has expired. Show a new one on your Mac.");
  // One second past the two minutes. The code b has not been used, so its age alone can be the
  // reason it is refused.
  now.seconds += 121;
  EXPECT_EQ(pair(*phone, s3, b)[0].kind, Kind::pairingFailed) << "b expired";
  MemoryStream s4(4);
  // Starts from a real, fresh code, so the host, port and pin are right and the token alone is
  // wrong.
  auto forged = *host->pairingCode();
  forged.token = SecureRandom::token(32);
  EXPECT_EQ(pair(*phone, s4, forged)[0].kind, Kind::pairingFailed) << "a token never issued";

  host->setListening(std::nullopt, std::nullopt);
  EXPECT_EQ(host->pairingCode(), std::nullopt) << "not listening";
  EXPECT_TRUE(s1.cancelled) << "stopping drops every stream";
}

// The hello must be refused for the mismatch between its named device and its sender, so the test
// takes care that everything else about it is valid: a fresh code, a well-formed envelope and a
// good signature.
TEST_F(LinkHost, AHelloMustComeFromTheDeviceItNames) {
  const auto code = host->pairingCode();
  // A hello for this phone's id, signed by another phone's key and sent as that phone.
  auto other = makePhone("Mallory", "other.");
  MemoryStream stream(1);
  ASSERT_TRUE(host->opened(&stream));
  std::string hello = other->beginPairing(*code);
  Envelope e = EnvelopeCodec::decode(hello);
  // A reference into e, not a copy, so the id set on the next line is part of what gets signed
  // afterwards.
  auto& h = std::get<PairingMessage::Hello>(std::get<Payload::Pairing>(e.payload.value).value.value);
  h.deviceID = phone->deviceID();
  // The very key that the other phone signs with, found under its scope's prefix in the shared
  // store.
  const auto otherKey = phoneStore->signingKey("other.client.signingKey");
  // Signed anew after the change. With the old signature the host would drop the envelope as
  // altered, and the test would pass without reaching the comparison of ids.
  host->received(&stream, EnvelopeCodec::frame(e.signedWith(otherKey)));
  const auto events = other->received(stream.take());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::pairingFailed);
  EXPECT_TRUE(host->devices().empty());
}

TEST_F(LinkHost, UnknownAndForeignSendersGetNothingDone) {
  MemoryStream stream(1);
  ASSERT_TRUE(host->opened(&stream));
  auto stranger = makePhone("Stranger", "stranger.");
  // Gives the stranger the host's real id and public key without pairing. It can then address the
  // host properly and check the host's reply, so what is missing is the host's trust in it.
  stranger->connect(PairedMac{host->machineID(), "Desk", "desk.local", 7000, {}, LinkBytes{host->publicKey()}});
  host->received(&stream, stranger->frame(Payload::command({RemoteCommand::StartRecording{}})));
  EXPECT_TRUE(commands.empty());
  const auto told = withoutStatus(stranger->received(stream.take()));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, Kind::unpaired) << "an unknown sender is told it is not paired";

  // Two trusted phones: a connection belongs to the first verified on it.
  MemoryStream adaStream(2), bobStream(3);
  pair(*phone, adaStream);
  auto bob = makePhone("Bob", "bob.");
  pair(*bob, bobStream);
  ASSERT_EQ(host->devices().size(), 2u);
  // Has the same connection number as adaStream, so it belongs to Ada's phone before anything is
  // received on it.
  MemoryStream second(2);  // another stream of Ada's connection
  ASSERT_TRUE(host->opened(&second));
  // Bob is paired and his envelope is properly signed, so the reason to drop it is the connection
  // it came on. The drop does not close the stream: Ada's command on it is taken right after.
  host->received(&second, bob->frame(Payload::command({RemoteCommand::StopRecording{}})));
  EXPECT_TRUE(commands.empty()) << "Bob's envelope on Ada's connection is dropped";
  host->received(&second, phone->frame(Payload::command({RemoteCommand::StopRecording{}})));
  ASSERT_EQ(commands.size(), 1u);

  // A replayed envelope and a forged one are dropped.
  const std::string frame = phone->frame(Payload::command({RemoteCommand::Marker{}}));
  host->received(&adaStream, frame);
  host->received(&adaStream, frame);
  // One command came through the second stream and one through this one; the repeat of the same
  // bytes adds none.
  EXPECT_EQ(commands.size(), 2u) << "the replay is dropped";
  std::string forged = phone->frame(Payload::command({RemoteCommand::Marker{}}));
  // Swaps one character near the end for one that is sure to differ: an 'A' becomes 'B' and
  // anything else becomes 'A'. The length stays right, so the frame is still read as a whole.
  forged[forged.size() - 20] = forged[forged.size() - 20] == 'A' ? 'B' : 'A';
  host->received(&adaStream, forged);
  EXPECT_EQ(commands.size(), 2u);
  now.seconds += 130;
  host->received(&adaStream, phone->frame(Payload::command({RemoteCommand::Marker{}})));
  EXPECT_EQ(commands.size(), 3u) << "the phone's own clock moved too";
}

// The resume point offers binary chunks (a computer from before them offers nothing,
// and its resume point reads as it always did), and a binary chunk reaches the share
// handler byte for byte only past every check a JSON one passes: the sender's key
// over its header and, through their digest, its bytes; the replay guard; a known
// sender. A JSON chunk after the offer is still taken.
TEST_F(LinkHost, BinaryChunksAreOfferedAndCheckedAsJsonOnesAre) {
  MemoryStream stream(1);
  pair(*phone, stream);
  const Uuid item = Uuid::random();
  SharedItem offered;
  offered.id = item;
  offered.kind = SharedItem::Kind::file;
  // Hands the host's bytes to the phone and returns the first resume point the phone reads from
  // them, or nothing if there is none.
  const auto resumeOf = [&](const std::string& bytes) -> std::optional<ShareMessage::ResumeFrom> {
    for (const auto& e : withoutStatus(phone->received(bytes)))
      if (e.payload)
        if (const auto* share = std::get_if<Payload::Share>(&e.payload->value))
          if (const auto* r = std::get_if<ShareMessage::ResumeFrom>(&share->value.value)) return *r;
    return std::nullopt;
  };
  host->received(&stream, phone->frame(Payload::share({ShareMessage::Offer{offered}})));
  const std::string offerAnswer = stream.take();
  // Looks at the bytes on the wire as well as the parsed value, because a phone can act only on a
  // key that is really written.
  EXPECT_NE(offerAnswer.find(R"("binary":true)"), std::string::npos);
  const auto resume = resumeOf(offerAnswer);
  ASSERT_TRUE(resume);
  EXPECT_TRUE(resume->binary);
  host->setBinaryChunks(false);
  host->received(&stream, phone->frame(Payload::share({ShareMessage::Offer{offered}})));
  const std::string oldAnswer = stream.take();
  EXPECT_EQ(oldAnswer.find("binary"), std::string::npos) << "a computer from before them writes no such key";
  ASSERT_TRUE(resumeOf(oldAnswer));
  EXPECT_FALSE(resumeOf(oldAnswer)->binary);
  host->setBinaryChunks(true);
  // The two offers above were recorded too; from here on the counts are of chunks and start at
  // zero.
  shares.clear();

  std::string bytes(300000, '\0');
  // The second term shifts the pattern, so that it does not simply repeat every 256 bytes: byte 0
  // is 0, while byte 256 is 1792 + 1, which is 1 modulo 256. A block put in the wrong place would
  // show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string frame = phone->chunkFrame(item, 0, bytes);
  // The four bytes before this one are the frame's length; this one marks the frame as a binary
  // chunk.
  ASSERT_EQ(frame[4], '\x01');
  EXPECT_EQ(frame.find(R"("data")"), std::string::npos) << "the bytes are not in the header";
  host->received(&stream, frame);
  ASSERT_EQ(shares.size(), 1u);
  const auto* chunk = std::get_if<ShareMessage::Chunk>(&shares[0].value);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->id, item);
  EXPECT_EQ(chunk->offset, 0);
  EXPECT_TRUE(chunk->data.data == bytes) << "the bytes arrive as sent";

  host->received(&stream, frame);
  EXPECT_EQ(shares.size(), 1u) << "a replayed chunk is dropped";

  // One byte changed: of the bytes, of the header's offset, of the signature.
  const std::string next = phone->chunkFrame(item, 300000, bytes);
  // A binary frame is laid out as four bytes of length, one mark byte, four bytes of header length
  // with the highest first, the JSON header, then the raw bytes. Header length bytes 0, 0, 1, 44
  // would mean 300, so the header would end at 9 + 300 = 309.
  const std::size_t headerEnd =
      9 + (std::size_t(std::uint8_t(next[5])) << 24 | std::size_t(std::uint8_t(next[6])) << 16 |
           std::size_t(std::uint8_t(next[7])) << 8 | std::uint8_t(next[8]));
  const std::size_t offsetAt = next.find("300000");
  // The text searched for is 13 characters long, so adding 14 gives the second character of the
  // signature. The loop goes three further, which is still inside it.
  const std::size_t signatureAt = next.find(R"("signature":")") + 14;
  ASSERT_LT(offsetAt, headerEnd);
  for (const std::size_t at : {headerEnd + 1000, next.size() - 1, offsetAt, signatureAt + 3}) {
    SCOPED_TRACE(at);
    std::string tampered = next;
    // Each branch changes the byte but keeps the frame's length. The offset 300000 becomes 400000,
    // still a proper number, so parsing cannot be what catches it. For a letter, flipping 0x20
    // changes its case.
    tampered[at] = tampered[at] == '3' ? '4' : tampered[at] == 'A' ? 'B' : char(tampered[at] ^ 0x20);
    host->received(&stream, tampered);
    EXPECT_EQ(shares.size(), 1u) << "a tampered chunk is dropped";
    EXPECT_TRUE(stream.take().empty()) << "and gets no answer";
  }
  // The altered copies carried the same envelope identity as this frame. It is still taken, so the
  // host must not note an envelope as seen until its signature and digest have passed; otherwise a
  // damaged copy would block the real one.
  host->received(&stream, next);
  EXPECT_EQ(shares.size(), 2u) << "the untouched chunk is taken after them";

  now.seconds += 130;  // the phone's clock stands still: its chunk is stale
  // Made while the shared clock is ahead. Once the clock is set back, the host sees a chunk dated
  // 130 seconds into its future, so the time check has to work in that direction too.
  std::string stale = phone->chunkFrame(item, 600000, bytes);
  now.seconds -= 130;
  host->received(&stream, stale);
  EXPECT_EQ(shares.size(), 2u) << "a chunk from far off in time is dropped";

  host->received(&stream, phone->frame(Payload::share({ShareMessage::Chunk{item, 600000, LinkBytes{"json"}}})));
  ASSERT_EQ(shares.size(), 3u) << "a JSON chunk is taken as before";
  EXPECT_EQ(std::get<ShareMessage::Chunk>(shares[2].value).data.data, "json");

  // A phone this computer does not know is told so, as for any envelope.
  MemoryStream strangerStream(5);
  ASSERT_TRUE(host->opened(&strangerStream));
  auto stranger = makePhone("Stranger", "stranger.");
  stranger->connect(PairedMac{host->machineID(), "Desk", "desk.local", 7000, {}, LinkBytes{host->publicKey()}});
  // The stranger signs with its own key and names the right host, so the chunk is well formed; it
  // is the sender that the host does not know.
  host->received(&strangerStream, stranger->chunkFrame(item, 600004, bytes));
  EXPECT_EQ(shares.size(), 3u);
  const auto told = withoutStatus(stranger->received(strangerStream.take()));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, Kind::unpaired);
}

// A chunk's frame that arrives in pieces, as the transport hands it over, has its
// bytes' digest taken while the rest comes: it is checked as a whole one is, whatever
// the pieces, a frame behind it in the same piece included. The transport may also
// have the frames kept until it acknowledged what it read: nothing is handled before
// it asks, then every frame in the order it came, and what came before a stream ends
// is handled before the end.
TEST_F(LinkHost, BinaryChunksArrivingInPiecesAreCheckedAsWholeOnes) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 97);
  // The same checks run through both ways in: received(), which handles a frame as soon as it is
  // complete, and arrived(), which keeps the bytes until handleArrived() or the end of the stream.
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept until handled" : "handled at once");
    MemoryStream stream(kept ? 2 : 1);
    pair(*phone, stream);
    const Uuid item = Uuid::random();
    // Cuts the frames into runs of piece bytes, the last one shorter where they do not divide
    // evenly. The count is taken before the first piece, so a frame handled too early in the kept
    // mode is noticed.
    const auto feed = [&](const std::string& frames, std::size_t piece) {
      const std::size_t before = shares.size();
      for (std::size_t at = 0; at < frames.size(); at += piece)
        kept ? host->arrived(&stream, frames.substr(at, piece)) : host->received(&stream, frames.substr(at, piece));
      if (!kept) return;
      EXPECT_EQ(shares.size(), before) << "nothing is handled before the transport asks";
      host->handleArrived();
    };
    std::int64_t offset = 0;
    // At 1 and 7 bytes even the length and header length arrive split. At 65536 a frame of a
    // little over 200000 bytes comes in four pieces, with the whole header in the first.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{65536}}) {
      SCOPED_TRACE(piece);
      const std::size_t before = shares.size();
      // A changed byte of the chunk's bytes, of its signature or of what it signs, the
      // header's checked ahead as the rest of the frame comes.
      const std::string sent = phone->chunkFrame(item, offset, bytes);
      const std::size_t signatureAt = sent.find(R"("signature":")") + 14;
      // The text searched for is 9 characters long, so this is the first digit of the offset.
      // Changing it leaves a valid number: 0 becomes 1, 400000 becomes 100000 and 1200000 becomes
      // 2200000.
      const std::size_t offsetAt = sent.find(R"("offset":)") + 9;
      // Lies near the end of the chunk's bytes, at a distance that varies with the piece: 1, 7,
      // 1000 or 536 bytes before the last one. A digest that stopped before the final piece would
      // miss it.
      const std::size_t dataAt = sent.size() - 1 - piece % 5000;
      for (const auto& [at, to] :
           {std::pair(dataAt, char(sent[dataAt] ^ 0x01)), std::pair(signatureAt, sent[signatureAt] == 'A' ? 'B' : 'A'),
            std::pair(offsetAt, sent[offsetAt] == '1' ? '2' : '1')}) {
        SCOPED_TRACE(at);
        std::string tampered = sent;
        tampered[at] = to;
        feed(tampered, piece);
        EXPECT_EQ(shares.size(), before) << "a changed byte is found";
        EXPECT_TRUE(stream.take().empty());
      }
      // Two frames back to back, the second starting inside the first one's last piece,
      // a changed one between them when kept, and an envelope behind them.
      std::string frames = phone->chunkFrame(item, offset, bytes);
      if (kept) {
        std::string changed = phone->chunkFrame(item, offset + 200000, bytes);
        // The middle of the frame falls in the chunk's bytes, as the header takes up far less than
        // half, so it is the digest that has to catch this.
        changed[changed.size() / 2] ^= 0x01;
        frames += changed;
      }
      frames += phone->chunkFrame(item, offset + 200000, bytes);
      // An ordinary envelope behind the binary frames shows that the reader finds the next frame's
      // start correctly and can go from one kind to the other.
      frames += phone->frame(Payload::share({ShareMessage::End{item}}));
      feed(frames, piece);
      // Two chunks and the end; the changed frame between them in the kept mode must not be
      // counted.
      ASSERT_EQ(shares.size(), before + 3);
      for (std::size_t i = before; i < before + 2; ++i) {
        const auto& chunk = std::get<ShareMessage::Chunk>(shares[i].value);
        EXPECT_EQ(chunk.offset, offset + std::int64_t(i - before) * 200000) << "in the order they came";
        EXPECT_TRUE(chunk.data.data == bytes) << "the bytes arrive as sent";
      }
      EXPECT_TRUE(std::holds_alternative<ShareMessage::End>(shares.back().value));
      offset += 400000;
    }
    if (!kept) continue;
    const std::size_t before = shares.size();
    host->arrived(&stream, phone->chunkFrame(item, offset, bytes));
    // handleArrived() is not called here, so ending the stream must itself work through what was
    // kept, or the last chunk would be lost.
    host->ended(&stream);
    EXPECT_EQ(shares.size(), before + 1) << "what came before the end is handled";
  }
}

// A chunk's frame holds at most the link's 1 MiB, as an envelope's does.
TEST_F(LinkHost, ABinaryChunkOverTheFrameLimitIsNotMade) {
  MemoryStream stream(1);
  pair(*phone, stream);
  // The limit is 1048576 bytes for the whole frame, so this leaves 48576 for the header.
  EXPECT_NO_THROW(phone->chunkFrame(Uuid::random(), 0, std::string(1000000, 'x')));
  try {
    // The bytes alone fill the limit here, so the header is bound to push the frame over it.
    phone->chunkFrame(Uuid::random(), 0, std::string(1 << 20, 'x'));
    ADD_FAILURE() << "a chunk over 1 MiB was framed";
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e.kind(), ProtocolError::Kind::frameTooLarge);
  }
}

TEST_F(LinkHost, OversizedFramesEndTheStreamAndConnectionsHoldEightStreams) {
  MemoryStream stream(1);
  pair(*phone, stream);
  // The length is passed explicitly because the first byte is zero and would end a C string. The
  // bytes read as 0x00100001, or 1048577, one over 1 MiB. No body follows, so the host must refuse
  // on the length alone.
  host->received(&stream, std::string("\x00\x10\x00\x01", 4));
  EXPECT_TRUE(stream.cancelled);
  EXPECT_TRUE(host->connected().empty()) << "unregistered under its device";
  std::vector<std::unique_ptr<MemoryStream>> streams;
  for (int i = 0; i < 8; ++i) {
    // The host is given the address of each stream, so each is allocated on its own; streams held
    // directly in the vector would move when it grows.
    streams.push_back(std::make_unique<MemoryStream>(9));
    EXPECT_TRUE(host->opened(streams.back().get()));
  }
  MemoryStream ninth(9);
  EXPECT_FALSE(host->opened(&ninth));
  EXPECT_TRUE(ninth.cancelled);
  // A stream on another connection is still accepted, so the limit is counted for each connection
  // and not for the host as a whole.
  MemoryStream elsewhere(10);
  EXPECT_TRUE(host->opened(&elsewhere));
}

TEST_F(LinkHost, ForgettingAPhoneTellsItAndClosesItsStreams) {
  MemoryStream stream(1);
  pair(*phone, stream);
  host->forget(phone->deviceID());
  EXPECT_TRUE(stream.cancelled);
  EXPECT_TRUE(host->devices().empty());
  const auto events = withoutStatus(phone->received(stream.take()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::unpaired);
  EXPECT_EQ(phone->pairedMac(), std::nullopt) << "the phone let the computer go";
  // Reads the list back from the keyring, which shows that the phone was removed there too and not
  // just from memory.
  relaunch();
  EXPECT_TRUE(host->devices().empty()) << "the stored list was written again";
}

TEST_F(LinkHost, NamesFromPhonesAreShownSafely) {
  EXPECT_EQ(RemoteHost::deviceName(""), "iPhone");
  EXPECT_EQ(RemoteHost::deviceName("  \n "), "iPhone");
  // The escape character becomes U+FFFD, so the name cannot drive a terminal, and the line break
  // becomes a space, so it stays on one line. Ordinary characters around them are kept.
  EXPECT_EQ(RemoteHost::deviceName("Ada\x1b[2J\nPhone"), "Ada\uFFFD[2J Phone");
  EXPECT_EQ(characterCount(RemoteHost::deviceName(std::string(500, 'x'))), 64u);
  auto loud = makePhone(std::string(200, 'y'), "loud.");
  MemoryStream stream(1);
  pair(*loud, stream);
  // Counts bytes, not characters. The 200 letters sent must have been cut on the way through
  // pairing, not just in a direct call of deviceName.
  EXPECT_LE(host->devices()[0].name.size(), 70u);
}

TEST_F(LinkHost, ALockedKeyringStopsTheStartAndWritesNothing) {
  MemoryStream stream(1);
  pair(*phone, stream);
  const auto before = keyring.items;
  // A keyring that cannot be read must not be taken for an empty one. The host would then make a
  // new key and an empty list, and phones already paired would no longer recognise it.
  keyring.unreadable = true;
  try {
    relaunch();
    FAIL() << "started";
  } catch (const LinkStore::Locked& e) {
    EXPECT_STREQ(e.what(), "The keyring is locked. Unlock it, then turn the iPhone link off and on.");
  }
  EXPECT_EQ(keyring.items, before) << "the key and the list stay as they were";
  keyring.unreadable = false;
  relaunch();
  EXPECT_EQ(host->devices().size(), 1u);
}

TEST_F(LinkHost, AnUnreadableTrustedListIsSetAside) {
  keyring.items["trustedDevices"] = "[{\"id\":";
  relaunch();
  EXPECT_TRUE(host->devices().empty());
  // The damaged text is copied under another name, so a later save of the list does not destroy
  // it.
  EXPECT_EQ(keyring.items["trustedDevices.unreadable"], "[{\"id\":");
  keyring.items["host.signingKey"] = "c2hvcnQ=";  // 5 bytes: not a key
  relaunch();
  EXPECT_EQ(base64Decode(keyring.items["host.signingKey"])->size(), 32u) << "replaced by a new key";
  // Set after the relaunch, so the host starts normally and it is the saving of the new phone that
  // fails.
  keyring.refuseWrites = true;
  MemoryStream stream(1);
  EXPECT_EQ(pair(*phone, stream)[0].kind, Kind::paired) << "paired for this run";
  keyring.refuseWrites = false;
  // Still the damaged text after two starts: setting it aside does not remove the original, which
  // stays until a new list is successfully written.
  EXPECT_EQ(keyring.items["trustedDevices"], "[{\"id\":") << "a refused write leaves the item as it was";
}

TEST_F(LinkHost, StoredIdsAreKeptInEitherCase) {
  settings->set("remote.host.machineID", "0a1b2c3d-0000-4000-8000-00000000abcd");
  // Reading gives the upper-case form, but the stored text is left as it was. Treating the
  // lower-case form as invalid would give the computer a new id, and paired phones know it by the
  // old one.
  EXPECT_EQ(store->storedUUID("remote.host.machineID").text(), "0A1B2C3D-0000-4000-8000-00000000ABCD");
  EXPECT_EQ(settings->value("remote.host.machineID").toString(), "0a1b2c3d-0000-4000-8000-00000000abcd");
  settings->set("remote.host.machineID", "nope");
  // Text that is no id is replaced by a new id, which is stored at once, so the next read returns
  // the same one.
  const Uuid fresh = store->storedUUID("remote.host.machineID");
  EXPECT_EQ(settings->value("remote.host.machineID").toString().toStdString(), fresh.text());
  EXPECT_EQ(store->storedUUID("remote.host.machineID"), fresh);
}

}  // namespace
}  // namespace brevanto
