// Ingredients: which input takes the sheet, the order of the pieces, the sheet's
// cells and drawing, its file name and clean-up, the failures, and the prompt's
// rewriting with its worked examples.

#include <fstream>

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "generate/inputs/Ingredients.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace Ingredients;

// Checks how pieces given as slot, picture and label become one reference sheet and a rewritten
// prompt. The small cases take each step alone: finding the input, ordering the items, laying out
// cells, drawing, phrasing and removing old sheets. The compose cases then run the steps together,
// from picture files on disk to a written PNG and a changed copy of the run values. Flows are
// built from JSON text by one helper, and cases that need files get a scratch folder of their own,
// so no state passes from one test to the next. The id and inputs go into the JSON unescaped, so
// an id holding a quote or backslash would break the parse.
ComfyFlow flowWith(const std::string& id, const std::string& inputs) {
  return ComfyFlow::fromJson(parseJson(R"({"id": ")" + id + R"(", "title": "T", "summary": "s", "category": "other",
    "symbol": "s", "licence": {"name": "MIT"}, "modelSets": [], "output": "video", "estimatedSeconds": 90,
    "inputs": )" + inputs + "}"));
}

// A text input besides the marked image input, so a composed result has to pick "refs" by its
// assist value and not by its position in the list.
const std::string kSheetInputs =
    R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
        {"key": "refs", "label": "Refs", "kind": "image", "assist": "ingredients"}])";

// Returns the path it was given, so a piece can be made and named in one statement. A failed save
// is reported by the EXPECT but does not stop the test, which then goes on with a file that may
// not exist.
fs::path picture(const fs::path& file, int width, int height, QColor colour, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()), format));
  return file;
}

// Both conditions must hold on the same input: the kind is image and the assist is ingredients. In
// the third case the marked video "a" is passed over and the marked image "b" is found; with two
// matches the earlier one wins.
TEST(Ingredients, InputKeyIsTheFirstImageInputMarkedIngredients) {
  struct Case {
    const char* inputs;
    std::optional<std::string> key;
  } cases[] = {
      {R"([{"key": "a", "label": "A", "kind": "image", "assist": "ingredients"},
           {"key": "b", "label": "B", "kind": "image", "assist": "ingredients"}])",
       "a"},
      {R"([{"key": "a", "label": "A", "kind": "image", "assist": "person"}])", std::nullopt},
      {R"([{"key": "a", "label": "A", "kind": "video", "assist": "ingredients"},
           {"key": "b", "label": "B", "kind": "image", "assist": "ingredients"}])",
       "b"},
      {R"([{"key": "a", "label": "A", "kind": "text", "assist": "ingredients"}])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(flowWith("f", c.inputs).ingredientsInputKey(), c.key) << c.inputs;
}

// The second person replaces the first, yet stands ahead of the prop that was given before it:
// person, prop, person comes out as the second person, then the prop. An empty list stays empty.
TEST(Ingredients, OrderKeepsOneItemPerSlotTheLastGivenWins) {
  const std::vector<Item> items{
      {Slot::person, "/a.png", "first"}, {Slot::prop, "/b.png", "guitar"}, {Slot::person, "/c.png", "second"}};
  const std::vector<Item> expected{{Slot::person, "/c.png", "second"}, {Slot::prop, "/b.png", "guitar"}};
  EXPECT_EQ(order(items), expected);
  EXPECT_TRUE(order({}).empty());
}

// The loop makes slotName and slotNamed inverses for every value in kSlots, so a new slot added
// there needs a name that reads back. Matching is case-sensitive, and an unknown or empty name
// gives nullopt, not a default slot.
TEST(Ingredients, SlotsNameThemselvesAndNothingElse) {
  for (const Slot slot : kSlots) EXPECT_EQ(slotNamed(slotName(slot)), slot);
  EXPECT_EQ(slotNamed("Person"), std::nullopt);
  EXPECT_EQ(slotNamed(""), std::nullopt);
}

