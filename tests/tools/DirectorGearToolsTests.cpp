// gear_plan and call_sheet on a Shoots folder of the test's own: ticks kept sorted
// and saved only when a call changes them, unknown ids refused with the list of
// real ones, and the call sheet written as PDF and CSV beside the shoots or in an
// absolute folder, named from its title and day, without ever rewriting the shoot.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>

#include "DirectorToolsFixture.h"
#include "director/CallSheet.h"
#include "foundation/Files.h"
#include "foundation/Text.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

class DirectorGearTools : public DirectorToolsTest {
 protected:
  Shoot plan(const std::string& id) {
    answer("plan_shoot", Json{{"format", "yc-launch"}, {"product", "Acme"}, {"write", "none"}, {"shoot", id}});
    return *Shoot::load(Shoot::fileURL(id, folder));
  }
  std::string file(const std::string& id) const { return readFile(Shoot::fileURL(id, folder)); }
  Json ticks(const std::string& id) const {
    return parseJson(file(id)).value("coach", Json::object()).value("gearTicks", Json::array());
  }
  // A day and a place for the shoot's first setup.
  void placeFirstSetup(const std::string& id) {
    const Shoot shoot = *Shoot::load(Shoot::fileURL(id, folder));
    answer("set_location", Json{{"shoot", id},
                                {"role", shoot.setupRoles().front()},
                                {"name", "Pier 7"},
                                {"latitude", 37.7993},
                                {"longitude", -122.3977},
                                {"time_zone", "America/Los_Angeles"},
                                {"time", "09:00"}});
    Shoot dated = *Shoot::load(Shoot::fileURL(id, folder));
    dated.coach->date = "2026-06-20";
    dated.save(folder);
  }
};

std::vector<std::string> itemIds(const Json& answer) {
  std::vector<std::string> out;
  for (const auto& group : answer["groups"])
    for (const auto& item : group["items"]) out.push_back(item["id"]);
  return out;
}

TEST_F(DirectorGearTools, GearPlanAnswersAndKeepsTicksSorted) {
  plan("launch");
  const std::string before = file("launch");
  const Json listed = answer("gear_plan", Json{{"shoot", "launch"}, {"tick", Json::array()}});
  EXPECT_EQ(file("launch"), before) << "a call without ticks writes nothing";
  EXPECT_EQ(listed["shoot"], "launch");
  EXPECT_EQ(listed["packed"], 0);
  EXPECT_GE(listed["storage_gb"].get<int>(), 8);
  EXPECT_EQ(listed["groups"][0]["group"], "Camera");
  EXPECT_EQ(listed["items_count"].get<std::size_t>(), itemIds(listed).size());
  for (const auto& group : listed["groups"]) EXPECT_NE(group["group"], "Drone pre-flight");
  EXPECT_EQ(answer("gear_plan", Json{{"shoot", "launch"}, {"tick", "lav"}}), listed) << "a string is no list";
  EXPECT_EQ(file("launch"), before);

  const Json owned = answer("gear_plan", Json{{"shoot", "launch"}, {"owned", {"storage", "lav"}}, {"tick", {"lav"}}});
  EXPECT_EQ(ticks("launch"), Json::array({"lav", "storage"}));
  EXPECT_EQ(owned["packed"], 2);

  // Ticked and unticked in one call ends unticked, and the shoot is saved.
  answer("gear_plan", Json{{"shoot", "launch"}, {"tick", {"call-sheet", "lav"}}, {"untick", {"lav"}}});
  EXPECT_EQ(ticks("launch"), Json::array({"call-sheet", "storage"}));

  // A stored tick of a line the plan no longer has stays, but is not packed.
  Shoot stale = *Shoot::load(Shoot::fileURL("launch", folder));
  stale.coach->gearTicks.push_back("gone-line");
  stale.save(folder);
  const Json again = answer("gear_plan", Json{{"shoot", "launch"}});
  EXPECT_EQ(again["packed"], 2);
  answer("gear_plan", Json{{"shoot", "launch"}, {"tick", {"storage"}}});
  EXPECT_EQ(ticks("launch"), Json::array({"call-sheet", "gone-line", "storage"}));
}

