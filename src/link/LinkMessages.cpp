/*
 * Turns the messages of the phone link into JSON trees and back, member by member. Cases of a
 * variant have `write`, which fills the object `encodeLinkCases` hands in, and `read`, which takes
 * the case object `decodeLinkCases` has opened. Records have `toLink` and `fromLink`, which make
 * and open an object of their own, so they can nest inside cases, lists and other records. The
 * string literals are the names on the wire and must be the same in both directions. A member that
 * fails throws LinkCodingError, which gathers its path on the way out.
 */
#include "link/LinkMessages.h"

#include <cmath>

namespace brevanto {

// The order of the puts has no effect on the bytes, because the canonical text sorts members by
// key. What counts is the spelling of each key.
void PairingMessage::Hello::write(Json& o) const {
  linkPut(o, "deviceID", deviceID);
  linkPut(o, "deviceName", deviceName);
  linkPut(o, "token", token);
  linkPut(o, "signingKey", signingKey);
}
// The braces fill Hello in declaration order and are evaluated left to right. `deviceName` and
// `token` are both strings, so swapping their reads would still compile and put each text in the
// wrong member.
PairingMessage::Hello PairingMessage::Hello::read(const LinkObject& r) {
  return {r.get<Uuid>("deviceID"), r.get<std::string>("deviceName"), r.get<std::string>("token"),
          r.get<LinkBytes>("signingKey")};
}
void PairingMessage::Accept::write(Json& o) const {
  linkPut(o, "macSigningKey", macSigningKey);
  linkPut(o, "machineID", machineID);
  linkPut(o, "machineName", machineName);
}
// `get` makes all three members required: a missing one throws keyNotFound and a null one
// valueNotFound.
PairingMessage::Accept PairingMessage::Accept::read(const LinkObject& r) {
  return {r.get<LinkBytes>("macSigningKey"), r.get<Uuid>("machineID"), r.get<std::string>("machineName")};
}
void PairingMessage::Reject::write(Json& o) const { linkPut(o, "reason", reason); }
PairingMessage::Reject PairingMessage::Reject::read(const LinkObject& r) { return {r.get<std::string>("reason")}; }

// A record with its own object, since it sits as a plain member under "prompter" in RemoteState
// and is not a case of a variant. A whole `progress` such as 1.0 is written as 1.
Json RemoteState::Prompter::toLink() const {
  Json o = Json::object();
  linkPut(o, "title", title);
  linkPut(o, "isPlaying", isPlaying);
  linkPut(o, "beatIndex", beatIndex);
  linkPut(o, "beatCount", beatCount);
  linkPut(o, "beatTitle", beatTitle);
  linkPut(o, "progress", progress);
  linkPut(o, "upcoming", upcoming);
  return o;
}
// `beatIndex` and `beatCount` share a type, as do the three strings, so the compiler does not
// catch a changed order here. The reads must follow the declaration.
RemoteState::Prompter RemoteState::Prompter::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<std::string>("title"),      r.get<bool>("isPlaying"),        r.get<std::int64_t>("beatIndex"),
          r.get<std::int64_t>("beatCount"), r.get<std::string>("beatTitle"), r.get<double>("progress"),
          r.get<std::string>("upcoming")};
}

// The optional members go through the `linkPut` overload for std::optional, which adds no key when
// there is no value. An empty `cameraDeviceIDs` is still written, as [], because `fromLink`
// requires that key.
Json RemoteState::toLink() const {
  Json o = Json::object();
  linkPut(o, "macName", macName);
  linkPut(o, "phase", phase);
  linkPut(o, "countdown", countdown);
  linkPut(o, "elapsed", elapsed);
  linkPut(o, "markers", markers);
  linkPut(o, "sources", sources);
  linkPut(o, "projectID", projectID);
  linkPut(o, "projectName", projectName);
  linkPut(o, "prompter", prompter);
  linkPut(o, "pendingApprovals", pendingApprovals);
  linkPut(o, "cameraDeviceIDs", cameraDeviceIDs);
  linkPut(o, "warning", warning);
  return o;
}
// Filled by assignment, so the order of the reads is free. `optional` forgives an absent or null
// member but not a wrong one: a text where `countdown` expects an integer still fails the whole
// state.
RemoteState RemoteState::fromLink(const Json& j) {
  // LinkObject keeps a reference to `j`, not a copy, so `r` must not outlive it.
  const LinkObject r(j);
  RemoteState s;
  s.macName = r.get<std::string>("macName");
  // A phase name missing from LinkEnumNames throws dataCorrupted; there is no fallback phase.
  s.phase = r.get<Phase>("phase");
  s.countdown = r.optional<std::int64_t>("countdown");
  s.elapsed = r.get<double>("elapsed");
  s.markers = r.get<std::int64_t>("markers");
  s.sources = r.get<std::string>("sources");
  s.projectID = r.optional<std::string>("projectID");
  s.projectName = r.optional<std::string>("projectName");
  s.prompter = r.optional<Prompter>("prompter");
  s.pendingApprovals = r.get<std::int64_t>("pendingApprovals");
  // A bad entry fails the list. With the third UUID malformed, the error path gets "[2]" first and
  // then "cameraDeviceIDs" in front of it.
  s.cameraDeviceIDs = r.get<std::vector<Uuid>>("cameraDeviceIDs");
  s.warning = r.optional<std::string>("warning");
  return s;
}

