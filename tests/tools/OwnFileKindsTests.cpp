// Every kind of file a project or the program keeps, cut short as a crash or a full
// disk leaves it: the reader the program uses keeps it aside (or, where its kind
// says so, leaves it and refuses), says where, and the save that follows never
// goes over what it held.
#include <gtest/gtest.h>

#include <QSettings>

#include "ToolsFixture.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "director/Shoot.h"
#include "director/ShotList.h"
#include "dubbing/DubScript.h"
#include "foundation/OwnFiles.h"
#include "generate/SongResult.h"
#include "generate/UserFlowStore.h"
#include "layouts/LayoutStore.h"
#include "library/LibraryModel.h"
#include "memory/CreatorBrain.h"
#include "memory/MemoryStore.h"
#include "model/edit/EditDocument.h"
#include "model/plans/VideoPlan.h"
#include "model/timeline/DroneInfo.h"
#include "publishing/PostStore.h"
#include "publishing/SocialAccounts.h"
#include "support/FakeKeyring.h"
#include "tools/Recipes.h"
#include "tools/StyleTeacherTools.h"
#include "tools/skills/SkillLibrary.h"
#include "voice/VoiceoverMaker.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// What the log said while a reader read.
std::vector<std::string>& logged() {
  // A Qt message handler is a plain function and cannot capture anything, so the lines live in a
  // static that both the handler and the test reach.
  static std::vector<std::string> lines;
  return lines;
}

// Keeps the text alone, without type or context, and passes nothing on: while this is installed,
// Qt messages go to the list and not to the console.
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) { logged().push_back(text.toStdString()); }

// The file directly in `folder` that holds exactly `bytes`; none when none does.
std::optional<fs::path> holding(const fs::path& folder, const std::string& bytes) {
  // Compares contents and ignores names, so the test need not know how a file that is set aside
  // gets named. Subfolders are not searched, and a folder that does not exist throws.
  for (const auto& entry : fs::directory_iterator(folder)) {
    // With an error code, an entry whose type cannot be read is skipped instead of ending the
    // search with an exception.
    std::error_code ec;
    if (!entry.is_regular_file(ec)) continue;
    if (readFile(entry.path()) == bytes) return entry.path();
  }
  return std::nullopt;
}

class OwnFileKinds : public testing::ToolsTest {
 protected:
  // The answer of a reader that throws is its sentence.
  template <class F>
  static std::string sentenceOf(F read) {
    try {
      // A read that succeeds answers with something like "read" or the style's name. Neither holds
      // a file name, so a cut file that was taken as good fails the check on the text further
      // down.
      return read();
    } catch (const std::exception& e) {
      return e.what();
    }
  }
};

// One row of the table below. `file` must be the very path that `make` writes, because the test
// cuts that file itself and searches its folder afterwards.
struct Kind {
  std::string name;
  fs::path file;
  std::function<void()> make;         // writes a good file the way the program does
  std::function<std::string()> read;  // reads it as the program does: what the caller is told
  std::function<void()> save;         // the save that comes next
};

