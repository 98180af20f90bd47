#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include "ChatTesting.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto {
namespace {

using testing::ChatWorld;
using testing::FakeTools;
using testing::SseFixture;
using testing::SseStandIn;
using testing::waitUntil;
using Item = ChatModel::Item;
using namespace std::chrono_literals;

// Wraps one delta as a server-sent event in the shape of a streamed chat completion. The blank
// line at the end is what closes an event.
std::string chunk(const Json& delta) {
  return "data: " + Json{{"choices", Json::array({{{"index", 0}, {"delta", delta}}})}}.dump() + "\n\n";
}
// An answer of text pieces and at most one tool call, written slowly when asked.
SseFixture answer(const std::vector<std::string>& texts, std::optional<std::pair<std::string, std::string>> call = {},
                  std::chrono::milliseconds between = 0ms) {
  // Turns each text into one event and puts the tool call after them, its arguments whole in a
  // single delta and its id made from the tool's name.
  SseFixture f;
  std::vector<std::string> parts;
  for (const auto& t : texts) parts.push_back(chunk({{"content", t}}));
  if (call)
    parts.push_back(
        chunk({{"tool_calls", Json::array({{{"index", 0},
                                            {"id", "c-" + call->first},
                                            {"type", "function"},
                                            {"function", {{"name", call->first}, {"arguments", call->second}}}}})}}));
  // This marker ends the stream in the chat completion protocol; a body cut off before it counts
  // as a broken answer.
  parts.push_back("data: [DONE]\n\n");
  for (const auto& p : parts) f.body += p;
  if (between.count() > 0) {
    // One write per event, each after a pause.
    f.chunkBytes = parts.front().size();
    f.delay = between;
  }
  return f;
}
// Many small text events a quarter of a second apart: a stream that takes a while.
SseFixture slowAnswer(int pieces = 40) {
  std::vector<std::string> texts;
  for (int i = 0; i < pieces; ++i) texts.push_back("word ");
  auto f = answer(texts);
  // All text events here have the same length, so a chunk of that size is exactly one event per
  // write. At 50 ms each, the default 40 pieces last about 2 s and 200 pieces about 10 s.
  f.chunkBytes = chunk({{"content", "word "}}).size();
  f.delay = 50ms;
  return f;
}

std::vector<std::string> userRows(const ChatModel& chat) {
  std::vector<std::string> out;
  for (const auto& item : chat.items())
    if (const auto* u = std::get_if<Item::User>(&item.kind)) out.push_back(u->text);
  return out;
}
// True as soon as there is any assistant row. Rows of earlier answers stay, so this tells that an
// answer has begun only during the first turn of a chat.
bool streaming(const ChatModel& chat) {
  return std::ranges::any_of(chat.items(),
                             [](const Item& i) { return std::holds_alternative<Item::Assistant>(i.kind); });
}

class ChatSend : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    world.settings.preset = LLMProviderPreset::custom;
    world.settings.baseURL = server.address("/v1");
    world.settings.modelId = "m";
    // The key is filed under the account name the preset itself gives, since that is where the
    // chat looks it up.
    world.keys = {{*LLMProviderPreset(LLMProviderPreset::custom).apiKeyAccount(), "sk-test"}};
  }

  // Uses the environment as it stands, so env() must have run before; make() sees to that.
  std::unique_ptr<ChatModel> chat(
      std::optional<std::filesystem::path> project = std::filesystem::path("/projects/Demo.brevn")) {
    return std::make_unique<ChatModel>(registry, std::move(project), environment);
  }
  // Builds the environment on first use and then returns the same one. A test can so replace hooks
  // through it, and the call inside make() doesn't overwrite them. Later changes to the world's
  // settings still reach the chats, which the tests that switch servers in a loop rely on.
  ChatModel::Environment& env() {
    if (!environmentMade) {
      environment = world.environment();
      environmentMade = true;
    }
    return environment;
  }
  std::unique_ptr<ChatModel> make(
      std::optional<std::filesystem::path> project = std::filesystem::path("/projects/Demo.brevn")) {
    env();
    return chat(std::move(project));
  }
  // Lets the event loop run until the turn is over; false means that it was still working when the
  // wait ran out.
  bool idle(ChatModel& c) {
    return waitUntil([&] { return !c.isWorking(); });
  }
  // Gives the user messages the model was sent in the request with this index, counted from zero.
  // They can differ from the bubbles, because notes and joined texts appear only here.
  std::vector<std::string> userContents(std::size_t request) {
    std::vector<std::string> out;
    const auto requests = server.requests();
    // A missing request yields a readable text that shows up in the failed comparison, instead of
    // an index past the end.
    if (request >= requests.size()) return {"(no request " + std::to_string(request) + ")"};
    const Json body = Json::parse(requests[request].body);
    for (const auto& m : body.at("messages"))
      if (m.at("role").get<std::string>() == "user") out.push_back(m.at("content").get<std::string>());
    return out;
  }

  SseStandIn server;
  FakeTools fakes;
  // In these tests get_transcript, which has the flag, runs at once, while cut_words waits for the
  // person to confirm a card.
  ToolRegistry registry{testing::registryEnvironment(fakes, {{"get_transcript", true}, {"cut_words"}})};
  ChatWorld world;
  ChatModel::Environment environment;
  bool environmentMade = false;
};