std::string RemoteState::elapsedText(double seconds) {
  // Anything that is not a sensible running time (below zero, not finite, beyond a
  // thousand years) shows as the start of a take.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 3.2e10) return "0:00";
  // The check above has to come first, since converting a value that is not finite or too large to
  // an integer is undefined. Flooring shows completed seconds: 59.9 gives 0:59, not 1:00.
  const auto total = static_cast<std::int64_t>(std::floor(seconds));
  // `total / 60 % 60` groups from the left: 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5
  // seconds, shown as "1:02:05".
  const std::int64_t hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
  // The largest accepted time, 3.2e10 seconds, gives "8888888:53:20", 13 characters and a
  // terminator, so 48 bytes leave ample room.
  char text[48];
  // The leading field is not padded: 65 seconds read "1:05", while minutes after an hour take two
  // digits. The casts match %lld on platforms where std::int64_t is not long long.
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(secs));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(secs));
  return text;
}

// `arguments` travels as base64 text, so the JSON inside it is neither re-sorted by the canonical
// writer nor counted towards the link's nesting limit.
void ToolMessage::Call::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "name", name);
  linkPut(o, "arguments", arguments);
}
// Restores the bytes of `arguments` without parsing them; a payload can decode well and still hold
// arguments that are not a JSON object.
ToolMessage::Call ToolMessage::Call::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<std::string>("name"), r.get<LinkBytes>("arguments")};
}
void ToolMessage::Result::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "ok", ok);
  linkPut(o, "json", json);
}
// `ok` must be present. The struct's default of false does not stand in for a missing member,
// which throws keyNotFound.
ToolMessage::Result ToolMessage::Result::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<bool>("ok"), r.get<LinkBytes>("json")};
}

// `expires` is cut to whole milliseconds on the wire, so a request with a finer time does not
// compare equal to its decoded copy.
Json ApprovalRequest::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "tool", tool);
  linkPut(o, "title", title);
  linkPut(o, "detail", detail);
  linkPut(o, "client", client);
  linkPut(o, "expires", expires);
  return o;
}
// Four strings in a row: tool, title, detail, client. Their order here has to match the struct, as
// the types would not reveal a mix-up.
ApprovalRequest ApprovalRequest::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("id"),
          r.get<std::string>("tool"),
          r.get<std::string>("title"),
          r.get<std::string>("detail"),
          r.get<std::string>("client"),
          r.get<LinkDate>("expires")};
}
// A refusal is written out as "allow":false, because `read` treats a missing answer as an error
// and not as a no.
void ApprovalMessage::Answer::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "allow", allow);
}
ApprovalMessage::Answer ApprovalMessage::Answer::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<bool>("allow")};
}

Json ChatLine::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "role", role);
  linkPut(o, "text", text);
  linkPut(o, "isStreaming", isStreaming);
  return o;
}
// Used for the entries of a transcript, where one malformed line makes the whole transcript fail
// to decode.
ChatLine ChatLine::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("id"), r.get<Role>("role"), r.get<std::string>("text"), r.get<bool>("isStreaming")};
}
// An absent `projectID` leaves out the key, while an empty string counts as a value and is written
// as "".
void ChatMessage::Send::write(Json& o) const {
  linkPut(o, "text", text);
  linkPut(o, "projectID", projectID);
}
ChatMessage::Send ChatMessage::Send::read(const LinkObject& r) {
  return {r.get<std::string>("text"), r.optional<std::string>("projectID")};
}
// Written by hand because LinkValueCase covers a single unlabelled value, and this case has a
// labelled one beside it: {"transcript":{"_0":[],"busy":true}}.
void ChatMessage::Transcript::write(Json& o) const {
  linkPut(o, "_0", lines);
  linkPut(o, "busy", busy);
}
ChatMessage::Transcript ChatMessage::Transcript::read(const LinkObject& r) {
  return {r.get<std::vector<ChatLine>>("_0"), r.get<bool>("busy")};
}

