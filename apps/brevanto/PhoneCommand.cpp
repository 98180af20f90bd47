// brevanto phone [--folder DIR] pair LINK | state | command WORD | approvals | allow ID |
// deny ID | chat TEXT | call-tool NAME [JSON] | share FILE|--link URL|--text TEXT
// [--action A] | camera FILE [--takes N] | history | watch: a phone's side of the
// iPhone link, from the shell. It is a phone of its own, with its id and key kept in
// the folder's settings and the keyring: pair takes the pairing link this computer
// shows (or the assistant hands out) and keeps the computer it pairs with; state and
// command dial that computer again, find it on the network when it moved, and show
// its state or send it a command; approvals lists the outside agents' requests that
// wait for the person, and allow and deny answer one, as the approval panel would;
// chat writes to the start screen's assistant and shows its answer; call-tool runs
// one of the assistant's tools as the outside agent named after this phone; share
// queues a file, a link or a text in the folder's Outbox and sends what waits there,
// a file from where the computer says an earlier try stopped; history lists the
// last 30 shares that arrived, with the computer's answers; watch prints the status
// the phone hands its watch; camera offers the phone's camera, answers the computer's
// clock pings and follows its takes, sending FILE as the recording of each one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include <netdb.h>

#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>

#include "CommandLineTools.h"
#include "Commands.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/Text.h"
#include "link/CompanionService.h"
#include "link/LinkStore.h"
#include "link/RemoteLink.h"
#include "link/ShareHistory.h"
#include "link/ShareLimits.h"
#include "link/ShareOutbox.h"
#include "link/WatchWire.h"
#include "platform/video/MediaAsset.h"

namespace brevanto::cli {

namespace {

constexpr const char* kUsage =
    "Usage: brevanto phone [--folder DIR] pair LINK | state | command "
    "start|stop|pause|mark|discard|prompter-ACTION|assemble SHOOT | approvals | allow ID | deny ID | chat TEXT | "
    "call-tool NAME [JSON] | share FILE|--link URL|--text TEXT [--action importVideo|addMedia|write|research] | "
    "camera FILE [--takes N] | history | watch";
constexpr std::string_view kScope = "phone.";
constexpr std::string_view kPairedKey = "phone.pairedMac";
constexpr std::chrono::seconds kPatience{15};
// Two of the computer's ticks, and some.
constexpr std::chrono::milliseconds kFreshness{700};
// A tool waiting for the person's OK waits up to two minutes.
constexpr std::chrono::seconds kToolPatience{150};
constexpr std::chrono::seconds kChatPatience{180};

const char* roleName(ChatLine::Role role) {
  switch (role) {
    case ChatLine::Role::user:
      return "You";
    case ChatLine::Role::assistant:
      return "Assistant";
    case ChatLine::Role::tool:
      return "Tool";
    case ChatLine::Role::notice:
      return "Note";
  }
  return "Note";
}

std::optional<RemoteCommand> commandNamed(const std::string& word) {
  static const std::map<std::string, RemoteCommand> table{
      {"start", {RemoteCommand::StartRecording{}}}, {"stop", {RemoteCommand::StopRecording{}}},
      {"pause", {RemoteCommand::TogglePause{}}},    {"mark", {RemoteCommand::Marker{}}},
      {"discard", {RemoteCommand::DiscardTake{}}},
  };
  if (const auto it = table.find(word); it != table.end()) return it->second;
  constexpr std::string_view prompter = "prompter-";
  if (word.starts_with(prompter)) {
    const std::string action = word.substr(prompter.size());
    const auto& names = LinkEnumNames<PrompterAction>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == action) return RemoteCommand{RemoteCommand::Prompter{static_cast<PrompterAction>(i)}};
  }
  return std::nullopt;
}

const char* phaseName(RemoteState::Phase phase) {
  switch (phase) {
    case RemoteState::Phase::idle:
      return "idle";
    case RemoteState::Phase::countdown:
      return "countdown";
    case RemoteState::Phase::recording:
      return "recording";
    case RemoteState::Phase::paused:
      return "paused";
    case RemoteState::Phase::finishing:
      return "finishing";
  }
  return "idle";
}

void printState(const RemoteState& state) {
  std::printf("%s: %s", printable(state.macName).c_str(), phaseName(state.phase));
  if (state.countdown) std::printf(" (%lld)", static_cast<long long>(*state.countdown));
  std::printf(", %.1f s, %lld marker%s\n", state.elapsed, static_cast<long long>(state.markers),
              state.markers == 1 ? "" : "s");
  if (!state.sources.empty()) std::printf("Sources: %s\n", printable(state.sources).c_str());
  if (state.projectName) std::printf("Project: %s\n", printable(*state.projectName).c_str());
  if (state.prompter)
    std::printf("Prompter: %s, %s, beat %lld of %lld\n", printable(state.prompter->title).c_str(),
                state.prompter->isPlaying ? "playing" : "stopped",
                static_cast<long long>(state.prompter->beatIndex + 1),
                static_cast<long long>(state.prompter->beatCount));
  if (state.pendingApprovals > 0)
    std::printf("%lld request%s wait for approval\n", static_cast<long long>(state.pendingApprovals),
                state.pendingApprovals == 1 ? "" : "s");
  if (state.warning) std::printf("Warning: %s\n", printable(*state.warning).c_str());
}

// The watch's status dictionary as JSON, its state's bytes shown as the JSON they hold.
std::string watchText(const QVariantMap& message) {
  Json out = Json::object();
  for (auto it = message.begin(); it != message.end(); ++it) {
    if (it->typeId() == QMetaType::QByteArray)
      out[it.key().toStdString()] = tryParseJson(it->toByteArray().toStdString()).value_or(Json());
    else if (it->typeId() == QMetaType::Bool)
      out[it.key().toStdString()] = it->toBool();
    else
      out[it.key().toStdString()] = it->toLongLong();
  }
  return printable(out.dump(), 100000);
}

// Whether the host's name gives an address to dial, as the link's dial asks for one.
bool resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const bool ok = ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found;
  if (found) ::freeaddrinfo(found);
  return ok;
}

double secondsNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sends one file from the outbox, showing its progress; the computer's answer, or
// none (said why) when it didn't arrive.
std::optional<std::string> sendShared(RemoteLink& link, const SharedItem& item,
                                      const std::optional<std::filesystem::path>& file,
                                      const std::filesystem::path& folder, Settings& settings) {
  ShareOutbox outbox(folder / "Outbox");
  // The same file queued before (a share that was cut off) is sent on, not queued twice.
  std::optional<ShareOutbox::Entry> entry;
  try {
    const std::string digest = file ? ShareLimits::sha256(*file) : std::string();
    for (const auto& queued : outbox.entries())
      if (file && queued.item.sha256 && queued.item.sha256->data == digest &&
          queued.item.fileName == ShareLimits::safeFileName(*item.fileName) && queued.item.takeID == item.takeID)
        entry = queued;
    if (!entry) entry = outbox.add(item, file);
  } catch (const ShareLimits::Rejected& e) {
    fail(e.what());
    return std::nullopt;
  } catch (const std::exception& e) {
    fail("The share could not be queued: " + printable(e.what()));
    return std::nullopt;
  }
  int shown = -1;
  const auto outcome = link.sendFromOutbox(*entry, outbox, [&](double fraction) {
    const int percent = static_cast<int>(fraction * 100);
    if (percent / 10 > shown / 10 || percent == 100) {
      shown = percent;
      std::printf("Sending: %d%%\n", percent);
      std::fflush(stdout);
    }
  });
  if (!outcome.ok) {
    fail(printable(outcome.message) + " It stays in the outbox for the next try.");
    return std::nullopt;
  }
  ShareHistory::record(ShareRecord::of(entry->item, outcome.message, LinkDate::now()), &settings);
  return outcome.message;
}