TEST_F(ChatSend, BusyMessagesAreIgnoredStopOrSteerTheRunningTurn) {
  // The second answer serves the extra request that takes the steering note to the model within
  // the same turn.
  server.script({slowAnswer(), answer({"Outro too."})});
  auto c = make();
  c->send("  Tighten the intro \n");
  EXPECT_EQ(userRows(*c), std::vector<std::string>{"Tighten the intro"});
  // Steering needs an answer under way, so nothing more is sent before the first text has arrived.
  ASSERT_TRUE(waitUntil([&] { return streaming(*c); }));
  ASSERT_TRUE(c->steerable());

  const auto rows = c->items().size();
  c->send("?! ...");
  EXPECT_EQ(c->items().size(), rows) << "punctuation only is ignored";

  // The text begins like a stop word but goes on, so it must not stop the turn; only a message
  // that is a stop word as a whole does.
  c->send("Wait, what about the outro?");
  EXPECT_EQ(userRows(*c).back(), "Wait, what about the outro?") << "a longer text that begins with wait steers";
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Tool{"Taking that in", "at the next step", true}}));
  EXPECT_EQ(c->steering, std::vector<std::string>{"Wait, what about the outro?"});

  ASSERT_TRUE(idle(*c));
  ASSERT_EQ(server.requests().size(), 2u) << "the note went to the model before it finished";
  EXPECT_EQ(userContents(1), (std::vector<std::string>{"Tighten the intro", "Wait, what about the outro?"}));
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Outro too."}}));
  EXPECT_TRUE(c->steering.empty());
  // Steering notes and queued messages are kept apart: a note taken by the running turn must not
  // be sent again as a message of its own.
  EXPECT_FALSE(c->queuedNext);
}

TEST_F(ChatSend, AStopWordStopsTheStreamWithoutABubble) {
  for (const std::string word : {"Stop!", "never  mind", "HOLD ON."}) {
    SCOPED_TRACE(word);
    // A server for each word starts its count of early closes at zero, and the chat declared after
    // it is destroyed first.
    SseStandIn own;
    world.settings.baseURL = own.address("/v1");
    // About 10 s of text, so the stop lands while the answer is still streaming.
    own.script({slowAnswer(200)});
    auto c = make();
    c->send("Make it shorter");
    ASSERT_TRUE(waitUntil([&] { return streaming(*c); }));
    // Case, punctuation and repeated spaces don't matter when a text is compared with the stop
    // words.
    c->send(word);
    EXPECT_EQ(userRows(*c), std::vector<std::string>{"Make it shorter"});
    EXPECT_TRUE(c->isWorking()) << "working until the task has wound down";
    ASSERT_TRUE(idle(*c));
    EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Stopped."}}));
    // The row that says Stopped is for the screen only; neither it nor the partial answer goes
    // into the history.
    ASSERT_EQ(c->history.size(), 1u) << "the message stays without an answer";
    EXPECT_EQ(c->history[0].content, "Make it shorter");
    EXPECT_FALSE(c->steerable());
    // The server notices the closed connection in its own time, so this is waited for and not read
    // once.
    EXPECT_TRUE(own.waitFor([&] { return own.earlyCloses() == 1; })) << "the request was cut off";
  }
}

