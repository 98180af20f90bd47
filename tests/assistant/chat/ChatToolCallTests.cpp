/*
 * Checks which tool calls a chat holds back on a card, what its cards and rows say, and what text
 * and images go back to the model. The fixture's tests start a call on the Qt event loop, wait
 * until a result or a card appears, answer the card if there is one, and then read the chat's rows
 * together with the run counts and last arguments kept by the fake tools. Order matters there: a
 * call with a card gives no result until the card is answered. The tests outside the fixture call
 * the chat's path check, previews, summaries and choice reader directly, with no call in flight.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ChatTesting.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

using testing::callAnswering;
using testing::ChatWorld;
using testing::FakeTools;
using Tool = ChatModel::Item::Tool;
namespace fs = std::filesystem;

// transcribe asks about its cloud engine, as the speech tools declare it.
const ToolConsent kCloudEngine = ToolConsent::when({ToolConsent::Reach::spends}, [](const Json& arguments) {
  // The table below passes " sarvam " with blanks around it and expects a card, so this comparison
  // relies on stringArgument giving back trimmed text. Returning nullopt means this call needs no
  // consent.
  return stringArgument(arguments, "engine") == "sarvam" ? std::optional<std::string>("It costs you.") : std::nullopt;
});

// The flags stand in the order readOnly, confirm, hasProject, consent. Only delete_project carries
// the confirm flag and only transcribe a consent, so a card for another tool has to come from the
// chat's own rules. kCloudEngine must stay defined above this table, since globals of one file are
// initialised from top to bottom.
const std::vector<testing::ToolFlags> kTools{
    {"cut_words"},           {"auto_zoom"},
    {"recorder_start"},      {"transcribe", false, false, true, kCloudEngine},
    {"review_frames", true}, {"delete_project", false, true},
    {"get_project", true},   {"add_media"},
    {"propose_edit", true},  {"apply_edit"},
};

// Arguments travel as JSON text, as they do from a model, so the chat's own parsing is part of
// what is tested. Tests of broken text build the LLMToolCall by hand instead, because dump() can
// only give well-formed JSON.
LLMToolCall call(std::string name, Json args = Json::object()) { return {"call_1", std::move(name), args.dump()}; }

// Holds what one test shares between its chats. The project path is empty until SetUp has run, so
// a chat is made inside the test body through editorChat() and not as a member.
class ChatToolCalls : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ensureApp();
    project = dir / "Demo.brevn";
    fs::create_directories(project / "assets");
  }
  // Declared before the registry because the registry is built from it and keeps a reference to
  // it. Members are destroyed in reverse order, so the tools also outlive the registry that calls
  // them.
  FakeTools fakes;
  ToolRegistry registry{testing::registryEnvironment(fakes, kTools)};
  ChatWorld world;
  fs::path project;

  // A chat with the project open. The home chats further down pass std::nullopt in its place,
  // which changes both the tools offered and what counts as another project.
  std::unique_ptr<ChatModel> editorChat() {
    return std::make_unique<ChatModel>(registry, project, world.environment());
  }
};

// One table over every input of the decision: which calls ask, and which run at once.
TEST_F(ChatToolCalls, AskOrRunFollowsOneTable) {
  // The rows below fill these fields by position. An args of {} becomes a null Json, which the
  // loop turns into an empty object before the call. The last field, asks, has no default, so a
  // row has to state it.
  struct Case {
    const char* name;
    std::string tool;
    Json args;
    bool inSession = false;
    bool applyWithoutAsking = false;
    bool hostedDecisions = false;
    bool asks;
  };
  const std::string inAssets = (project / "assets" / "clip.mov").string();
  // As text this begins with the assets folder, but its two ".." steps lead to clip.mov beside
  // Demo.brevn. A check that only compared the start of the path would take it for a project file.
  const std::string climbsOut = (project / "assets" / ".." / ".." / "clip.mov").string();
  // Rows are best read in pairs that differ in one input. A session or apply-without-asking
  // silences the card of cut_words, yet not one caused by the confirm flag, smart zoom, a paid
  // engine, a hosted decision model or a path outside the project. For example, auto_zoom with
  // apply-without-asking runs when smart is false and asks when smart is true or the number 1.
  const std::vector<Case> cases{
      {"listed tool asks", "cut_words", {}, false, false, false, true},
      {"listed tool with apply-without-asking runs", "cut_words", {}, false, true, false, false},
      {"listed tool in a session runs", "cut_words", {}, true, false, false, false},
      {"unlisted tool runs", "add_media", {}, false, false, false, false},
      {"confirm flag asks even when applying without asking", "delete_project", {}, false, true, false, true},
      {"confirm flag asks even in a session", "delete_project", {}, true, false, false, true},
      {"smart zoom asks even in a session", "auto_zoom", {{"smart", true}}, true, true, false, true},
      {"smart as a number asks", "auto_zoom", {{"smart", 1}}, false, true, false, true},
      {"plain zoom follows the list", "auto_zoom", {{"smart", false}}, false, true, false, false},
      {"plain zoom asks without apply", "auto_zoom", {{"smart", false}}, false, false, false, true},
      {"transcribe with the hosted engine asks", "transcribe", {{"engine", " sarvam "}}, true, true, false, true},
      {"transcribe on this computer runs", "transcribe", {{"engine", "local"}}, false, false, false, false},
      {"frame review with a hosted decision model asks", "review_frames", {}, true, true, true, true},
      {"frame review with a self-hosted one runs", "review_frames", {}, false, false, false, false},
      {"a file inside the assets runs", "add_media", {{"file", inAssets}}, false, false, false, false},
      {"a file outside the project asks", "add_media", {{"file", "/etc/passwd"}}, true, true, false, true},
      {"a path climbing out of the assets asks", "add_media", {{"file", climbsOut}}, true, true, false, true},
      {"a home path asks", "add_media", {{"images", Json::array({"~/Pictures/a.png"})}}, true, true, false, true},
      {"an assets file under path asks", "add_media", {{"path", inAssets}}, true, true, false, true},
      {"a relative file name under a path key asks", "add_media", {{"path", "clip.mov"}}, true, true, false, true},
      {"the same text under another key runs", "add_media", {{"title", "clip.mov"}}, true, true, false, false},
      {"the chat's own project runs", "add_media", {{"project", project.string()}}, false, false, false, false},
      {"another project asks", "add_media", {{"project", "/elsewhere/Other.brevn"}}, false, false, false, true},
      {"a project name runs", "add_media", {{"project", "latest"}}, false, false, false, false},
      {"starting the recorder asks even in a session", "recorder_start", {}, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chat = editorChat();
    // The session key has to be the project's own path for the chat to count as being in a session
    // on it.
    if (c.inSession) chat->sessionKey = project.string();
    chat->setApplyWithoutAsking(c.applyWithoutAsking);
    // Set after the chat was made and still effective, because the environment reads this flag
    // through a function when it is needed. It is assigned for each row, so nothing carries over
    // from the row before.
    world.hostedDecisionModel = c.hostedDecisions;
    // Several rows use the same tool, so without this the count of exactly one run would fail from
    // the second of them on.
    fakes.runs.clear();
    bool asked = false;
    // A card is always allowed here, so the tool should run once whether it asked or not. An
    // unexpected card therefore shows up in the comparison of asked, not inside callAnswering.
    callAnswering(*chat, call(c.tool, c.args.is_null() ? Json::object() : c.args), true, &asked);
    EXPECT_EQ(asked, c.asks);
    EXPECT_EQ(fakes.runs[c.tool], 1) << "allowed or not asked, the tool runs";
  }
}

TEST_F(ChatToolCalls, AllowedCardTurnsIntoTheDoneRow) {
  auto chat = editorChat();
  fakes.answers["cut_words"] = Json{{"secondsBefore", 42}, {"secondsAfter", 37.5}, {"wordsCut", "um, so"}};
  // The started coroutine writes its result here by reference, so the variable must stay alive
  // until the call has ended. That is why the test waits for a value before it returns.
  std::optional<LLMToolOutput> out;
  testing::startToolCall(*chat, call("cut_words", {{"words", Json::array({3, 4})}}), 12000, true, out);
  ASSERT_TRUE(testing::waitUntil([&] { return chat->pendingConfirmation().has_value(); }));
  ASSERT_EQ(chat->items().size(), 1u);
  const auto* card = std::get_if<ChatModel::Item::Confirm>(&chat->items()[0].kind);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->title, "Title cut_words");
  // The name is the project's file name without its extension. The odd spacing is what a dump
  // indented by two gives once each line break becomes one space: "[", a space, two spaces of
  // indent, "3," and so on.
  EXPECT_EQ(card->preview, "Project: \u201CDemo\u201D\nwords: [   3,   4 ]") << "the card names the project";
  const auto cardId = chat->items()[0].id;

  chat->resolveConfirmation(true);
  // Read straight after the answer, with no wait in between, so the row must have changed before
  // the result is in. A state of nullopt means still running, true means done and false means
  // failed or declined.
  EXPECT_EQ(chat->items()[0].kind, (ChatModel::Item::Kind{Tool{"Title cut_words", "Applying\u2026", std::nullopt}}));
  ASSERT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
  ASSERT_EQ(chat->items().size(), 1u) << "the card serves as the running row";
  EXPECT_EQ(chat->items()[0].id, cardId);
  // The summary is built from the tool's structured answer: 42 and 37.5 are shown with one decimal
  // as "42.0 s" and "37.5 s", and wordsCut follows in quotes.
  EXPECT_EQ(
      chat->items()[0].kind,
      (ChatModel::Item::Kind{Tool{"Title cut_words", "42.0 s \u2192 37.5 s \u00B7 cuts \u201Cum, so\u201D", true}}));
  // The call carried only words, so this value can only have been added by the chat on the way to
  // the tool.
  EXPECT_EQ(fakes.seen["cut_words"]["project"], project.string()) << "the chat's project is filled in";
}

// A call that would change something of the person's beyond the project says what
// first on its card.
TEST_F(ChatToolCalls, ACardSaysFirstWhatTheCallWouldChangeOfThePersons) {
  auto chat = editorChat();
  std::optional<LLMToolOutput> out;
  testing::startToolCall(*chat, call("transcribe", {{"engine", "sarvam"}}), 12000, true, out);
  ASSERT_TRUE(testing::waitUntil([&] { return chat->pendingConfirmation().has_value(); }));
  const auto* card = std::get_if<ChatModel::Item::Confirm>(&chat->items()[0].kind);
  ASSERT_NE(card, nullptr);
  // The order is fixed: the consent text, then the project, then the arguments. The project goes
  // on a line of its own and is not listed again among the arguments.
  EXPECT_EQ(card->preview, "It costs you.\nProject: \u201CDemo\u201D\nengine: \"sarvam\"");
  chat->resolveConfirmation(false);
  ASSERT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
  // Looking up a tool that never ran adds an entry of zero to the map, so the comparison also
  // works when the tool has no entry yet.
  EXPECT_EQ(fakes.runs["transcribe"], 0);
}

TEST_F(ChatToolCalls, DeclinedCardRunsNothingAndTellsTheModel) {
  auto chat = editorChat();
  const auto out = callAnswering(*chat, call("cut_words"), false);
  // The model gets a normal result text, not an error, and the tool's title is put into the
  // sentence with its first letter in lower case: "Title cut_words" becomes "title cut_words".
  EXPECT_EQ(out.text, "The user didn't allow title cut_words. Ask what they'd like instead.");
  EXPECT_EQ(fakes.runs["cut_words"], 0);
  ASSERT_EQ(chat->items().size(), 1u);
  EXPECT_EQ(chat->items()[0].kind, (ChatModel::Item::Kind{Tool{"Title cut_words", "Not applied", false}}));
  chat->resolveConfirmation(true);  // nothing waits: nothing happens
  EXPECT_EQ(chat->items().size(), 1u);
}

// A tool that always asks, even when applying without asking: its card is the
// running row too, so no row is left spinning once the tool has run.
TEST_F(ChatToolCalls, AllowedCallOutsideTheListRunsOnItsCard) {
  auto chat = editorChat();
  chat->setApplyWithoutAsking(true);
  callAnswering(*chat, call("delete_project"), true);
  ASSERT_EQ(chat->items().size(), 1u);
  // The row's text is the message the fake tool gives when no answer was set for it, so this also
  // shows that a plain message ends up on the row.
  EXPECT_EQ(chat->items()[0].kind, (ChatModel::Item::Kind{Tool{"Title delete_project", "Ran delete_project.", true}}));
}

// The chat runs propose_edit by itself, with the same ops, to fill the card of apply_edit. The
// card is declined, so the one run of propose_edit belongs to the preview and apply_edit must stay
// at zero.
TEST_F(ChatToolCalls, ApplyEditPreviewComesFromTheDryRun) {
  auto chat = editorChat();
  fakes.answers["propose_edit"] = Json{{"secondsBefore", 42}, {"secondsAfter", 37.5}};
  callAnswering(*chat, call("apply_edit", {{"ops", Json::array()}}), false);
  EXPECT_EQ(fakes.runs["propose_edit"], 1);
  EXPECT_EQ(fakes.seen["propose_edit"]["ops"], Json::array());
  EXPECT_EQ(fakes.runs["apply_edit"], 0);
}

TEST_F(ChatToolCalls, TwoCardsAreShownOneAfterTheOther) {
  auto chat = editorChat();
  std::optional<LLMToolOutput> first, second;
  testing::startToolCall(*chat, call("cut_words"), 12000, true, first);
  testing::startToolCall(*chat, call("delete_project"), 12000, true, second);
  ASSERT_TRUE(testing::waitUntil([&] { return chat->pendingConfirmation().has_value(); }));
  // The predicate is never true, so this just turns the event loop for 250 ms and its result is of
  // no interest. It gives a second card the time to appear if the chat failed to hold it back.
  testing::waitUntil([] { return false; }, std::chrono::milliseconds(250));
  ASSERT_EQ(chat->items().size(), 1u) << "the second card waits for the first";
  chat->resolveConfirmation(false);
  // Both conditions are needed: the first call has to finish with its refusal, and the card now
  // waiting has to be the second one.
  ASSERT_TRUE(testing::waitUntil([&] { return first && chat->pendingConfirmation().has_value(); }));
  // A declined card stays in the list as a finished row, which puts the second card at index 1.
  ASSERT_EQ(chat->items().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ChatModel::Item::Confirm>(chat->items()[1].kind));
  chat->resolveConfirmation(false);
  ASSERT_TRUE(testing::waitUntil([&] { return second.has_value(); }));
}

TEST_F(ChatToolCalls, UnreadableArgumentsRunNothing) {
  auto chat = editorChat();
  // With this set, cut_words would run without a card if its arguments were accepted, so a count
  // of zero shows that the parsing stopped it. The three texts are an object cut off midway, a
  // list and a bare string.
  chat->setApplyWithoutAsking(true);
  for (const std::string text : {R"({"words": [3, 4)", "[1,2]", "\"clean\""}) {
    SCOPED_TRACE(text);
    const auto out = callAnswering(*chat, {"c", "cut_words", text}, std::nullopt);
    EXPECT_EQ(out.text,
              "The arguments of cut_words could not be read (cut off, or not one JSON object), so it did not run. "
              "Call it again with complete arguments.");
  }
  EXPECT_EQ(fakes.runs["cut_words"], 0);
  EXPECT_TRUE(chat->items().empty());
  // Blank text is read as an empty object, not as broken JSON, so a tool without arguments can be
  // called this way.
  callAnswering(*chat, {"c", "cut_words", "  "}, std::nullopt);
  EXPECT_EQ(fakes.runs["cut_words"], 1) << "no arguments at all are fine";
}

TEST_F(ChatToolCalls, UnknownToolsAndEditorChipsAreRefused) {
  auto chat = editorChat();
  EXPECT_EQ(callAnswering(*chat, call("no_such_tool"), std::nullopt).text, "Unknown tool or action: no_such_tool.");
  // The tool exists only for a chat with no project open. In an editor chat it gets the same
  // answer as a name nobody knows and leaves no row.
  EXPECT_EQ(callAnswering(*chat, call("ask_choices", {{"questions", Json::array()}}), std::nullopt).text,
            "Unknown tool or action: ask_choices.");
  EXPECT_TRUE(chat->items().empty());
}

TEST_F(ChatToolCalls, HomeChipsKeepThreeQuestionsOfFourOptions) {
  auto chat = std::make_unique<ChatModel>(registry, std::nullopt, world.environment());
  chat->homeContext = [] { return std::string("Length: 60 s"); };
  // "Length?" is well formed but stands fifth, and it is not shown even though two earlier entries
  // are dropped. The list is thus cut to three first and unreadable entries are left out
  // afterwards, without later ones moving up. The six options of the first question are cut to
  // four.
  const Json questions = Json::array({
      {{"question", "Who is it for?"},
       {"options", {"Developers", "Designers", "Managers", "Students", "Parents", "All"}}},
      {{"question", "No options"}, {"options", Json::array()}},
      {{"question", "Tone?"}, {"options", {"Warm", 3}}},
      {{"options", {"Missing question"}}},
      {{"question", "Length?"}, {"options", {"30 s", "60 s"}}},
      {{"question", "Fourth?"}, {"options", {"Never shown"}}},
  });
  // Of the first three entries only the first is readable.
  EXPECT_EQ(callAnswering(*chat, call("ask_choices", {{"questions", questions}}), std::nullopt).text,
            "Shown as chips. Stop now and wait for the person's answer.");
  ASSERT_EQ(chat->items().size(), 1u);
  EXPECT_EQ(chat->items()[0].kind, (ChatModel::Item::Kind{ChatModel::Item::Choices{
                                       "Who is it for?", {"Developers", "Designers", "Managers", "Students"}}}));

  const Json four = Json::array({{{"question", "A"}, {"options", {"1"}}},
                                 {{"question", "B"}, {"options", {"1"}}},
                                 {{"question", "C"}, {"options", {"1"}}},
                                 {{"question", "D"}, {"options", {"1"}}}});
  callAnswering(*chat, call("ask_choices", {{"questions", four}}), std::nullopt);
  EXPECT_EQ(chat->items().size(), 4u) << "three more rows, the fourth question left out";

  // The cases are questions that is no list, a missing questions key and a question without
  // options. When nothing readable is left, the model is told the expected form and no row is
  // added, so the count below stays at four.
  for (const Json& bad :
       {Json{{"questions", "not a list"}}, Json::object(), Json{{"questions", Json::array({{{"question", "Q"}}})}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(callAnswering(*chat, call("ask_choices", bad), std::nullopt).text,
              "Pass 1\u20133 questions, each with 2\u20134 options.");
  }
  EXPECT_EQ(chat->items().size(), 4u);
}

TEST_F(ChatToolCalls, ResultsAreClippedAtEachLimitWithImageNotes) {
  auto chat = editorChat();
  chat->setApplyWithoutAsking(true);
  // Longer than the largest limit in the table, so each row is clipped.
  const std::string long_(13000, 'r');
  fakes.answers["get_project"] = long_;
  struct Case {
    int limit;
    bool images;
    std::size_t kept;
  };
  // The limit covers the tool's text alone and the note comes on top: with a limit of 600 the
  // model gets 600 characters plus the ten of the line break and "[clipped]".
  for (const auto& c : {Case{12000, true, 12000}, Case{1500, false, 1500}, Case{600, true, 600}}) {
    SCOPED_TRACE(c.limit);
    const auto out = callAnswering(*chat, call("get_project"), std::nullopt, nullptr, c.limit, c.images);
    EXPECT_EQ(out.text, long_.substr(0, c.kept) + "\n[clipped]");
  }
  // A limit counts characters, not bytes.
  fakes.answers["get_project"] = std::string("\u00E9\u00E9\u00E9");
  // Each of the three letters takes two bytes in UTF-8. A limit of 2 counted in bytes would keep
  // one letter, while counted in characters it keeps two.
  EXPECT_EQ(callAnswering(*chat, call("get_project"), std::nullopt, nullptr, 2, true).text, "\u00E9\u00E9\n[clipped]");

  fakes.answers["get_project"] =
      WithImages{"Two frames.", {{"PNG1", "image/png", "frame at 2 s"}, {"PNG2", "image/png", "frame at 4 s"}}};
  const auto seeing = callAnswering(*chat, call("get_project"), std::nullopt);
  EXPECT_EQ(seeing.text, "Two frames.\n[2 image(s) attached: frame at 2 s, frame at 4 s]");
  EXPECT_EQ(seeing.images, (std::vector<std::string>{"PNG1", "PNG2"}));
  // The same answer for a model that can't see images: the note tells how many were left out, and
  // the image data itself must not be passed on.
  const auto blind = callAnswering(*chat, call("get_project"), std::nullopt, nullptr, 1500, false);
  EXPECT_EQ(blind.text, "Two frames.\n[2 image(s) left out: this model can't see images.]");
  EXPECT_TRUE(blind.images.empty());
}

TEST_F(ChatToolCalls, FailedRowsShowTheRefusal) {
  auto chat = editorChat();
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The error
  // is then stored in the task and comes out where the task is awaited, as with a real tool. Its
  // text serves as both the model's result and the row's text.
  registry.replaceRun("get_project", [](Json) -> QCoro::Task<ToolValue> {
    throw ToolError("No such project.");
    co_return Json();
  });
  EXPECT_EQ(callAnswering(*chat, call("get_project"), std::nullopt).text, "No such project.");
  EXPECT_EQ(chat->items().back().kind, (ChatModel::Item::Kind{Tool{"Title get_project", "No such project.", false}}));
}

// A project named by its path, its name or "latest" is the one the tools would act
// on: a change to any but the chat's own waits for the person on a card that names
// it, whatever the chat applies without asking, and a read runs as it is.
TEST_F(ChatToolCalls, AChangeToAnotherProjectAsksOnACardNamingIt) {
  const fs::path other = dir / "Ren.brevn";
  fs::create_directories(other);
  testing::FakeTools tools;
  ToolRegistry::Environment environment = testing::registryEnvironment(
      tools, {{"apply_edit"}, {"rename_project"}, {"get_transcript", true}, {"cut_words"}, {"propose_edit", true}});
  // Replaces the helper's resolver, which refuses every name. Arguments without a project count as
  // "latest", which is Ren here and not the chat's Demo, so a call whose project is not filled in
  // would land on the wrong one.
  environment.resolveProject = [&](const Json& args, const ToolCallContext&) -> fs::path {
    const std::string named = args.value("project", "latest");
    if (named == "Ren" || named == "latest" || named == other.string()) return other;
    if (named == "Demo" || named == project.string()) return project;
    throw ToolError("No project matches.");
  };
  ToolRegistry names(std::move(environment));
  // The apply_edit row needs this, since its card is made from a dry run of propose_edit.
  tools.answers["propose_edit"] = Json{{"secondsBefore", 30}, {"secondsAfter", 2}};
  // A firstLine of nullopt means that no card may appear and the tool must run. That includes the
  // name that matches nothing, which is left for the tool itself to answer.
  const struct {
    const char* name;
    std::string tool;
    Json args;
    std::optional<std::string> firstLine;  // the card's, when it asks
  } cases[] = {
      {"by name",
       "apply_edit",
       {{"project", "Ren"}, {"ops", Json::array()}},
       "Another project: \u201CRen\u201D, not the one this chat is about"},
      {"as the latest take",
       "rename_project",
       {{"project", "latest"}, {"name", "X"}},
       "Another project: \u201CRen\u201D, not the one this chat is about"},
      {"by its path",
       "cut_words",
       {{"project", other.string()}},
       "Another project: \u201CRen\u201D, not the one this chat is about"},
      {"the chat's own by name", "rename_project", {{"project", "Demo"}, {"name", "X"}}, std::nullopt},
      {"a read of another", "get_transcript", {{"project", "Ren"}}, std::nullopt},
      {"a name that matches nothing", "rename_project", {{"project", "Nobody"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatModel chat(names, project, world.environment());
    // Switches off the ordinary cards, so a card in this loop can only come from the call naming
    // another project.
    chat.setApplyWithoutAsking(true);
    tools.runs.clear();
    std::optional<LLMToolOutput> out;
    testing::startToolCall(chat, call(c.tool, c.args), 12000, true, out);
    ASSERT_TRUE(testing::waitUntil([&] { return out.has_value() || chat.pendingConfirmation().has_value(); }));
    if (!c.firstLine) {
      EXPECT_FALSE(chat.pendingConfirmation().has_value());
      ASSERT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
      EXPECT_EQ(tools.runs[c.tool], 1);
      continue;
    }
    ASSERT_TRUE(chat.pendingConfirmation().has_value());
    const auto* card = std::get_if<ChatModel::Item::Confirm>(&chat.items().back().kind);
    ASSERT_NE(card, nullptr);
    // Only the first line is compared, as the rest depends on the tool. Without a line break, find
    // gives npos and the whole preview is compared.
    EXPECT_EQ(card->preview.substr(0, card->preview.find('\n')), *c.firstLine) << card->preview;
    chat.resolveConfirmation(false);
    ASSERT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
    EXPECT_EQ(tools.runs[c.tool], 0) << "declined, nothing changed";
  }

  // The chat's own project is named too, and a chat without one names what it acts on.
  const auto firstLineOfCard = [&](ChatModel& chat, LLMToolCall asked) {
    std::optional<LLMToolOutput> out;
    testing::startToolCall(chat, std::move(asked), 12000, true, out);
    EXPECT_TRUE(testing::waitUntil([&] { return chat.pendingConfirmation().has_value(); }));
    const auto* card = std::get_if<ChatModel::Item::Confirm>(&chat.items().back().kind);
    const std::string line = card ? card->preview.substr(0, card->preview.find('\n')) : "no card";
    chat.resolveConfirmation(false);
    EXPECT_TRUE(testing::waitUntil([&] { return out.has_value(); }));
    return line;
  };
  ChatModel own(names, project, world.environment());
  // The call names no project and the resolver alone would pick Ren. The card says Demo because
  // the chat puts in its own project first.
  EXPECT_EQ(firstLineOfCard(own, call("cut_words")), "Project: \u201CDemo\u201D");
  ChatModel home(names, std::nullopt, world.environment());
  // With no project open there is nothing to differ from, so Ren is named plainly, without the
  // "Another project" wording.
  EXPECT_EQ(firstLineOfCard(home, call("cut_words", {{"project", "Ren"}})), "Project: \u201CRen\u201D");
}

TEST(ChatPreview, ArgumentsAreListedSortedOnOneLineEach) {
  AgentTool tool;
  tool.name = "set_captions";
  tool.description = "Sets captions.";
  // The project key is not listed, so nothing remains to show and the tool's description stands in
  // for the arguments.
  EXPECT_EQ(ChatModel::confirmationPreview(tool, {{"project", "/p.brevn"}}), "Sets captions.");
  EXPECT_EQ(ChatModel::confirmationPreview(tool, {{"style", "bold"}, {"at", Json::array({1, 2})}, {"project", "x"}}),
            "at: [   1,   2 ]\nstyle: \"bold\"");
}

TEST(ChatPreview, ProposalSummaries) {
  const auto ok = [](Json structured) { return ToolResult{true, "text", std::move(structured), {}}; };
  EXPECT_EQ(ChatModel::proposalSummary(ToolResult::failure("Nope.")), "Nope.");
  EXPECT_EQ(ChatModel::proposalSummary(ok({{"message", "Cut 3 words."}})), "Cut 3 words.");
  // An empty wordsCut drops the whole "cuts" part instead of showing empty quotes.
  EXPECT_EQ(ChatModel::proposalSummary(ok({{"secondsBefore", 42}, {"secondsAfter", 37.5}, {"wordsCut", ""}})),
            "42.0 s \u2192 37.5 s");
  // The words are cut from 130 to 120 characters, and the closing quote is added after the cut.
  EXPECT_EQ(
      ChatModel::proposalSummary(ok({{"secondsBefore", 1}, {"secondsAfter", 1}, {"wordsCut", std::string(130, 'w')}})),
      "1.0 s \u2192 1.0 s \u00B7 cuts \u201C" + std::string(120, 'w') + "\u201D");
  EXPECT_EQ(ChatModel::proposalSummary(ok({{"file", "/out.mp4"}})), "/out.mp4");
  // With none of the known fields there is no summary at all, which callers have to tell apart
  // from an empty text.
  EXPECT_EQ(ChatModel::proposalSummary(ok({{"other", 1}})), std::nullopt);
}

TEST(ChatPaths, LinksOutOfTheAssetsCountAsOutside) {
  testing::ScratchFolder scratch;
  const fs::path project = scratch.path() / "Demo.brevn";
  fs::create_directories(project / "assets");
  fs::create_directories(scratch.path() / "elsewhere");
  // Both links lie in the assets folder by name and lead out of it by target. The second points to
  // a file that does not exist, so a check that followed only links to existing files would miss
  // it.
  fs::create_directory_symlink(scratch.path() / "elsewhere", project / "assets" / "link");
  fs::create_symlink(scratch.path() / "elsewhere" / "later.png", project / "assets" / "later.png");
  FakeTools fakes;
  ToolRegistry registry(testing::registryEnvironment(fakes, {}));
  ChatModel chat(registry, project, ChatWorld().environment());
  // The file does not exist either, yet it counts as inside: a missing file alone is no reason to
  // ask.
  EXPECT_FALSE(chat.pointsOutsideProject({{"file", (project / "assets" / "a.png").string()}}));
  EXPECT_TRUE(chat.pointsOutsideProject({{"file", (project / "assets" / "link" / "a.png").string()}}));
  EXPECT_TRUE(chat.pointsOutsideProject({{"file", (project / "assets" / "later.png").string()}}))
      << "a link out to a file not made yet";
  // This leads to x.png directly in Demo.brevn. Being in the project folder is not enough, the
  // file has to be under assets.
  EXPECT_TRUE(chat.pointsOutsideProject({{"file", "file://" + (project / "assets" / ".." / "x.png").string()}}));
  ChatModel home(registry, std::nullopt, ChatWorld().environment());
  EXPECT_TRUE(home.pointsOutsideProject({{"project", project.string()}})) << "no project open";
  EXPECT_FALSE(home.pointsOutsideProject({{"project", "latest"}}));
}

TEST(ChatPaths, WhatPointsOutsideTheProject) {
  testing::ScratchFolder scratch;
  const fs::path project = scratch.path() / "Demo.brevn";
  fs::create_directories(project / "assets");
  const std::string inAssets = (project / "assets" / "clip.mov").string();
  FakeTools fakes;
  ToolRegistry registry(testing::registryEnvironment(fakes, {}));
  ChatModel editor(registry, project, ChatWorld().environment());
  ChatModel home(registry, std::nullopt, ChatWorld().environment());
  struct Case {
    std::string name;
    bool projectOpen;
    Json args;
    bool outside;
  };
  // A path to the assets passes under file and images but not under path. Home paths and file URLs
  // count as outside even under keys such as title or note, where "clip.mov" is plain text. Values
  // that are not text are skipped, so the 3 among the images changes nothing, and the object under
  // out is not searched for the "/x" inside it.
  const std::vector<Case> cases{
      {"a project name", true, {{"project", "latest"}}, false},
      {"the open project's own path", true, {{"project", project.string()}}, false},
      {"an absolute project with none open", false, {{"project", project.string()}}, true},
      {"a relative file name under path", true, {{"path", "clip.mov"}}, true},
      {"the same text under title", true, {{"title", "clip.mov"}}, false},
      {"an empty path", true, {{"path", ""}}, false},
      {"a file in the assets folder", true, {{"file", inAssets}}, false},
      {"the same file under path", true, {{"path", inAssets}}, true},
      {"an images list inside the assets", true, {{"images", Json::array({inAssets, 3})}}, false},
      {"one image outside", true, {{"images", Json::array({inAssets, "/etc/passwd"})}}, true},
      {"a home path under any key", true, {{"title", "~/notes.txt"}}, true},
      {"a file URL under any key", true, {{"note", "file:///tmp/x"}}, true},
      {"a relative file under file", true, {{"file", "clip.mov"}}, true},
      {"numbers and objects", true, {{"path", 3}, {"out", {{"a", "/x"}}}}, false},
      {"save_to is a path key", true, {{"save_to", "here.mp4"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((c.projectOpen ? editor : home).pointsOutsideProject(c.args), c.outside);
  }
  // Fixes the exact list of keys whose text is read as a path. The project key is not among them,
  // as it follows its own rule: a name passes, a path must be that of the open project.
  EXPECT_EQ(ChatModel::pathArgumentKeys(),
            (std::vector<std::string>{"path", "file", "files", "images", "save_to", "out"}));
}

TEST(ChatPreview, ArgumentPreviewsOfATable) {
  AgentTool tool;
  tool.name = "add_music";
  tool.description = "Adds music.";
  // Keys are sorted inside nested objects as well: mix is given as z, a and shown as a, z. Text is
  // shown as JSON, with its quotes, so "3" and 3 look different on a card.
  const std::vector<std::tuple<std::string, Json, std::string>> cases{
      {"only a project key", {{"project", "p"}}, "Adds music."},
      {"no arguments", Json::object(), "Adds music."},
      {"a string keeps its quotes and slashes", {{"file", "/a/b.mp3"}}, "file: \"/a/b.mp3\""},
      {"an object on one line with sorted keys",
       {{"mix", {{"z", 1}, {"a", true}}}},
       "mix: {   \"a\": true,   \"z\": 1 }"},
      {"keys sorted", {{"volume", 0.5}, {"ducks", true}}, "ducks: true\nvolume: 0.5"},
  };
  for (const auto& [name, args, preview] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ChatModel::confirmationPreview(tool, args), preview);
  }
}

TEST(ChatChoices, OneQuestionIsReadStrictly) {
  // Too many options are cut to four, but options of the wrong type make the whole question
  // unreadable. The question text may be empty but not missing.
  const std::vector<std::tuple<std::string, Json, std::optional<ChatModel::ChoiceQuestion>>> cases{
      {"two options",
       {{"question", "Who?"}, {"options", {"Devs", "Execs"}}},
       ChatModel::ChoiceQuestion{"Who?", {"Devs", "Execs"}}},
      {"five options keep four",
       {{"question", "Q"}, {"options", {"a", "b", "c", "d", "e"}}},
       ChatModel::ChoiceQuestion{"Q", {"a", "b", "c", "d"}}},
      {"an empty question is shown empty",
       {{"question", ""}, {"options", {"a"}}},
       ChatModel::ChoiceQuestion{"", {"a"}}},
      {"no options", {{"question", "Q"}, {"options", Json::array()}}, std::nullopt},
      {"options not strings", {{"question", "Q"}, {"options", {1, 2}}}, std::nullopt},
      {"no question", {{"options", {"a"}}}, std::nullopt},
      {"not an object", Json::array({"Q"}), std::nullopt},
  };
  for (const auto& [name, entry, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ChatModel::choiceQuestion(entry), expected);
  }
  const Json schema = Json::parse(ChatModel::askChoicesTool().parametersJSON);
  // The schema is what the model is told and the reading code does the cutting, so the two limits
  // have to be changed together: three questions, four options each.
  EXPECT_EQ(schema["properties"]["questions"]["maxItems"], 3);
  EXPECT_EQ(schema["properties"]["questions"]["items"]["properties"]["options"]["maxItems"], 4);
  EXPECT_EQ(schema["required"], Json::array({"questions"}));
}

}  // namespace
}  // namespace brevanto