// The phone as a camera angle: offers its camera, answers the clock pings, records
// along with each take the computer starts and, once it stops, tells the computer
// what it filmed and sends the file as that take's recording. After `takes` takes
// (0: never) the camera is withdrawn.
int filmTakes(RemoteLink& link, CameraTake filmed, const std::filesystem::path& file, int takes,
              const std::filesystem::path& folder, Settings& settings, std::vector<CameraMessage>& in) {
  // Each line shows as it happens, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto send = [&](CameraMessage message) {
    try {
      link.send(Payload{Payload::Camera{std::move(message)}});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  const auto status = [&](CameraStatus::Phase phase, std::optional<Uuid> take = std::nullopt) {
    CameraStatus s;
    s.phase = phase;
    s.takeID = take;
    s.battery = 1;
    std::error_code ec;
    s.freeBytes = std::int64_t(std::filesystem::space(folder, ec).available);
    return send(CameraMessage{CameraMessage::Status{s}});
  };
  CameraInfo info;
  info.model = "Brevanto phone";
  info.lenses = {"wide"};
  info.maxFPS = std::max<std::int64_t>(60, std::llround(filmed.fps));
  if (!send(CameraMessage{CameraMessage::Available{info}}))
    return fail("The camera could not be offered: the link was lost.");
  std::printf("Offering a camera that films %s (%lldx%lld). Pick it in the recorder's camera menu.\n",
              printable(file.filename().string()).c_str(), static_cast<long long>(filmed.width),
              static_cast<long long>(filmed.height));
  std::fflush(stdout);
  std::optional<Uuid> recording;
  double started = 0;
  int done = 0;
  while (takes == 0 || done < takes) {
    if (link.client().status().kind != RemoteClient::Status::Kind::connected && !link.waitUntilConnected(kPatience))
      return fail("The link to the computer was lost.");
    if (in.empty()) {
      QEventLoop wait;
      QTimer::singleShot(20, &wait, &QEventLoop::quit);
      wait.exec();
      continue;
    }
    const CameraMessage message = in.front();
    in.erase(in.begin());
    if (const auto* ping = std::get_if<CameraMessage::ClockPing>(&message.value)) {
      send(CameraMessage{CameraMessage::ClockPong{ping->id, ping->macSent, secondsNow()}});
    } else if (const auto* attach = std::get_if<CameraMessage::Attach>(&message.value)) {
      std::printf("Camera ready: %lldp at %lld frames a second.\n", static_cast<long long>(attach->value.height),
                  static_cast<long long>(attach->value.fps));
      status(CameraStatus::Phase::ready);
    } else if (std::holds_alternative<CameraMessage::Detach>(message.value)) {
      std::printf("Camera put away.\n");
      status(CameraStatus::Phase::notReady);
    } else if (const auto* start = std::get_if<CameraMessage::Start>(&message.value)) {
      recording = start->takeID;
      started = secondsNow();
      std::printf("Recording take %s.\n", start->takeID.text().c_str());
      status(CameraStatus::Phase::recording, recording);
    } else if (const auto* stop = std::get_if<CameraMessage::Stop>(&message.value)) {
      if (!recording || stop->takeID != *recording) continue;
      std::printf("Take stopped; sending %s.\n", printable(file.filename().string()).c_str());
      std::fflush(stdout);
      CameraTake take = filmed;
      take.takeID = *recording;
      take.firstFramePhoneTime = started;
      status(CameraStatus::Phase::sending, recording);
      send(CameraMessage{CameraMessage::Recorded{take}});
      SharedItem item;
      item.id = Uuid::random();
      item.createdAt = LinkDate::now();
      item.kind = SharedItem::Kind::file;
      item.fileName = take.fileName;
      item.title = take.fileName;
      item.takeID = *recording;
      const auto answer = sendShared(link, item, file, folder, settings);
      recording.reset();
      if (!answer) return 1;
      std::printf("%s\n", printable(*answer).c_str());
      std::fflush(stdout);
      status(CameraStatus::Phase::ready);
      ++done;
    }
  }
  send(CameraMessage{CameraMessage::Available{std::nullopt}});
  return 0;
}

// What one run was asked for, read from its arguments before anything is opened.
struct PhoneRequest {
  std::string word;
  std::optional<SharedItem> shared;
  std::optional<std::filesystem::path> sharedFile;
  std::optional<std::filesystem::path> cameraFile;
  std::optional<CameraTake> filmed;
  int cameraTakes = 0;  // 0: until stopped
  std::string toolArguments = "{}";
  std::optional<Uuid> answered;
  std::optional<RemoteCommand> command;
  std::optional<PairingCode> code;
};

// share FILE | share --link URL | share --text TEXT, then --action A. 0 when read,
// else the failure's exit code.
int readShare(const std::vector<std::string>& args, PhoneRequest& request) {
  std::vector<std::string> rest(args.begin() + 1, args.end());
  SharedItem item;
  item.id = Uuid::random();
  item.createdAt = LinkDate::now();
  if (rest.size() >= 2 && rest[rest.size() - 2] == "--action") {
    const auto& names = LinkEnumNames<SharedItem::Action>::names;
    const auto found = std::ranges::find(names, rest.back());
    if (found == names.end()) return fail("No share action is called \"" + printable(rest.back()) + "\". " + kUsage);
    item.action = static_cast<SharedItem::Action>(found - names.begin());
    rest.resize(rest.size() - 2);
  }
  if (rest.size() == 2 && rest[0] == "--link") {
    item.kind = SharedItem::Kind::link;
    item.url = rest[1];
    item.title = rest[1];
  } else if (rest.size() == 2 && rest[0] == "--text") {
    item.kind = SharedItem::Kind::text;
    item.text = rest[1];
    item.title = std::string(firstCharacters(trimWhitespace(rest[1]), 60));
  } else if (rest.size() == 1 && !rest[0].starts_with("--")) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(rest[0], ec)) return fail("There is no file at " + printable(rest[0]) + ".");
    request.sharedFile = std::filesystem::absolute(rest[0]);
    item.kind = SharedItem::Kind::file;
    item.fileName = request.sharedFile->filename().string();
    item.title = *item.fileName;
  } else {
    return fail(kUsage);
  }
  request.shared = std::move(item);
  return 0;
}

