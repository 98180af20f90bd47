/*
 * Declares the messages as nested variants that convert to and from JSON trees. A Payload holds
 * one message family, the family holds one case, and the case holds its members or records.
 * Writing starts at `Payload::toLink` and descends through `encodeLinkCases`; reading starts at
 * `Payload::fromLink`, where the case name found at each variant picks the reader. Case names come
 * from `kName` or the template argument, and enumeration texts from the LinkEnumNames tables, so
 * these strings are the wire format while the C++ type names are not.
 */
#pragma once
// Thread: any. The closed set of messages that travel between this computer and a
// paired phone, each with its JSON form (link/LinkJson.h's rules), and `Payload`,
// the body of every envelope. Decoding a payload and encoding it again gives back
// the bytes the sender wrote; a member a type does not define is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/LinkJson.h"

namespace brevanto {

// Pairing: the phone's hello, and this computer's accept or reject.
struct PairingMessage {
  // A case type offers `kName`, `write` and `read`, which is what `encodeLinkCases` and
  // `decodeLinkCases` call on it. The structs below with a `kName` follow the same pattern.
  struct Hello {
    // The key that wraps this case's object on the wire. It has to differ from the names of the
    // other cases in the variant, since reading picks the case by it.
    static constexpr std::string_view kName = "hello";
    Uuid deviceID;
    std::string deviceName;
    std::string token;
    LinkBytes signingKey;  // raw Ed25519 public key
    void write(Json& o) const;
    static Hello read(const LinkObject& r);
    bool operator==(const Hello&) const = default;
  };
  struct Accept {
    static constexpr std::string_view kName = "accept";
    LinkBytes macSigningKey;
    Uuid machineID;
    std::string machineName;
    void write(Json& o) const;
    static Accept read(const LinkObject& r);
    bool operator==(const Accept&) const = default;
  };
  struct Reject {
    static constexpr std::string_view kName = "reject";
    // Free text for the receiver. Filling it from `kExpired` takes an explicit std::string,
    // because a string_view does not convert by itself.
    std::string reason;
    void write(Json& o) const;
    static Reject read(const LinkObject& r);
    bool operator==(const Reject&) const = default;
  };
  // The one reason this computer refuses a hello with.
  static constexpr std::string_view kExpired = "This pairing code has expired. Show a new one on your Mac.";

  // A default-constructed message holds the first alternative, here a Hello with empty strings.
  // Reordering the alternatives changes that default but not the wire, where cases go by name.
  std::variant<Hello, Accept, Reject> value;
  // Gives an object with one member, for example {"reject":{"reason":"..."}}. Having `toLink` and
  // `fromLink` makes the type a LinkRecord, which lets Payload carry it in a LinkValueCase.
  Json toLink() const { return encodeLinkCases(value); }
  // The listed types form the returned variant, so they must repeat the alternatives of `value` in
  // the same order. A change to one list needs the same change in the other.
  static PairingMessage fromLink(const Json& j) { return {decodeLinkCases<Hello, Accept, Reject>(j)}; }
  bool operator==(const PairingMessage&) const = default;
};

// The enumerators must stay numbered from 0 without gaps, because their numbers index the table
// below.
enum class PrompterAction { toggle, play, pause, nextBeat, previousBeat, restart, faster, slower };
template <>
struct LinkEnumNames<PrompterAction> {
  // Position links a name to its enumerator: `pause` is 2 and names[2] is "pause", and reading
  // turns position 2 back into `pause`. A new action needs its name at the matching place and a
  // larger array size. With too few names the array still compiles, and its last entries are empty
  // texts.
  static constexpr std::array<std::string_view, 8> names{"toggle",       "play",    "pause",  "nextBeat",
                                                         "previousBeat", "restart", "faster", "slower"};
};

// A phone's remote-control command.
struct RemoteCommand {
  using StartRecording = LinkBareCase<"startRecording">;
  using StopRecording = LinkBareCase<"stopRecording">;
  using TogglePause = LinkBareCase<"togglePause">;
  using Marker = LinkBareCase<"marker">;
  using DiscardTake = LinkBareCase<"discardTake">;
  using Prompter = LinkValueCase<"prompter", PrompterAction>;
  using RequestState = LinkBareCase<"requestState">;
  using AssembleShoot = LinkValueCase<"assembleShoot", std::string>;
  using Value = std::variant<StartRecording, StopRecording, TogglePause, Marker, DiscardTake, Prompter, RequestState,
                             AssembleShoot>;
  // The first alternative is StartRecording, so a default-constructed command is a request to
  // record. Set `value` before sending one.
  Value value;
  // A case without values still gets an object, as in {"marker":{}}, while one with a value reads
  // {"prompter":{"_0":"pause"}}.
  Json toLink() const { return encodeLinkCases(value); }
  // The type_identity argument lets the compiler deduce the cases from `Value`, so the list need
  // not be repeated here.
  static RemoteCommand fromLink(const Json& j) { return {decodeLinkCases(j, std::type_identity<Value>{})}; }
  bool operator==(const RemoteCommand&) const = default;
};

// This computer's snapshot for a phone.
struct RemoteState {
  enum class Phase { idle, countdown, recording, paused, finishing };
  // Not to be confused with RemoteCommand::Prompter, which is a case carrying an action. This is a
  // plain record without `kName`, nested in the state.
  struct Prompter {
    std::string title;
    bool isPlaying = false;
    std::int64_t beatIndex = 0;
    std::int64_t beatCount = 0;
    std::string beatTitle;
    double progress = 0;
    std::string upcoming;
    Json toLink() const;
    static Prompter fromLink(const Json& j);
    bool operator==(const Prompter&) const = default;
  };
  std::string macName;
  Phase phase = Phase::idle;
  // Separate from `phase`: nothing here ties a value to Phase::countdown, so a reader has to
  // handle either one without the other.
  std::optional<std::int64_t> countdown;
  double elapsed = 0;
  std::int64_t markers = 0;
  std::string sources;
  std::optional<std::string> projectID;
  std::optional<std::string> projectName;
  // One optional record, so its seven members come and go together. When it is present, none of
  // them may be missing.
  std::optional<Prompter> prompter;
  std::int64_t pendingApprovals = 0;
  std::vector<Uuid> cameraDeviceIDs;
  std::optional<std::string> warning;
  Json toLink() const;
  static RemoteState fromLink(const Json& j);
  bool operator==(const RemoteState&) const = default;

