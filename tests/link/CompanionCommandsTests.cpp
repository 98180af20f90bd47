// A phone's commands as the companion service carries them out on the program's
// recorder and prompter, phase by phase, and the state it sends back: the source
// words, the warning that wins, the prompter's progress and the words to come.
#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"

#include "director/DirectorModel.h"
#include "director/Shoot.h"
#include "link/CompanionService.h"
#include "link/ComputerName.h"

namespace brevanto {
namespace {

using Phase = CompanionService::Controls::Phase;

// The program's side, recording what the service asks of it.
class FakeControls final : public CompanionService::Controls {
 public:
  // The service gets this by value whenever it asks, so a test moves the recorder to another phase
  // just by changing the field between two calls.
  Recorder r;
  // Left empty this stands for a program without a script, and the state then carries no prompter
  // at all.
  std::optional<Prompter> p;
  std::vector<std::string> script;
  std::vector<ApprovalRequest> waiting;
  // All requests go into this one log as short texts in the order they came, so comparing the
  // whole vector also proves that nothing else was asked of the program.
  std::vector<std::string> calls;

  Recorder recorder() const override { return r; }
  std::optional<Prompter> prompter() const override { return p; }
  // The range is cut at the end of the script: with three words, first 1 and count 12 give two
  // words, and a first past the end gives none.
  std::vector<std::string> words(std::int64_t first, std::int64_t count) const override {
    std::vector<std::string> out;
    for (auto i = first; i < std::min<std::int64_t>(first + count, std::ssize(script)); ++i)
      out.push_back(script[static_cast<std::size_t>(i)]);
    return out;
  }
  std::vector<ApprovalRequest> approvals() const override { return waiting; }
  // The answer is logged but the request stays in waiting. A test that needs it settled clears the
  // list itself.
  void answerApproval(const Uuid& id, bool allow, const Uuid& device) override {
    calls.push_back((allow ? "allow " : "deny ") + id.text() + " from " + device.text());
  }
  void toggleRecording() override { calls.emplace_back("toggleRecording"); }
  void cancelCountdown() override { calls.emplace_back("cancelCountdown"); }
  void stopRecording() override { calls.emplace_back("stop"); }
  void setPaused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
  void addMarker(const std::string& label) override { calls.push_back("marker " + label); }
  void playPrompter() override { calls.emplace_back("play"); }
  void stopPrompter() override { calls.emplace_back("stopPrompter"); }
  void rewindPrompter() override { calls.emplace_back("rewind"); }
  void previousBeat() override { calls.emplace_back("previousBeat"); }
  void goToBeat(std::int64_t index) override { calls.push_back("beat " + std::to_string(index)); }
  void setPrompterSpeed(double speed) override { calls.push_back("speed " + std::to_string(int(speed))); }
  void trashRecording(const std::string& folder) override { calls.push_back("trash " + folder); }
  void refreshLibrary() override { calls.emplace_back("refreshLibrary"); }
  // Imports wait here until the test answers them.
  std::vector<std::pair<std::filesystem::path, Imported>> imports;
  // The callback is kept with its file instead of being run, so a test can look at the state while
  // an import is still going on and then choose how it ends.
  void importVideo(const std::filesystem::path& file, Imported done) override {
    calls.push_back("import " + file.filename().string());
    imports.emplace_back(file, std::move(done));
  }
  // Null means the program has no shoots to look in. ShootsFixture points this at a real model.
  DirectorModel* shoots = nullptr;
  DirectorModel* director() override { return shoots; }
  std::optional<std::string> documentProblem;
  // The return value is the problem: an empty optional means the document was opened, a text says
  // why it was not.
  std::optional<std::string> openDocument(const std::filesystem::path& file) override {
    calls.push_back("open " + file.filename().string());
    return documentProblem;
  }
  std::vector<ChatItem> items;
  bool busy = false, confirming = false;
  std::vector<std::function<void(ToolOutcome)>> running;
  std::vector<Json> toolArguments;
  std::vector<ChatItem> chatItems(std::size_t last) const override {
    // The count is capped at the number of rows, otherwise end() minus it would point before the
    // first one. With 101 rows and a count of 60 the copy begins at index 41.
    return {items.end() - std::min(last, items.size()), items.end()};
  }
  bool chatBusy() const override { return busy; }
  bool chatWaitsForConfirmation() const override { return confirming; }
  void sendChat(const std::string& text, const std::string& note) override {
    calls.push_back("chat " + text + " | " + note);
  }
  void stopChat() override { calls.emplace_back("stopChat"); }
  void resolveConfirmation(bool allow) override { calls.push_back(allow ? "confirm yes" : "confirm no"); }
  // The arguments are kept beside the log and not in it, so tests can compare them as JSON values.
  // The callback waits in running, which callOwnTool shares, so its indexes follow the order of
  // both kinds of call.
  void callTool(const std::string& name, Json arguments, const std::string& client,
                std::function<void(ToolOutcome)> done) override {
    calls.push_back("tool " + name + " as " + client);
    toolArguments.push_back(std::move(arguments));
    running.push_back(std::move(done));
  }
  void callOwnTool(const std::string& name, Json arguments, const std::string& caller,
                   std::function<void(ToolOutcome)> done) override {
    calls.push_back("own tool " + name + " " + arguments.dump() + " for " + caller);
    running.push_back(std::move(done));
  }
};

const Uuid kPhone = *Uuid::parse("8D2B6E1A-3C4F-4B5A-9E7D-1F2A3B4C5D6E");
// This id is not among the fixture's trusted devices, so as a sender it gets the plain name
// "iPhone". Several tests also borrow it as the id of a request or a tool call, where it has
// nothing to do with a phone.
const Uuid kStranger = *Uuid::parse("11111111-2222-4333-8444-555555555555");

struct Fixture {
  FakeControls controls;
  // The service holds a pointer to controls. Members are destroyed in reverse order, so with
  // controls declared first it outlives the service.
  CompanionService service;
  std::vector<RemoteState> published, sent;
  std::vector<std::vector<ApprovalRequest>> approvalsSent;
  std::vector<std::pair<std::vector<ApprovalRequest>, Uuid>> toOne;
  std::vector<ChatMessage::Transcript> transcripts;
  std::vector<std::pair<Payload, Uuid>> othersToOne;  // all but approval lists
  Fixture() {
    service.setControls(&controls);
    TrustedDevice phone;
    phone.id = kPhone;
    phone.name = "Ada's iPhone";
    // The first list holds the phones that are trusted, the second the ids of those connected now.
    // Here the one phone is both, and tests pass an empty second list to take the link away.
    service.setDevices({phone}, {kPhone});
    service.publishState = [this](const RemoteState& s) { published.push_back(s); };
    // Messages to all phones are sorted by kind into their own lists. std::get throws when an
    // approval is not a list of waiting requests or a chat message is not a transcript, so a wrong
    // kind sent to all phones fails the test.
    service.sendToPhones = [this](const Payload& payload) {
      if (const auto* state = std::get_if<Payload::State>(&payload.value)) sent.push_back(state->value);
      if (const auto* approval = std::get_if<Payload::Approval>(&payload.value))
        approvalsSent.push_back(std::get<ApprovalMessage::Pending>(approval->value.value).value);
      if (const auto* chat = std::get_if<Payload::Chat>(&payload.value))
        transcripts.push_back(std::get<ChatMessage::Transcript>(chat->value.value));
    };
    // Messages to a single phone keep their receiver. Approval lists are set apart in toOne, so
    // that counts over othersToOne are not upset by the list a newly connected phone gets.
    service.sendToPhone = [this](const Payload& payload, const Uuid& device) {
      if (const auto* approval = std::get_if<Payload::Approval>(&payload.value))
        toOne.emplace_back(std::get<ApprovalMessage::Pending>(approval->value.value).value, device);
      else
        othersToOne.emplace_back(payload, device);
    };
  }
};

RemoteCommand cmd(RemoteCommand::Value v) { return {std::move(v)}; }

// A command the phase does not allow is dropped without a reply. Start during the countdown
// cancels it, while stop and discard both stop it. Pause is turned into an explicit pause or
// resume from the phase, so the recorder is told which state to take and not just to switch.
TEST(CompanionCommands, EachCommandDoesWhatTheRecorderPhaseAllows) {
  struct Case {
    RemoteCommand command;
    Phase phase;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {cmd(RemoteCommand::StartRecording{}), Phase::idle, {"toggleRecording"}},
      {cmd(RemoteCommand::StartRecording{}), Phase::countdown, {"cancelCountdown"}},
      {cmd(RemoteCommand::StartRecording{}), Phase::recording, {}},
      {cmd(RemoteCommand::StartRecording{}), Phase::paused, {}},
      {cmd(RemoteCommand::StartRecording{}), Phase::saving, {}},
      {cmd(RemoteCommand::StopRecording{}), Phase::countdown, {"stop"}},
      {cmd(RemoteCommand::StopRecording{}), Phase::recording, {"stop"}},
      {cmd(RemoteCommand::StopRecording{}), Phase::paused, {"stop"}},
      {cmd(RemoteCommand::StopRecording{}), Phase::idle, {}},
      {cmd(RemoteCommand::StopRecording{}), Phase::saving, {}},
      {cmd(RemoteCommand::TogglePause{}), Phase::recording, {"pause"}},
      {cmd(RemoteCommand::TogglePause{}), Phase::paused, {"resume"}},
      {cmd(RemoteCommand::TogglePause{}), Phase::countdown, {}},
      {cmd(RemoteCommand::TogglePause{}), Phase::idle, {}},
      {cmd(RemoteCommand::Marker{}), Phase::recording, {"marker From Ada's iPhone"}},
      {cmd(RemoteCommand::Marker{}), Phase::idle, {"marker From Ada's iPhone"}},  // the recorder ignores it
      {cmd(RemoteCommand::RequestState{}), Phase::recording, {}},
      {cmd(RemoteCommand::DiscardTake{}), Phase::countdown, {"stop"}},
      {cmd(RemoteCommand::DiscardTake{}), Phase::idle, {}},
      {cmd(RemoteCommand::DiscardTake{}), Phase::saving, {}},
      {cmd(RemoteCommand::AssembleShoot{"a1b2"}),
       Phase::recording,
       {R"(own tool assemble_shoot {"agent":"iPhone","shoot":"a1b2"} for iPhone (Ada's iPhone))"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps the log and the discard flag of one case out of the next.
    Fixture f;
    f.controls.r.phase = c.phase;
    f.service.handle(c.command, kPhone);
    EXPECT_EQ(f.controls.calls, c.calls) << c.command.toLink().dump() << " in phase " << int(c.phase);
    // Not even the discard rows set the flag: in the countdown, when idle and while saving there
    // is no running take whose save could be thrown away.
    EXPECT_FALSE(f.service.discardNextSave());
    EXPECT_TRUE(f.sent.empty());
  }
  Fixture f;
  // The command of a phone that is not known is still carried out. Just the name in the label
  // falls back to "iPhone".
  f.service.handle(cmd(RemoteCommand::Marker{}), kStranger);
  EXPECT_EQ(f.controls.calls, std::vector<std::string>{"marker From iPhone"}) << "an unknown sender";
}

// The tool's answer comes through a callback, and the row of transfers is made then, not when the
// command arrives. The sender's name has to be kept with the call until that moment, as the two
// calls here are open at the same time.
TEST(CompanionCommands, AnAssembledShootIsARowOfTransfersWithItsOutcome) {
  Fixture f;
  f.service.handle(cmd(RemoteCommand::AssembleShoot{"a1b2"}), kPhone);
  f.service.handle(cmd(RemoteCommand::AssembleShoot{"c3d4"}), kStranger);
  ASSERT_EQ(f.controls.running.size(), 2u);
  EXPECT_TRUE(f.service.transfers().empty()) << "nothing before the tool answers";
  f.controls.running[0]({true, "Made the project.", std::nullopt});
  f.controls.running[1]({false, "The shoot has no kept takes.", std::nullopt});
  ASSERT_EQ(f.service.transfers().size(), 2u);
  // New rows go in at the top, so index 0 is the second answer and index 1 the first.
  const auto& failed = f.service.transfers()[0];
  EXPECT_EQ(failed.title, "c3d4") << "no shoot of that id: the id";
  EXPECT_EQ(failed.device, "iPhone");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.result, "Couldn't assemble: The shoot has no kept takes.");
  const auto& made = f.service.transfers()[1];
  EXPECT_EQ(made.device, "Ada's iPhone");
  EXPECT_TRUE(made.ok);
  EXPECT_EQ(made.result, "Assembled on this computer: review the edit");
  EXPECT_FALSE(made.progress);
  EXPECT_TRUE(f.sent.empty() && f.othersToOne.empty()) << "nothing goes to the phone directly";
}

// The limit is compared with the recorder's exact time: 59.9 s is still thrown away and 60.0 s is
// kept. A short take is stopped at once and marked through discardNextSave, as it can be trashed
// only after it has been saved. A long one goes on, and the phone is told why.
TEST(CompanionCommands, ADiscardedTakeUnderAMinuteIsThrownAwayALongerOneIsKeptWithAWarning) {
  for (const Phase phase : {Phase::recording, Phase::paused}) {
    Fixture shortTake;
    shortTake.controls.r.phase = phase;
    shortTake.controls.r.elapsed = 59.9;
    // The service learns the take's folder here. recordingSaved later compares its name with the
    // saved folder's to find the take that was thrown away.
    shortTake.service.takeStarted("/v/Take.brevn", 0);
    shortTake.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
    EXPECT_EQ(shortTake.controls.calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(shortTake.service.discardNextSave());

    Fixture longTake;
    longTake.controls.r.phase = phase;
    longTake.controls.r.elapsed = 60.0;
    longTake.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
    EXPECT_TRUE(longTake.controls.calls.empty()) << "the take goes on";
    EXPECT_FALSE(longTake.service.discardNextSave());
    ASSERT_EQ(longTake.sent.size(), 1u);
    EXPECT_EQ(longTake.sent[0].warning, "Takes over a minute are discarded on this computer.");
    EXPECT_EQ(longTake.sent[0].elapsed, 60);
    // The warning goes straight to the phones through sendToPhones. Had it gone through
    // publishState, it would have become part of the state remembered for phones that connect
    // later.
    EXPECT_TRUE(longTake.published.empty()) << "around the remembered state";
  }
}

// A discard takes two steps: the command stops the recorder and sets a flag, and recordingSaved
// then moves the saved folder to the trash. The flag is bound to the folder name of the take that
// was running and is spent by the next save, whichever one that is.
TEST(CompanionCommands, TheSavedTakeAPhoneDiscardedGoesToTheTrashAndTheNextIsKept) {
  using State = CompanionService::PendingTake::State;
  const auto take = [](std::string id, std::optional<std::string> project, State state) {
    CompanionService::PendingTake t;
    t.id = std::move(id);
    t.projectName = std::move(project);
    t.state = state;
    // This fixture leaves the service on its own clock, so the start is the present time. A start
    // far in the past would make the placed take old enough to be dropped when the takes are
    // saved.
    t.takeStart = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return t;
  };
  Fixture f;
  // Of these five, a and c belong to the discarded recording and are still open, so they fail. The
  // take b has its file in place already, d belongs to another recording and e to none, so those
  // three stay as they are.
  f.service.setTakes({take("a", "Recording 1", State::recording), take("b", "Recording 1", State::placed),
                      take("c", "Recording 1", State::receiving), take("d", "Recording 2", State::recording),
                      take("e", std::nullopt, State::waitingForFile)});
  EXPECT_FALSE(f.service.recordingSaved("/v/Recording 0.brevn")) << "nothing was discarded";
  EXPECT_TRUE(f.controls.calls.empty());

  f.controls.r.phase = Phase::recording;
  f.controls.r.elapsed = 12;
  f.service.takeStarted("/v/Recording 1.brevn", 0);
  f.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
  f.controls.calls.clear();
  // The trailing slash matters: std::filesystem gives such a path an empty file name, so the
  // comparison has to get past the slash. The trash request carries the path just as it came.
  EXPECT_TRUE(f.service.recordingSaved("/v/Recording 1.brevn/"));
  EXPECT_EQ(f.controls.calls, std::vector<std::string>{"trash /v/Recording 1.brevn/"});
  EXPECT_FALSE(f.service.discardNextSave());
  const std::vector<std::pair<State, std::optional<std::string>>> expected = {
      {State::failed, "Discarded from the iPhone"}, {State::placed, std::nullopt},
      {State::failed, "Discarded from the iPhone"}, {State::recording, std::nullopt},
      {State::waitingForFile, std::nullopt},
  };
  ASSERT_EQ(f.service.takes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.service.takes()[i].state, expected[i].first) << f.service.takes()[i].id;
    EXPECT_EQ(f.service.takes()[i].message, expected[i].second) << f.service.takes()[i].id;
  }

  f.controls.calls.clear();
  EXPECT_FALSE(f.service.recordingSaved("/v/Recording 3.brevn")) << "the flag is spent";
  EXPECT_TRUE(f.controls.calls.empty());

  // A discarded take that never saved: the next take, and one that saves later, are kept.
  f.service.takeStarted("/v/Recording 4.brevn", 0);
  // The phase is still recording and the time still 12 s from above, so the discards from here on
  // are all of the short kind that sets the flag.
  f.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
  EXPECT_TRUE(f.service.discardNextSave());
  // The start of a take clears the flag. Otherwise a discarded take that never saved would drag
  // the following recording into the trash.
  f.service.takeStarted("/v/Recording 5.brevn", 0);
  EXPECT_FALSE(f.service.discardNextSave()) << "a new take forgets it";
  f.controls.calls.clear();
  EXPECT_FALSE(f.service.recordingSaved("/v/Recording 5.brevn"));
  // Saved under another name than the one thrown away (an earlier take's late save).
  f.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
  // The take thrown away is Recording 5, the folder saved is Recording 4, so nothing is trashed.
  EXPECT_FALSE(f.service.recordingSaved("/v/Recording 4.brevn"));
  EXPECT_FALSE(f.service.discardNextSave()) << "spent all the same";
  // A take moved to another place keeps its name and still goes.
  f.service.takeStarted("/v/Recording 6.brevn", 0);
  f.service.handle(cmd(RemoteCommand::DiscardTake{}), kPhone);
  // Just the last part of the path is compared, and the trash request names the place where the
  // take lies now.
  EXPECT_TRUE(f.service.recordingSaved("/media/disk/Recording 6.brevn"));
  EXPECT_EQ(f.controls.calls.back(), "trash /media/disk/Recording 6.brevn");
}

// Faster and slower move by 10 and the result is held between 10 and 400: 395 + 10 = 405 becomes
// 400, and 15 - 10 = 5 becomes 10. The speed is sent even when it does not change. Toggle counts a
// running countdown as playing and so stops it.
TEST(CompanionCommands, PrompterActionsDriveThePrompterWithinItsSpeeds) {
  struct Case {
    PrompterAction action;
    bool playing, countingDown;
    double speed;
    std::vector<std::string> calls;
  };
  using A = PrompterAction;
  const std::vector<Case> cases = {
      {A::toggle, true, false, 100, {"stopPrompter"}},
      {A::toggle, false, true, 100, {"stopPrompter"}},
      {A::toggle, false, false, 100, {"play"}},
      {A::play, true, false, 100, {"play"}},
      {A::pause, false, false, 100, {"stopPrompter"}},
      {A::nextBeat, false, false, 100, {"beat 3"}},
      {A::previousBeat, false, false, 100, {"previousBeat"}},
      {A::restart, false, false, 100, {"rewind"}},
      {A::faster, false, false, 395, {"speed 400"}},
      {A::faster, false, false, 400, {"speed 400"}},
      {A::faster, false, false, 100, {"speed 110"}},
      {A::slower, false, false, 15, {"speed 10"}},
      {A::slower, false, false, 5, {"speed 10"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.controls.p = CompanionService::Controls::Prompter{};
    f.controls.p->isPlaying = c.playing;
    f.controls.p->countingDown = c.countingDown;
    f.controls.p->speed = c.speed;
    // The next beat is the current one plus one, hence "beat 3" in the table. The step back has a
    // request of its own and needs no index.
    f.controls.p->currentBeat = 2;
    f.service.handle(cmd(RemoteCommand::Prompter{c.action}), kPhone);
    EXPECT_EQ(f.controls.calls, c.calls) << int(c.action) << " at speed " << c.speed;
  }
}

// One warning is shown at a time, in this order: the recorder's error, its warning, the first
// stalled camera, then a phone's own trouble. The sources count the picked phones that also offer
// a camera, and cameraDeviceIDs holds the same phones.
TEST(CompanionCommands, TheStateNamesTheSourcesAndTheMostPressingWarning) {
  struct Case {
    std::string name;
    std::function<void(Fixture&)> set;
    std::string sources;
    std::optional<std::string> warning;
    std::size_t phones = 0;
  };
  // The first phones by number are offered and the first are picked, so the two sets overlap from
  // zero. With 1 offered and 2 picked, phone 0 is both and phone 1 is picked without a camera.
  const auto phones = [](Fixture& f, int offered, int selected) {
    std::map<std::string, CompanionService::CameraAngle> angles;
    std::set<std::string> picked;
    for (int i = 0; i < std::max(offered, selected); ++i) {
      const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(i);
      if (i < offered) {
        angles[id].id = id;
        angles[id].name = "Phone " + std::to_string(i);
      }
      if (i < selected) picked.insert(id);
    }
    f.service.setCameras(angles);
    f.service.setSelectedCameras(picked);
  };
  const std::vector<Case> cases = {
      {"the display alone", [](Fixture&) {}, "Display 1", std::nullopt},
      {"display, camera, two phones and the microphone",
       [&](Fixture& f) {
         f.controls.r.camera = f.controls.r.microphone = true;
         phones(f, 2, 2);
       },
       "Display 1 + Camera + 2 iPhones + Mic", std::nullopt, 2},
      {"one phone", [&](Fixture& f) { phones(f, 1, 1); }, "Display 1 + iPhone", std::nullopt, 1},
      {"three phones", [&](Fixture& f) { phones(f, 3, 3); }, "Display 1 + 3 iPhones", std::nullopt, 3},
      {"a picked phone that never offered its camera", [&](Fixture& f) { phones(f, 1, 2); }, "Display 1 + iPhone",
       std::nullopt, 1},
      {"an error hides everything else",
       [](Fixture& f) {
         f.controls.r.errorMessage = "The disk is full.";
         f.controls.r.warning = "Low space";
         f.controls.r.stalledCameras = {"FaceTime HD"};
       },
       "Display 1", "The disk is full."},
      {"a warning before a stalled camera",
       [](Fixture& f) {
         f.controls.r.warning = "Low space";
         f.controls.r.stalledCameras = {"FaceTime HD"};
       },
       "Display 1", "Low space"},
      {"a stalled camera before a phone's own warning",
       [&](Fixture& f) {
         f.controls.r.stalledCameras = {"FaceTime HD", "Other"};
         phones(f, 1, 1);
         auto angles = f.service.cameras();
         angles.begin()->second.status.emplace().batteryPercent = 5;
         f.service.setCameras(angles);
       },
       "Display 1 + iPhone", "FaceTime HD isn't sending video", 1},
      {"a phone's warning last",
       [&](Fixture& f) {
         // No phone is picked here, so the sources show the display alone, yet the warning of the
         // phone that merely offers its camera is still shown.
         phones(f, 1, 0);
         auto angles = f.service.cameras();
         angles.begin()->second.status.emplace().batteryPercent = 5;
         f.service.setCameras(angles);
       },
       "Display 1", "Phone 0 battery at 5%"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.controls.r.target = "Display 1";
    c.set(f);
    const RemoteState state = f.service.makeState();
    EXPECT_EQ(state.sources, c.sources) << c.name;
    EXPECT_EQ(state.warning, c.warning) << c.name;
    EXPECT_EQ(state.cameraDeviceIDs.size(), c.phones) << c.name;
    // The picks come from sets and maps keyed by text. A fixed order keeps two states with the
    // same phones equal.
    EXPECT_TRUE(std::ranges::is_sorted(state.cameraDeviceIDs, {}, &Uuid::text));
  }
}

// The elapsed time is cut to whole seconds, so 12.9 is sent as 12. The project id is the full path
// and its name the folder name without extension. The countdown is sent in that phase alone:
// secondsLeft is still 2 after the change to saving, but the field is empty.
TEST(CompanionCommands, TheStateCarriesPhaseTimeProjectAndPrompter) {
  Fixture f;
  f.controls.r.phase = Phase::countdown;
  f.controls.r.secondsLeft = 2;
  f.controls.r.elapsed = 12.9;
  f.controls.r.markers = 3;
  f.controls.r.lastRecording = "/home/ada/Movies/Brevanto/Take 1.brevn";
  f.controls.waiting.resize(2);
  RemoteState state = f.service.makeState();
  EXPECT_EQ(state.macName, thisComputerName());
  EXPECT_EQ(state.phase, RemoteState::Phase::countdown);
  EXPECT_EQ(state.countdown, 2);
  EXPECT_EQ(state.elapsed, 12);
  EXPECT_EQ(state.markers, 3);
  EXPECT_EQ(state.projectID, "/home/ada/Movies/Brevanto/Take 1.brevn");
  EXPECT_EQ(state.projectName, "Take 1");
  EXPECT_EQ(state.pendingApprovals, 2);
  EXPECT_FALSE(state.prompter) << "no script";
  f.controls.r.phase = Phase::saving;
  state = f.service.makeState();
  EXPECT_EQ(state.phase, RemoteState::Phase::finishing);
  EXPECT_FALSE(state.countdown);

  struct Case {
    std::int64_t words, cursor, beat;
    double progress;
    std::string upcoming, beatTitle;
  };
  // Progress is cursor over words to two places: 1 of 3 gives 0.33 and 2 of 3 gives 0.67. A cursor
  // past the end gives 1.0, and a script of no words gives 0 instead of a division by zero. The
  // words to come start at the cursor and stop after twelve, so 20 words show a to l.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, "", "Intro"},
      {3, 1, 1, 0.33, "b c", "Demo"},
      {3, 2, 0, 0.67, "c", "Intro"},
      {3, 9, 2, 1.0, "", ""},
      {20, 0, -1, 0, "a b c d e f g h i j k l", ""},
  };
  for (const auto& c : cases) {
    Fixture g;
    g.controls.script.clear();
    for (std::int64_t i = 0; i < c.words; ++i) g.controls.script.push_back(std::string(1, char('a' + i)));
    auto& prompter = g.controls.p.emplace();
    prompter.title = "Launch";
    prompter.isPlaying = true;
    prompter.cursor = c.cursor;
    prompter.currentBeat = c.beat;
    prompter.beatTitles = {"Intro", "Demo"};
    prompter.wordCount = c.words;
    const auto p = g.service.makeState().prompter;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "Launch");
    EXPECT_TRUE(p->isPlaying);
    EXPECT_EQ(p->beatCount, 2);
    // The index is passed on as it is, even -1 or one past the last beat. The title is looked up
    // within the list, so those two cases get an empty one.
    EXPECT_EQ(p->beatIndex, c.beat);
    EXPECT_DOUBLE_EQ(p->progress, c.progress) << c.words << " words, cursor " << c.cursor;
    EXPECT_EQ(p->upcoming, c.upcoming);
    EXPECT_EQ(p->beatTitle, c.beatTitle);
  }
}

// The phone stays known in both halves, and just the list of connected ids changes. That list
// decides whether the tick publishes anything.
TEST(CompanionCommands, TheTickSendsOnlyWhileAPhoneIsConnected) {
  Fixture f;
  f.service.setDevices(f.service.devices(), {});
  f.service.pushState();
  EXPECT_TRUE(f.published.empty());
  f.service.setDevices(f.service.devices(), {kPhone});
  f.service.pushState();
  ASSERT_EQ(f.published.size(), 1u);
  // The recorder of the fixture has no target, so the state is sent with an empty text of sources
  // and not held back.
  EXPECT_EQ(f.published[0].sources, "");
}

// The service compares the waiting requests with the list it last sent to all phones and sends on
// a change. That copy also has to take in the empty list, or a request settled on the computer
// would stay on the phones.
TEST(CompanionCommands, WaitingApprovalsGoToPhonesWhenTheyChangeAndAPhonesAnswerSettlesThem) {
  Fixture f;
  ApprovalRequest request;
  request.id = kStranger;
  request.tool = "delete_project";
  request.title = "Delete Demo";
  request.client = "Claude Code";
  request.expires = LinkDate{1'900'000'000};
  f.controls.waiting = {request};
  f.service.pushState();
  f.service.pushState();  // nothing changed
  ASSERT_EQ(f.approvalsSent.size(), 1u) << "sent once";
  EXPECT_EQ(f.approvalsSent[0], std::vector<ApprovalRequest>{request});
  EXPECT_EQ(f.published.back().pendingApprovals, 1);

  // A phone that connects later is told at once, without a change.
  const Uuid second = *Uuid::parse("22222222-3333-4444-8555-666666666666");
  // The connected ids are compared with those from before: kPhone was there already and gets
  // nothing, the second phone is new and gets the list by itself. The list remembered for all
  // phones is not touched.
  f.service.devicesChanged(f.service.devices(), {kPhone, second});
  ASSERT_EQ(f.toOne.size(), 1u);
  EXPECT_EQ(f.toOne[0].second, second);
  EXPECT_EQ(f.toOne[0].first, std::vector<ApprovalRequest>{request});

  // The answer goes on to the program with the id of the phone that gave it. The service does not
  // take the request off the list itself; it leaves when the program no longer reports it.
  f.service.handleMessage(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Answer{kStranger, true}}}},
                          kPhone);
  EXPECT_EQ(f.controls.calls, std::vector<std::string>{"allow " + kStranger.text() + " from " + kPhone.text()});
  // The list a phone sends is not an answer.
  f.service.handleMessage(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Pending{{request}}}}}, kPhone);
  EXPECT_EQ(f.controls.calls.size(), 1u);

  f.controls.waiting.clear();
  f.service.pushState();
  ASSERT_EQ(f.approvalsSent.size(), 2u) << "the settled request leaves the phones";
  EXPECT_TRUE(f.approvalsSent[1].empty());
  // With no phone connected nothing is compared or kept.
  f.service.setDevices(f.service.devices(), {});
  f.controls.waiting = {request};
  f.service.pushState();
  // The request waits again, but the remembered list is still the empty one from the push before,
  // so the request has not been noted as sent to anyone.
  EXPECT_TRUE(f.service.lastApprovals().empty());
}