// camera FILE [--takes N]: the file stands for what the phone films. 0 when read,
// else the failure's exit code.
int readCamera(const std::vector<std::string>& args, PhoneRequest& request) {
  if (args.size() == 4 && args[2] == "--takes") {
    try {
      request.cameraTakes = std::stoi(args[3]);
    } catch (const std::exception&) {
      request.cameraTakes = 0;
    }
    if (request.cameraTakes < 1) return fail("--takes is a number of takes, 1 or more.");
  } else if (args.size() != 2) {
    return fail(kUsage);
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args[1], ec)) return fail("There is no file at " + printable(args[1]) + ".");
  const std::filesystem::path cameraFile = std::filesystem::absolute(args[1]);
  request.cameraFile = cameraFile;
  CameraTake take;
  try {
    const auto asset = MediaAsset::open(cameraFile);
    for (const auto& track : asset->tracks()) {
      const double end = track.timeRange.end().seconds();
      if (std::isfinite(end)) take.duration = std::max(take.duration, end);
    }
    const auto video = asset->tracks(MediaType::video);
    if (video.empty()) return fail(printable(cameraFile.filename().string()) + " has no picture to film with.");
    take.width = video.front().width;
    take.height = video.front().height;
    take.fps = video.front().frameRate;
  } catch (const std::exception& e) {
    return fail(printable(cameraFile.filename().string()) + " can't be read as a video: " + printable(e.what()));
  }
  take.fileName = cameraFile.filename().string();
  take.fileSize = std::int64_t(std::filesystem::file_size(cameraFile, ec));
  request.filmed = take;
  return 0;
}