TEST_F(ChatSend, MessagesWhileNotesCantBeTakenAreJoinedAndSentOnceUnderTheirBubbles) {
  server.script({answer({"Copied and looked."}), answer({"Both handled."})});
  // The copy takes a while; the turn is not yet steerable.
  env().attach = [](std::vector<std::filesystem::path> files,
                    std::filesystem::path) -> QCoro::Task<std::vector<ChatAttachment>> {
    // The pause keeps the turn in its attaching step, where there is no model request yet that
    // could take a note.
    auto nap = QCoro::sleepFor(300ms);
    co_await std::move(nap);
    (void)files;
    co_return std::vector<ChatAttachment>{{ChatAttachment::Kind::image, "/projects/Demo.brevn/assets/attachment-a.png",
                                           std::pair<double, double>(640, 480), std::nullopt}};
  };
  auto c = make();
  c->send("Use this picture", {"/tmp/a.png"});
  // The bubble shows only the file's name, while the model gets the full path of the copy.
  EXPECT_EQ(userRows(*c), std::vector<std::string>{"Use this picture\nAttached: a.png"});
  c->send("make it the cover");
  c->send("and add my name");
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Tool{"Queued", "for when this finishes", true}}));
  EXPECT_EQ(c->queuedNext, "make it the cover\nand add my name");

  // Waiting for both conditions makes sure that the queued text has gone out as a second request
  // and that its turn has ended too.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && !c->isWorking(); }));
  EXPECT_EQ(userRows(*c),
            (std::vector<std::string>{"Use this picture\nAttached: a.png", "make it the cover", "and add my name"}))
      << "no second bubble for the queued text";
  const auto first = userContents(0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0],
            "Use this picture\n\nAttached files (copied into the project):\n- image: "
            "/projects/Demo.brevn/assets/attachment-a.png, 640\u00D7480 px")
      << "this registry has no tool that places a file";
  // Two bubbles but one message to the model, with the texts joined by a line break.
  EXPECT_EQ(userContents(1).back(), "make it the cover\nand add my name");
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Both handled."}}));
  EXPECT_FALSE(c->queuedNext);
}

TEST_F(ChatSend, StoppingDeclinesAWaitingCardAndEndsStopped) {
  server.script({answer({}, std::pair<std::string, std::string>{"cut_words", "{}"}), answer({"Never reached."})});
  auto c = make();
  c->send("Cut the first words");
  ASSERT_TRUE(waitUntil([&] { return c->pendingConfirmation().has_value(); }));
  // Copied by value, because stopping clears the pending confirmation while the id is still needed
  // to find the row.
  const auto card = *c->pendingConfirmation();
  c->stop();
  ASSERT_TRUE(idle(*c));
  // The card's row keeps its id when it turns into a tool row, so it can be found again by that
  // id.
  const auto row = std::ranges::find(c->items(), card, &Item::id);
  ASSERT_NE(row, c->items().end());
  EXPECT_EQ(row->kind, (Item::Kind{Item::Tool{"Title cut_words", "Not applied", false}}));
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Stopped."}}));
  // Reading a tool that never ran adds it to the map with a count of 0, which is the value wanted
  // here.
  EXPECT_EQ(fakes.runs["cut_words"], 0);
  EXPECT_EQ(server.requests().size(), 1u) << "no request after the stop";
}