using Item = CompanionService::Controls::ChatItem;

Uuid nthId(int n) {
  // The number is padded with zeros to the twelve digits of the last group, so 7 becomes
  // 000000000007. The result is dereferenced unchecked, so n must not be negative: a minus sign
  // would not parse.
  return *Uuid::parse("00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n));
}

Item chatItem(int n, Item::Kind kind, std::string text = {}) {
  Item item;
  item.id = nthId(n);
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

TEST(CompanionChat, EachKindOfRowReadsOnThePhoneAsItsLine) {
  using K = Item::Kind;
  using R = ChatLine::Role;
  struct Case {
    Item item;
    R role;
    std::string text;
  };
  // A tool row has three outcomes: no value while it runs, which adds no word, true for done and
  // false for failed. The detail is a part of its own between title and outcome, and an absent one
  // leaves no separator behind.
  auto tool = [](std::optional<std::string> detail, std::optional<bool> ok) {
    Item item = chatItem(1, K::tool, "Cut the pauses");
    item.detail = std::move(detail);
    item.ok = ok;
    return item;
  };
  auto listed = [](K kind, std::string text, std::vector<std::string> list) {
    Item item = chatItem(1, kind, std::move(text));
    item.list = std::move(list);
    return item;
  };
  Item confirm = chatItem(1, K::confirm, "Delete Demo");
  confirm.detail = "The project goes to the Trash.";
  const std::vector<Case> cases = {
      {chatItem(1, K::user, "Make it shorter"), R::user, "Make it shorter"},
      {chatItem(1, K::error, "The model is not reachable."), R::notice, "The model is not reachable."},
      {tool(std::nullopt, std::nullopt), R::tool, "Cut the pauses"},
      {tool("3 cuts", std::nullopt), R::tool, "Cut the pauses \u00B7 3 cuts"},
      {tool("3 cuts", true), R::tool, "Cut the pauses \u00B7 3 cuts \u00B7 done"},
      {tool(std::nullopt, false), R::tool, "Cut the pauses \u00B7 failed"},
      {tool("", true), R::tool, "Cut the pauses \u00B7  \u00B7 done"},  // an empty detail stays a part
      {confirm, R::notice, "Waiting for your OK: Delete Demo"},
      {listed(K::choices, "Which look?", {"Warm", "Cool"}), R::assistant, "Which look?\n\u2022 Warm\n\u2022 Cool"},
      {listed(K::nextSteps, "", {"Export", "Add captions"}), R::notice, "Next: Export \u00B7 Add captions"},
  };
  for (const auto& c : cases) {
    const ChatLine line = CompanionService::chatLine(c.item, std::nullopt, true);
    EXPECT_EQ(line.role, c.role) << c.text;
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.id, c.item.id);
    EXPECT_FALSE(line.isStreaming);
  }
}

// The rows are numbered 0 to 100, so the last sixty run from 41 to 100. A row streams when the
// chat is busy and it is the newest answer of the assistant. That is 99 here, although the tool
// row 100 comes after it.
TEST(CompanionChat, ThePhonesSeeTheLastSixtyRowsAndOnlyTheNewestAnswerStreams) {
  Fixture f;
  for (int i = 0; i < 100; ++i)
    f.controls.items.push_back(chatItem(i, i % 2 ? Item::Kind::assistant : Item::Kind::user, std::to_string(i)));
  f.controls.items.push_back(chatItem(100, Item::Kind::tool, "Export"));
  f.controls.busy = true;
  f.service.pushState();
  f.service.pushState();
  ASSERT_EQ(f.transcripts.size(), 1u) << "sent once while nothing changes";
  const auto& lines = f.transcripts[0].lines;
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.front().text, "41");
  EXPECT_TRUE(f.transcripts[0].busy);
  for (const auto& line : lines) EXPECT_EQ(line.isStreaming, line.text == "99") << line.text;

  f.controls.busy = false;
  // No row was added, yet a new transcript goes out: the comparison includes the busy flag and the
  // streaming mark. Without that the phones would show the answer as still being written.
  f.service.pushState();
  ASSERT_EQ(f.transcripts.size(), 2u) << "the end of the turn is sent";
  EXPECT_FALSE(f.transcripts[1].busy);
  EXPECT_TRUE(std::ranges::none_of(f.transcripts[1].lines, &ChatLine::isStreaming));

  // A refresh answers the asking phone alone and leaves what was sent to all.
  f.controls.items.push_back(chatItem(101, Item::Kind::user, "again"));
  // The reply to one phone must not be remembered as the last transcript sent to all. If it were,
  // the next tick would find no change, and the other phones would miss the new row.
  f.service.handleMessage(Payload{Payload::Chat{ChatMessage{ChatMessage::Refresh{}}}}, kPhone);
  ASSERT_EQ(f.othersToOne.size(), 1u);
  EXPECT_EQ(f.othersToOne[0].second, kPhone);
  const auto& refreshed =
      std::get<ChatMessage::Transcript>(std::get<Payload::Chat>(f.othersToOne[0].first.value).value.value);
  EXPECT_EQ(refreshed.lines.back().text, "again");
  f.service.pushState();
  ASSERT_EQ(f.transcripts.size(), 3u) << "the tick still sends the change to every phone";
  EXPECT_EQ(f.transcripts[2].lines.back().text, "again");

  Fixture empty;
  empty.controls.busy = true;
  empty.service.pushState();
  ASSERT_EQ(empty.transcripts.size(), 1u);
  // An empty chat that is busy is still something to tell, so a transcript without rows is sent.
  EXPECT_TRUE(empty.transcripts[0].lines.empty());
}