// Gaps run round the edge and between cells, and what is left of a row is shared by clamped ratio.
// For 0.5 and 5.0 the row has 1536 - 3 × 32 = 1440 to share; 5.0 counts as 2.5, so the widths are
// 1440 × 0.5 / 3 = 240 and 1440 × 2.5 / 3 = 1200. Four pieces make two rows of (896 - 3 × 32) / 2
// = 400, the second starting at 32 + 400 + 32 = 464, and each row divides by its own sum of
// ratios. No pieces, or five, give no cells.
TEST(Ingredients, CellsShareRowsInProportionToTheClampedRatios) {
  struct Case {
    std::vector<double> aspects;
    std::vector<QRectF> expected;
  } cases[] = {
      {{1.0}, {{32, 32, 1472, 832}}},
      {{1.0, 1.0}, {{32, 32, 720, 832}, {784, 32, 720, 832}}},
      {{0.5, 5.0}, {{32, 32, 240, 832}, {304, 32, 1200, 832}}},
      {{1.0, 1.0, 1.0},
       {{32, 32, 1408.0 / 3, 832}, {64 + 1408.0 / 3, 32, 1408.0 / 3, 832}, {96 + 2 * 1408.0 / 3, 32, 1408.0 / 3, 832}}},
      {{1.0, 1.0, 1.0, 1.0}, {{32, 32, 720, 400}, {784, 32, 720, 400}, {32, 464, 720, 400}, {784, 464, 720, 400}}},
      {{0.1, 10.0, 1.0, 3.0},  // clamped to 0.4 and 2.5, then 1 and 2.5
       {{32, 32, 1440 * 0.4 / 2.9, 400},
        {64 + 1440 * 0.4 / 2.9, 32, 1440 * 2.5 / 2.9, 400},
        {32, 464, 1440 / 3.5, 400},
        {64 + 1440 / 3.5, 464, 1440 * 2.5 / 3.5, 400}}},
      {{}, {}},
      {{1, 1, 1, 1, 1}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<QRectF> got = cells(c.aspects, 1536, 896, 32);
    // An ASSERT, because the loop below indexes both vectors by the size of one; with unequal
    // sizes it would read past the end.
    ASSERT_EQ(got.size(), c.expected.size()) << c.aspects.size();
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Widths such as 1408 / 3 have no exact binary value, so the edges are compared within a
      // tiny tolerance.
      EXPECT_NEAR(got[i].x(), c.expected[i].x(), 1e-9) << i;
      EXPECT_NEAR(got[i].y(), c.expected[i].y(), 1e-9) << i;
      EXPECT_NEAR(got[i].width(), c.expected[i].width(), 1e-9) << i;
      EXPECT_NEAR(got[i].height(), c.expected[i].height(), 1e-9) << i;
    }
  }
}

// A lone piece has a name for the sheet's description but an empty phrase, so the prompt says "the
// person" with no place after it. Counts outside one to four give an empty list, matching the
// counts for which cells returns nothing.
TEST(Ingredients, PositionsNameTheCellsByCount) {
  EXPECT_EQ(positions(1).front().name, "Whole sheet");
  EXPECT_EQ(positions(1).front().phrase, "");
  EXPECT_EQ(positions(3)[1].phrase, "in the middle");
  EXPECT_EQ(positions(4)[3].name, "Bottom right");
  EXPECT_TRUE(positions(0).empty());
  EXPECT_TRUE(positions(5).empty());
}

TEST(Ingredients, SheetFitsEachPictureWholeInItsCellOnBlack) {
  QImage red(100, 200, QImage::Format_RGB32);  // aspect 0.5
  red.fill(Qt::red);
  // The clamp shapes only the cell. The picture keeps its own ratio of 5 inside it, which is why
  // black bars appear above and below.
  QImage blue(500, 100, QImage::Format_RGB32);  // aspect 5, clamped to 2.5
  blue.fill(Qt::blue);
  const QImage sheet = drawSheet({red, blue}, 1536, 896);
  ASSERT_EQ(sheet.size(), QSize(1536, 896));
  EXPECT_EQ(sheet.format(), QImage::Format_RGB32);
  // The person's cell (32, 32, 240, 832): the picture 240 × 480, centred at y 448.
  EXPECT_EQ(sheet.pixelColor(152, 448), QColor(Qt::red));
  // The red picture is 480 high and centred on 448, so it spans y 208 to 688; 150 is inside the
  // cell but above the picture.
  EXPECT_EQ(sheet.pixelColor(152, 150), QColor(Qt::black)) << "bars above a portrait picture";
  // The panorama's cell (304, 32, 1200, 832): the picture 1200 × 240.
  EXPECT_EQ(sheet.pixelColor(904, 448), QColor(Qt::blue));
  // The blue picture is 240 high around the same centre, so it starts at y 328 and 200 falls in
  // its bar.
  EXPECT_EQ(sheet.pixelColor(904, 200), QColor(Qt::black));
  EXPECT_EQ(sheet.pixelColor(10, 10), QColor(Qt::black)) << "the gap";
  // With nothing to draw the result is a null image, not a black sheet of the asked size.
  EXPECT_TRUE(drawSheet({}, 1536, 896).isNull());
}