TEST_F(ChatSend, StoppingTheWorkStopsTheToolUnderWay) {
  server.script({answer({}, std::pair<std::string, std::string>{"get_transcript", "{}"}), answer({"Never reached."})});
  // Keeps the fake tool busy for 1.5 s, long enough for the stop to arrive while it runs.
  fakes.work = 1500ms;
  auto c = make();
  c->send("Read the transcript");
  ASSERT_TRUE(waitUntil([&] { return fakes.running == 1; }));
  ASSERT_EQ(fakes.stops.size(), 1u);
  EXPECT_FALSE(fakes.stops[0].stop_requested());
  c->stop();
  // Checked directly after stop() with no wait between: the request reaches the tool's stop token
  // at once, even though the turn still needs time to wind down.
  EXPECT_TRUE(fakes.stops[0].stop_requested()) << "the running tool was given the work's stop";
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Stopped."}}));
}

TEST_F(ChatSend, TwoCardsOfOneStepComeOneAfterTheOtherAndStoppingDeclinesTheWaitingOne) {
  // Built by hand because answer() takes at most one call. Both calls belong to one answer and are
  // told apart by their index and id.
  SseFixture both;
  for (int i = 0; i < 2; ++i)
    both.body += chunk({{"tool_calls", Json::array({{{"index", i},
                                                     {"id", "c-" + std::to_string(i)},
                                                     {"type", "function"},
                                                     {"function", {{"name", "cut_words"}, {"arguments", "{}"}}}}})}});
  both.body += "data: [DONE]\n\n";
  server.script({both, answer({"Never reached."})});
  const auto cards = [](const ChatModel& c) {
    return std::ranges::count_if(c.items(),
                                 [](const Item& i) { return std::holds_alternative<Item::Confirm>(i.kind); });
  };
  auto c = make();
  c->send("Cut twice");
  ASSERT_TRUE(waitUntil([&] { return c->pendingConfirmation().has_value(); }));
  // The condition is never met, so this simply lets the event loop run for 300 ms and gives a
  // second card the chance to appear if it were going to.
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(cards(*c), 1) << "one card at a time";
  c->resolveConfirmation(true);
  // Both parts are needed: the approved call has run, and the card now waiting is that of the
  // second call.
  ASSERT_TRUE(waitUntil([&] { return fakes.runs["cut_words"] == 1 && c->pendingConfirmation().has_value(); }));
  EXPECT_EQ(cards(*c), 1) << "the first card became its tool row before the second showed";
  c->stop();
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(fakes.runs["cut_words"], 1) << "the declined second call never ran";
  EXPECT_FALSE(c->pendingConfirmation());
  EXPECT_EQ(cards(*c), 0);
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Assistant{"Stopped."}}));
}

TEST_F(ChatSend, AnOnDeviceTurnStreamsIntoOneRowWithItsOwnToolsAndPrompt) {
  world.settings.preset = LLMProviderPreset::onDevice;
  std::string instructions, prompt;
  std::vector<std::string> offered;
  // Records what the on-device model is given and answers in three pieces, which must end up
  // joined in a single row.
  env().onDeviceStream = [&](std::string i, std::string p, std::vector<OnDeviceTool> tools) {
    instructions = std::move(i);
    prompt = std::move(p);
    for (const auto& t : tools) offered.push_back(t.name);
    return LLMStream<std::string>::of({"Cut ", "the ", "intro."});
  };
  auto c = make();
  // Six earlier messages, one more than the prompt has room for beside the new one. The oldest,
  // "one", is dropped, and every role other than user is written as Assistant.
  c->history = {{LLMRole::user, "one", {}, {}, std::nullopt},     {LLMRole::assistant, "two", {}, {}, std::nullopt},
                {LLMRole::system, "three", {}, {}, std::nullopt}, {LLMRole::tool, "four", {}, {}, "c1"},
                {LLMRole::user, "five", {}, {}, std::nullopt},    {LLMRole::assistant, "six", {}, {}, std::nullopt}};
  c->send("Shorten it");
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(offered, (std::vector<std::string>{"get_transcript", "cut_words"})) << "in the on-device order";
  EXPECT_TRUE(instructions.starts_with(ChatModel::kEditorInstructions));
  EXPECT_TRUE(instructions.ends_with("\n\nThe open project is /projects/Demo.brevn.")) << instructions;
  EXPECT_EQ(prompt, "Assistant: two\nAssistant: three\nAssistant: four\nUser: five\nAssistant: six\nUser: Shorten it");
  ASSERT_EQ(c->items().size(), 2u);
  EXPECT_EQ(c->items()[1].kind, (Item::Kind{Item::Assistant{"Cut the intro."}}));
  EXPECT_EQ(c->history.back().content, "Cut the intro.");
  EXPECT_EQ(c->history.back().role, LLMRole::assistant);
  // Six earlier messages, the new one and its answer make eight; shortening the prompt leaves the
  // history whole.
  EXPECT_EQ(c->history.size(), 8u);
}

