// A page's reading made into a record: members that count, titles, the look and
// the snapshot, and the failures of the load and of the page script.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SourceTesting.h"
#include "foundation/Json.h"
#include "support/ScratchFolder.h"
#include "tools/sources/SourceReader.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using testing::FakePages;

// A body that throws nothing gives a fixed text that matches no expected sentence, so a missing
// failure shows up as a plain mismatch.
std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

// One reading fills the members the script can give, with a few that must be dropped, and the
// whole record is checked.
TEST(PageRead, BuildsTheRecordFromThePageScript) {
  testing::ScratchFolder folder;
  FakePages pages;
  // The script's value travels as JSON text, hence the dump(). The background has alpha 0 and the
  // link 0.4, both too faint to count, while the accent's 50% is just enough. The body font starts
  // with a generic family and gives none.
  pages.reading.scriptValue = Json{
      {"title", "Launch day"},
      {"site", "Example News"},
      {"author", "Ana Lima"},
      {"description", "   A description long enough to be the hook.  "},
      {"text", "The shop opened in 2019.\nIt sells bread."},
      {"background", "rgba(0, 0, 0, 0)"},
      {"color", "rgb(18, 52, 86)"},
      {"accent", "rgb(10 20 30 / 50%)"},
      {"link", "rgba(255, 255, 255, 0.4)"},
      {"headingFont", "\"Playfair Display\", Georgia, serif"},
      {"bodyFont", "system-ui, Inter"},
      {"asks",
       {"Sign up", "Buy now"}}}.dump();
  // The snapshot is stored byte for byte and never decoded here, so a PNG signature followed by
  // plain text will do.
  pages.reading.snapshotPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
  // Nothing has made these two folder levels, so the reader has to create them before it writes
  // the frame.
  const fs::path frames = folder / "project" / "assets";
  const auto read = SourceReader::readPage("https://Example.com/news/launch", false, frames, pages.reader());
  // The host is put in lower case and the path is kept as it was.
  EXPECT_EQ(read.source, "https://example.com/news/launch");
  EXPECT_EQ(read.title, "Launch day");
  EXPECT_EQ(read.site, "Example News");
  EXPECT_EQ(read.author, "Ana Lima");
  EXPECT_EQ(read.hook, "A description long enough to be the hook.");
  // Only the sentence with a number in it counts as a fact; "It sells bread." has none.
  EXPECT_EQ(read.facts, std::vector<std::string>{"The shop opened in 2019."});
  EXPECT_EQ(read.asks, (std::vector<std::string>{"Sign up", "Buy now"}));
  // 18, 52, 86 in hexadecimal are 12, 34, 56, and 10, 20, 30 are 0A, 14, 1E. Comparing whole looks
  // also proves that the dropped background, link and body font left nothing behind.
  SourceRead::Look look;
  look.text = "#123456";
  look.accent = "#0A141E";
  look.headingFont = "Playfair Display";
  EXPECT_EQ(read.look, look);
  ASSERT_EQ(read.frames.size(), 1u);
  const fs::path frame = read.frames[0];
  EXPECT_EQ(frame.parent_path(), frames);
  EXPECT_TRUE(std::regex_match(frame.filename().string(), std::regex("source-[0-9A-F]{8}\\.png"))) << frame.filename();
  EXPECT_EQ(testing::fileBytes(frame), pages.reading.snapshotPng);
}

// The same reading is used twice, as a link and as a file, because the fallbacks differ: a link
// takes its title and site from the host, a file takes its title from its name and has no site.
TEST(PageRead, TitlesSitesAndMembersThatDoNotCount) {
  testing::ScratchFolder folder;
  FakePages pages;
  // The empty title and the numeric site count as missing. One member that isn't a string spoils
  // the whole list of asks, so "Go" is dropped along with the 3.
  pages.reading.scriptValue = R"({"title":"","site":7,"text":"Words.","asks":["Go", 3]})";
  const auto link = SourceReader::readPage("https://shop.example.com/", false, folder / "frames", pages.reader());
  EXPECT_EQ(link.title, "shop.example.com");
  EXPECT_EQ(link.site, "shop.example.com");
  EXPECT_TRUE(link.asks.empty());
  EXPECT_TRUE(link.frames.empty());
  EXPECT_EQ(link.look, SourceRead::Look{});
  // With no snapshot there is nothing to store, and the frames folder isn't created either.
  EXPECT_FALSE(fs::exists(folder / "frames"));

  const auto file = SourceReader::readPage((folder / "page.html").string(), true, folder / "frames", pages.reader());
  EXPECT_EQ(file.source, (folder / "page.html").string());
  EXPECT_EQ(file.title, "Page");
  EXPECT_EQ(file.site, std::nullopt);
  EXPECT_EQ(file.look, SourceRead::Look{});
  // A look with nothing in it must survive the trip through JSON as an empty look and not turn
  // into an absent one.
  EXPECT_EQ(SourceRead::fromJson(file.toJson()).look, SourceRead::Look{});
}