TEST(Ingredients, ComposeWritesTheSheetAndPhrasesThePrompt) {
  testing::ScratchFolder dir;
  const fs::path person = picture(dir / "person.jpg", 600, 1200, Qt::red, "JPEG");
  const fs::path prop = picture(dir / "prop.png", 3000, 2000, Qt::green);
  // The id holds a space, slashes, dots and a letter outside ASCII, so the file name checked below
  // shows each of them made fit for a single path component.
  const ComfyFlow flow = flowWith("my flow/../é", kSheetInputs);
  // One value of each sort: the prompt is rewritten, the sound is folded into it, and the seed has
  // to come through as it was.
  RunValues values{{"prompt", "me playing my guitar on a rooftop"}, {"sound", "strummed chords;"}, {"seed", 4}};
  // The "sheets" folder is not made by the test, so compose has to create it before it writes.
  const Composed out = compose({{Slot::person, person, "Curly hair, glasses"}, {Slot::prop, prop, "Acoustic guitar"}},
                               dir / "sheets", flow, values);
  EXPECT_EQ(out.key, "refs");
  EXPECT_EQ(out.sheet.parent_path(), dir / "sheets") << "the flow id never leaves the folder";
  const std::string name = out.sheet.filename().string();
  EXPECT_TRUE(name.starts_with("my-flow-..--")) << name;
  // Ties naming to clean-up: removeOldSheets should delete only names of the sheet's pattern, so a
  // sheet that isSheetName rejected would be left to pile up.
  EXPECT_TRUE(isSheetName(name)) << name;
  QImageReader reader(QString::fromStdString(out.sheet.string()));
  // Asked before read(), since a reader that has already delivered its image may no longer report
  // a format.
  EXPECT_EQ(reader.format(), "png");
  const QImage sheet = reader.read();
  EXPECT_EQ(sheet.size(), QSize(1536, 896));
  EXPECT_FALSE(sheet.hasAlphaChannel());
  // "me" and "my guitar" are both found in the prompt, so no closing sentence is added to
  // introduce a piece. The sound's trailing semicolon gives way to a full stop.
  EXPECT_EQ(out.values.at("prompt"),
            "Reference sheet: Left (character): Curly hair, glasses. Right (prop): Acoustic guitar.\n\n"
            "Generated video: The person on the left playing the guitar on the right on a rooftop. "
            "Sound: Strummed chords.");
  // The sound now stands inside the prompt; leaving the key as well would hand the same text on
  // twice.
  EXPECT_FALSE(out.values.contains("sound"));
  EXPECT_EQ(out.values.at("seed"), 4);
  EXPECT_EQ(values.at("sound"), "strummed chords;") << "the caller's values stay as they were";
}

// Goes through readPicture directly. The stored image is twice as wide as high, so swapped
// dimensions are enough to show that the orientation tag was applied.
TEST(Ingredients, ComposeDrawsPicturesUpright) {
  testing::ScratchFolder dir;
  // A JPEG stored 400 × 200 with the orientation "rotate 90° clockwise" (6).
  QImage stored(400, 200, QImage::Format_RGB32);
  stored.fill(Qt::white);
  QImage upright;
  {
    const fs::path plain = dir / "plain.jpg";
    stored.save(QString::fromStdString(plain.string()), "JPEG");
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // APP1 Exif with one IFD entry: Orientation (0x0112) SHORT 1 = 6, big-endian.
    const std::string exif = std::string("Exif\0\0", 6) + std::string("MM\0\x2A\0\0\0\x08", 8) +
                             std::string("\0\x01", 2) + std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) +
                             std::string("\0\0\0\0", 4);
    // A JPEG segment's length field counts its own two bytes but not the marker before it: 32
    // bytes of Exif data give 34, written high byte first.
    const std::size_t length = exif.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif;
    // Offset 2 is just behind the start-of-image marker, which has to stay first in the file.
    bytes.insert(2, segment);
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // when readPicture opens it.
    std::ofstream(dir / "rotated.jpg", std::ios::binary) << bytes;
  }
  upright = readPicture(dir / "rotated.jpg", 1536);
  ASSERT_FALSE(upright.isNull());
  EXPECT_EQ(upright.size(), QSize(200, 400));
}