TEST_F(ChatSend, AFailedAttachmentLeavesNoHistoryAndTheHomeScreenRefusesFiles) {
  env().attach = [](std::vector<std::filesystem::path>,
                    std::filesystem::path) -> QCoro::Task<std::vector<ChatAttachment>> {
    // The co_return after the throw is never reached but makes the lambda a coroutine. Without it
    // the exception would leave the plain call, and not the co_await on the task it returns.
    throw std::runtime_error("No space left on device");
    co_return std::vector<ChatAttachment>{};
  };
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> project;
    std::string row;
  };
  for (const auto& k : {Case{"editor", std::filesystem::path("/projects/Demo.brevn"),
                             "Couldn't attach the files: No space left on device"},
                        Case{"home", std::nullopt, "Open a project to attach files."}}) {
    SCOPED_TRACE(k.name);
    auto c = make(k.project);
    c->send("", {"/tmp/one.png", "/tmp/two.mov"});
    // With no text typed, the bubble consists of the list of file names alone, without an empty
    // line above it.
    EXPECT_EQ(userRows(*c), std::vector<std::string>{"Attached: one.png, two.mov"});
    ASSERT_TRUE(idle(*c));
    EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Error{k.row}}));
    // A message whose files failed must not linger in the history, or it would go to the model
    // with the next one.
    EXPECT_TRUE(c->history.empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatSend, ANoteReachesTheModelButNotTheBubbleAndEmptyTextDoesNothing) {
  server.script({answer({"Hi."})});
  auto c = make();
  // Text that is empty after trimming, with no files, adds no row and starts no turn.
  c->send(" \n ");
  EXPECT_TRUE(c->items().empty());
  EXPECT_FALSE(c->isWorking());
  c->send("Hello", {}, "Sent from the person's phone.");
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(userRows(*c), std::vector<std::string>{"Hello"});
  // The note follows the text after a blank line and is sent as part of the same user message.
  EXPECT_EQ(userContents(0), std::vector<std::string>{"Hello\n\nSent from the person's phone."});
}

TEST_F(ChatSend, WithoutAProviderTheAnswerSaysHowToSetOneUp) {
  world.keys.clear();
  world.settings.baseURL = "https://models.example.org/v1";  // a custom server elsewhere needs its key
  auto c = make();
  c->send("Hello");
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(c->items().back().kind, (Item::Kind{Item::Error{std::string(ChatModel::kNoModelHelp)}}));
}

