// `brevanto brain`: the brain's model shown and set, and a project indexed into
// brain.json, by rules and by the scripted stand-in model server, read back with jq.
#include <gtest/gtest.h>

#include <map>

#include "RunProgram.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/SseStandIn.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The command with settings and data of its own and no keyring service.
class BrainCommandTest : public CommandTest {
 protected:
  // Calls within one test share stored state: a model or provider set by one call is what the next
  // one works with, so their order matters.
  ProgramRun brevanto(std::vector<std::string> args) const { return inOwnHome(std::move(args)); }
  fs::path brainFile() const { return dir / "data" / "Brevanto" / "brain.json"; }
  // One line per take, as a person would read the file.
  std::string takesByJq() const {
    // jq reads the file independently of the program's own JSON code. A null or absent kind prints
    // as "-", and the last column tells whether the key "kept" exists at all, not what it holds.
    const auto jq = runCommand({"jq", "-r",
                                ".takes[] | [.name, .summary, (.topics | join(\",\")), (.kind // \"-\"), "
                                "(.seconds | tostring), .recordedAt, (has(\"kept\") | tostring)] | join(\"|\")",
                                brainFile().string()});
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(jq.status, 0) << jq.err;
    return jq.out;
  }
  // GoogleTest builds a new fixture for each test, so scripted answers and recorded requests do
  // not carry over from one test to another.
  SseStandIn server;
};