// A refusal is a FlowError whose text names the slot at fault, or "ingredients" when the flow or
// the set of pieces is wrong. A prop with a readable picture is still refused without a person.
TEST(Ingredients, ComposeRefusesWithTheInputNamed) {
  testing::ScratchFolder dir;
  const fs::path person = picture(dir / "p.png", 10, 10, Qt::red);
  std::ofstream(dir / "not.png") << "text";
  const ComfyFlow noSheet = flowWith("f", R"([{"key": "a", "label": "A", "kind": "image"}])");
  const ComfyFlow flow = flowWith("f", kSheetInputs);
  {
    // A PNG header claiming 20000 × 10 pixels is refused unread.
    std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\0\x0a\x08\x02\0\0\0", 29);
    std::ofstream(dir / "huge.png", std::ios::binary) << header << std::string("\xde\x11\xf9\x1a", 4);
  }
  struct Case {
    // A reference, so noSheet and flow must be declared before the table and outlive it.
    const ComfyFlow& flow;
    std::vector<Item> items;
    std::string message;
  } cases[] = {
      {noSheet, {{Slot::person, person, ""}}, "\u201Cingredients\u201D aren't taken by this flow."},
      {flow, {}, "\u201Cingredients\u201D need a person."},
      {flow, {{Slot::prop, person, ""}}, "\u201Cingredients\u201D need a person."},
      {flow,
       {{Slot::person, person, ""}, {Slot::outfit, dir / "not.png", ""}},
       "\u201Coutfit\u201D isn't a picture Brevanto can read."},
      {flow, {{Slot::person, dir / "missing.png", ""}}, "\u201Cperson\u201D isn't a picture Brevanto can read."},
      {flow,
       {{Slot::person, person, ""}, {Slot::place, dir / "huge.png", ""}},
       "\u201Cplace\u201D isn't a picture Brevanto can read."},
  };
  for (const Case& c : cases) {
    try {
      compose(c.items, dir / "out", c.flow, {});
      // Reached only if compose returns normally; without it a missing refusal would pass
      // unnoticed. An exception of another type leaves the loop and fails the test.
      ADD_FAILURE() << c.message;
    } catch (const FlowError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Checked after all cases, which share the folder. In two of them the person is readable and a
  // later piece is not, so every picture has to be read before the folder is made.
  EXPECT_FALSE(fs::exists(dir / "out")) << "nothing written before the pictures are read";
}

// The limit is inclusive: a sheet aged exactly 86400 seconds goes, and one a second younger stays.
// Age alone is not enough, since the name must also be made of safe characters, "-sheet-", eight
// upper-case hex digits and ".png"; other files in the folder are kept however old they are.
TEST(Ingredients, OldSheetsGoAfterOneDay) {
  testing::ScratchFolder dir;
  // Taken once and used both for the file times and for the clean-up, so time spent running the
  // test cannot push the 86399-second file over the limit.
  const auto now = std::chrono::system_clock::now();
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool stays;
  } cases[] = {
      {"flow-sheet-0123ABCD.png", std::chrono::seconds(86400), false},
      {"flow-sheet-0123ABCE.png", std::chrono::seconds(86399), true},
      {"flow-sheet-0123abcd.png", std::chrono::seconds(90000), true},  // lower-case hex: not a sheet
      {"fl ow-sheet-0123ABCD.png", std::chrono::seconds(90000), true},
      {"notes.txt", std::chrono::seconds(90000), true},
      {"a.b_c-sheet-FFFFFFFF.png", std::chrono::seconds(200000), false},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    std::ofstream(file) << "x";
    // Set only after the stream above has closed, because writing the content would set the time
    // to the present again. File times use their own clock, hence the conversion.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(now - c.age));
  }
  removeOldSheets(dir.path(), now, kSheetAge);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
  removeOldSheets(dir / "missing", now, kSheetAge);  // never fails
}

// Shows the whole text: a line describing each piece by position, role and label, then the prompt
// as a sentence, then whatever is still needed. Pieces the prompt doesn't mention are tied to the
// person in a closing sentence; if only the person is unmentioned, that sentence says they are the
// one in the shot. The sound comes last.
TEST(Ingredients, PhrasingWorkedExamples) {
  struct Case {
    std::vector<std::pair<Slot, std::string>> pieces;
    std::string prompt;
    std::string sound;
    std::string expected;
  } cases[] = {
      {{{Slot::person, "Curly hair, glasses"}, {Slot::prop, "Acoustic guitar"}},
       "me playing my guitar on a rooftop",
       "",
       "Reference sheet: Left (character): Curly hair, glasses. Right (prop): Acoustic guitar.\n\nGenerated video: The "
       "person on the left playing the guitar on the right on a rooftop."},
      {{{Slot::person, ""}, {Slot::outfit, "Red bomber jacket"}, {Slot::place, "Neon street at night"}},
       "A slow walk at dusk",
       "rain and distant traffic",
       "Reference sheet: Left (character): a person. Middle (wardrobe): Red bomber jacket. Right (setting): Neon "
       "street "
       "at night.\n\nGenerated video: A slow walk at dusk. The person on the left wears the Red bomber jacket in the "
       "middle and is in the Neon street at night on the right. Sound: Rain and distant traffic."},
      {{{Slot::person, ""}},
       "this guy dances",
       "",
       "Reference sheet: Whole sheet (character): a person.\n\nGenerated video: The guy dances."},
      {{{Slot::person, ""}, {Slot::outfit, "A denim jacket"}},
       "my jacket flaps in the wind",
       "",
       "Reference sheet: Left (character): a person. Right (wardrobe): A denim jacket.\n\nGenerated video: The jacket "
       "on the right flaps in the wind. The person on the left is the one in the shot."},
  };
  for (const Case& c : cases) EXPECT_EQ(phrase(c.pieces, c.prompt, c.sound), c.expected) << c.prompt;
}

TEST(Ingredients, PhrasingEdgeCases) {
  // The description of a person and a prop without labels, shared by the cases below. An empty
  // label is replaced by a general word such as "a person" or "a prop".
  const std::string sheet2 = "Reference sheet: Left (character): a person. Right (prop): a prop.\n\nGenerated video: ";
  const std::string sheet1 = "Reference sheet: Whole sheet (character): a person.\n\nGenerated video: ";
  using P = std::vector<std::pair<Slot, std::string>>;
  const P person{{Slot::person, ""}};
  const P personProp{{Slot::person, ""}, {Slot::prop, ""}};
  struct Case {
    // With no pieces or more than four, the prompt comes back exactly as given, outer spaces
    // included. A label of nothing but punctuation, such as ".;", counts as empty. Without a
    // person there is no subject for a closing sentence, so in the ball case the unmentioned place
    // appears in the description alone.
    P pieces;
    // Only whole words match, so "theme" and "meet" keep their "me". The first "me" becomes the
    // person with their position and later ones become "them"; "myself" likewise turns into
    // "themselves" the second time. A piece's word must directly follow "my": "my red jacket" is
    // left alone while "my jacket" is replaced. Case is ignored, and a piece is replaced once, so
    // of "My Guitar and my guitar" only the first changes.
    std::string prompt;
    // Trimmed, capitalised and ended like a sentence: "  soft piano;" becomes "Soft piano." while
    // "thunder!" keeps its own mark. An empty sound adds nothing.
    std::string sound;
    // In a closing sentence a label loses its leading article, so "The Eiffel Tower" reads "in the
    // Eiffel Tower", but only when the article is a separate word: "Anorak" keeps its "An".
    std::string expected;
  } cases[] = {
      {{}, "  untouched  ", "", "  untouched  "},
      {P(5, {Slot::prop, "x"}), " five ", "", " five "},
      {person, "", "", sheet1},
      {personProp, "Me and ME with my thing", "",
       sheet2 + "The person on the left and them with the thing on the right."},
      {person, "I filmed myself and myself", "", sheet1 + "I filmed the person and themselves."},
      {personProp, "I filmed myself", "",
       sheet2 + "I filmed the person on the left. The person on the left has the prop on the right."},
      {person, "the theme we meet", "", sheet1 + "The theme we meet."},
      {{{Slot::person, ""}, {Slot::outfit, "Red bomber jacket"}},
       "my red jacket and my jacket",
       "",
       "Reference sheet: Left (character): a person. Right (wardrobe): Red bomber jacket.\n\nGenerated video: My red "
       "jacket and the jacket on the right. The person on the left is the one in the shot."},
      {{{Slot::person, ""}, {Slot::outfit, "Red bomber jacket"}},
       "my red jacket",
       "",
       "Reference sheet: Left (character): a person. Right (wardrobe): Red bomber jacket.\n\nGenerated video: My red "
       "jacket. The person on the left wears the Red bomber jacket on the right."},
      {{{Slot::person, ""}, {Slot::prop, "Guitar"}},
       "My Guitar and my guitar",
       "",
       "Reference sheet: Left (character): a person. Right (prop): Guitar.\n\nGenerated video: The guitar on the right "
       "and my guitar. The person on the left is the one in the shot."},
      {{{Slot::person, ""}, {Slot::place, "The Eiffel Tower"}},
       "dancing",
       "",
       "Reference sheet: Left (character): a person. Right (setting): The Eiffel Tower.\n\nGenerated video: Dancing. "
       "The person on the left is in the Eiffel Tower on the right."},
      {{{Slot::person, ""}, {Slot::outfit, "Anorak"}},
       "dancing",
       "",
       "Reference sheet: Left (character): a person. Right (wardrobe): Anorak.\n\nGenerated video: Dancing. The person "
       "on the left wears the Anorak on the right."},
      {person, "dancing", "  soft piano;", sheet1 + "Dancing. Sound: Soft piano."},
      {person, "dancing", "thunder!", sheet1 + "Dancing. Sound: Thunder!"},
      {{{Slot::person, ""}, {Slot::prop, ".;"}},
       "my ; thing",
       "",
       sheet2 + "My ; thing. The person on the left has the prop on the right."},
      // Four pieces: "top" inside the person's "at the top left" is never taken for the outfit.
      {{{Slot::person, ""}, {Slot::outfit, ""}, {Slot::prop, ""}, {Slot::place, ""}},
       "me in my top",
       "",
       "Reference sheet: Top left (character): a person. Top right (wardrobe): an outfit. Bottom left (prop): a prop. "
       "Bottom right (setting): a place.\n\nGenerated video: The person at the top left in the top at the top right. "
       "The person at the top left has the prop at the bottom left and is in the place at the bottom right."},
      {{{Slot::person, ""}, {Slot::outfit, ""}, {Slot::prop, ""}, {Slot::place, ""}},
       "me",
       "",
       "Reference sheet: Top left (character): a person. Top right (wardrobe): an outfit. Bottom left (prop): a prop. "
       "Bottom right (setting): a place.\n\nGenerated video: The person at the top left. The person at the top left "
       "wears the outfit at the top right, has the prop at the bottom left and is in the place at the bottom right."},
      {{{Slot::prop, "ball"}, {Slot::place, ""}},
       "the ball rolls",
       "",
       "Reference sheet: Left (prop): ball. Right (setting): a place.\n\nGenerated video: The ball on the left rolls."},
      // A label's own word is matched as written, never as a pattern.
      {{{Slot::person, ""}, {Slot::prop, "(odd"}},
       "my (odd",
       "",
       "Reference sheet: Left (character): a person. Right (prop): (odd.\n\nGenerated video: The (odd on the right. "
       "The person on the left is the one in the shot."},
  };
  for (const Case& c : cases) EXPECT_EQ(phrase(c.pieces, c.prompt, c.sound), c.expected) << c.prompt;
}

// An empty sentence stays empty and does not become a lone full stop. Capitalising can lengthen
// the text, as "ß" turns into "SS", so the first letter can't be swapped in place. joinPhrase adds
// no trailing space for the empty phrase of a one-piece sheet. In safeName a leading dot becomes a
// dash while the next one stays, so the result is never a hidden file or a parent folder here.
TEST(Ingredients, TextHelpers) {
  EXPECT_EQ(sentence("  hello "), "Hello.");
  EXPECT_EQ(sentence("why?"), "Why?");
  EXPECT_EQ(sentence(""), "");
  EXPECT_EQ(sentence("ßtraße"), "SStraße.");
  EXPECT_EQ(list({}), "");
  EXPECT_EQ(list({"a"}), "a");
  EXPECT_EQ(list({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(joinPhrase("the person", ""), "the person");
  EXPECT_EQ(joinPhrase("the person", "on the left"), "the person on the left");
  EXPECT_EQ(safeName("../x y"), "-.-x-y");
}

}  // namespace
}  // namespace brevanto