// An answer past the provider's limits ends the turn with an error row in its
// words: an answer too large after the text that came before it; keep-alives alone
// once the wait has run out (whether its first text came in time depends on how
// busy the machine is, so only the ending is looked at).
TEST_F(ChatSend, AnAnswerPastItsLimitsEndsTheTurnWithAnErrorRow) {
  // The limit is 16 times 1024 bytes, which the error sentence below gives as 16 KB.
  world.settings.limits.largestAnswer = 16 * 1024;
  SseFixture endlessText;
  endlessText.body = chunk({{"content", "Thinking."}});
  endlessText.endless = chunk({{"content", std::string(100, 'w')}});
  endlessText.delay = 1ms;  // a piece a millisecond: past the limit in a fifth of a second
  SseFixture keepAlives;
  keepAlives.body = chunk({{"content", "Thinking."}});
  // A line that begins with a colon is a comment in an event stream. Bytes keep arriving every 50
  // ms, well within the 1 s limit, yet no event does, so the wait still runs out.
  keepAlives.endless = ": ping\n\n";
  keepAlives.delay = 50ms;
  const struct {
    const char* name;
    SseFixture fixture;
    std::chrono::milliseconds wait;
    std::string sentence;
    bool textFirst;
  } cases[] = {
      {"text that never ends", endlessText, 30s, "The model server sent an answer larger than 16 KB; it was stopped.",
       true},
      {"keep-alives alone", keepAlives, 1s, "The model server sent nothing for 1 s; the answer was stopped.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The endless text gets 30 s so that its size is what ends it; the keep-alives get 1 s so that
    // the wait is.
    world.settings.limits.longestWait = c.wait;
    server.script({c.fixture});
    auto chat = make();
    chat->send("Draft a title");
    ASSERT_TRUE(idle(*chat));
    EXPECT_EQ(chat->items().back().kind, (Item::Kind{Item::Error{c.sentence}}));
    if (!c.textFirst) continue;
    // At least the user's row, the partial answer and the error, which puts the text in the row
    // before the last.
    ASSERT_GE(chat->items().size(), 3u);
    const auto* text = std::get_if<Item::Assistant>(&chat->items()[chat->items().size() - 2].kind);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text.starts_with("Thinking.")) << text->text;
  }
}

TEST_F(ChatSend, NotesLeftWhenATurnFailsGoOutNextUnlessStopped) {
  // The first answer breaks off mid-stream; its note had not been taken.
  auto broken = slowAnswer(20);
  // Half of the body is about ten of the twenty words, so at 50 ms each some half a second is left
  // for sending the note before the connection breaks.
  broken.closeAt = broken.body.size() / 2;
  server.script({broken, answer({"Here it is."})});
  auto c = make();
  c->send("Draft a title");
  ASSERT_TRUE(waitUntil([&] { return streaming(*c); }));
  c->send("shorter please");
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && !c->isWorking(); }));
  // The note already had its bubble when it was sent, so going out as a message of its own must
  // not add a second one.
  EXPECT_EQ(userRows(*c), (std::vector<std::string>{"Draft a title", "shorter please"}));
  EXPECT_EQ(userContents(1).back(), "shorter please");
  // The error belongs to the first turn and is followed by the rows of the second, so it is looked
  // for among all rows and not at the end.
  EXPECT_TRUE(
      std::ranges::any_of(c->items(), [](const Item& i) { return std::holds_alternative<Item::Error>(i.kind); }));
}

// ---- edit sessions, instant commands and next steps, over stand-ins for the services ----

struct FakeSessions {
  std::map<std::string, bool> open;  // key -> changed
  std::map<std::string, std::string> versions;
  // The hooks hold a pointer to this object, so it must stay where it is while an environment uses
  // them. Assigning a fresh value to it in place keeps them valid. The second hook expects the key
  // to be open and throws otherwise.
  ChatModel::Environment::EditSessions hooks() {
    return {[this](const std::string& k) { return open.contains(k); },
            [this](const std::string& k) { return open.at(k); },
            [this](const std::string& k, std::string name) { versions[k] = std::move(name); }};
  }
};