  // A running time as a clock: "0:59", "59:59", "1:00:00"; below zero and not
  // finite read as "0:00".
  static std::string elapsedText(double seconds);
};
template <>
struct LinkEnumNames<RemoteState::Phase> {
  // In the order of RemoteState::Phase. Inserting a phase in the middle of one list alone would
  // send the later phases under the wrong names.
  static constexpr std::array<std::string_view, 5> names{"idle", "countdown", "recording", "paused", "finishing"};
};

namespace ToolLimits {
// 600 × 1024 bytes. Neither `Result::write` nor `Result::read` compares against it. As base64,
// this many bytes become 819200 characters.
inline constexpr std::size_t maxResultBytes = 614400;
}

// A tool call from a phone, and its result.
struct ToolMessage {
  // `arguments` holds the JSON as raw bytes, so `==` compares spelling and not meaning: two
  // objects that differ in spacing or member order are unequal.
  struct Call {
    static constexpr std::string_view kName = "call";
    Uuid id;
    std::string name;
    LinkBytes arguments;  // a UTF-8 JSON object
    void write(Json& o) const;
    static Call read(const LinkObject& r);
    bool operator==(const Call&) const = default;
  };
  struct Result {
    static constexpr std::string_view kName = "result";
    Uuid id;
    // Starts as false, so a result that nobody filled in does not pass for a success.
    bool ok = false;
    LinkBytes json;
    void write(Json& o) const;
    static Result read(const LinkObject& r);
    bool operator==(const Result&) const = default;
  };
  std::variant<Call, Result> value;
  Json toLink() const { return encodeLinkCases(value); }
  static ToolMessage fromLink(const Json& j) { return {decodeLinkCases<Call, Result>(j)}; }
  bool operator==(const ToolMessage&) const = default;
};

struct ApprovalRequest {
  Uuid id;
  std::string tool;
  std::string title;
  std::string detail;
  std::string client;
  // The default is 0 seconds, the start of 1970, so a request whose expiry was never set carries a
  // time long past.
  LinkDate expires;
  Json toLink() const;
  static ApprovalRequest fromLink(const Json& j);
  bool operator==(const ApprovalRequest&) const = default;
};

// Pending carries a list of requests, and an Answer refers to one request by its `id`. An empty
// list is a valid message: {"pending":{"_0":[]}}.
struct ApprovalMessage {
  using Pending = LinkValueCase<"pending", std::vector<ApprovalRequest>>;
  struct Answer {
    static constexpr std::string_view kName = "answer";
    Uuid id;
    // The default is a refusal, so an answer built without setting it does not grant anything.
    bool allow = false;
    void write(Json& o) const;
    static Answer read(const LinkObject& r);
    bool operator==(const Answer&) const = default;
  };
  std::variant<Pending, Answer> value;
  Json toLink() const { return encodeLinkCases(value); }
  static ApprovalMessage fromLink(const Json& j) { return {decodeLinkCases<Pending, Answer>(j)}; }
  bool operator==(const ApprovalMessage&) const = default;
};

// `isStreaming` belongs to the single line and is separate from the `busy` flag of the transcript
// that carries it.
struct ChatLine {
  enum class Role { user, assistant, tool, notice };
  Uuid id;
  Role role = Role::user;
  std::string text;
  bool isStreaming = false;
  Json toLink() const;
  static ChatLine fromLink(const Json& j);
  bool operator==(const ChatLine&) const = default;
};
template <>
struct LinkEnumNames<ChatLine::Role> {
  // Same order as ChatLine::Role; `notice` is 3 and names[3] is "notice". A role outside this
  // table fails to decode.
  static constexpr std::array<std::string_view, 4> names{"user", "assistant", "tool", "notice"};
};

struct ChatMessage {
  struct Send {
    static constexpr std::string_view kName = "send";
    std::string text;
    std::optional<std::string> projectID;
    void write(Json& o) const;
    static Send read(const LinkObject& r);
    bool operator==(const Send&) const = default;
  };
  using Stop = LinkBareCase<"stop">;
  using Refresh = LinkBareCase<"refresh">;
  // Carries a list of whole lines and has no member for a position or a change, so a receiver
  // cannot tell from the message alone that it covers only part of a chat.
  struct Transcript {
    static constexpr std::string_view kName = "transcript";
    std::vector<ChatLine> lines;  // "_0"
    bool busy = false;
    void write(Json& o) const;
    static Transcript read(const LinkObject& r);
    bool operator==(const Transcript&) const = default;
  };
  // Send comes first and is the default, with an empty text and no project.
  std::variant<Send, Stop, Refresh, Transcript> value;
  Json toLink() const { return encodeLinkCases(value); }
  static ChatMessage fromLink(const Json& j) { return {decodeLinkCases<Send, Stop, Refresh, Transcript>(j)}; }
  bool operator==(const ChatMessage&) const = default;
};

// What a phone's camera offers.
struct CameraInfo {
  std::string model;
  std::vector<std::string> lenses;
  std::int64_t maxFPS = 0;
  bool supportsHDR = false;
  Json toLink() const;
  static CameraInfo fromLink(const Json& j);
  bool operator==(const CameraInfo&) const = default;
};

// How this computer asks a phone to record.
struct CameraSettings {
  // Plain text and not an enumeration, so decoding accepts any lens name. The same holds for
  // `lenses` in CameraInfo.
  std::string lens = "wide";
  std::int64_t height = 1080;
  // A whole number here, while CameraTake::fps is a real and can hold a rate such as 59.94. Do not
  // expect the two to compare equal.
  std::int64_t fps = 60;
  bool portrait = false;
  bool hevc = true;
  Json toLink() const;
  static CameraSettings fromLink(const Json& j);
  bool operator==(const CameraSettings&) const = default;
};

struct CameraStatus {
  enum class Phase { ready, recording, saving, sending, notReady };
  // Starts as `notReady`, so a status that was never filled in does not report a usable camera.
  Phase phase = Phase::notReady;
  std::optional<Uuid> takeID;
  double elapsed = 0;
  std::optional<double> battery;  // 0…1
  std::int64_t thermal = 0;       // above 1 is hot
  std::int64_t freeBytes = 0;
  std::int64_t droppedFrames = 0;
  std::optional<double> sendProgress;
  std::optional<std::string> problem;
  Json toLink() const;
  static CameraStatus fromLink(const Json& j);
  bool operator==(const CameraStatus&) const = default;
};
template <>
struct LinkEnumNames<CameraStatus::Phase> {
  // In the order of CameraStatus::Phase. This table is separate from the one for
  // RemoteState::Phase, although both contain "recording".
  static constexpr std::array<std::string_view, 5> names{"ready", "recording", "saving", "sending", "notReady"};
};

// Describes a recorded file without holding its bytes. `takeID` has the same type as in Start,
// Stop, CameraStatus and SharedItem, so messages about one take can be matched by it.
struct CameraTake {
  Uuid takeID;
  std::string fileName;
  std::int64_t fileSize = 0;
  double duration = 0;
  double firstFramePhoneTime = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double fps = 0;
  Json toLink() const;
  static CameraTake fromLink(const Json& j);
  bool operator==(const CameraTake&) const = default;
};

struct CameraMessage {
  using Available = LinkValueCase<"available", std::optional<CameraInfo>>;
  using Attach = LinkValueCase<"attach", CameraSettings>;
  using Detach = LinkBareCase<"detach">;
  // `macTime` is a real without a stated epoch, unlike LinkDate, so it must not be taken for
  // seconds since 1970.
  struct Start {
    static constexpr std::string_view kName = "start";
    Uuid takeID;
    double macTime = 0;
    void write(Json& o) const;
    static Start read(const LinkObject& r);
    bool operator==(const Start&) const = default;
  };
  struct Stop {
    static constexpr std::string_view kName = "stop";
    Uuid takeID;
    void write(Json& o) const;
    static Stop read(const LinkObject& r);
    bool operator==(const Stop&) const = default;
  };
  struct ClockPing {
    static constexpr std::string_view kName = "clockPing";
    Uuid id;
    double macSent = 0;
    void write(Json& o) const;
    static ClockPing read(const LinkObject& r);
    bool operator==(const ClockPing&) const = default;
  };
  // Has the two members of ClockPing plus `phoneTime`, so one pong puts a time from each side next
  // to each other without the ping at hand.
  struct ClockPong {
    static constexpr std::string_view kName = "clockPong";
    Uuid id;
    double macSent = 0;
    double phoneTime = 0;
    void write(Json& o) const;
    static ClockPong read(const LinkObject& r);
    bool operator==(const ClockPong&) const = default;
  };
  using Status = LinkValueCase<"status", CameraStatus>;
  using Preview = LinkValueCase<"preview", LinkBytes>;
  using Recorded = LinkValueCase<"recorded", CameraTake>;
  using Value = std::variant<Available, Attach, Detach, Start, Stop, ClockPing, ClockPong, Status, Preview, Recorded>;
  // Defaults to Available without camera details. That is a valid message, written as
  // {"available":{}}, and reads back as an empty optional.
  Value value;
  Json toLink() const { return encodeLinkCases(value); }
  static CameraMessage fromLink(const Json& j) { return {decodeLinkCases(j, std::type_identity<Value>{})}; }
  bool operator==(const CameraMessage&) const = default;
};

// Shoot data of a shared file that belongs to a planned shoot.
struct ShootShare {
  std::string shoot;
  std::optional<std::string> shot;
  std::optional<std::int64_t> take;
  // Three states: absent, false and true. Test for presence before using the value, or an unjudged
  // take looks like a bad one.
  std::optional<bool> good;
  // Rounded to whole milliseconds when written, while `slateMs` is a real that keeps its fraction.
  std::optional<LinkDate> recorded;
  std::optional<double> slateMs;
  std::optional<std::string> framing;
  std::optional<std::string> camera;
  Json toLink() const;
  static ShootShare fromLink(const Json& j);
  bool operator==(const ShootShare&) const = default;
};

// A link, text or file a phone sends.
struct SharedItem {
  enum class Kind { link, text, file };
  enum class Action { importVideo, addMedia, write, research };
  Uuid id;
  // Tells which optional members to expect, but decoding does not enforce it: a file item may
  // arrive without `fileName` or `fileSize`, so check each one before use.
  Kind kind = Kind::link;
  std::string title;
  std::optional<std::string> url;
  std::optional<std::string> text;
  std::optional<std::string> fileName;
  std::optional<std::int64_t> fileSize;
  // Raw bytes and not hexadecimal text. A full digest of 32 bytes is written as 44 base64
  // characters, padding included.
  std::optional<LinkBytes> sha256;
  std::string note;
  Action action = Action::addMedia;
  std::optional<std::string> format;
  LinkDate createdAt;
  std::optional<Uuid> takeID;
  std::optional<ShootShare> shoot;
  Json toLink() const;
  static SharedItem fromLink(const Json& j);
  bool operator==(const SharedItem&) const = default;
};
template <>
struct LinkEnumNames<SharedItem::Kind> {
  // In the order of SharedItem::Kind. The names are also ordinary words used as member keys
  // elsewhere, which does no harm because these are values and not keys.
  static constexpr std::array<std::string_view, 3> names{"link", "text", "file"};
};
template <>
struct LinkEnumNames<SharedItem::Action> {
  // In the order of SharedItem::Action, so `write` is 2 and names[2] is "write".
  static constexpr std::array<std::string_view, 4> names{"importVideo", "addMedia", "write", "research"};
};

// One transfer of a shared item, step by step.
struct ShareMessage {
  using Offer = LinkValueCase<"offer", SharedItem>;
  struct ResumeFrom {
    static constexpr std::string_view kName = "resumeFrom";
    Uuid id;
    std::int64_t offset = 0;
    // The computer takes the chunks in binary frames (link/Envelope.h ChunkFrame).
    // Written only when true: a phone that does not know the key goes on in JSON.
    bool binary = false;
    void write(Json& o) const;
    static ResumeFrom read(const LinkObject& r);
    bool operator==(const ResumeFrom&) const = default;
  };
  // Carries its own `offset`, so a receiver can place the data without counting the chunks before
  // it.
  struct Chunk {
    static constexpr std::string_view kName = "chunk";
    Uuid id;
    std::int64_t offset = 0;
    LinkBytes data;
    void write(Json& o) const;
    static Chunk read(const LinkObject& r);
    bool operator==(const Chunk&) const = default;
  };
  // Holds no size or digest; those belong to the SharedItem in the offer, so a receiver that wants
  // to compare them has to keep the offer until here.
  struct End {
    static constexpr std::string_view kName = "end";
    Uuid id;
    void write(Json& o) const;
    static End read(const LinkObject& r);
    bool operator==(const End&) const = default;
  };
  struct Received {
    static constexpr std::string_view kName = "received";
    Uuid id;
    // False until set, so an unfilled reply does not confirm a transfer.
    bool ok = false;
    std::string message;
    void write(Json& o) const;
    static Received read(const LinkObject& r);
    bool operator==(const Received&) const = default;
  };
  // The `id` in the later cases is what ties them to a transfer; the offer has its `id` inside the
  // SharedItem.
  std::variant<Offer, ResumeFrom, Chunk, End, Received> value;
  Json toLink() const { return encodeLinkCases(value); }
  static ShareMessage fromLink(const Json& j) { return {decodeLinkCases<Offer, ResumeFrom, Chunk, End, Received>(j)}; }
  bool operator==(const ShareMessage&) const = default;
};

// The body of every envelope.
struct Payload {
  using Pairing = LinkValueCase<"pairing", PairingMessage>;
  using Command = LinkValueCase<"command", RemoteCommand>;
  using State = LinkValueCase<"state", RemoteState>;
  using Unpaired = LinkBareCase<"unpaired">;
  using Share = LinkValueCase<"share", ShareMessage>;
  using Tool = LinkValueCase<"tool", ToolMessage>;
  using Approval = LinkValueCase<"approval", ApprovalMessage>;
  using Chat = LinkValueCase<"chat", ChatMessage>;
  using Camera = LinkValueCase<"camera", CameraMessage>;
  using Value = std::variant<Pairing, Command, State, Unpaired, Share, Tool, Approval, Chat, Camera>;
  // A default-constructed payload is a pairing message with an empty Hello, so use the factories
  // below to build one.
  Value value;