Json CameraInfo::toLink() const {
  Json o = Json::object();
  linkPut(o, "model", model);
  linkPut(o, "lenses", lenses);
  linkPut(o, "maxFPS", maxFPS);
  linkPut(o, "supportsHDR", supportsHDR);
  return o;
}
// `maxFPS` is read as an integer, so a fractional rate such as 59.94 fails with an error and is
// not rounded.
CameraInfo CameraInfo::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<std::string>("model"), r.get<std::vector<std::string>>("lenses"), r.get<std::int64_t>("maxFPS"),
          r.get<bool>("supportsHDR")};
}

Json CameraSettings::toLink() const {
  Json o = Json::object();
  linkPut(o, "lens", lens);
  linkPut(o, "height", height);
  linkPut(o, "fps", fps);
  linkPut(o, "portrait", portrait);
  linkPut(o, "hevc", hevc);
  return o;
}
// The defaults in the struct play no part here. Settings that lack "hevc" are refused, not
// completed with true.
CameraSettings CameraSettings::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<std::string>("lens"), r.get<std::int64_t>("height"), r.get<std::int64_t>("fps"),
          r.get<bool>("portrait"), r.get<bool>("hevc")};
}

Json CameraStatus::toLink() const {
  Json o = Json::object();
  linkPut(o, "phase", phase);
  linkPut(o, "takeID", takeID);
  linkPut(o, "elapsed", elapsed);
  linkPut(o, "battery", battery);
  linkPut(o, "thermal", thermal);
  linkPut(o, "freeBytes", freeBytes);
  linkPut(o, "droppedFrames", droppedFrames);
  linkPut(o, "sendProgress", sendProgress);
  linkPut(o, "problem", problem);
  return o;
}
// Absence carries meaning for `takeID`, `battery`, `sendProgress` and `problem`; a missing battery
// level stays distinct from 0. The remaining members are required.
CameraStatus CameraStatus::fromLink(const Json& j) {
  const LinkObject r(j);
  CameraStatus s;
  s.phase = r.get<Phase>("phase");
  s.takeID = r.optional<Uuid>("takeID");
  s.elapsed = r.get<double>("elapsed");
  s.battery = r.optional<double>("battery");
  s.thermal = r.get<std::int64_t>("thermal");
  s.freeBytes = r.get<std::int64_t>("freeBytes");
  s.droppedFrames = r.get<std::int64_t>("droppedFrames");
  s.sendProgress = r.optional<double>("sendProgress");
  s.problem = r.optional<std::string>("problem");
  return s;
}

Json CameraTake::toLink() const {
  Json o = Json::object();
  linkPut(o, "takeID", takeID);
  linkPut(o, "fileName", fileName);
  linkPut(o, "fileSize", fileSize);
  linkPut(o, "duration", duration);
  linkPut(o, "firstFramePhoneTime", firstFramePhoneTime);
  linkPut(o, "width", width);
  linkPut(o, "height", height);
  linkPut(o, "fps", fps);
  return o;
}
// `duration` and `firstFramePhoneTime` share a type, as do `width` and `height`, so their order
// must be kept. Braces refuse narrowing, so reading `fps` as std::int64_t would not compile.
CameraTake CameraTake::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("takeID"),
          r.get<std::string>("fileName"),
          r.get<std::int64_t>("fileSize"),
          r.get<double>("duration"),
          r.get<double>("firstFramePhoneTime"),
          r.get<std::int64_t>("width"),
          r.get<std::int64_t>("height"),
          r.get<double>("fps")};
}

void CameraMessage::Start::write(Json& o) const {
  linkPut(o, "takeID", takeID);
  linkPut(o, "macTime", macTime);
}
CameraMessage::Start CameraMessage::Start::read(const LinkObject& r) {
  return {r.get<Uuid>("takeID"), r.get<double>("macTime")};
}
void CameraMessage::Stop::write(Json& o) const { linkPut(o, "takeID", takeID); }
CameraMessage::Stop CameraMessage::Stop::read(const LinkObject& r) { return {r.get<Uuid>("takeID")}; }
void CameraMessage::ClockPing::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "macSent", macSent);
}
// `macSent` is a plain real and not a LinkDate: reals use their shortest round-trip form, so the
// time keeps its full precision where a date would be rounded to milliseconds.
CameraMessage::ClockPing CameraMessage::ClockPing::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<double>("macSent")};
}
void CameraMessage::ClockPong::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "macSent", macSent);
  linkPut(o, "phoneTime", phoneTime);
}
CameraMessage::ClockPong CameraMessage::ClockPong::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<double>("macSent"), r.get<double>("phoneTime")};
}