// The arguments after the word, checked for their count and read. 0 when they fit,
// else the failure's exit code.
int readRequest(const std::vector<std::string>& args, PhoneRequest& request) {
  const std::string& word = request.word;
  const bool withArgument = word == "pair" || word == "command" || word == "allow" || word == "deny" || word == "chat";
  if (word == "share")
    if (const int failed = readShare(args, request)) return failed;
  if (word == "camera")
    if (const int failed = readCamera(args, request)) return failed;
  // command assemble SHOOT asks the computer to assemble that filmed shoot.
  const bool assembling = word == "command" && args.size() >= 2 && args[1] == "assemble";
  const bool fits = word == "share" || word == "camera" ? true
                    : word == "call-tool"               ? args.size() == 2 || args.size() == 3
                    : assembling                        ? args.size() == 3
                    : withArgument                      ? args.size() == 2
                                   : (word == "state" || word == "approvals" || word == "history" || word == "watch") &&
                                         args.size() == 1;
  if (!fits) return fail(kUsage);
  if (word == "chat" && trimWhitespace(args[1]).empty()) return fail("Write something to send to the assistant.");
  if (word == "call-tool" && args.size() == 3) {
    request.toolArguments = args[2];
    JsonFailure failure;
    const std::optional<Json> parsed = tryParseJson(request.toolArguments, &failure);
    if (failure.tooDeep) return fail("The tool's arguments couldn't be read: " + failure.sentence);
    if (!parsed || !parsed->is_object())
      return fail("The tool's arguments are one JSON object, as in '{\"limit\": 3}'.");
  }
  if ((word == "allow" || word == "deny") && !(request.answered = Uuid::parse(args[1])))
    return fail("\"" + printable(args[1]) + "\" is not a request's id: brevanto phone approvals lists them.");
  if (assembling) {
    if (trimWhitespace(args[2]).empty()) return fail("Name the shoot to assemble: its id, as shoot_status gives it.");
    request.command = RemoteCommand{RemoteCommand::AssembleShoot{args[2]}};
  } else if (word == "command" && !(request.command = commandNamed(args[1])))
    return fail("No phone command is called \"" + printable(args[1]) + "\". " + kUsage);
  if (word == "pair" && !(request.code = PairingCode::parse(args[1])))
    return fail("That is not a pairing link: copy the whole link this computer shows under Pair an iPhone.");
  return 0;
}

int printHistory(Settings& settings) {
  const auto records = ShareHistory::load(&settings);
  if (records.empty()) std::printf("Nothing shared yet.\n");
  for (const auto& r : records)
    std::printf("%s  %s  %s: %s\n", Canonical::dateString(r.sentAt).c_str(),
                std::string(LinkEnumNames<SharedItem::Kind>::names[static_cast<std::size_t>(r.kind)]).c_str(),
                printable(r.title).c_str(), printable(r.message).c_str());
  return 0;
}

// The last of each thing the computer sent over the link.
struct LinkInbox {
  std::optional<std::string> refusal;
  std::optional<RemoteState> state;
  std::optional<std::vector<ApprovalRequest>> waiting;
  std::optional<ChatMessage::Transcript> transcript;
  std::optional<ToolMessage::Result> toolResult;
  std::vector<CameraMessage> cameraIn;
};

// Fills the inbox from the link's events, and keeps the computer a pairing ends with.
void listen(RemoteLink& link, LinkInbox& in, const Uuid& toolCall, Settings& settings) {
  link.onEvent = [&in, toolCall, &settings](const RemoteClient::Event& event) {
    if (event.kind == RemoteClient::Event::Kind::message && event.payload) {
      if (const auto* camera = std::get_if<Payload::Camera>(&event.payload->value))
        in.cameraIn.push_back(camera->value);
      if (const auto* approval = std::get_if<Payload::Approval>(&event.payload->value))
        if (const auto* pending = std::get_if<ApprovalMessage::Pending>(&approval->value.value))
          in.waiting = pending->value;
      if (const auto* chat = std::get_if<Payload::Chat>(&event.payload->value))
        if (const auto* lines = std::get_if<ChatMessage::Transcript>(&chat->value.value)) in.transcript = *lines;
      if (const auto* tool = std::get_if<Payload::Tool>(&event.payload->value))
        if (const auto* result = std::get_if<ToolMessage::Result>(&tool->value.value); result && result->id == toolCall)
          in.toolResult = *result;
    }
    if (event.kind == RemoteClient::Event::Kind::pairingFailed) in.refusal = event.reason;
    if (event.kind == RemoteClient::Event::Kind::unpaired) in.refusal = "This computer no longer knows this phone.";
    if (event.kind == RemoteClient::Event::Kind::state) in.state = event.state;
    if (event.kind == RemoteClient::Event::Kind::paired && event.mac) {
      settings.set(kPairedKey, QString::fromStdString(linkText(event.mac->toLink())));
      settings.sync();
    }
  };
}