// The text is trimmed at both ends before it joins the chat, and one that is blank after that is
// dropped. Where it came from goes into the separate note, with the project's path when the phone
// names one. A transcript coming from a phone has no meaning here and is ignored.
TEST(CompanionChat, APhonesMessageJoinsTheChatWithItsNoteAndBlankOnesAreDropped) {
  struct Case {
    ChatMessage message;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {{ChatMessage::Send{"  Trim the intro \n", std::nullopt}},
       {"chat Trim the intro | Sent from the person's iPhone."}},
      {{ChatMessage::Send{"Add captions", "/v/Demo.brevn"}},
       {"chat Add captions | Sent from the person's iPhone, about the project /v/Demo.brevn."}},
      {{ChatMessage::Send{"   \n", std::nullopt}}, {}},
      {{ChatMessage::Stop{}}, {"stopChat"}},
      {{ChatMessage::Transcript{{}, false}}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.service.handleMessage(Payload{Payload::Chat{c.message}}, kPhone);
    EXPECT_EQ(f.controls.calls, c.calls) << c.message.toLink().dump();
  }
}

// A confirmation card of the assistant is shown to the phones as one more approval request behind
// those of the agents. The phones answer both kinds with the same message, so the service tells
// them apart by id: the id of the newest card resolves the confirmation, any other goes to
// answerApproval.
TEST(CompanionChat, TheAssistantsCardWaitsOnThePhonesAndOnlyTheNewestOneIsAnswered) {
  Fixture f;
  ApprovalRequest agent;
  agent.id = kStranger;
  agent.title = "Delete Demo";
  f.controls.waiting = {agent};
  Item older = chatItem(1, Item::Kind::confirm, "Publish");
  Item newer = chatItem(2, Item::Kind::confirm, "Export");
  newer.detail = "Exports Demo at 1080p";
  // Two cards are in the chat and neither is the last row. The newest one is found by searching
  // from the end, past the assistant's text after it.
  f.controls.items = {older, chatItem(3, Item::Kind::user, "ok"), newer, chatItem(4, Item::Kind::assistant, "…")};
  // The cards stay in the chat after they are settled, so a card alone proves nothing. It is
  // listed just while the program says that it waits for a confirmation.
  EXPECT_EQ(f.service.pendingApprovals().size(), 1u) << "no card waits";
  f.controls.confirming = true;
  const auto waiting = f.service.pendingApprovals();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0], agent);
  EXPECT_EQ(waiting[1].id, newer.id);
  EXPECT_EQ(waiting[1].tool, "assistant");
  EXPECT_EQ(waiting[1].title, "Export");
  EXPECT_EQ(waiting[1].detail, "Exports Demo at 1080p");
  EXPECT_EQ(waiting[1].client, "Brevanto assistant");
  // A card of the assistant has no deadline, but the message needs one. The date lies more than
  // 60,000 million seconds out, some 1,900 years, so it does not run out on the phone.
  EXPECT_GT(waiting[1].expires.seconds, 60'000'000'000.0);

  const auto answer = [&](const Uuid& id, bool allow) {
    f.service.handleMessage(Payload{Payload::Approval{ApprovalMessage{ApprovalMessage::Answer{id, allow}}}}, kPhone);
  };
  answer(newer.id, false);
  answer(older.id, true);  // an older card's id goes to the agents' queue, which drops it
  EXPECT_EQ(f.controls.calls,
            (std::vector<std::string>{"confirm no", "allow " + older.id.text() + " from " + kPhone.text()}));
}