TEST_F(DirectorGearTools, UnknownGearIdsAreRefusedAndNothingIsTicked) {
  plan("launch");
  const std::string before = file("launch");
  auto ids = itemIds(answer("gear_plan", Json{{"shoot", "launch"}}));
  std::ranges::sort(ids);
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id;
  EXPECT_EQ(refusal("gear_plan", Json{{"shoot", "launch"}, {"tick", {"lav", "jetpack", "jetpack"}}}),
            "No gear item jetpack, jetpack. Ids: " + joined + ".");
  EXPECT_EQ(file("launch"), before);
  EXPECT_EQ(refusal("gear_plan", Json{{"shoot", "nope"}}), "No shoot nope; see director(action: list).");
}

TEST_F(DirectorGearTools, CallSheetWritesPdfAndCsvAndNeverTheShoot) {
  plan("launch");
  EXPECT_EQ(refusal("call_sheet", Json{{"shoot", "launch"}}),
            "The shoot has no day yet: pick one in Locations (or pass `date` to director(action: locations)).");
  placeFirstSetup("launch");
  Shoot titled = *Shoot::load(Shoot::fileURL("launch", folder));
  titled.title = "Launch: YC/demo";
  titled.save(folder);
  const std::string before = file("launch");

  const Json pdfOnly = answer("call_sheet", Json{{"shoot", "launch"}});
  ASSERT_EQ(pdfOnly["files"].size(), 1u);
  const fs::path pdf = pdfOnly["files"][0].get<std::string>();
  EXPECT_EQ(pdf, folder / fs::u8path("Call sheet \u00B7 Launch- YC-demo \u00B7 2026-06-20.pdf"));
  EXPECT_TRUE(readFile(pdf).starts_with("%PDF"));
  EXPECT_EQ(pdfOnly["date"], "Saturday 20 June 2026");
  ASSERT_FALSE(pdfOnly["stops"].empty());
  EXPECT_EQ(pdfOnly["stops"][0]["place"], "Pier 7");
  EXPECT_EQ(pdfOnly["stops"][0]["call"], "9:00 am");
  EXPECT_TRUE(pdfOnly["stops"][0]["shots"][0].get<std::string>().starts_with("9:15 am "));
  EXPECT_FALSE(pdfOnly["stops"][0].contains("coordinates"));

  const fs::path elsewhere = dir / "sheets" / "june";
  const Json both = answer("call_sheet", Json{{"shoot", "launch"}, {"format", "both"}, {"folder", elsewhere.string()}});
  ASSERT_EQ(both["files"].size(), 2u);
  const fs::path first = both["files"][0].get<std::string>(), second = both["files"][1].get<std::string>();
  EXPECT_EQ(first.extension(), ".pdf");
  EXPECT_EQ(second.extension(), ".csv");
  EXPECT_EQ(first.parent_path(), elsewhere);
  EXPECT_EQ(first.stem(), second.stem());
  const auto catalog = LocationCatalog::forCity(*Shoot::load(Shoot::fileURL("launch", folder)));
  EXPECT_EQ(readFile(second),
            CallSheet::make(*Shoot::load(Shoot::fileURL("launch", folder)), catalog ? &*catalog : nullptr).csv());
  EXPECT_EQ(file("launch"), before) << "call_sheet only reads the shoot";

  // Written again for the same day into a folder the caller names, the sheets already
  // there keep their bytes: the new one takes the next free number.
  writeFileAtomically(second, "the person's own notes on the sheet");
  const Json again =
      answer("call_sheet", Json{{"shoot", "launch"}, {"format", "both"}, {"folder", elsewhere.string()}});
  ASSERT_EQ(again["files"].size(), 2u);
  EXPECT_EQ(fs::path(again["files"][0].get<std::string>()).filename(),
            fs::u8path("Call sheet \u00B7 Launch- YC-demo \u00B7 2026-06-20 2.pdf"));
  EXPECT_EQ(fs::path(again["files"][1].get<std::string>()).filename(),
            fs::u8path("Call sheet \u00B7 Launch- YC-demo \u00B7 2026-06-20 2.csv"));
  EXPECT_EQ(readFile(second), "the person's own notes on the sheet");
  EXPECT_TRUE(readFile(first).starts_with("%PDF"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 4);
  // In the Shoots folder, the program's own, the day's sheet is written again in its place.
  answer("call_sheet", Json{{"shoot", "launch"}});
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(folder / fs::u8path("Call sheet \u00B7 Launch- YC-demo \u00B7 2026-06-20 2.pdf")));
}