// Why the link did not come up, as the person can act on it.
int connectionFailure(RemoteClient& client) {
  if (client.status().kind == RemoteClient::Status::Kind::refused)
    return fail("The computer at that address is not the one this phone paired with; pair again.");
  // A name that resolves nowhere is no sign that the program is off.
  if (const auto target = client.target(); target && !resolves(target->host))
    return fail("Could not find the computer at " + printable(target->host) +
                (target->host.ends_with(".local")
                     ? ": a \".local\" name is found only where mDNS works (avahi-daemon, and nss-mdns here)."
                     : ".") +
                " Pair with a new link from Settings \u203A iPhone.");
  return fail("Could not reach the computer: is Brevanto running with the iPhone link on?");
}

// Runs the link's events until `arrived` holds or the patience is spent.
bool waitUntil(const auto& arrived, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!arrived.has_value() && std::chrono::steady_clock::now() < deadline) {
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
  }
  return arrived.has_value();
}

// A phone is told at once the list last sent to phones; the computer's next tick
// brings what changed since.
bool freshApprovals(LinkInbox& in) {
  if (!waitUntil(in.waiting, std::chrono::seconds(5))) return false;
  auto first = std::move(in.waiting);
  in.waiting.reset();
  if (!waitUntil(in.waiting, kFreshness)) in.waiting = std::move(first);
  return true;
}

int callTool(RemoteLink& link, LinkInbox& in, const Uuid& toolCall, const std::string& tool,
             const std::string& toolArguments) {
  try {
    link.send(Payload{Payload::Tool{ToolMessage{ToolMessage::Call{toolCall, tool, LinkBytes{toolArguments}}}}});
  } catch (const std::exception&) {
    return fail("The call could not be sent: the link was lost.");
  }
  // A call held for the person's approval says so once, and for how long it may wait.
  bool told = false;
  const auto deadline = std::chrono::steady_clock::now() + kToolPatience;
  while (!in.toolResult && std::chrono::steady_clock::now() < deadline) {
    QEventLoop wait;
    QTimer::singleShot(50, &wait, &QEventLoop::quit);
    wait.exec();
    // The answer could only come on the connection the call went on.
    if (!in.toolResult && link.client().status().kind != RemoteClient::Status::Kind::connected)
      return fail(std::string(RemoteClient::kConnectionLost));
    if (told || !in.waiting) continue;
    for (const ApprovalRequest& request : *in.waiting) {
      if (request.tool != tool) continue;
      const auto left =
          static_cast<long long>(std::lround(std::max(0.0, request.expires.seconds - LinkDate::now().seconds)));
      std::fprintf(stderr,
                   "Waiting for you in Brevanto: allow or refuse %s in its window, or with brevanto phone allow %s "
                   "(no answer within %lld seconds counts as no).\n",
                   printable(request.tool).c_str(), request.id.text().c_str(), left);
      std::fflush(stderr);
      told = true;
      break;
    }
  }
  if (!in.toolResult) return fail(std::string(RemoteClient::kToolTimedOut));
  const auto answer = RemoteClient::toolAnswer(*in.toolResult);
  if (!answer.ok) return fail(printable(answer.error, 4000));
  std::printf("%s\n", printable(answer.json, CompanionService::kToolResultLimit).c_str());
  return 0;
}