// Arguments that are not an object, or not JSON at all, become an empty object and the tool still
// runs. The caller is named "iPhone" with the phone's own name in brackets, so the program can
// tell which phone asked.
TEST(CompanionTools, APhonesCallRunsAsTheOutsideAgentNamedAfterThePhone) {
  struct Case {
    std::string arguments;
    Json expected;
  };
  const std::vector<Case> cases = {
      {R"({"limit":3})", Json{{"limit", 3}}},
      {"[]", Json::object()},
      {"null", Json::object()},
      {"not json", Json::object()},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.service.handleMessage(
        Payload{Payload::Tool{ToolMessage{ToolMessage::Call{kStranger, "list_projects", LinkBytes{c.arguments}}}}},
        kPhone);
    EXPECT_EQ(f.controls.calls, std::vector<std::string>{"tool list_projects as iPhone (Ada's iPhone)"});
    ASSERT_EQ(f.controls.toolArguments.size(), 1u);
    EXPECT_EQ(f.controls.toolArguments[0], c.expected) << c.arguments;
  }

  Fixture f;
  const auto call = [&](const Uuid& from) {
    f.service.handleMessage(
        Payload{Payload::Tool{ToolMessage{ToolMessage::Call{kStranger, "list_projects", LinkBytes{"{}"}}}}}, from);
  };
  // A name with control characters is cleaned before it names the caller.
  TrustedDevice odd;
  odd.id = nthId(7);
  // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
  // character 0x1b followed by ordinary text.
  odd.name = "Bob\x1b[2J's phone";
  f.service.setDevices({odd}, {odd.id});
  call(odd.id);
  EXPECT_EQ(f.controls.calls.back().find('\x1b'), std::string::npos) << f.controls.calls.back();
  // The answer is wrapped before it leaves: ok, the text and the value under result. It carries
  // the id of the call, by which the phone finds the question it belongs to.
  f.controls.running.back()({true, "2 projects", Json{{"count", 2}}});
  ASSERT_EQ(f.othersToOne.size(), 1u);
  EXPECT_EQ(f.othersToOne[0].second, odd.id) << "to the calling phone alone";
  const auto& result = std::get<ToolMessage::Result>(std::get<Payload::Tool>(f.othersToOne[0].first.value).value.value);
  EXPECT_EQ(result.id, kStranger);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(Json::parse(result.json.data), (Json{{"ok", true}, {"text", "2 projects"}, {"result", {{"count", 2}}}}));

  // A phone's result is no call; a result that comes after the link stopped is dropped.
  f.service.handleMessage(Payload{Payload::Tool{ToolMessage{ToolMessage::Result{kStranger, true, LinkBytes{"{}"}}}}},
                          kPhone);
  EXPECT_EQ(f.controls.running.size(), 1u);
  call(odd.id);
  // The callback looks at sendToPhone when the answer comes, not when the call was made. Calling
  // an empty std::function would throw std::bad_function_call.
  f.service.sendToPhone = nullptr;
  f.controls.running.back()({true, "late", std::nullopt});
  EXPECT_EQ(f.othersToOne.size(), 1u);
}

// Arguments nested 100,000 deep never reach a tool: the phone is told why, and the
// service takes the next call as ever.
TEST(CompanionTools, ArgumentsNestedTooDeepAreRefusedWithASentence) {
  // This text is well-formed, just very deep, so a refusal can come from the depth alone. Unlike
  // text that is not JSON, it does not turn into an empty object.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deepObject = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "{\"a\":";
    return text + "0" + std::string(100'000, '}');
  }();
  const Json refusal = {
      {"error",
       "The tool's arguments couldn't be read: The value nests arrays and objects more than 256 levels deep."}};
  // The depth is reached in three ways: by arrays, by arrays inside the value of an ordinary
  // object, and by objects. A check that looked at the outermost level or counted one kind of
  // bracket would let one of them through.
  for (const std::string& arguments : {deep, R"({"limit": )" + deep + "}", deepObject}) {
    // The full text is 200,000 characters or more, so the trace shows its beginning.
    SCOPED_TRACE(arguments.substr(0, 20));
    Fixture f;
    f.service.handleMessage(
        Payload{Payload::Tool{ToolMessage{ToolMessage::Call{kStranger, "list_projects", LinkBytes{arguments}}}}},
        kPhone);
    EXPECT_TRUE(f.controls.calls.empty()) << "no tool ran";
    ASSERT_EQ(f.othersToOne.size(), 1u);
    EXPECT_EQ(f.othersToOne[0].second, kPhone);
    const auto& result =
        std::get<ToolMessage::Result>(std::get<Payload::Tool>(f.othersToOne[0].first.value).value.value);
    EXPECT_EQ(result.id, kStranger);
    EXPECT_FALSE(result.ok);
    // A reply that does not parse turns into null here and fails the comparison, instead of ending
    // the test with an exception.
    EXPECT_EQ(tryParseJson(result.json.data).value_or(Json()), refusal);

    // The same service takes this call, which shows that the refusal left nothing behind that
    // blocks later ones.
    f.service.handleMessage(
        Payload{Payload::Tool{ToolMessage{ToolMessage::Call{kStranger, "list_projects", LinkBytes{"{}"}}}}}, kPhone);
    EXPECT_EQ(f.controls.calls, std::vector<std::string>{"tool list_projects as iPhone (Ada's iPhone)"});
  }
}

