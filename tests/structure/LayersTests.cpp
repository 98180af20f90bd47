/*
 * Checks the dependency rules of the source tree in two ways: the real tree is read from disk and
 * handed to the functions of Layers.h, and small tables and files written in the tests pin down
 * what those functions find and what they pass over. The functions take plain path and text
 * records, so the same one serves both. On the real tree each sentence or path they return becomes
 * a failure that does not end the test, so one run lists them all. A few tests go without these
 * functions and look at file texts, or at what ldd lists for built test programs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "Layers.h"
#include "foundation/Files.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The path is fixed when the test is built, so the result does not depend on the folder the test
// is run from. The file is read and parsed again on each call.
LayerTable projectTable() { return LayerTable::parse(readFile(BV_SOURCE_DIR "/cmake/layers.txt")); }

// Every source file of src/ and of the program, with its path as includes name it.
std::vector<SourceFile> projectSources() {
  // Paths are made relative to src/, so src/model/edit/EditOp.h becomes "model/edit/EditOp.h".
  // That is the form in which includes and the table name it, and areaOf can match it only in that
  // form.
  std::vector<SourceFile> files;
  const fs::path src = BV_SOURCE_DIR "/src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      files.push_back({entry.path().lexically_relative(src).string(), readFile(entry.path())});
  }
  // The program's files keep "apps/" in front. This keeps them apart from the folders of src/, and
  // lets a test drop them by that prefix.
  const fs::path app = BV_SOURCE_DIR "/apps";
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
      files.push_back({"apps/" + entry.path().lexically_relative(app).string(), readFile(entry.path())});
  }
  // The order is the one the directory iteration happens to give, so tests on the real tree look
  // at each result by itself and do not compare lists.
  return files;
}

TEST(Layers, EveryIncludeOfTheTreeIsAllowed) {
  const auto violations = layerViolations(projectTable(), projectSources());
  for (const auto& v : violations) ADD_FAILURE() << v;
}

TEST(Layers, EveryLibraryFolderIsAnArea) {
  const auto table = projectTable();
  const fs::path src = BV_SOURCE_DIR "/src";
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    // A folder counts as a library when its own CMakeLists.txt calls bv_library. For
    // src/model/edit/CMakeLists.txt the folder is "model/edit", and the table must have exactly
    // that key: lying below a listed area is not enough.
    if (entry.path().filename() != "CMakeLists.txt") continue;
    if (readFile(entry.path()).find("bv_library(") == std::string::npos) continue;
    const auto folder = entry.path().parent_path().lexically_relative(src).string();
    EXPECT_TRUE(table.allowed.contains(folder)) << folder << " builds a library but is not in cmake/layers.txt";
  }
}

TEST(Layers, NoTwoFoldersReachEachOther) {
  for (const auto& pair : foldersReachingEachOther(projectTable())) ADD_FAILURE() << pair;
}

TEST(Layers, FoldersThatReachEachOtherAreNamedOnce) {
  // No single area in this table reaches itself; the loops appear only when areas are joined by
  // top folder. The area generate never reaches voice, but generate/form does, and voice names
  // generate. Likewise app names director, which leads only to foundation, yet director/views goes
  // on to link and link back to app.
  const auto table = LayerTable::parse(
      "foundation:\n"
      "voice: generate\n"
      "generate: foundation\n"
      "generate/form: generate voice\n"  // a window beside the services it sits above
      "app: director\n"
      "director: foundation\n"
      "director/views: link\n"
      "link: app\n");  // director reaches app only through link
  // Each pair appears once, with its names and the list in alphabetical order. A direction with a
  // direct entry names the two areas of that entry; one that exists only by way of a third folder
  // says so instead.
  EXPECT_EQ(
      foldersReachingEachOther(table),
      (std::vector<std::string>{
          "app and director reach each other: app -> director; director reaches app through other folders",
          "app and link reach each other: app reaches link through other folders; link -> app",
          "director and link reach each other: director/views -> link; link reaches director through other folders",
          "generate and voice reach each other: generate/form -> voice; voice -> generate",
      }));
}

// Desktop tests drive the session through the one pair of hands in tests/support,
// where the waits and failures of xdotool are kept once.
TEST(Layers, OnlyTheTestsHandsRunXdotool) {
  // This walk covers tests/, which projectSources() leaves out.
  const fs::path tests = BV_SOURCE_DIR "/tests";
  for (const auto& entry : fs::recursive_directory_iterator(tests)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const auto path = entry.path().lexically_relative(tests).string();
    if (path.starts_with("support/")) continue;
    // The search is for the name as a whole string literal, quotes included, so a comment that
    // mentions xdotool without quotes passes. This file is searched too, but here a backslash
    // stands before the closing quote, so the line does not match itself.
    EXPECT_EQ(readFile(entry.path()).find("\"xdotool\""), std::string::npos)
        << "tests/" << path << " runs xdotool itself: use testing::hands (support/DesktopHands.h)";
  }
}

TEST(Layers, UpwardAndUnknownIncludesAreFound) {
  const auto table = LayerTable::parse(
      "foundation:\n"
      "model/timeline: foundation   # a comment\n"
      "model/edit: model/timeline\n");
  // An area matches only at a folder boundary: "model/editing" begins with the letters of
  // "model/edit" but is another folder, and with no area "model" to fall back on the answer is
  // empty.
  EXPECT_EQ(table.areaOf("model/edit/EditOp.h"), "model/edit");
  EXPECT_EQ(table.areaOf("model/editing/X.h"), "");
  // EditOp.cpp may include foundation/Json.h although model/edit names only model/timeline,
  // because foundation is reachable through it. Spaces around the # do not hide an include, and
  // "Near.h", which names no folder, is not reported. View.cpp is empty, so its sentence can come
  // only from its own path.
  const std::vector<SourceFile> files{
      {"model/edit/EditOp.cpp", "#include \"model/timeline/Timeline.h\"\n#include \"foundation/Json.h\"\n"},
      {"model/timeline/Timeline.h", "#include <vector>\n  #  include \"model/edit/EditOp.h\"\n#include \"Near.h\"\n"},
      {"model/timeline/Cut.cpp", "#include \"speech/Transcript.h\"\n"},
      {"gallery/View.cpp", ""},
  };
  EXPECT_EQ(layerViolations(table, files),
            (std::vector<std::string>{
                "model/timeline/Timeline.h (model/timeline) includes model/edit/EditOp.h (model/edit)",
                "model/timeline/Cut.cpp includes speech/Transcript.h, which lies in no area of the table",
                "gallery/View.cpp lies in no area of the table",
            }));
}

// The names of the headers of Qt's widget module, as the installed module lists them.
std::set<std::string> widgetHeaders() {
  std::set<std::string> names;
  // The module folder holds each class header twice over, as QWidget and as qwidget.h; only the
  // names without an extension are the ones wanted here.
  for (const auto& entry : fs::directory_iterator(BV_QT_WIDGETS_INCLUDE))
    if (entry.is_regular_file() && !entry.path().has_extension()) names.insert(entry.path().filename().string());
  return names;
}

// Windows live in the windows folders the table names, above the services they show.
TEST(Layers, EveryWindowLivesInAWindowsFolder) {
  const auto widgets = widgetHeaders();
  // Without this check a wrong folder, giving a list with no widget names, would let the test pass
  // by finding nothing. The check of the windows folders below guards the table in the same way.
  ASSERT_TRUE(widgets.contains("QWidget") && widgets.contains("QAbstractButton")) << BV_QT_WIDGETS_INCLUDE;
  const auto table = projectTable();
  ASSERT_TRUE(table.windows.contains("editor") && table.windows.contains("generatewindows"));
  // The program's own folder sits above both and is neither.
  auto sources = projectSources();
  std::erase_if(sources, [](const SourceFile& file) { return file.path.starts_with("apps/"); });
  for (const auto& v : windowsAmongServices(table, sources, widgets)) ADD_FAILURE() << v;
}

TEST(Layers, AWindowOutsideTheWindowsFoldersIsFound) {
  const auto table = LayerTable::parse(
      "# the windows\n"
      "windows = editor generatewindows  # and all below them\n"
      "windows = chatpanel\n"
      "editor: ideas\n"
      "ideas: foundation\n");
  // Several "windows =" lines add up, and the comment after the first adds no folders. The word
  // "windows" must not turn into an area of its own.
  EXPECT_EQ(table.windows, (std::set<std::string>{"editor", "generatewindows", "chatpanel"}));
  EXPECT_FALSE(table.allowed.contains("windows"));
  const std::set<std::string> widgets{"QWidget", "QDialog", "QMainWindow", "QAbstractButton", "QtWidgets"};
  // The files that must stay unreported matter as much as the others: a .cpp may include QWidget
  // anywhere, an include in a line comment does not count, and QObject and QColor are not widget
  // headers. "editorial" only begins like "editor", so it is not a windows folder. Sheet.h and
  // SheetParts.h include each other, as do Model.h and ModelParts.h, so following includes has to
  // end on a loop; only the first pair reaches a widget header.
  const std::vector<SourceFile> files{
      {"editor/EditorView.h", "#include <QWidget>\n"},
      {"generatewindows/flows/FlowsHome.h", "#include <QDialog>\n"},
      {"chatpanel/ComposerChip.h", "#include <QAbstractButton>\n"},
      {"ideas/IdeasButton.h", "#include \"chatpanel/ComposerChip.h\"\n"},
      {"ideas/IdeasPanelModel.h", "#include <QObject>\n#include <QColor>\n#include \"ideas/IdeaCatalog.h\"\n"},
      {"ideas/IdeaCatalog.h", "#include <vector>\n// #include <QWidget> once\n"},
      {"ideas/IdeasPanel.cpp", "#include <QWidget>\n"},
      {"prompter/PillView.h", "  #  include <QtWidgets/QMainWindow>\n"},
      {"prompter/Palette.h", "#include <QtWidgets>\n"},
      {"editorial/Desk.h", "#include <QWidget>\n"},
      {"posts/Sheet.h", "#include \"SheetParts.h\"\n"},
      {"posts/SheetParts.h", "#include \"posts/Sheet.h\"\n#include <QDialog>\n"},
      {"posts/Model.h", "#include \"posts/ModelParts.h\"\n"},
      {"posts/ModelParts.h", "#include \"posts/Model.h\"\n"},
  };
  // The reason given is the header's own include: Sheet.h is named for SheetParts.h, not for the
  // <QDialog> found behind it. The folders prompter, editorial and posts are reported although the
  // table has no such areas.
  EXPECT_EQ(windowsAmongServices(table, files, widgets),
            (std::vector<std::string>{
                "ideas/IdeasButton.h is a window (it includes chatpanel/ComposerChip.h) outside the windows folders",
                "prompter/PillView.h is a window (it includes <QtWidgets/QMainWindow>) outside the windows folders",
                "prompter/Palette.h is a window (it includes <QtWidgets>) outside the windows folders",
                "editorial/Desk.h is a window (it includes <QWidget>) outside the windows folders",
                "posts/Sheet.h is a window (it includes posts/SheetParts.h) outside the windows folders",
                "posts/SheetParts.h is a window (it includes <QDialog>) outside the windows folders",
            }));
}

TEST(Layers, TheModelIncludesNoQtHeader) {
  for (const auto& v : qtIncludes(projectSources(), "model/")) ADD_FAILURE() << v;

  // Names that merely begin with a q, such as <queue> or the quoted Quote.h, are not Qt headers,
  // and a line comment is passed over. Folders.cpp does include one but lies outside "model/".
  const std::vector<SourceFile> files{
      {"model/edit/A.cpp", "#include <QString>\n#include <vector>\n  # include <QtCore/QObject>\n"},
      {"model/edit/B.h", "#include \"model/edit/Quote.h\"\n#include <queue>\n// #include <QDir> is not used\n"},
      {"app/Folders.cpp", "#include <QStandardPaths>\n"},
  };
  EXPECT_EQ(qtIncludes(files, "model/"), (std::vector<std::string>{
                                             "model/edit/A.cpp includes the Qt header <QString>",
                                             "model/edit/A.cpp includes the Qt header <QtCore/QObject>",
                                         }));
}

// Record headers declare their codecs against the forward declarations
// (foundation/JsonFwd.h); only sources that read or write JSON pull in the library.
TEST(Layers, ModelHeadersLeaveTheJsonLibraryToTheirSources) {
  for (const auto& file : projectSources()) {
    // Only headers are held to this; a .cpp below model/ may include the library.
    if (file.path.rfind("model/", 0) != 0 || !file.path.ends_with(".h")) continue;
    // These are plain text searches, so even a commented-out include fails. JsonFwd.h does not
    // match, as its name differs from "Json.h" after the fourth letter.
    EXPECT_EQ(file.text.find("#include \"foundation/Json.h\""), std::string::npos) << file.path;
    EXPECT_EQ(file.text.find("<nlohmann/json.hpp>"), std::string::npos) << file.path;
  }
}

// JSON text goes through foundation's reader, whose depth limit keeps a deep value
// from ending the program; nothing else hands text to the JSON library's parser.
TEST(Layers, OnlyTheBoundedReaderParsesJson) {
  for (const auto& v : directJsonParses(projectSources(), "foundation/")) ADD_FAILURE() << v;

  // The lines of B.cpp come close without parsing: a call in a comment, tryParseJson, writing with
  // toJson, and "b64_json", where the quote follows _json and does not precede it as in the
  // literal. Json.cpp does parse, but inside the folder that may. The space before the bracket in
  // A.cpp's third line must not hide the call.
  const std::vector<SourceFile> files{
      {"link/A.cpp",
       "Json arguments = Json::parse(bytes, nullptr, false);\n"
       "const auto j = nlohmann::json::parse(text);\n"
       "auto o = nlohmann::ordered_json::parse (text);\n"
       "if (json::accept(text)) {}\n"
       "const Json k = R\"({\"a\": 1})\"_json;\n"
       "const Json b = Json::from_cbor(bytes);\n"
       "doc = QJsonDocument::fromJson(bytes);\n"},
      {"link/B.cpp",
       "// Json::parse would crash on a deep value\n"
       "const Json j = tryParseJson(text).value_or(Json());\n"
       "const QByteArray text = QJsonDocument(object).toJson();\n"
       "body = {{\"response_format\", \"b64_json\"}};\n"},
      {"foundation/Json.cpp", "return Json::parse(text.begin(), text.end());\n"},
      {"apps/brevanto/X.cpp", "    if (!Json::parse(arguments, nullptr, false).is_object())\n"},
  };
  // Lines count from 1 in each file, and the name is given without its nlohmann:: prefix.
  EXPECT_EQ(directJsonParses(files, "foundation/"), (std::vector<std::string>{
                                                        "link/A.cpp:1 reads JSON with Json::parse",
                                                        "link/A.cpp:2 reads JSON with json::parse",
                                                        "link/A.cpp:3 reads JSON with ordered_json::parse",
                                                        "link/A.cpp:4 reads JSON with json::accept",
                                                        "link/A.cpp:5 reads JSON with \"_json",
                                                        "link/A.cpp:6 reads JSON with Json::from_cbor",
                                                        "link/A.cpp:7 reads JSON with QJsonDocument::fromJson",
                                                        "apps/brevanto/X.cpp:1 reads JSON with Json::parse",
                                                    }));
}

// Every request to an outside service goes through platform/'s one way out, which
// holds its bounds; nothing else talks to Qt's network access itself.
TEST(Layers, OnlyThePlatformTalksToQtsNetworkAccess) {
  for (const auto& path : directNetworkUses(projectSources(), "platform/"))
    ADD_FAILURE() << path << " talks to Qt's network access; use platform/net";

  // Names match as whole words, so QNetworkReplyish is not QNetworkReply, and QNetworkRequest is
  // not one of the two classes looked for. An include alone is enough, as in stock/A.cpp.
  const std::vector<SourceFile> files{
      {"stock/A.cpp", "#include <QNetworkReply>\n"},
      {"stock/B.cpp", "QNetworkAccessManager& n = webNetwork();\n"},
      {"stock/C.cpp", "// no QNetworkReply here\nQNetworkRequest request(url);\nQNetworkReplyish x;\n"},
      {"platform/net/Web.cpp", "#include <QNetworkAccessManager>\n"},
  };
  EXPECT_EQ(directNetworkUses(files, "platform/"), (std::vector<std::string>{"stock/A.cpp", "stock/B.cpp"}));
}

// The shared libraries a program loads, as ldd lists them.
std::string sharedLibraries(const fs::path& program) {
  // Empty when the command cannot be started. A failure of ldd itself shows only as missing text,
  // since the pipe carries its standard output and not its errors, so a caller should look for a
  // library that must be there.
  std::string out;
  const std::string command = "ldd '" + program.string() + "'";
  // The pipe is closed by pclose on every way out; unique_ptr does not call it for a null pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

TEST(Layers, ModelTestsLoadNoMediaOrSpeechLibraries) {
  for (const char* test : {"foundation/test_foundation", "model/looks/test_model_looks",
                           "model/timeline/test_model_timeline", "model/edit/test_model_edit"}) {
    SCOPED_TRACE(test);
    const fs::path program = fs::path(BV_BINARY_DIR) / "tests" / test;
    // The programs must be built before this test runs.
    ASSERT_TRUE(fs::exists(program));
    const std::string libraries = sharedLibraries(program);
    // This proves that the listing worked. An empty one would pass every check below, as each asks
    // only that a name is absent. ldd also lists what the libraries themselves load, so one pulled
    // in indirectly is found too.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* heavy :
         {"libavformat", "libavcodec", "libpocketsphinx", "libsphinxbase", "libopenblas", "libQt6Core"})
      EXPECT_EQ(libraries.find(heavy), std::string::npos) << heavy;
  }
}

}  // namespace
}  // namespace brevanto::testing