TEST_F(BrainCommandTest, ShowsAndSetsTheBrainsModel) {
  const auto shown = brevanto({"brain", "model"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "Setting: (empty: the assistant's provider)\nCloud model: none (takes are indexed by rules)\n");

  // The text before the slash is taken as the provider, so the error names "claude" and not the
  // whole ID.
  const auto refused = brevanto({"brain", "model", "claude/opus"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.err.ends_with(
      "There is no provider \"claude\". Choose one of: onDevice, anthropic, openai, gemini, openrouter, xai, custom, "
      "thisMac.\n"))
      << refused.err;

  // Only the first slash separates provider from model: "openrouter" is the provider and
  // "meta/llama-4" keeps its own slash.
  const auto set = brevanto({"brain", "model", "openrouter/meta/llama-4"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("Setting: openrouter/meta/llama-4\nChoice: meta/llama-4 (openrouter/meta/llama-4)\n"),
            std::string::npos)
      << set.out;
  EXPECT_NE(set.out.find("Cloud model: none"), std::string::npos) << "no key for it is stored\n" << set.out;
  EXPECT_EQ(brevanto({"brain", "model"}).out, set.out) << "kept in the settings";
  EXPECT_EQ(brevanto({"brain", "model", ""}).out, shown.out) << "emptied: the assistant's provider again";

  // No subcommand, an unknown one, index without a project, and model with two values. Model with
  // no value or one is valid, as the calls above show.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"brain"}, {"brain", "forget"}, {"brain", "index"}, {"brain", "model", "a", "b"}}) {
    const auto run = brevanto(wrong);
    EXPECT_EQ(run.status, 2) << wrong.size();
    EXPECT_TRUE(run.err.ends_with("Usage: brevanto brain index PROJECT.brevn | model [ID]\n")) << run.err;
  }
}

TEST_F(BrainCommandTest, IndexesTheExampleProjectByRulesWithoutACloudModel) {
  const auto project = copyOfDemo("Demo.brevn");
  const auto indexed = brevanto({"brain", "index", project.string()});
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  EXPECT_EQ(indexed.out,
            "Indexed Demo: Hi, this is a short demo of editing a recording by editing its words.\n"
            "Topics: editing, recording, short, words\nKind: none (made by rules)\n");
  // The expected duration and creation time come from the copied project's manifest, so the test
  // holds no literals that would go stale when the demo changes. The duration is compared as text,
  // so its number must print the same here and in jq.
  const std::string manifest = readFile(project / "manifest.json");
  const Json m = parseJson(manifest);
  EXPECT_EQ(takesByJq(),
            "Demo|Hi, this is a short demo of editing a recording by editing its words.|editing,recording,"
            "short,words|-|" +
                Json(m["duration"].get<double>()).dump() + "|" + m["createdAt"].get<std::string>() + "|false\n");
  // The take's id is the project path without a trailing slash. The second run below passes
  // "Demo.brevn/" and must arrive at this same id, otherwise the list would hold two takes instead
  // of one.
  const auto id = runCommand({"jq", "-r", ".takes[0].id", brainFile().string()});
  EXPECT_EQ(id.out, project.string() + "\n");

  // Indexed again, from a path with a trailing slash: the same take, replaced.
  ASSERT_EQ(brevanto({"brain", "index", project.string() + "/"}).status, 0);
  EXPECT_EQ(runCommand({"jq", ".takes | length", brainFile().string()}).out, "1\n");
}

TEST_F(BrainCommandTest, IndexesWithTheBrainsModelOnTheStandInServer) {
  const auto project = copyOfDemo("Demo.brevn");
  // The provider and its address have to be stored before the model is chosen. With them in place
  // "custom/indexer" is reported as a usable cloud model, unlike the openrouter choice in the
  // first test, which reports none.
  ASSERT_EQ(brevanto({"llm", "use", "custom", "--base-url", server.address("/v1")}).status, 0);
  const auto chosen = brevanto({"brain", "model", "custom/indexer"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("Cloud model: custom/indexer\n"), std::string::npos) << chosen.out;

  // The answer is untidy on purpose: it sits in a Markdown fence, its summary contains a line
  // break and it lists eight topics. The stored take must have the fence gone, the break turned
  // into a space and only the first six topics, "editing" to "d".
  server.script({SseFixture::chatAnswer(
      "```json\n{\"summary\": \"Editing a recording by its words,\\nfor new editors.\", \"topics\": [\"editing\", "
      "\"transcripts\", \"a\", \"b\", \"c\", \"d\", \"e\", \"f\"], \"kind\": \"walkthrough\"}\n```")});
  const auto indexed = brevanto({"brain", "index", project.string()});
  ASSERT_EQ(indexed.status, 0) << indexed.err;
  EXPECT_NE(indexed.out.find("Kind: walkthrough\n"), std::string::npos) << indexed.out;
  const auto take = runCommand(
      {"jq", "-r", ".takes[0] | [.summary, (.topics | join(\",\")), .kind] | join(\"|\")", brainFile().string()});
  EXPECT_EQ(take.out, "Editing a recording by its words, for new editors.|editing,transcripts,a,b,c,d|walkthrough\n");
  // Fatal, because the next line indexes the first request and would read past the end if none had
  // been sent.
  ASSERT_EQ(server.requests().size(), 1u);
  const Json body = parseJson(server.requests()[0].body);
  // The "custom/" prefix only picks the provider and is not sent to the server.
  EXPECT_EQ(body["model"], "indexer");
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "take_index");
  EXPECT_EQ(body["messages"].size(), 1u);

  // The server fails: the rules index the take, and it replaces the model's.
  SseFixture refused;
  refused.status = 500;
  refused.headers = {{"Content-Type", "text/plain"}};
  refused.body = "overloaded";
  server.script({refused});
  const auto fallen = brevanto({"brain", "index", project.string()});
  // A failing model is not a failing command: the status stays 0 and the reason goes to stderr.
  ASSERT_EQ(fallen.status, 0) << fallen.err;
  EXPECT_NE(fallen.err.find("Indexing with the brain's model failed, using rules: "), std::string::npos) << fallen.err;
  // The "-" in the kind column shows that the earlier "walkthrough" entry did not survive.
  EXPECT_NE(takesByJq().find("|editing,recording,short,words|-|"), std::string::npos) << takesByJq();
}

TEST_F(BrainCommandTest, WhatCannotBeIndexedIsRefusedAndTheBrainKept) {
  const auto project = copyOfDemo("Demo.brevn");
  // A good index first, so that there is a brain file whose content the refused runs could damage.
  ASSERT_EQ(brevanto({"brain", "index", project.string()}).status, 0);
  const std::string before = readFile(brainFile());

  const auto bare = dir / "Bare.brevn";
  fs::copy(project, bare, fs::copy_options::recursive);
  // The copy keeps its manifest, so the missing transcript alone causes the refusal.
  fs::remove(bare / "transcript.json");
  const auto refused = brevanto({"brain", "index", bare.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("could not be indexed: it needs a readable manifest and a transcript of at least five "
                             "words."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(brevanto({"brain", "index", (dir / "nowhere.brevn").string()}).status, 2);
  // Compares the whole text after both refusals, so even a rewrite that only changed the
  // formatting would fail here.
  EXPECT_EQ(readFile(brainFile()), before);
}

}  // namespace
}  // namespace brevanto::testing