TEST_F(DirectorGearTools, CallSheetRefusesBadFormatsAndFolders) {
  plan("launch");
  placeFirstSetup("launch");
  const auto count = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
  const auto files = count();
  struct Refused {
    Json arguments;
    std::string message;
  } refusals[] = {
      {{{"folder", "sheets"}}, "folder is an absolute path (or starts with ~/)."},
  };
  for (auto& [arguments, message] : refusals) {
    arguments["shoot"] = "launch";
    EXPECT_EQ(refusal("call_sheet", arguments), message) << arguments.dump();
  }
  EXPECT_EQ(count(), files) << "a refused call writes nothing";

  // A format of none of the words (compared exactly) is no error: nothing is written,
  // and the rest of the day's answer is all there.
  for (const char* format : {"PDF", "xlsx"}) {
    const Json written = answer("call_sheet", Json{{"shoot", "launch"}, {"format", format}});
    EXPECT_EQ(written["files"], Json::array()) << format;
    EXPECT_EQ(written["date"], "Saturday 20 June 2026") << format;
    EXPECT_FALSE(written["stops"].empty()) << format;
  }
  EXPECT_EQ(count(), files) << "an unknown format writes nothing";

  // A remote caller writes beside the shoots and nowhere else.
  const ToolResult outside = call("call_sheet", Json{{"shoot", "launch"}, {"folder", (dir / "out").string()}},
                                  ToolCallContext::agent("relay", true));
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.text, "Remote callers write call sheets to the Shoots folder only; leave out `folder`.");
  EXPECT_FALSE(fs::exists(dir / "out"));
  const ToolResult inside = call("call_sheet", Json{{"shoot", "launch"}, {"folder", (folder / "june").string()}},
                                 ToolCallContext::agent("relay", true));
  EXPECT_TRUE(inside.ok) << inside.text;

  // "~/" is the home folder; a long title is cut whole characters short of 255 bytes.
  Shoot titled = *Shoot::load(Shoot::fileURL("launch", folder));
  std::string longTitle;
  for (int i = 0; i < 120; ++i) longTitle += "\u00E9";  // two bytes each
  titled.title = longTitle;
  titled.save(folder);
  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome ? savedHome : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  const std::string home = QDir::homePath().toStdString();
  const fs::path sub = "sheets";
  const Json written = answer("call_sheet", Json{{"shoot", "launch"}, {"folder", "~/" + sub.string()}});
  ASSERT_EQ(written["files"].size(), 1u);
  const fs::path made = written["files"][0].get<std::string>();
  EXPECT_EQ(made.parent_path(), fs::path(home) / sub);
  const std::string name = made.filename().string();
  EXPECT_LE(name.size(), 243u);  // room for the temporary name of the atomic write
  EXPECT_TRUE(name.ends_with(" \u00B7 2026-06-20.pdf"));
  EXPECT_TRUE(wellFormedUtf8(name));
  if (savedHome)
    setenv("HOME", oldHome.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace brevanto::testing