// Adds edit sessions to the chat tests. The tools that begin, discard and apply a session are
// fakes whose effect is played on a small map, which the chat reads back through its hooks.
class ChatSessions : public ChatSend {
 protected:
  ChatSessions() {
    auto e = testing::registryEnvironment(fakes, {{"get_transcript", true},
                                                  {"cut_words"},
                                                  {"begin_edit_session"},
                                                  {"discard_edit_session"},
                                                  {"apply_edit_session"}});
    // Takes the project straight from the call's argument, so a call without one throws here.
    e.resolveProject = [](const Json& a, const ToolCallContext&) {
      return std::filesystem::path(a.at("project").get<std::string>());
    };
    sessionRegistry = std::make_unique<ToolRegistry>(std::move(e));
  }
  std::unique_ptr<ChatModel> sessionChat() {
    env().editSessions = sessions.hooks();
    // Plays the effect of each tool on the session: beginning opens it unchanged, a cut marks it
    // as changed, and discarding or applying removes it. The chat's choice at the end of a turn
    // follows from this state.
    fakes.onRun = [this](const std::string& name) {
      if (name == "begin_edit_session") sessions.open[kKey] = false;
      if (name == "cut_words") sessions.open[kKey] = true;
      if (name == "discard_edit_session" || name == "apply_edit_session") sessions.open.erase(kKey);
    };
    return std::make_unique<ChatModel>(*sessionRegistry, std::filesystem::path(kKey), environment);
  }
  // Serves as both the project's path and the key of its session, so the two have to stay the same
  // text.
  static constexpr const char* kKey = "/projects/Demo.brevn";
  std::unique_ptr<ToolRegistry> sessionRegistry;
  FakeSessions sessions;
};

TEST_F(ChatSessions, SessionsAreDiscardedLeftForReviewOrApplied) {
  struct Case {
    const char* name;
    bool cuts;
    bool applyWithoutAsking;
    const char* closing;  // the registry call that closed the session; none: left open
  };
  // With no cut the session is unchanged and gets discarded. A cut while asking leaves it open for
  // review, and a cut with applying allowed is applied without a question.
  for (const auto& k :
       {Case{"only read", false, false, "discard_edit_session"}, Case{"cut, asking", true, false, nullptr},
        Case{"cut, applying", true, true, "apply_edit_session"}}) {
    SCOPED_TRACE(k.name);
    SseStandIn own;
    world.settings.baseURL = own.address("/v1");
    own.script({answer({}, std::pair<std::string, std::string>{k.cuts ? "cut_words" : "get_transcript", "{}"}),
                answer({"Done."})});
    // The fakes and sessions belong to the fixture and outlive each round, so their counts and
    // state are cleared to let the exact numbers below hold for one case.
    fakes.runs.clear();
    sessions = {};
    auto c = sessionChat();
    c->setApplyWithoutAsking(k.applyWithoutAsking);
    c->send("Tighten every pause longer than half a second please");
    ASSERT_TRUE(idle(*c)) << "a cut inside the session runs without a card";
    EXPECT_EQ(fakes.seen["begin_edit_session"], (Json{{"project", kKey},
                                                      {"title", "Tighten every pause longer than half a second please"},
                                                      {"agent", "Assistant"}}));
    // The version is named after the model id, a middle dot and the first 40 characters of the
    // message, which end here within the word "second".
    EXPECT_EQ(sessions.versions[kKey], "m \u00B7 Tighten every pause longer than half a s");
    // The sum is 1 for a closed session and 0 for one left open. Together with the check below, it
    // rules out that the other closing tool ran as well.
    EXPECT_EQ(fakes.runs["discard_edit_session"] + fakes.runs["apply_edit_session"], k.closing ? 1 : 0);
    if (k.closing) {
      EXPECT_EQ(fakes.runs[k.closing], 1);
    }
    EXPECT_EQ(sessions.open.contains(kKey), k.closing == nullptr);
    const bool review = c->items().back().kind == Item::Kind{Item::Assistant{std::string(ChatModel::kReadyForReview)}};
    EXPECT_EQ(review, k.closing == nullptr);
    // The chat lets go of the session even when it stays open for review, so a later turn doesn't
    // take it for its own.
    EXPECT_FALSE(c->sessionKey);
  }
}

TEST_F(ChatSessions, AnotherPartysSessionIsLeftAlone) {
  server.script({answer({}, std::pair<std::string, std::string>{"get_transcript", "{}"}), answer({"Read it."})});
  auto c = sessionChat();
  // The session is already open, and changed, before the message is sent. The turn must neither
  // begin one of its own nor close or rename this one, although its tool runs as usual.
  sessions.open[kKey] = true;
  c->send("What do I say first?");
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(fakes.runs["begin_edit_session"], 0);
  EXPECT_EQ(fakes.runs["discard_edit_session"] + fakes.runs["apply_edit_session"], 0);
  EXPECT_TRUE(sessions.open.at(kKey));
  EXPECT_TRUE(sessions.versions.empty());
}