// The optional overload tests presence, not content, so a `good` of false is written as false and
// stays distinct from one that was never set.
Json ShootShare::toLink() const {
  Json o = Json::object();
  linkPut(o, "shoot", shoot);
  linkPut(o, "shot", shot);
  linkPut(o, "take", take);
  linkPut(o, "good", good);
  linkPut(o, "recorded", recorded);
  linkPut(o, "slateMs", slateMs);
  linkPut(o, "framing", framing);
  linkPut(o, "camera", camera);
  return o;
}
// The one required member is `shoot`. A null in any of the others reads as absent.
ShootShare ShootShare::fromLink(const Json& j) {
  const LinkObject r(j);
  ShootShare s;
  s.shoot = r.get<std::string>("shoot");
  s.shot = r.optional<std::string>("shot");
  s.take = r.optional<std::int64_t>("take");
  s.good = r.optional<bool>("good");
  s.recorded = r.optional<LinkDate>("recorded");
  s.slateMs = r.optional<double>("slateMs");
  s.framing = r.optional<std::string>("framing");
  s.camera = r.optional<std::string>("camera");
  return s;
}

// `kind` does not steer what is written: `url`, `text` and the file members are put whenever they
// hold a value, whichever kind the item has.
Json SharedItem::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "kind", kind);
  linkPut(o, "title", title);
  linkPut(o, "url", url);
  linkPut(o, "text", text);
  linkPut(o, "fileName", fileName);
  linkPut(o, "fileSize", fileSize);
  linkPut(o, "sha256", sha256);
  linkPut(o, "note", note);
  linkPut(o, "action", action);
  linkPut(o, "format", format);
  linkPut(o, "createdAt", createdAt);
  linkPut(o, "takeID", takeID);
  linkPut(o, "shoot", shoot);
  return o;
}
// `note` is required even when there is nothing to say, so a sender writes "". A malformed `shoot`
// fails the whole item, although leaving it out is allowed.
SharedItem SharedItem::fromLink(const Json& j) {
  const LinkObject r(j);
  SharedItem s;
  s.id = r.get<Uuid>("id");
  s.kind = r.get<Kind>("kind");
  s.title = r.get<std::string>("title");
  s.url = r.optional<std::string>("url");
  s.text = r.optional<std::string>("text");
  s.fileName = r.optional<std::string>("fileName");
  s.fileSize = r.optional<std::int64_t>("fileSize");
  s.sha256 = r.optional<LinkBytes>("sha256");
  s.note = r.get<std::string>("note");
  s.action = r.get<Action>("action");
  s.format = r.optional<std::string>("format");
  s.createdAt = r.get<LinkDate>("createdAt");
  s.takeID = r.optional<Uuid>("takeID");
  s.shoot = r.optional<ShootShare>("shoot");
  return s;
}

void ShareMessage::ResumeFrom::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "offset", offset);
  if (binary) linkPut(o, "binary", true);
}
// Absent and null both become false. An explicit false would read the same but be encoded again
// without the key, so a sender has to leave it out for its signed bytes to match.
ShareMessage::ResumeFrom ShareMessage::ResumeFrom::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<std::int64_t>("offset"), r.optional<bool>("binary").value_or(false)};
}
// Base64 turns 3 bytes into 4 characters, so 300000 bytes of `data` take 400000 characters in this
// JSON form.
void ShareMessage::Chunk::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "offset", offset);
  linkPut(o, "data", data);
}
ShareMessage::Chunk ShareMessage::Chunk::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<std::int64_t>("offset"), r.get<LinkBytes>("data")};
}
void ShareMessage::End::write(Json& o) const { linkPut(o, "id", id); }
ShareMessage::End ShareMessage::End::read(const LinkObject& r) { return {r.get<Uuid>("id")}; }
void ShareMessage::Received::write(Json& o) const {
  linkPut(o, "id", id);
  linkPut(o, "ok", ok);
  linkPut(o, "message", message);
}
// `message` is required for a success too; an empty string satisfies it.
ShareMessage::Received ShareMessage::Received::read(const LinkObject& r) {
  return {r.get<Uuid>("id"), r.get<bool>("ok"), r.get<std::string>("message")};
}

}  // namespace brevanto