  // The factories take the message by value and move it twice at most into place, so a caller that
  // passes a temporary or moves its argument avoids copying large texts and byte strings.
  static Payload pairing(PairingMessage m) { return {Pairing{std::move(m)}}; }
  static Payload command(RemoteCommand m) { return {Command{std::move(m)}}; }
  static Payload state(RemoteState m) { return {State{std::move(m)}}; }
  // Takes no argument because the case has no values; it is written as {"unpaired":{}}.
  static Payload unpaired() { return {Unpaired{}}; }
  static Payload share(ShareMessage m) { return {Share{std::move(m)}}; }
  static Payload tool(ToolMessage m) { return {Tool{std::move(m)}}; }
  static Payload approval(ApprovalMessage m) { return {Approval{std::move(m)}}; }
  static Payload chat(ChatMessage m) { return {Chat{std::move(m)}}; }
  static Payload camera(CameraMessage m) { return {Camera{std::move(m)}}; }

  // The nesting shows in the result: a command to pause the prompter becomes
  // {"command":{"_0":{"prompter":{"_0":"pause"}}}}, four objects deep. New nesting in a message
  // counts towards the 32 levels a reader accepts.
  Json toLink() const { return encodeLinkCases(value); }
  // An unknown case name at any variant on the way down fails the whole payload, whereas an
  // unknown member inside a record is ignored. A new case therefore needs a receiver that knows
  // it, and a new optional member does not.
  static Payload fromLink(const Json& j) { return {decodeLinkCases(j, std::type_identity<Value>{})}; }
  bool operator==(const Payload&) const = default;
};

}  // namespace brevanto