int chat(RemoteLink& link, LinkInbox& in, const std::string& text) {
  const auto hasOurs = [&] {
    return in.transcript && std::ranges::any_of(in.transcript->lines, [&](const ChatLine& l) {
             return l.role == ChatLine::Role::user && l.text == text;
           });
  };
  // What the conversation held before, so that an earlier same message is not taken for this one.
  try {
    link.send(Payload{Payload::Chat{ChatMessage{ChatMessage::Refresh{}}}});
  } catch (const std::exception&) {
    return fail("The message could not be sent: the link was lost.");
  }
  waitUntil(in.transcript, std::chrono::seconds(3));
  const std::size_t before = in.transcript ? in.transcript->lines.size() : 0;
  try {
    link.send(Payload{Payload::Chat{ChatMessage{ChatMessage::Send{text, std::nullopt}}}});
  } catch (const std::exception&) {
    return fail("The message could not be sent: the link was lost.");
  }
  // The turn is over when the lines hold the message and the assistant no longer works.
  const auto deadline = std::chrono::steady_clock::now() + kChatPatience;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    in.transcript.reset();
    waitUntil(in.transcript, std::chrono::seconds(2));
    if (!in.transcript) try {
        link.send(Payload{Payload::Chat{ChatMessage{ChatMessage::Refresh{}}}});
      } catch (const std::exception&) {
        return fail("The link was lost before the assistant answered.");
      }
    done = hasOurs() && !in.transcript->busy && in.transcript->lines.size() > before;
  }
  if (!in.transcript || !hasOurs()) return fail("The computer did not take the message.");
  // From the message on: the assistant's answer, its tools and notes.
  auto it = std::find_if(in.transcript->lines.rbegin(), in.transcript->lines.rend(),
                         [&](const ChatLine& l) { return l.role == ChatLine::Role::user && l.text == text; });
  for (auto line = std::prev(it.base()); line != in.transcript->lines.end(); ++line)
    std::printf("%s: %s\n", roleName(line->role), printable(line->text, 4000).c_str());
  if (!done) std::printf("The assistant is still working.\n");
  return 0;
}

int listApprovals(LinkInbox& in) {
  if (!freshApprovals(in)) return fail("The computer did not send its approvals.");
  if (in.waiting->empty()) std::printf("No requests wait for approval.\n");
  for (const auto& r : *in.waiting)
    std::printf("%s  %s: %s%s%s\n", r.id.text().c_str(), printable(r.client).c_str(), printable(r.title).c_str(),
                r.detail.empty() ? "" : " \u2014 ", printable(r.detail).c_str());
  return 0;
}

int answerRequest(RemoteLink& link, LinkInbox& in, const Uuid& answered, bool allow) {
  freshApprovals(in);
  const auto listed = [&] {
    return in.waiting && std::ranges::any_of(*in.waiting, [&](const ApprovalRequest& r) { return r.id == answered; });
  };
  if (!listed()) return fail("No request with that id waits: it was answered, timed out or never asked.");
  in.waiting.reset();
  try {
    link.send(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Answer{answered, allow}}}});
  } catch (const std::exception&) {
    return fail("The answer could not be sent: the link was lost.");
  }
  // The computer's next list leaves the settled request out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline && (!in.waiting || listed())) {
    in.waiting.reset();
    waitUntil(in.waiting,
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  }
  if (!in.waiting || listed()) return fail("The computer did not take the answer in time.");
  std::printf(allow ? "Allowed.\n" : "Denied.\n");
  return 0;
}

int sendCommand(RemoteLink& link, LinkInbox& in, const RemoteCommand& command) {
  // The state the connection asked for comes first; the one after the command shows its effect.
  waitUntil(in.state, std::chrono::seconds(3));
  in.state.reset();
  waitUntil(in.state, kFreshness);  // so that a change brought by the next tick is not taken for the command's
  in.state.reset();
  if (!link.send(command)) return fail("The command could not be sent: the link was lost.");
  if (waitUntil(in.state, std::chrono::seconds(3)))
    printState(*in.state);
  else
    std::printf("Sent.\n");
  return 0;
}