TEST_F(ChatSend, AnInstantCommandRunsItsToolWithoutTheModel) {
  int routed = 0;
  env().routeCommand = [&routed](std::string text) -> QCoro::Task<std::optional<ChatModel::Environment::InstantRoute>> {
    ++routed;
    // No route means that the message goes to the model in the usual way.
    if (text != "show the transcript") co_return std::nullopt;
    co_return ChatModel::Environment::InstantRoute{"get_transcript", Json{{"range", "all"}}, 0.93};
  };
  auto c = make();
  c->send("show the transcript");
  ASSERT_TRUE(idle(*c));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_EQ(c->items().size(), 2u) << "the bubble and the tool row, no assistant row";
  EXPECT_EQ(c->items()[1].kind, (Item::Kind{Item::Tool{"Title get_transcript", "Ran get_transcript.", true}}));
  ASSERT_EQ(c->history.size(), 2u);
  EXPECT_EQ(c->history[1].role, LLMRole::assistant);
  // The history records the tool's name, its arguments and its result as an assistant message, so
  // that a later request to the model can refer to what was done.
  EXPECT_EQ(c->history[1].content, "Ran get_transcript " + ToolRegistry::jsonText(Json{{"range", "all"}}, true) + ": " +
                                       R"({"message":"Ran get_transcript."})");

  // Not routed: the model answers.
  server.script({answer({"Sure."})});
  c->send("something else");
  ASSERT_TRUE(idle(*c));
  EXPECT_EQ(server.requests().size(), 1u);
  // Every message is offered to the router first, including the one the model answered in the end.
  EXPECT_EQ(routed, 2);
}

TEST_F(ChatSend, NextStepChipsComeOnlyAfterASuccessAndAreReplaced) {
  int asked = 0;
  // The count in the text makes each list different, so the checks can tell a new set of chips
  // from an old one that was left standing.
  env().nextStepSuggestions = [&asked](const std::filesystem::path&) -> std::optional<std::vector<std::string>> {
    ++asked;
    return std::vector<std::string>{"Idea " + std::to_string(asked)};
  };
  bool fail = true;
  // Holds the flag by reference, so changing it between turns decides whether the next tool run
  // throws.
  fakes.onRun = [&fail](const std::string&) {
    if (fail) throw ToolError("The transcript is not ready.");
  };
  // Five answers for three turns: the first two turns each use one for the tool call and one for
  // the closing text, and the third needs only text.
  server.script({answer({}, std::pair<std::string, std::string>{"get_transcript", "{}"}), answer({"Failed."}),
                 answer({}, std::pair<std::string, std::string>{"get_transcript", "{}"}), answer({"Read."}),
                 answer({"Again."})});
  auto c = make();
  const auto chips = [&] {
    std::vector<std::vector<std::string>> out;
    for (const auto& i : c->items())
      if (const auto* n = std::get_if<Item::NextSteps>(&i.kind)) out.push_back(n->suggestions);
    return out;
  };
  c->send("Read it");
  ASSERT_TRUE(idle(*c));
  EXPECT_TRUE(chips().empty()) << "only a failed tool so far";
  fail = false;
  c->send("Read it again");
  ASSERT_TRUE(idle(*c));
  // Being the first idea, this also shows that the hook wasn't asked at all after the failed turn.
  EXPECT_EQ(chips(), (std::vector<std::vector<std::string>>{{"Idea 1"}}));
  c->send("And now?");
  ASSERT_TRUE(idle(*c));
  // The third turn ran no tool, so the earlier success still counts, and its chips take the place
  // of the old ones instead of joining them.
  EXPECT_EQ(chips(), (std::vector<std::vector<std::string>>{{"Idea 2"}}));
  EXPECT_TRUE(std::holds_alternative<Item::NextSteps>(c->items().back().kind));
}

}  // namespace
}  // namespace brevanto