// Each kind goes through the same steps: write a good file, cut it, read it, look for the cut
// bytes and for their file name in what was said, save again, and look for the bytes once more.
TEST_F(OwnFileKinds, ACutShortFileIsKeptAsideSaidAndNeverWrittenOver) {
  const fs::path project = demo();
  const Manifest manifest = Manifest::load(project);
  const fs::path support = dir / "support";
  fs::create_directories(support);

  DubScript dub;
  // The language is part of the path: the table builds the dub's folder and loads it with the same
  // "hi-IN", so the three have to change together.
  dub.targetLanguage = "hi-IN";
  dub.sourceLanguage = "en-US";
  dub.lines.push_back(DubLine{});
  dub.lines.back().original = "Hello there";
  dub.lines.back().translation = "translated by hand";

  VideoPlan plan;
  plan.id = "0a1b2c3d";

  Shoot shoot;
  shoot.id = "shoot1";
  shoot.title = "A shoot";
  // The path in the table, the save and the load all start from this folder.
  const fs::path shoots = Shoot::folderURL(support);

  ShootShot walkthrough;
  walkthrough.id = "export";
  walkthrough.title = "Export a clip";
  walkthrough.actions = {"Open the menu", "Click Export"};

  const fs::path songFolder = support / "jobs" / "song1";
  SongResult::Made song;
  song.lyrics = "la la la, a long line of words sung by hand";

  const fs::path voiceFolder = support / "voiceovers" / "v1";
  VoiceoverResult voiceover;
  voiceover.audio = voiceFolder / "voiceover.m4a";
  // Of the three paths, this is the one that gets written and cut. The audio and captions files
  // are not created by this test.
  voiceover.timingFile = voiceFolder / "voiceover.json";
  voiceover.captions = voiceFolder / "voiceover.srt";
  voiceover.script = "the person's narration, word by word";

  const fs::path droneFolder = dir / "Drone.brevn";
  DroneInfo drone;
  drone.originalName = "DJI_0001.MP4";

  Recipe recipe;
  recipe.id = "mine";
  recipe.name = "Mine";
  recipe.summary = "clean_up";
  recipe.steps = {{"clean_up", Json::object()}};

  LayoutDesign design;
  design.id = "mine";
  design.name = "Mine";

  SocialPost post =
      SocialPost::make("A", SocialPlatform::bluesky, "/videos/take.mp4", "", "Hello", std::chrono::system_clock::now());
  post.id = "P1";

  // An INI file in the test's own folder, so the accounts do not touch the settings of the person
  // running the test.
  Settings settings(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.conf").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets(std::make_unique<testing::FakeKeyring>(keyring), settings);
  SocialAccount account;
  account.id = "A";
  account.platform = SocialPlatform::bluesky;
  account.handle = "me";
  account.name = "Me";

  CreatorBrain brain;
  brain.insights = {"long takes work best for this channel"};

  const fs::path flows = support / "Flows" / "Yours";
  UserFlow flow;
  // The id is also the name of the flow's folder, and the table looks for the flow file there.
  flow.flow.id = "yours-mine";
  flow.flow.title = "Mine";
  flow.flow.symbol = "wand";
  flow.flow.licence = {"MIT", false, std::nullopt};
  flow.flow.output = ComfyFlow::Output::image;
  flow.flow.graph = ApiGraph{{"1", Json{{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};

  const SkillFolders skills{support / "skills", std::nullopt};
  StyleTeacher::Profile style;
  // The name decides the folder: the table expects "Calm" under "style-calm", so another name
  // needs another path there.
  style.name = "Calm";
  style.notes = "what the person taught it";

  const fs::path libraryIndex = support / std::string(LibraryModel::kIndexFileName);
  ProjectSummary indexed;
  indexed.url = dir / "Elsewhere" / "Take.brevn";
  indexed.name = "Take";
  indexed.locationID = Uuid::random();

  // The closures capture the objects above by reference, so those must be declared first and
  // outlive the table. The store kinds build a new store in each closure, which makes the read
  // start from the cut file on disk and not from what an earlier store still holds in memory.
  const std::vector<Kind> kinds = {
      {"edit", project / "edit.json", [&] { EditDocument(manifest).save(project); },
       [&] { return EditDocument::loadReporting(project, manifest).note(); },
       [&] { EditDocument(manifest).save(project); }},
      {"transcript", project / "transcript.json", [] {},
       [&] { return sentenceOf([&] { return Transcript::load(project) ? "read" : "none"; }); },
       [&] {
         // Transcribing again is what writes a new one: it keeps the old one first.
         Transcript::setAsideUnreadable(project, 1772719629);
         // Has to follow the set-aside call: this writes an empty transcript under the same name,
         // and the old bytes must have moved by then.
         Transcript{}.save(project);
       }},
      {"dub", DubScript::directory(project, "hi-IN") / DubScript::kFile, [&] { dub.save(project); },
       [&] { return sentenceOf([&] { return DubScript::load(project, "hi-IN").note(); }); },
       [&] { dub.save(project); }},
      {"plan", project / VideoPlan::fileName, [&] { plan.save(project); },
       [&] { return VideoPlan::load(project).note(); }, [&] { plan.save(project); }},
      {"shoot", Shoot::fileURL(shoot.id, shoots), [&] { shoot.save(shoots); },
       [&] { return Shoot::load(Shoot::fileURL(shoot.id, shoots)).note(); }, [&] { shoot.save(shoots); }},
      {"shot list", project / ShotList::fileName, [&] { ShotList::save({walkthrough}, project); },
       [&] { return ShotList::read(project).note(); }, [&] { ShotList::save({walkthrough}, project); }},
      {"song", songFolder / "song.json", [&] { song.save(songFolder); },
       [&] { return SongResult::Made::read(songFolder).note(); }, [&] { song.save(songFolder); }},
      {"voiceover", voiceover.timingFile,
       [&] {
         // The folder is made here, before the file is written; the song above leaves that to its
         // own save.
         fs::create_directories(voiceFolder);
         // Writing and reading are given the same ownFile and decode, so one rule decides in both
         // directions what counts as a good voiceover.
         writeOwnFile(voiceover.timingFile, VoiceoverResult::ownFile, VoiceoverResult::decode,
                      voiceover.toJson().dump(2));
       },
       [&] {
         return readOwnFile<VoiceoverResult>(voiceover.timingFile, VoiceoverResult::ownFile, VoiceoverResult::decode)
             .note();
       },
       [&] {
         writeOwnFile(voiceover.timingFile, VoiceoverResult::ownFile, VoiceoverResult::decode,
                      voiceover.toJson().dump(2));
       }},
      {"drone", droneFolder / DroneInfo::fileName,
       [&] {
         fs::create_directories(droneFolder);
         DroneInfo::save(drone, droneFolder);
       },
       [&] { return DroneInfo::load(droneFolder).note(); }, [&] { DroneInfo::save(drone, droneFolder); }},
      {"recipes", support / RecipeStore::fileName, [&] { RecipeStore(support).upsert(recipe); },
       [&] { return RecipeStore(support).takeSetAsideNote(); }, [&] { RecipeStore(support).upsert(recipe); }},
      {"posts", support / PostStore::kFileName, [&] { PostStore(support).add(post); },
       [&] { return PostStore(support).takeSetAsideNote(); }, [&] { PostStore(support).add(post); }},
      {"accounts", support / AccountStore::kFileName,
       [&] {
         AccountStore(support, settings, secrets).upsert(account, SocialCredential{"token", {}, {}, {}});
       },
       [&] {
         // Constructing the store is the read under test. It has no note to return, so the empty
         // answer leaves the log as the only place where the file name can turn up.
         AccountStore reading(support, settings, secrets);
         return std::string();  // told in the log
       },
       [&] {
         AccountStore(support, settings, secrets).upsert(account, SocialCredential{"token", {}, {}, {}});
       }},
      {"layouts", support / LayoutStore::fileName, [&] { LayoutStore(support).save(design); },
       [&] { return LayoutStore(support).takeSetAsideNote(); }, [&] { LayoutStore(support).save(design); }},
      {"memory", support / MemoryStore::fileName,
       [&] { MemoryStore(support / MemoryStore::fileName).update([](CreatorMemory& m) { m.addTerm("Brevanto"); }); },
       [&] { return MemoryStore(support / MemoryStore::fileName).takeSetAsideNote(); },
       [&] { MemoryStore(support / MemoryStore::fileName).update([](CreatorMemory& m) { m.addTerm("Zorbit"); }); }},
      {"brain", support / CreatorBrain::fileName, [&] { CreatorBrain::save(support / CreatorBrain::fileName, brain); },
       [&] {
         (void)CreatorBrain::load(support / CreatorBrain::fileName);
         return std::string();  // told in the log
       },
       [&] { CreatorBrain::save(support / CreatorBrain::fileName, brain); }},
      {"flows", flows / flow.flow.id / UserFlowStore::kFlowFile, [&] { UserFlowStore(flows).save(flow); },
       [&] {
         // As with the accounts, building the store is what reads the folder, and the test relies
         // on the log alone.
         UserFlowStore reading(flows);
         return std::string();  // told in the log
       },
       [&] { UserFlowStore(flows).save(flow); }},
      {"skills (a taught style)", skills.root / "style-calm" / "style.json", [&] { saveStyle(skills, style); },
       [&] { return sentenceOf([&] { return loadStyle(skills, "Calm").second.name; }); },
       [&] { saveStyle(skills, style); }},
      {"library index", libraryIndex, [&] { LibraryModel::saveIndex(libraryIndex, {indexed}, {}); },
       [&] {
         (void)LibraryModel::readIndex(libraryIndex);
         return std::string();  // told in the log
       },
       [&] { LibraryModel::saveIndex(libraryIndex, {indexed}, {}); }},
  };

  // The handler is one for the whole process, so the earlier one is kept here to be put back after
  // the loop.
  const QtMessageHandler before = qInstallMessageHandler(keepLog);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    kind.make();
    // The transcript's make does nothing and counts on the demo project to bring the file, so this
    // also proves that there is something to cut.
    ASSERT_TRUE(fs::is_regular_file(kind.file)) << kind.file;
    std::string bytes = readFile(kind.file);
    // The size is unsigned: with fewer than 40 bytes the subtraction below would wrap to a huge
    // number. More than 40 also means that the cut file is not empty.
    ASSERT_GT(bytes.size(), 40u);
    // Drops the tail, as a write that stopped early would: a file of 100 bytes keeps its first 60.
    // `bytes` then serves as the fingerprint to search for.
    bytes.resize(bytes.size() - 40);
    // Writes straight to the path, not through the kind's own save, which could set the good file
    // aside before the test begins.
    writeFileAtomically(kind.file, bytes);

    // Forgets what the make step and the kinds before this one logged, so that a file name found
    // below comes from this read.
    logged().clear();
    const std::string told = kind.read();
    // The answer and the log are joined, so a kind may name the file in either of them.
    std::string heard = told;
    for (const auto& line : logged()) heard += "\n" + line;
    // The bytes may be under a new name or still under the old one: a reader that refuses and
    // leaves the file alone passes here too.
    const auto kept = holding(kind.file.parent_path(), bytes);
    ASSERT_TRUE(kept) << "what the file held is still there";
    // Looks for the name alone, not the full path, so a sentence that gives just the file name is
    // enough.
    EXPECT_NE(heard.find(kept->filename().string()), std::string::npos) << "the caller is told where it is: " << heard;

    kind.save();
    // Searches again instead of reusing `kept`: a file that the read left in place has to be moved
    // by the save, so its name may be different now.
    const auto after = holding(kind.file.parent_path(), bytes);
    ASSERT_TRUE(after) << "the save after it kept what the file held";
    // The old name now belongs to the new save. If the cut bytes were still found there, the save
    // would have written nothing.
    EXPECT_NE(*after, kind.file);
  }
  qInstallMessageHandler(before);
}

}  // namespace
}  // namespace brevanto