// state, or watch: the status the phone hands its watch.
int showState(LinkInbox& in, bool watch) {
  if (!waitUntil(in.state, std::chrono::seconds(5))) {
    if (watch) {  // paired, and no state known yet
      std::printf("%s\n", watchText(WatchWire::stateMessage(std::nullopt, true)).c_str());
      return 0;
    }
    return fail("The computer did not send its state.");
  }
  // The answer to the connection's request is the state last sent to any phone; the
  // computer's next tick brings what changed since.
  std::optional<RemoteState> latest = in.state;
  in.state.reset();
  if (waitUntil(in.state, kFreshness)) latest = in.state;
  if (watch) {
    std::printf("%s\n", watchText(WatchWire::stateMessage(latest, true)).c_str());
    return 0;
  }
  printState(*latest);
  return 0;
}

int phoneCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::filesystem::path folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Brevanto/Phone";
  if (args.size() >= 2 && args[0] == "--folder") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return fail(kUsage);
  PhoneRequest request;
  request.word = args[0];
  const std::string& word = request.word;
  if (const int failed = readRequest(args, request)) return failed;
  const std::optional<PairingCode>& code = request.code;

  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((folder / "phone.conf").string()), QSettings::IniFormat));
  const auto secrets = SecretStore::open(std::string(LinkStore::kService), settings);
  LinkStore store(*secrets, settings);
  std::unique_ptr<RemoteClient> client;
  try {
    client = std::make_unique<RemoteClient>("Brevanto phone", std::string(kScope), store, settings);
  } catch (const LinkStore::Locked& e) {
    return fail(e.what());
  }
  if (word == "history") return printHistory(settings);
  std::optional<PairedMac> mac;
  if (!code) {
    const std::string kept = settings.text(kPairedKey, "");
    try {
      if (!kept.empty()) mac = PairedMac::fromLink(linkParse(kept));
    } catch (const std::exception&) {
    }
    if (!mac) return fail("This phone is not paired: pair it first with brevanto phone pair LINK.");
  }

  LinkThread thread;
  // The computer is looked for on the local network first; the stored address serves where it is not found.
  RemoteLink link(*client, thread, std::make_unique<MacDiscovery>(LinkBrowser::avahi()));
  LinkInbox in;
  const Uuid toolCall = Uuid::random();
  listen(link, in, toolCall, settings);
  if (code)
    link.pair(*code);
  else
    link.connect(*mac);
  const bool connected = link.waitUntilConnected(kPatience);
  if (in.refusal) return fail(printable(*in.refusal));
  if (!connected) return connectionFailure(*client);
  if (code) {
    std::printf("Paired with %s.\n", printable(client->pairedMac()->name).c_str());
    // Without a keyring the phone's key lasts only this run: the next would be a stranger.
    if (const auto& notice = secrets->notice()) std::printf("%s\n", notice->c_str());
    return 0;
  }
  if (request.shared) {
    const auto answer = sendShared(link, *request.shared, request.sharedFile, folder, settings);
    if (!answer) return 1;
    std::printf("%s\n", printable(*answer).c_str());
    return 0;
  }
  if (request.filmed)
    return filmTakes(link, *request.filmed, *request.cameraFile, request.cameraTakes, folder, settings, in.cameraIn);
  if (word == "call-tool") return callTool(link, in, toolCall, args[1], request.toolArguments);
  if (word == "chat") return chat(link, in, std::string(trimWhitespace(args[1])));
  if (word == "approvals") return listApprovals(in);
  if (request.answered) return answerRequest(link, in, *request.answered, word == "allow");
  if (request.command) return sendCommand(link, in, *request.command);
  return showState(in, word == "watch");
}

}  // namespace

int phone(const std::vector<std::string>& args) { return makeApplication(phoneCommand, args); }

}  // namespace brevanto::cli