TEST(PageRead, Failures) {
  testing::ScratchFolder folder;
  // A folder can't be created beneath a regular file, which is how the last check makes storing
  // the frame fail.
  testing::writeBytes(folder / "taken", "a file where the frames folder would go");
  struct Case {
    const char* name;
    SourceReader::PageReader reader;
    std::string expected;
  };
  // The returned reader copies the value and the image, since it is called long after these
  // arguments are gone.
  const auto answering = [](std::optional<std::string> value, std::string png = {}) {
    return [=](const std::string&, bool) { return web::PageReading{value, png}; };
  };
  // A time-out has its own sentence and hides the loader's "late", while other load failures pass
  // their message through. The null reader is an empty std::function, which must be noticed before
  // the call or it would throw std::bad_function_call.
  const std::vector<Case> cases = {
      {"time-out",
       [](const std::string&, bool) -> web::PageReading {
         web::PageLoadFailure failure("late");
         failure.timedOut = true;
         throw failure;
       },
       "The page took too long to load."},
      {"load failure", [](const std::string&, bool) -> web::PageReading { throw web::PageLoadFailure("No network."); },
       "No network."},
      {"no string", answering(std::nullopt), "Nothing readable came back."},
      {"not an object", answering("[1, 2]"), "Nothing readable came back."},
      {"no text", answering(R"({"title":"T","text":""})"), "Nothing readable came back."},
      {"text not a string", answering(R"({"text":5})"), "Nothing readable came back."},
      {"no loader", nullptr, "This program can't load web pages."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { SourceReader::readPage("https://example.com/", false, folder / "f", c.reader); }),
              c.expected);
  }
  const std::string notJson =
      failureOf([&] { SourceReader::readPage("https://example.com/", false, folder / "f", answering("not json")); });
  // Only the word JSON is looked for, so the rest of the message may change.
  EXPECT_NE(notJson.find("JSON"), std::string::npos) << notJson;
  // The text is readable and a snapshot is present, so the read gets as far as writing the frame.
  // The error of that write comes out as a FileError and isn't turned into a sentence.
  EXPECT_THROW(SourceReader::readPage("https://example.com/", false, folder / "taken" / "frames",
                                      answering(R"({"text":"x"})", "png")),
               FileError);
}

TEST(PageLook, Colours) {
  struct Case {
    std::optional<std::string> css;
    std::optional<std::string> expected;
  };
  // Halves round up: 0.5, 1.5 and 254.5 become 1, 2 and 255, which is #0102FF, where rounding to
  // even would give 0, 2 and 254. The case with its brackets the wrong way round guards the search
  // for the part between them.
  const std::vector<Case> cases = {
      {"rgb(18, 52, 86)", "#123456"},
      {"rgba(255, 255, 255, 0.4)", std::nullopt},
      {"rgba(255, 255, 255, 0.5)", "#FFFFFF"},
      {"rgb(10 20 30 / 50%)", "#0A141E"},
      {"rgb(0.5, 1.5, 254.5)", "#0102FF"},
      {"hsl(120, 50%, 50%)", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"transparent", std::nullopt},
      {")rgb(1, 2, 3(", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css.value_or("none"));
    EXPECT_EQ(SourceReader::hexColour(c.css), c.expected);
  }
}

// The first family that isn't empty decides alone. If it is a generic or system name the answer is
// none, even when a real font such as Inter follows it.
TEST(PageLook, Fonts) {
  struct Case {
    std::optional<std::string> css;
    std::optional<std::string> expected;
  };
  // Quotes and outer spaces are removed, empty entries are passed over (",, Lato" gives Lato), and
  // generic names are recognised in any case, as "SERIF" and "-Apple-System" show.
  const std::vector<Case> cases = {
      {"\"Playfair Display\", Georgia, serif", "Playfair Display"},
      {"system-ui, Inter, sans-serif", std::nullopt},
      {"  'Inter' ", "Inter"},
      {",, Lato", "Lato"},
      {"-Apple-System, Helvetica", std::nullopt},
      {"BlinkMacSystemFont", std::nullopt},
      {"SERIF", std::nullopt},
      {"\"\"", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css.value_or("none"));
    EXPECT_EQ(SourceReader::fontName(c.css), c.expected);
  }
}

}  // namespace
}  // namespace brevanto