TEST(CompanionTools, AResultGoesToThePhoneWholeUpTo600KB) {
  using Outcome = CompanionService::Controls::ToolOutcome;
  // A result whose encoded form is `size` bytes: its text and its value are runs of x.
  const auto sized = [](std::size_t size) {
    // The frame is the length of the reply with both strings empty. An x needs no escaping and
    // adds one byte, so the two runs share size - frame between them. The second run takes what
    // the halving leaves over, which makes odd sizes come out exactly too.
    const std::size_t frame = Json{{"ok", true}, {"text", ""}, {"result", ""}}.dump().size();
    const std::size_t text = (size - frame) / 2;
    return Outcome{true, std::string(text, 'x'), Json(std::string(size - frame - text, 'x'))};
  };
  // The limit is 600 * 1024 = 614,400 bytes of encoded reply, frame included. The second outcome
  // is one byte over.
  const Outcome exact = sized(614'400), over = sized(614'401);
  struct Case {
    std::string name;
    Outcome outcome;
    bool ok;
    Json json;
  };
  // A failure sends its text and drops any value. A success without a value repeats its text under
  // result, and so does one whose value JSON cannot hold, such as NaN. The reply over the limit is
  // replaced by an error, and as 614,401 bytes still come to 600 KB in whole numbers, that
  // sentence shows the same figure twice.
  const std::vector<Case> cases = {
      {"failed",
       {false, "No project is called Demo.", Json{{"x", 1}}},
       false,
       Json{{"error", "No project is called Demo."}}},
      {"text only", {true, "Done.", std::nullopt}, true, Json{{"ok", true}, {"text", "Done."}, {"result", "Done."}}},
      {"not JSON",
       {true, "Done.", Json{{"level", std::nan("")}}},
       true,
       Json{{"ok", true}, {"text", "Done."}, {"result", "Done."}}},
      {"too big", over, false,
       Json{{"error",
             "The result is too big to send to the phone (600 KB, the limit is 600 KB). Ask for less, e.g. a smaller "
             "limit or one project."}}},
  };
  for (const auto& c : cases) {
    const auto [ok, json] = CompanionService::encodeToolResult(c.outcome);
    EXPECT_EQ(ok, c.ok) << c.name;
    // The replies are compared as parsed values, so the order of the keys does not matter. The
    // size check below uses the raw text, as the limit counts bytes.
    EXPECT_EQ(Json::parse(json), c.json) << c.name;
  }
  const auto [ok, json] = CompanionService::encodeToolResult(exact);
  EXPECT_TRUE(ok);
  EXPECT_EQ(json.size(), 614'400u) << "exactly the limit goes";
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The phone camera messages the fixture's phone was sent, in order.
std::vector<CameraMessage> cameraSent(const Fixture& f) {
  // The receiver is dropped, so with two phones their messages are counted together. Tests that
  // need to know who got what use sentOf in TakesFixture.
  std::vector<CameraMessage> out;
  for (const auto& [payload, device] : f.othersToOne)
    if (const auto* c = std::get_if<Payload::Camera>(&payload.value)) out.push_back(c->value);
  return out;
}

// Waits between clock pings are run at once, on a clock that moves on by the wait.
struct CameraFixture : Fixture {
  double now = 1'800'000'000;
  std::vector<std::chrono::milliseconds> waits;
  CameraFixture() {
    service.clockNow = [this] { return now; };
    // Running the next step at once means that a whole burst is over when the call that began it
    // returns. The clock has to move before then() runs, or all pings would carry the same time.
    service.after = [this](std::chrono::milliseconds wait, std::function<void()> then) {
      waits.push_back(wait);
      now += std::chrono::duration<double>(wait).count();
      then();
    };
  }
};

// Attaching sends one message with the camera settings and then six pings, seven in all. The
// compact preset asks for 30 frames a second and the other for 60, while the remaining settings
// are the same.
TEST(CompanionCameras, AttachingByPresetWithABurstOfSixPings) {
  for (const bool compact : {true, false}) {
    CameraFixture f;
    f.controls.r.compactPreset = compact;
    std::vector<std::vector<std::string>> saved;
    f.service.saveSelection = [&](const std::vector<std::string>& ids) { saved.push_back(ids); };
    f.service.setCameras({{kPhone.text(), f.service.newAngle(kPhone.text(), {})}});
    f.service.setCamera(kPhone.text(), true);
    const auto sent = cameraSent(f);
    ASSERT_EQ(sent.size(), 7u);
    const auto& attach = std::get<CameraMessage::Attach>(sent[0].value).value;
    EXPECT_EQ(attach, (CameraSettings{"wide", 1080, compact ? 30 : 60, false, true}));
    std::set<std::string> pingIds;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      const auto& ping = std::get<CameraMessage::ClockPing>(sent[i].value);
      pingIds.insert(ping.id.text());
      // The pings leave 0.12 s apart, so the sixth is at 0.6 s. The tolerance has to stay above
      // the spacing of doubles at this size, about 0.00000024 s.
      EXPECT_NEAR(ping.macSent, 1'800'000'000 + 0.12 * double(i - 1), 1e-6);
    }
    EXPECT_EQ(pingIds.size(), 6u) << "each ping has a fresh id";
    // There are as many waits as pings, so one also follows the last ping. That leaves its answer
    // time to arrive before the burst is closed.
    EXPECT_EQ(f.waits, std::vector<std::chrono::milliseconds>(6, std::chrono::milliseconds{120}));
    EXPECT_TRUE(f.service.cameras().at(kPhone.text()).attached);
    EXPECT_TRUE(f.service.cameras().at(kPhone.text()).lastSync);
    EXPECT_EQ(saved, (std::vector<std::vector<std::string>>{{kPhone.text()}}));

    // Picking it again attaches again, with a burst of its own.
    f.othersToOne.clear();
    f.service.setCamera(kPhone.text(), true);
    EXPECT_EQ(cameraSent(f).size(), 7u);

    // Dropping it keeps the smaller set first, then tells the phone.
    f.othersToOne.clear();
    // The callback is replaced so that it can look at the messages at the moment of saving. An
    // empty list there proves the order of the two steps, which the end state could not show.
    f.service.saveSelection = [&](const std::vector<std::string>& ids) {
      saved.push_back(ids);
      EXPECT_TRUE(cameraSent(f).empty()) << "saved before the detach leaves";
    };
    f.service.setCamera(kPhone.text(), false);
    EXPECT_EQ(saved.back(), std::vector<std::string>{});
    ASSERT_EQ(cameraSent(f).size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CameraMessage::Detach>(cameraSent(f)[0].value));
    EXPECT_FALSE(f.service.cameras().at(kPhone.text()).attached);
  }
}

// Sending and keeping state do not depend on each other. A phone without an angle is told to
// attach though there is nothing to mark, and with the link off the angle is marked though nobody
// is told.
TEST(CompanionCameras, WithoutAnAngleOrALinkTheFlagsWaitAndTheBurstRunsOn) {
  CameraFixture f;
  const Uuid stranger = Uuid::random();
  f.service.setCamera(stranger.text(), true);
  EXPECT_TRUE(f.service.cameras().empty()) << "nothing kept for a phone without an angle";
  EXPECT_EQ(cameraSent(f).size(), 7u) << "but it is told all the same";
  f.othersToOne.clear();
  f.waits.clear();
  f.service.sendToPhone = nullptr;  // the link is off
  f.service.setCameras({{kPhone.text(), f.service.newAngle(kPhone.text(), {})}});
  f.service.setCamera(kPhone.text(), true);
  EXPECT_TRUE(f.service.selectedCameras().contains(kPhone.text()));
  EXPECT_TRUE(f.service.cameras().at(kPhone.text()).attached);
  // The burst goes through its six waits with no one to ping. The missing link is met at each send
  // and does not break off the chain.
  EXPECT_EQ(f.waits.size(), 6u);
}

// The angle lives from a phone's offer until it takes the offer back. Between the two it gathers
// clock samples, the last picture and the attached flag, which a repeated offer must not wipe. The
// pick is kept apart from the angle and outlives it.
TEST(CompanionCameras, AnglesComeAndGoWithTheOfferAndLearnTheClock) {
  CameraFixture f;
  const auto camera = [&](CameraMessage::Value v, const Uuid& from) {
    f.service.handleMessage(Payload::camera(CameraMessage{std::move(v)}), from);
  };
  CameraInfo info{"iPhone 15", {"wide", "ultraWide"}, 60, true};
  const Uuid stranger = Uuid::random();
  camera(CameraMessage::Available{info}, stranger);
  camera(CameraMessage::Available{info}, kPhone);
  EXPECT_EQ(f.service.cameras().at(stranger.text()).name, "iPhone");
  const auto& angle = f.service.cameras().at(kPhone.text());
  EXPECT_EQ(angle.name, "Ada's iPhone");
  EXPECT_EQ(angle.info, info);
  EXPECT_FALSE(angle.attached) << "a phone not picked is only timed";
  // There are twelve messages and all are pings: an offer sets off a burst even from a phone that
  // is not picked, but no attach.
  EXPECT_EQ(cameraSent(f).size(), 12u) << "six pings to each";

  // Its answers: one each way of 40 ms, and one that came back before it left.
  camera(CameraMessage::ClockPong{Uuid::random(), f.now - 0.04, f.now + 1.48}, kPhone);
  camera(CameraMessage::ClockPong{Uuid::random(), f.now + 1, f.now + 2}, kPhone);
  const auto& clock = f.service.cameras().at(kPhone.text()).clock;
  ASSERT_EQ(clock.samples.size(), 1u);
  EXPECT_NEAR(*clock.offset(), 1.5, 1e-6);

  // Pictures under the limit are kept, bigger ones dropped.
  camera(CameraMessage::Preview{LinkBytes{std::string(399'999, 'x')}}, kPhone);
  EXPECT_EQ(f.service.cameras().at(kPhone.text()).preview->size(), 399'999u);
  camera(CameraMessage::Preview{LinkBytes{std::string(400'000, 'y')}}, kPhone);
  EXPECT_EQ(f.service.cameras().at(kPhone.text()).preview->front(), 'x');

  // A fresh offer replaces only what the camera can do; a picked phone is attached
  // when it offers while a take runs.
  f.service.setSelectedCameras({kPhone.text()});
  f.controls.r.phase = Phase::recording;
  f.othersToOne.clear();
  info.maxFPS = 120;
  camera(CameraMessage::Available{info}, kPhone);
  EXPECT_EQ(f.service.cameras().at(kPhone.text()).clock.samples.size(), 1u);
  EXPECT_EQ(f.service.cameras().at(kPhone.text()).info.maxFPS, 120);
  EXPECT_TRUE(f.service.cameras().at(kPhone.text()).attached);
  ASSERT_FALSE(cameraSent(f).empty());
  // The attach has to come before the pings, as the take is already running.
  EXPECT_TRUE(std::holds_alternative<CameraMessage::Attach>(cameraSent(f)[0].value));

  // An offer without an account of the camera is the phone taking it back. The angle goes with its
  // clock samples, but the pick is kept, so a later offer finds the phone still chosen.
  camera(CameraMessage::Available{std::nullopt}, kPhone);
  EXPECT_FALSE(f.service.cameras().contains(kPhone.text()));
  EXPECT_TRUE(f.service.selectedCameras().contains(kPhone.text())) << "the pick stays";
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

using TakeState = CompanionService::PendingTake::State;

// Two picked phones offering their cameras, their takes kept in a folder of the test's.
struct TakesFixture : CameraFixture {
  QTemporaryDir dir;
  // This is the same id as kStranger, so the phone has no trusted name. Its text sorts before that
  // of kPhone, which is why takes()[0] is this phone's and takes()[1] the paired phone's in the
  // tests below.
  const Uuid second = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  TakesFixture() {
    // The folder "Companion" does not exist yet, so saving the takes has to make it.
    service.takesFile = std::filesystem::path(dir.path().toStdString()) / "Companion" / "takes.json";
    service.setCameras(
        {{kPhone.text(), service.newAngle(kPhone.text(), {})}, {second.text(), service.newAngle(second.text(), {})}});
    service.setSelectedCameras({kPhone.text(), second.text()});
  }
  // This makes an empty folder without a manifest. A test that places a file in it has to write
  // one first.
  std::filesystem::path bundle(const std::string& name) {
    const auto p = std::filesystem::path(dir.path().toStdString()) / (name + ".brevn");
    std::filesystem::create_directories(p);
    return p;
  }
  template <class M>
  std::vector<std::pair<M, Uuid>> sentOf() const {
    // One kind of camera message is picked out, together with the phone it went to and in the
    // order sent.
    std::vector<std::pair<M, Uuid>> out;
    for (const auto& [payload, device] : othersToOne)
      if (const auto* c = std::get_if<Payload::Camera>(&payload.value))
        if (const auto* m = std::get_if<M>(&c->value.value)) out.emplace_back(*m, device);
    return out;
  }
  Json kept() const { return parseJsonFile(*service.takesFile); }
  // syncCameras acts on the change from the phase it saw last, so the order of the ticks in a test
  // is part of the case.
  void tick(Phase phase) {
    controls.r.phase = phase;
    service.syncCameras();
  }
};

// The phases drive the phones: the countdown attaches, takeStarted sends the start and opens one
// take per phone, and saving sends the stop. The start carries the time on this computer's clock,
// the same one kept as takeStart, against which the offset is worked out later.
TEST(CompanionTakes, PhonesAttachAtTheCountdownStartWithTheTakeAndStopWithIt) {
  TakesFixture f;
  const auto take1 = f.bundle("Take 1");
  f.tick(Phase::countdown);
  EXPECT_EQ(f.sentOf<CameraMessage::Attach>().size(), 2u) << "both attached at the countdown";
  f.othersToOne.clear();
  f.tick(Phase::recording);
  f.service.takeStarted(take1.string(), 1'800'000'100.5);
  EXPECT_TRUE(f.sentOf<CameraMessage::Attach>().empty()) << "already attached";
  const auto starts = f.sentOf<CameraMessage::Start>();
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_EQ(f.service.takes().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& take = f.service.takes()[i];
    // The id sent to the phone is the id of the kept take. The phone's report and file are matched
    // to the take by it later, so the two must not differ.
    EXPECT_EQ(starts[i].first.takeID.text(), take.id);
    EXPECT_EQ(starts[i].second.text(), take.deviceID);
    EXPECT_EQ(starts[i].first.macTime, take.takeStart);
    EXPECT_EQ(take.takeStart, 1'800'000'100.5);
    EXPECT_EQ(take.projectName, "Take 1");
    EXPECT_EQ(take.bundlePath, take1.string());
    EXPECT_EQ(take.state, TakeState::recording);
  }
  EXPECT_NE(f.service.takes()[0].id, f.service.takes()[1].id);
  EXPECT_EQ(f.service.takes()[1].deviceName, "Ada's iPhone");
  EXPECT_EQ(f.service.takes()[0].deviceName, "iPhone") << "a phone not among the trusted";
  // The list is on disk as soon as the take starts, and again after the stop, so a restart of the
  // program still knows which files to expect.
  EXPECT_EQ(f.kept().size(), 2u) << "kept as the take starts";

  // A pause sends no stop; the stop of the take, at saving, stops every phone.
  f.tick(Phase::paused);
  f.tick(Phase::recording);
  EXPECT_TRUE(f.sentOf<CameraMessage::Stop>().empty());
  f.tick(Phase::saving);
  ASSERT_EQ(f.sentOf<CameraMessage::Stop>().size(), 2u);
  for (const auto& take : f.service.takes()) EXPECT_EQ(take.state, TakeState::waitingForFile);
  EXPECT_EQ(f.kept()[0]["state"], "waitingForFile");

  // The save is settled: the bundle lists the phone files it still expects.
  f.controls.r.lastRecording = take1.string();
  // The summary is written on the way from saving to idle, as the bundle's final path comes from
  // lastRecording. Before that the recorder may still be writing there.
  f.tick(Phase::idle);
  const Json summary = parseJsonFile(take1 / "companion-pending.json");
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0]["takeID"], f.service.takes()[0].id);
  EXPECT_EQ(summary[1]["device"], "Ada's iPhone");
  EXPECT_EQ(summary[1]["state"], "waiting for iPhone file");
}

TEST(CompanionTakes, ATakeWithoutCountdownAttachesFirstAndAPhoneWithoutCameraGetsNoTake) {
  TakesFixture f;
  const Uuid never = Uuid::random();
  f.service.setSelectedCameras({kPhone.text(), never.text()});
  f.tick(Phase::recording);
  // Two phones are picked, but the count is one burst: the phone without an angle is left out. No
  // countdown came first, so this is the earliest moment to time the other.
  EXPECT_EQ(f.sentOf<CameraMessage::ClockPing>().size(), 6u) << "a picked phone never timed is timed";
  f.othersToOne.clear();
  // The burst moved the clock by 6 * 0.12 = 0.72 s, far less than the 30 s that must pass before a
  // phone is timed again.
  f.tick(Phase::recording);
  EXPECT_TRUE(f.othersToOne.empty()) << "and not again within 30 s";
  // Without a folder the take is still filmed by the phone, but it has no project name, and so no
  // bundle to be placed in by name.
  f.service.takeStarted(std::nullopt, 5);
  ASSERT_EQ(f.othersToOne.size() >= 2, true);
  const auto* first = std::get_if<Payload::Camera>(&f.othersToOne.front().first.value);
  ASSERT_TRUE(first);
  // A phone has to have its camera set up before it can start, so the attach that the countdown
  // would have sent is made up for here.
  EXPECT_TRUE(std::holds_alternative<CameraMessage::Attach>(first->value.value)) << "attached before its start";
  ASSERT_EQ(f.service.takes().size(), 1u) << "the phone that never offered its camera films nothing";
  EXPECT_EQ(f.service.takes()[0].projectName, std::nullopt);
  const auto starts = f.sentOf<CameraMessage::Start>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].second, kPhone);
}

// A take moves from recording to waiting for its file when the phone reports it done, to receiving
// when the phone says it is sending, and a late report does not move it back. The report itself is
// kept with the take in each case where the take is known to be open.
TEST(CompanionTakes, ThePhonesAccountStatusAndTheirOrder) {
  TakesFixture f;
  f.tick(Phase::recording);
  f.service.takeStarted(f.bundle("Take 2").string(), f.now);
  const auto id = [&](std::size_t i) { return *Uuid::parse(f.service.takes()[i].id); };
  const auto camera = [&](CameraMessage::Value v, const Uuid& from) {
    f.service.handleMessage(Payload::camera(CameraMessage{std::move(v)}), from);
  };
  CameraTake done{id(0), "IMG_0001.MOV", 1000, 12.5, 1'800'000'001.25, 1920, 1080, 60};
  camera(CameraMessage::Recorded{done}, kPhone);
  EXPECT_EQ(f.service.takes()[0].state, TakeState::waitingForFile);
  EXPECT_EQ(f.service.takes()[0].take, done);
  ASSERT_TRUE(f.kept()[0].contains("take")) << "kept at once";
  EXPECT_EQ(f.kept()[0]["take"]["fileName"], "IMG_0001.MOV");

  // Sending turns any take to receiving, also a placed one; the account of a later
  // take leaves its state alone.
  auto takes = f.service.takes();
  // Placed is the end of the usual path. A phone that shares the same take again reopens it, since
  // the status with its id turns it to receiving.
  takes[1].state = TakeState::placed;
  f.service.setTakes(takes);
  CameraStatus sending;
  sending.phase = CameraStatus::Phase::sending;
  sending.takeID = id(1);
  camera(CameraMessage::Status{sending}, f.second);
  EXPECT_EQ(f.service.takes()[1].state, TakeState::receiving);

  // The phone's report shows on its angle, in the menu's words.
  const struct {
    CameraStatus::Phase phase;
    std::optional<double> battery;
    std::int64_t thermal;
    std::optional<std::string> problem;
    std::string label;
    std::optional<std::string> detail;
  } reports[] = {
      {CameraStatus::Phase::ready, 0.8, 0, std::nullopt, "Ready, attached \u00B7 80%", std::nullopt},
      {CameraStatus::Phase::recording, 0.05, 0, std::nullopt, "Recording \u00B7 5%", "Ada's iPhone battery at 5%"},
      {CameraStatus::Phase::notReady, std::nullopt, 2, "The camera is in use.", "Not ready", "The camera is in use."},
      {CameraStatus::Phase::saving, std::nullopt, 3, std::nullopt, "Saving", "Ada's iPhone is getting hot"},
  };
  // The angle is made anew and marked attached by hand, so the labels below do not depend on what
  // the messages above left behind.
  auto angles = f.service.cameras();
  angles[kPhone.text()] = f.service.newAngle(kPhone.text(), CameraInfo{});
  angles[kPhone.text()].attached = true;
  f.service.setCameras(angles);
  // The label joins the phase with the battery when that is known, 0.8 becoming 80%. The second
  // line holds the phone's own problem, a low battery or heat, and is empty when there is none.
  // Here heat level 3 is reported as getting hot.
  for (const auto& r : reports) {
    CameraStatus status;
    status.phase = r.phase;
    status.battery = r.battery;
    status.thermal = r.thermal;
    status.problem = r.problem;
    camera(CameraMessage::Status{status}, kPhone);
    const auto& angle = f.service.cameras().at(kPhone.text());
    EXPECT_EQ(angle.statusLabel(), r.label);
    EXPECT_EQ(angle.detailLine(), r.detail);
  }
  // A report of a finished recording can arrive after the file has begun to come, is placed or has
  // failed. It must not pull any of these back to waiting.
  for (const TakeState s : {TakeState::receiving, TakeState::placed, TakeState::failed}) {
    takes = f.service.takes();
    takes[1].state = s;
    f.service.setTakes(takes);
    done.takeID = id(1);
    camera(CameraMessage::Recorded{done}, kPhone);
    EXPECT_EQ(f.service.takes()[1].state, s);
  }
  // A take this computer never started changes nothing.
  const auto before = f.service.takes();
  done.takeID = Uuid::random();
  camera(CameraMessage::Recorded{done}, kPhone);
  EXPECT_EQ(f.service.takes(), before);
}

// Saving drops placed takes once their age, counted from takeStart, passes kKeptPlacedTake. One of
// exactly that age stays and one a second older goes. Takes in the other states stay however old
// they are, as their file may still come or their failure be read.
TEST(CompanionTakes, KeptTakesArePrunedReadBackAndABadFileIsSetAside) {
  TakesFixture f;
  const double day = CompanionService::kKeptPlacedTake;
  const auto take = [&](TakeState state, double age, std::optional<std::string> project = std::nullopt) {
    CompanionService::PendingTake t;
    t.id = Uuid::random().text();
    t.deviceID = kPhone.text();
    t.deviceName = "Ada's iPhone";
    t.takeStart = f.now - age;
    t.state = state;
    t.projectName = std::move(project);
    return t;
  };
  f.service.setTakes({take(TakeState::placed, day), take(TakeState::placed, day + 1),
                      take(TakeState::failed, 365 * day), take(TakeState::recording, 3 * day)});
  f.service.saveTakes();
  ASSERT_EQ(f.service.takes().size(), 3u) << "only the placed take over a day old goes";
  EXPECT_EQ(f.service.takes()[0].state, TakeState::placed);
  EXPECT_EQ(f.service.takes()[1].state, TakeState::failed);
  const auto saved = f.service.takes();

  // A second service reads the file as a restarted program would, with none of the first one's
  // memory to lean on.
  CompanionService reread;
  reread.takesFile = f.service.takesFile;
  reread.loadTakes();
  EXPECT_EQ(reread.takes(), saved);

  // One element that does not read: nothing is loaded, and the file is kept aside
  // before the next save writes a new list.
  Json list = f.kept();
  // No state has this name, so one element of three cannot be read. The list is taken whole or not
  // at all: the takes that reread held from the first load are gone as well.
  list[1]["state"] = "lost";
  writeFileAtomically(*f.service.takesFile, dumpCompact(list));
  reread.loadTakes();
  EXPECT_TRUE(reread.takes().empty());
  reread.setTakes({take(TakeState::recording, 0)});
  reread.saveTakes();
  // The next save would overwrite the file that could not be read, so that file is first kept
  // under this name. All three elements are still in it, while the new list holds one.
  const auto aside = f.service.takesFile->string() + ".unreadable";
  ASSERT_TRUE(std::filesystem::exists(aside));
  EXPECT_EQ(parseJsonFile(aside).size(), 3u);
  EXPECT_EQ(f.kept().size(), 1u);
}

// The summary picks the open takes by project name, and letter case counts: "take 3" is not "Take
// 3". A take still recording and one being received both read as waiting for the file, as the
// bundle lacks it either way.
TEST(CompanionTakes, TheSummaryListsWhatTheBundleStillExpectsAndFailuresAreRecorded) {
  TakesFixture f;
  const auto bundle = f.bundle("Take 3");
  const auto take = [&](TakeState state, std::optional<std::string> project) {
    CompanionService::PendingTake t;
    t.id = Uuid::random().text();
    t.deviceID = kPhone.text();
    t.deviceName = "Ada's iPhone";
    t.takeStart = f.now;
    t.state = state;
    t.projectName = std::move(project);
    return t;
  };
  f.service.setTakes({take(TakeState::recording, "Take 3"), take(TakeState::receiving, "Take 3"),
                      take(TakeState::placed, "Take 3"), take(TakeState::waitingForFile, "take 3"),
                      take(TakeState::waitingForFile, std::nullopt)});
  f.service.writePendingSummary(bundle.string());
  const Json summary = parseJsonFile(bundle / "companion-pending.json");
  ASSERT_EQ(summary.size(), 2u) << "placed, other-cased and unnamed takes are not listed";
  for (const auto& entry : summary) {
    EXPECT_EQ(entry.size(), 3u);
    EXPECT_EQ(entry["state"], "waiting for iPhone file");
  }

  // An id that matches no take leaves no trace, not even a row among the transfers.
  f.service.failTake("not-a-take", "Gone");
  EXPECT_TRUE(f.service.transfers().empty());
  const std::string first = f.service.takes()[0].id;
  f.service.failTake(first, "The file didn't fit.");
  EXPECT_EQ(f.service.takes()[0].state, TakeState::failed);
  ASSERT_EQ(f.service.transfers().size(), 1u);
  EXPECT_EQ(f.service.transfers()[0].title, "Take 3");
  EXPECT_EQ(f.service.transfers()[0].result, "The file didn't fit.");
  EXPECT_FALSE(f.service.transfers()[0].ok);
  f.service.failTake(f.service.takes()[1].id, "Also gone");
  // With both open takes failed the list would be empty. The file is then removed, not written as
  // an empty list, so its presence alone means that something is still expected.
  f.service.writePendingSummary(bundle.string());
  EXPECT_FALSE(std::filesystem::exists(bundle / "companion-pending.json")) << "nothing more expected";
}

}  // namespace
}  // namespace brevanto

#include <fstream>

#include "model/project/Manifest.h"
#include "support/EventWait.h"

namespace brevanto {
namespace {

// Placing waits until the recorder is at rest, finds the bundle of the take, works out the offset
// from the phone's clock, and moves the file in. The outcome is written on the take, in the kept
// list and as a row of transfers. When it cannot be placed the file stays where it was received
// and the text says where.
TEST(CompanionTakes, APhoneFileIsPlacedWithItsOffsetOrTheReasonItWasNot) {
  // Placing finishes through the event loop, so there must be an application object before the
  // test waits on it.
  testing::ensureCoreApplication();
  TakesFixture f;
  const double T = f.now;
  const auto bundle = f.bundle("Take 4");
  Manifest m;
  m.tracks = {ProjectBundle::Track::screen};
  m.write(bundle);
  auto angle = f.service.cameras().at(kPhone.text());
  // The middle of the round trip is T - 10.02, and the phone's clock read 1.5 s more. With the
  // first frame at T + 3.25 by the phone, the offset comes to 3.25 - 1.5 = 1.75 s.
  angle.clock.add({T - 10.04, T - 10.02 + 1.5, T - 10});  // the phone runs 1.5 s ahead
  auto cams = f.service.cameras();
  cams[kPhone.text()] = angle;
  f.service.setCameras(cams);
  CompanionService::PendingTake take;
  take.id = Uuid::random().text();
  take.deviceID = kPhone.text();
  take.deviceName = "Ada's iPhone";
  take.takeStart = T;
  take.bundlePath = bundle.string();
  take.projectName = "Take 4";
  take.state = TakeState::waitingForFile;
  CameraTake report;
  report.takeID = *Uuid::parse(take.id);
  report.firstFramePhoneTime = T + 3.25;
  report.width = 1920;
  report.height = 1080;
  take.take = report;
  CompanionService::PendingTake lost = take;
  lost.id = Uuid::random().text();
  // This bundle was never made, which stands for a project deleted or moved away after the take.
  lost.bundlePath = (bundle.parent_path() / "Gone.brevn").string();
  lost.projectName = "Gone";
  f.service.setTakes({take, lost});

  const auto placeAndWait = [&](const std::string& id, const std::filesystem::path& file) {
    bool done = false;
    f.service.placeCameraTake(id, file, "IMG_0001.MOV", [&] { done = true; });
    // A failed ASSERT returns from this lambda alone and the test goes on, so a timeout also shows
    // up in the checks that follow.
    ASSERT_TRUE(testing::waitHandlingEvents([&] { return done; }, std::chrono::seconds(20)));
  };
  const auto incoming = bundle.parent_path() / "Incoming";
  std::filesystem::create_directories(incoming);
  const auto received = incoming / "IMG_0001.MOV";
  std::ofstream(received) << "phone video";

  // The recorder still saving, then moving the take elsewhere, holds the placement
  // back until it is done.
  f.controls.r.phase = Phase::saving;
  f.waits.clear();
  // The program's waits are used to play the recorder: at the second wait the saving is over but
  // the take is being moved, and at the third the move ends. Both states hold the placement back,
  // which makes three waits of 500 ms.
  f.service.after = [&](std::chrono::milliseconds wait, std::function<void()> then) {
    f.waits.push_back(wait);
    if (f.waits.size() == 2) {
      f.controls.r.phase = Phase::idle;
      f.controls.r.moving = true;
    }
    if (f.waits.size() == 3) f.controls.r.moving = false;
    then();
  };
  placeAndWait(take.id, received);
  EXPECT_EQ(f.waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds{500}));
  const auto& placed = f.service.takes()[0];
  EXPECT_EQ(placed.state, TakeState::placed);
  EXPECT_EQ(placed.file, "camera.mov");
  EXPECT_EQ(placed.message, "Starts +1.750 s from the take");
  EXPECT_EQ(readFile(bundle / "camera.mov"), "phone video");
  const Manifest after = Manifest::load(bundle);
  ASSERT_TRUE(after.cameras);
  EXPECT_EQ(after.cameras->front().startOffset, 1.75);
  EXPECT_EQ(after.cameras->front().deviceID, kPhone.text());
  ASSERT_FALSE(f.service.transfers().empty());
  EXPECT_EQ(f.service.transfers()[0].result, "Camera angle camera.mov in Take 4");
  EXPECT_TRUE(f.service.transfers()[0].ok);
  EXPECT_EQ(f.kept()[0]["state"], "placed");

  // No project to put it in: the take fails and says where the file is.
  std::ofstream(received) << "again";
  placeAndWait(lost.id, received);
  EXPECT_EQ(f.service.takes()[1].state, TakeState::failed);
  EXPECT_EQ(f.service.takes()[1].message,
            "Couldn't find the project Gone for this iPhone take. The file is in " + received.string() + ".");
  EXPECT_TRUE(std::filesystem::exists(received));

  // A take this computer never started: only a row, and the file stays.
  const auto before = f.service.takes();
  // The callback runs on this path too. Whoever handed in the file waits for it whether or not the
  // take was known.
  placeAndWait(Uuid::random().text(), received);
  EXPECT_EQ(f.service.takes(), before);
  EXPECT_EQ(f.service.transfers()[0].result, "A camera take this computer didn't start; kept in " + received.string());
  EXPECT_FALSE(f.service.transfers()[0].ok);

  // A second share of a placed take lands again, under the next name.
  placeAndWait(take.id, received);
  EXPECT_EQ(f.service.takes()[0].file, "camera-2.mov");
  EXPECT_EQ(Manifest::load(bundle).cameras->size(), 2u);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// The kind and the action together decide where a share goes: links and texts become notes in the
// Inbox, files to add are moved there, and what is to be written from goes to the chat. Each route
// ends in a row of transfers that says what became of the share.
TEST(CompanionShares, NotesFilesAndScriptRequestsLandInTheirPlaces) {
  Fixture f;
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  // Neither folder exists yet, so the first note has to make them.
  f.service.inboxFolder = root / "Brevanto" / "Inbox";
  const auto item = [](SharedItem::Kind kind, SharedItem::Action action, std::string title) {
    SharedItem s;
    s.id = Uuid::random();
    s.kind = kind;
    s.action = action;
    s.title = std::move(title);
    return s;
  };
  using K = SharedItem::Kind;
  using A = SharedItem::Action;

  // A note, and another of the same title beside it.
  auto link = item(K::link, A::research, "Launch post");
  link.url = "https://example.com/launch";
  link.note = "the pricing part";
  f.service.routeShare(link, std::nullopt, "Ada's iPhone");
  // The same share comes a second time. A name that is taken gets a number, " 2", so the first
  // note is not overwritten.
  f.service.routeShare(link, std::nullopt, "Ada's iPhone");
  EXPECT_EQ(readFile(f.service.inboxFolder / "Launch post.md"),
            "# Launch post\n\n<https://example.com/launch>\nNote: the pricing part");
  EXPECT_TRUE(std::filesystem::exists(f.service.inboxFolder / "Launch post 2.md"));
  EXPECT_EQ(f.service.transfers()[0].result,
            "Saved as a note in the Inbox (Launch post 2.md); research isn't automatic yet");
  auto untitled = item(K::text, A::addMedia, "");
  untitled.text = "remember the mic";
  // Without a title the file is called Note and the heading names the sender instead.
  f.service.routeShare(untitled, std::nullopt, "iPhone");
  EXPECT_EQ(readFile(f.service.inboxFolder / "Note.md"), "# From iPhone\n\nremember the mic");

  // A file to add: moved in under its cleaned name.
  const auto received = root / "Incoming" / "x" / "photo.jpg";
  std::filesystem::create_directories(received.parent_path());
  std::ofstream(received) << "jpeg";
  f.service.routeShare(item(K::file, A::addMedia, "photo.jpg"), received, "Ada's iPhone");
  EXPECT_EQ(readFile(f.service.inboxFolder / "photo.jpg"), "jpeg");
  EXPECT_FALSE(std::filesystem::exists(received));
  EXPECT_EQ(f.service.transfers()[0].result, "In the Inbox: photo.jpg");
  EXPECT_TRUE(f.service.transfers()[0].ok);
  // A file share can arrive with its description but no path. It then gets a failed row, and
  // nothing new appears in the Inbox.
  f.service.routeShare(item(K::file, A::addMedia, "photo.jpg"), std::nullopt, "Ada's iPhone");
  EXPECT_EQ(f.service.transfers()[0].result, "The file arrived without its bytes.");
  EXPECT_FALSE(f.service.transfers()[0].ok);

  // A link and a text to write from go to the start screen's assistant.
  auto write = item(K::link, A::write, "Talk");
  write.url = "https://example.com/talk";
  write.note = "the demo";
  // The format arrives in lower case and is written with a capital in the request, "Format:
  // Short". The note after the bar is empty for both requests, as the text already says all there
  // is.
  write.format = "short";
  f.service.routeShare(write, std::nullopt, "Ada's iPhone");
  auto text = item(K::text, A::write, "Notes");
  text.text = "First point.";
  f.service.routeShare(text, std::nullopt, "Ada's iPhone");
  const std::vector<std::string> asked = {
      "chat Write a script for a video from this link: https://example.com/talk\nWhat it should be about: the "
      "demo\nFormat: Short | ",
      "chat Turn my notes into a script. If they're already the words I'll read, keep them verbatim.\n\nFirst "
      "point. | "};
  // Other requests to the program may lie in the same log, so the chat ones are picked out before
  // comparing.
  std::vector<std::string> chats;
  for (const auto& call : f.controls.calls)
    if (call.starts_with("chat ")) chats.push_back(call);
  EXPECT_EQ(chats, asked);
  EXPECT_EQ(f.service.transfers()[1].result, "Writing a script from the link on this computer");
  EXPECT_EQ(f.service.transfers()[0].result, "Writing a script from the text on this computer");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

SharedItem fileItem(SharedItem::Action action, std::string title, std::string fileName) {
  SharedItem s;
  s.id = Uuid::random();
  s.kind = SharedItem::Kind::file;
  s.action = action;
  s.title = std::move(title);
  s.fileName = std::move(fileName);
  s.fileSize = 10;
  return s;
}

TEST(CompanionShares, VideosBecomeProjectsAndDocumentsOpenOnTheStartScreen) {
  Fixture f;
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  // The path has a folder named after the file, so files received one after another do not meet.
  const auto received = [&](const std::string& name) {
    const auto path = root / "Incoming" / name / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "bytes";
    return path;
  };
  using A = SharedItem::Action;

  // A video: imported as a project, then the received copy goes.
  const auto clip = received("clip.mov");
  f.service.routeShare(fileItem(A::importVideo, "Clip", "clip.mov"), clip, "Ada's iPhone");
  ASSERT_EQ(f.controls.imports.size(), 1u);
  EXPECT_EQ(f.controls.imports[0].first, clip);
  // The import runs on in the program, so the row has to wait for the callback. Until then the
  // received file must stay, as the import still reads from it.
  EXPECT_TRUE(f.service.transfers().empty()) << "no result before the import ends";
  // The name in the row is taken from the project that was made, not from the share: "Clip" was
  // shared and "Clip 2" came out. An empty second argument means there was no error.
  f.controls.imports[0].second(root / "Movies" / "Clip 2.brevanto", "");
  EXPECT_EQ(f.service.transfers()[0].result, "New project “Clip 2”");
  EXPECT_TRUE(f.service.transfers()[0].ok);
  EXPECT_FALSE(std::filesystem::exists(clip));
  EXPECT_EQ(f.controls.calls.back(), "refreshLibrary");

  // One that fails says why and stays where it came.
  const auto bad = received("bad.mov");
  f.service.routeShare(fileItem(A::importVideo, "Bad", "bad.mov"), bad, "Ada's iPhone");
  // No path means the import failed. The received file is then the one copy of the video on this
  // computer, so it is kept.
  f.controls.imports[1].second(std::nullopt, "bad.mov has no video in it.");
  EXPECT_EQ(f.service.transfers()[0].result, "Couldn't import the video: bad.mov has no video in it.");
  EXPECT_FALSE(f.service.transfers()[0].ok);
  EXPECT_TRUE(std::filesystem::exists(bad));

  // A document to write from opens on the start screen, or says what was wrong.
  const auto doc = received("talk.md");
  const struct {
    std::optional<std::string> problem;
    std::string result;
    bool ok;
  } documents[] = {
      {std::nullopt, "Turning “My talk” into a script on this computer", true},
      {"talk.md is empty.", "Couldn't read it: talk.md is empty.", false},
  };
  for (const auto& d : documents) {
    f.controls.documentProblem = d.problem;
    f.service.routeShare(fileItem(A::write, "My talk", "talk.md"), doc, "Ada's iPhone");
    EXPECT_EQ(f.controls.calls.back(), "open talk.md");
    EXPECT_EQ(f.service.transfers()[0].result, d.result);
    EXPECT_EQ(f.service.transfers()[0].ok, d.ok);
  }

  // Without their files nothing is asked of the program.
  const std::size_t asked = f.controls.calls.size();
  const struct {
    std::string fileName;
    std::string result;
  } missing[] = {{"lost.mov", "The video arrived without its file."},
                 {"lost.md", "The document arrived without its file."}};
  for (const auto& m : missing) {
    // Both shares ask for writing, yet the first one is called a video: the extension of the file
    // name decides, not the action.
    f.service.routeShare(fileItem(A::write, "Lost", m.fileName), std::nullopt, "Ada's iPhone");
    EXPECT_EQ(f.service.transfers()[0].result, m.result);
    EXPECT_FALSE(f.service.transfers()[0].ok);
  }
  EXPECT_EQ(f.controls.calls.size(), asked);
}

// A transfer has one row from its first event to its result, found by the id of the share.
// Progress changes the row where it stands, while a result takes it out and puts the new row at
// the top.
TEST(CompanionShares, AReceivingRowShowsItsProgressInPlaceAndGivesWayToItsResult) {
  testing::ensureCoreApplication();
  Fixture f;
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  f.service.inboxFolder = root / "Inbox";
  using K = ShareReceiver::Event::Kind;
  const SharedItem photo = fileItem(SharedItem::Action::addMedia, "", "photo.jpg");
  const SharedItem other = fileItem(SharedItem::Action::addMedia, "Other", "other.jpg");

  f.service.shareEvent({K::started, photo, photo.id}, kPhone);
  f.service.shareEvent({K::started, other, other.id}, kStranger);
  ASSERT_EQ(f.service.transfers().size(), 2u);
  EXPECT_EQ(f.service.transfers()[1].result, "Receiving…");
  EXPECT_EQ(f.service.transfers()[1].title, "photo.jpg") << "a file without a title shows its name";
  EXPECT_EQ(f.service.transfers()[1].device, "Ada's iPhone");
  EXPECT_EQ(f.service.transfers()[0].device, "iPhone") << "a phone not paired";
  EXPECT_EQ(f.service.transfers()[1].progress, 0.0);

  // Ten chunks: the same row, in its place.
  for (int i = 1; i <= 10; ++i) f.service.shareEvent({K::progress, {}, photo.id, i / 10.0}, kPhone);
  ASSERT_EQ(f.service.transfers().size(), 2u);
  EXPECT_EQ(f.service.transfers()[1].id, photo.id.text());
  EXPECT_EQ(f.service.transfers()[1].progress, 1.0);
  EXPECT_EQ(f.service.transfers()[0].progress, 0.0);
  f.service.shareEvent({K::progress, {}, Uuid::random(), 0.5}, kPhone);  // no row: nothing

  // Stored whole: routed as a task of its own, its result replaces the row at the top.
  const auto file = root / "Incoming" / "photo.jpg";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "jpeg";
  f.service.shareEvent({K::completed, photo, photo.id, 1, file}, kPhone);
  // shareEvent returns before the share is routed. Storing and routing are apart, so slow work on
  // one file does not hold up the receiver.
  EXPECT_EQ(f.service.transfers()[1].result, "Receiving…") << "routing waits for its own turn";
  // At first index 0 is the other file's row, which also says "Receiving…". The condition can
  // become true just by the photo's result arriving at the top.
  ASSERT_TRUE(testing::waitHandlingEvents([&] { return f.service.transfers()[0].result != "Receiving…"; },
                                          std::chrono::seconds(5)));
  ASSERT_EQ(f.service.transfers().size(), 2u);
  EXPECT_EQ(f.service.transfers()[0].result, "In the Inbox: photo.jpg");
  EXPECT_EQ(f.service.transfers()[0].progress, std::nullopt);
  EXPECT_EQ(f.service.transfers()[1].id, other.id.text());

  // A failure replaces its row too; a take it names says why, others change nothing.
  CompanionService::PendingTake take;
  take.id = Uuid::random().text();
  f.service.setTakes({take});
  SharedItem angle = other;
  // The failed share names a camera take by id, and so the reason is written on that take as well
  // as in the row.
  angle.takeID = Uuid::parse(take.id);
  f.service.shareEvent({K::failed, angle, angle.id, 0, std::nullopt, "The file arrived damaged."}, kStranger);
  ASSERT_EQ(f.service.transfers().size(), 2u);
  EXPECT_EQ(f.service.transfers()[0].result, "The file arrived damaged.");
  EXPECT_FALSE(f.service.transfers()[0].ok);
  EXPECT_EQ(f.service.takes()[0].message, "The file arrived damaged.");
  SharedItem stray = fileItem(SharedItem::Action::addMedia, "Stray", "stray.jpg");
  stray.takeID = Uuid::random();
  // This share had no row to replace and its take is unknown. It still gets a row of its own,
  // which counts in the sum below.
  f.service.shareEvent({K::failed, stray, stray.id, 0, std::nullopt, "Gone."}, kPhone);
  EXPECT_EQ(f.service.takes()[0].message, "The file arrived damaged.");

  // The 21st row pushes out the oldest.
  for (int i = 0; i < 18; ++i) {
    const SharedItem more = fileItem(SharedItem::Action::addMedia, "More", "more.jpg");
    f.service.shareEvent({K::started, more, more.id}, kPhone);
  }
  // There were three rows: the stray, the failed one and the photo's. With 18 more that makes 21,
  // and the list keeps 20, so the photo's row falls off and the failed one is now last.
  EXPECT_EQ(f.service.transfers().size(), 20u);
  EXPECT_EQ(f.service.transfers().back().id, angle.id.text()) << "the photo's row went";
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

ShootShot shotOf(std::string id, ShootShot::Status status) {
  ShootShot shot;
  shot.id = std::move(id);
  shot.title = shot.id;
  shot.status = status;
  // A shot that is pending or skipped has nothing filmed. The others get one take and its
  // recording, and a picked one also points at take 0, so the fields agree with the status.
  if (status != ShootShot::Status::pending && status != ShootShot::Status::skipped) {
    shot.takes.push_back(ShootShot::Take{.project = "/films/Take 1.brevanto", .number = 1});
    shot.recording = "/films/Take 1.brevanto";
    if (status == ShootShot::Status::picked) shot.picked = 0;
  }
  return shot;
}

struct ShootsFixture : Fixture {
  QTemporaryDir dir;
  std::filesystem::path root = dir.path().toStdString();
  // The model is built from root, so it must be declared after it. Its folder lies beside
  // "Incoming", which keeps stored shoots and received files apart.
  DirectorModel director{root / "Shoots", {}};
  ShootsFixture() { controls.shoots = &director; }
  std::filesystem::path received(const std::string& name, const std::string& bytes) {
    const auto path = root / "Incoming" / name / name;
    std::filesystem::create_directories(path.parent_path());
    writeFileAtomically(path, bytes);
    return path;
  }
  // Two of the three shots carry progress filmed on the phone, and one is skipped. The import has
  // to strip the first two and leave the third.
  static Shoot plan(std::string id) {
    Shoot shoot;
    shoot.id = std::move(id);
    shoot.title = "Launch";
    shoot.shots = {shotOf("intro", ShootShot::Status::recorded), shotOf("demo", ShootShot::Status::picked),
                   shotOf("aerial", ShootShot::Status::skipped)};
    return shoot;
  }
};

// A plan brings the shots, while what was filmed is known by the computer that holds the projects.
// So the takes in the plan are not taken over, and those stored here survive an update. A plan
// that is refused throws, and its file stays.
TEST(CompanionShoots, APlanFromThePhoneIsNewThenUpdatedAndKeepsTheProgressFilmedHere) {
  ShootsFixture f;
  // Refused, each with the file left where it came.
  const struct {
    const char* name;
    std::string bytes;
    std::string start;
  } refusals[] = {
      {"not a shoot", "{\"title\": 3}", "The shoot from the iPhone couldn't be read: "},
      {"an id that leaves the folder", ShootsFixture::plan("../escape").encoded(),
       "The shoot from the iPhone couldn't be read: its id \"../escape\" isn't a plain name."},
      {"over 16 MiB", std::string((16u << 20) + 1, ' '),
       "The shoot from the iPhone couldn't be read: it is larger than 16 MB."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto file = f.received("plan.json", r.bytes);
    try {
      f.service.importShootPlan(file);
      ADD_FAILURE() << "taken";
    } catch (const std::exception& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(r.start)) << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  // Joined to the shoots' folder, the id "../escape" would have ended up one level higher, at this
  // path.
  EXPECT_FALSE(std::filesystem::exists(f.root / "escape.json"));

  // New: the phone's progress is not taken, a skipped shot stays skipped.
  auto file = f.received("plan.json", ShootsFixture::plan("launch").encoded());
  EXPECT_EQ(f.service.importShootPlan(file), "New shoot “Launch” from your iPhone");
  EXPECT_FALSE(std::filesystem::exists(file));
  auto stored = f.director.shoot("launch");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->shots.size(), 3u);
  // These two came as recorded and picked. Status, takes, pick and recording are all reset
  // together, as a pick without its take would point at nothing.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(stored->shots[i].status, ShootShot::Status::pending) << i;
    EXPECT_TRUE(stored->shots[i].takes.empty());
    EXPECT_EQ(stored->shots[i].picked, std::nullopt);
    EXPECT_EQ(stored->shots[i].recording, std::nullopt);
  }
  EXPECT_EQ(stored->shots[2].status, ShootShot::Status::skipped);

  // Filmed here meanwhile, then the plan comes again: updated, and the take stays.
  stored->addTake(ShootShot::Take{.project = "/films/Here.brevanto"}, "intro");
  stored->save(f.director.folder());
  // The stored copy was changed and saved by hand, so the model has to read the folder again
  // before the update is laid over it.
  f.director.reload();
  Shoot again = ShootsFixture::plan("launch");
  again.title = "Launch day";
  file = f.received("plan.json", again.encoded());
  f.service.routeShare(
      [&] {
        SharedItem s;
        s.id = Uuid::random();
        s.kind = SharedItem::Kind::file;
        s.fileName = "plan.json";
        // A shoot id without a shot marks the file as the plan itself. With a shot it would be a
        // take of that shot.
        ShootShare plan;
        plan.shoot = "launch";
        s.shoot = plan;
        return s;
      }(),
      file, "Ada's iPhone");
  EXPECT_EQ(f.service.transfers()[0].result, "Updated “Launch day” from your iPhone");
  EXPECT_TRUE(f.service.transfers()[0].ok);
  stored = f.director.shoot("launch");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "Launch day");
  ASSERT_EQ(stored->shots[0].takes.size(), 1u);
  // The take added on this computer is the only one. The phone's take of the same shot, which came
  // again with the plan, was not merged in.
  EXPECT_EQ(stored->shots[0].takes[0].project, "/films/Here.brevanto");
}

// The checks run before the import, so a refusal costs nothing and leaves the file. After the
// import the take is added to the shot together with the id of the share, and by that id a
// repeated share is recognised.
TEST(CompanionShoots, ATakeFromThePhoneBecomesAProjectAndATakeOfItsShotOnce) {
  ShootsFixture f;
  Shoot planned = ShootsFixture::plan("launch");
  // The takes that plan() puts in are removed, so numbering starts at 1 for the first one attached
  // here.
  for (ShootShot& shot : planned.shots) shot = shotOf(shot.id, ShootShot::Status::pending);
  f.director.setShoots({planned.save(f.director.folder())});
  const auto share = [](std::optional<std::string> shot, std::optional<bool> good = std::nullopt) {
    ShootShare s;
    s.shoot = "launch";
    s.shot = std::move(shot);
    s.good = good;
    return s;
  };
  std::vector<std::pair<std::string, bool>> rows;
  const auto attach = [&](const ShootShare& s, const SharedItem& item, const std::filesystem::path& file) {
    f.service.attachShootTake(s, file, item, [&](std::string text, bool ok) { rows.emplace_back(text, ok); });
  };
  SharedItem item;
  item.id = Uuid::random();
  const auto file = f.received("take.mov", "video");

  // Refused before any import.
  ShootShare elsewhere = share("intro");
  // No shoot has this id, and it is treated like any unknown one. The text names it as it came.
  elsewhere.shoot = "../elsewhere";
  const struct {
    ShootShare share;
    std::string text;
  } refusals[] = {
      {share(std::nullopt), "The take doesn't say which shot it is."},
      {[&] {
         ShootShare s = share("intro");
         s.shoot = "gone";
         return s;
       }(),
       "No shoot gone on this computer for the take of intro. Open the shoot on your iPhone while connected and send "
       "again."},
      {elsewhere,
       "No shoot ../elsewhere on this computer for the take of intro. Open the shoot on your iPhone while connected "
       "and "
       "send again."},
      {share("outro"), "Launch has no shot outro any more."},
  };
  for (const auto& r : refusals) {
    rows.clear();
    attach(r.share, item, file);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{r.text, false}}));
  }
  EXPECT_TRUE(f.controls.imports.empty());
  EXPECT_TRUE(std::filesystem::exists(file));

  // Kept, filmed by camera B, without a date: a project, then take 1 of the shot.
  ShootShare kept = share("intro", true);
  kept.camera = "B";
  kept.slateMs = 1200;
  rows.clear();
  const auto before = std::chrono::system_clock::now();
  attach(kept, item, file);
  ASSERT_EQ(f.controls.imports.size(), 1u);
  f.controls.imports[0].second(f.root / "Movies" / "intro.brevanto", "");
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"intro take 1, kept in Launch", true}}));
  EXPECT_FALSE(std::filesystem::exists(file));
  auto stored = f.director.shoot("launch");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->shots[0].takes.size(), 1u);
  const ShootShot::Take& take = stored->shots[0].takes[0];
  EXPECT_EQ(take.project, (f.root / "Movies" / "intro.brevanto").string());
  EXPECT_EQ(take.camera, std::nullopt) << "the project has no manifest to read";
  // The letter the phone gave is kept under the key "A", which stands for the one camera of this
  // take.
  EXPECT_EQ(take.roles, (std::map<std::string, std::string>{{"A", "B"}}));
  EXPECT_EQ(take.slateMs, 1200);
  EXPECT_EQ(take.phoneItem, item.id.text());
  ASSERT_TRUE(take.recorded);
  EXPECT_GE(*take.recorded, before - std::chrono::seconds(1)) << "stamped when attached";

  // The same share again: its copy goes and nothing is imported.
  const auto again = f.received("take.mov", "video");
  rows.clear();
  attach(kept, item, again);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"intro take 1 was already on Launch", true}}));
  EXPECT_EQ(f.controls.imports.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(again));

  // A retake and a take with no verdict, each with its own words.
  const struct {
    std::optional<bool> good;
    std::string text;
  } verdicts[] = {{false, "intro take 2, a retake in Launch"}, {std::nullopt, "intro take 3 in Launch"}};
  for (const auto& v : verdicts) {
    SharedItem other;
    other.id = Uuid::random();
    rows.clear();
    // A new share id makes each of these a take of its own, so the numbers go on with 2 and 3. The
    // verdict just changes the words of the row.
    attach(share("intro", v.good), other, f.received("take.mov", "video"));
    f.controls.imports.back().second(f.root / "Movies" / "more.brevanto", "");
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{v.text, true}}));
  }
  // An import that fails leaves the file.
  const auto failing = f.received("take.mov", "video");
  SharedItem third;
  third.id = Uuid::random();
  rows.clear();
  attach(share("demo"), third, failing);
  // The shot gets no take, the importer's own sentence becomes the row, and the file is left so
  // that it can be tried again.
  f.controls.imports.back().second(std::nullopt, "take.mov has no video in it.");
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"take.mov has no video in it.", false}}));
  EXPECT_TRUE(std::filesystem::exists(failing));
}

}  // namespace
}  // namespace brevanto
