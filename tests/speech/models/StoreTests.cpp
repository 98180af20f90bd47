/*
 * Exercises the Indian-language model store and the folder swap on real scratch folders, with
 * short text files in place of weights. The helpers lay out a model folder, the store functions
 * inspect, import or remove it, and the tests then compare the returned description with what is
 * left on disk. Changes are checked from both sides: the new model must arrive whole, and a
 * refusal must leave the installed one and no staging folder. Changes to one store exclude each
 * other through a lock, which is tested by holding it during the calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "speech/models/FolderSwap.h"
#include "speech/models/IndicModelStore.h"
#include "support/ScratchFolder.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace IndicModelStore;
using testing::ScratchFolder;

// Creates the parent folders first, since an ofstream does not. The stream is a temporary, so it
// is flushed and closed by the end of the statement and the file can be read right after. An
// existing file is overwritten.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The five asset files and the given model items (folders with one file inside).
void writeModel(const fs::path& folder, const std::vector<std::string>& items) {
  // The text names the folder it was written into, for example "vocab.json of chosen" against
  // "vocab.json of indic". Import tests use this to tell whose copy ended up in the store.
  for (auto name : requiredFiles) write(folder / name, std::string(name) + " of " + folder.filename().string());
  // Items are folders in both forms, so copying one has to descend into it; the file inside shows
  // that it did.
  for (const auto& item : items) write(folder / item / "Manifest.json", "{}");
}

// Gives the message of an Error, or "done" when the action returns. Other exception types are not
// caught and fail the test.
std::string failure(auto&& action) {
  try {
    action();
    return "done";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(IndicModelStore, FindsTheCompleteModelAndItsPreferredBuild) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    std::optional<Build> build;
  };
  // The build decides before the form: a pal8 model is preferred to fp16 whichever of them is
  // compiled. An int4 build or a model with another name doesn't count, even with all the asset
  // files present.
  for (const Case& c : {
           Case{"both builds", {"IndicConformerCTC-pal8.mlmodelc", "IndicConformerCTC-fp16.mlpackage"}, Build::pal8},
           Case{"only a compiled fp16", {"IndicConformerCTC-fp16.mlmodelc"}, Build::fp16},
           Case{"only a pal8 package", {"IndicConformerCTC-pal8.mlpackage"}, Build::pal8},
           Case{"no model", {"IndicConformerCTC-int4.mlpackage", "other.mlmodelc"}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeModel(folder.path(), c.items);
    // The two functions must agree: a folder is complete exactly when a model is found in it.
    EXPECT_EQ(isComplete(folder.path()), c.build.has_value());
    const auto found = installed(folder.path());
    // Stops the case here on a mismatch, so the dereferences below work on values that exist.
    ASSERT_EQ(found.has_value(), c.build.has_value());
    if (found) {
      EXPECT_EQ(found->build, *c.build);
      EXPECT_EQ(found->directory, folder.path());
      EXPECT_FALSE(found->version.has_value());
    }
  }
  // Takes away one asset at a time while both builds stay, so the missing asset alone explains the
  // refusal.
  for (auto missing : requiredFiles) {
    SCOPED_TRACE(std::string(missing));
    ScratchFolder folder;
    writeModel(folder.path(), {"IndicConformerCTC-pal8.mlmodelc", "IndicConformerCTC-fp16.mlpackage"});
    fs::remove(folder / missing);
    EXPECT_FALSE(isComplete(folder.path()));
    EXPECT_FALSE(installed(folder.path()).has_value());
  }
  // A folder that does not exist is reported as no model, not as an error.
  EXPECT_FALSE(installed("/nonexistent/models/indic").has_value());
  // The store's place is worked out from the text of the path alone; this folder need not exist.
  EXPECT_EQ(directory("/home/a/.local/share/Brevanto"), fs::path("/home/a/.local/share/Brevanto/Models/indic"));
}

TEST(IndicModelStore, VersionTextIsTrimmedAndAbsentWhenUnreadable) {
  struct Case {
    const char* name;
    // With nullopt the version file is not written at all, which is a different case from writing
    // one that can't be used.
    std::optional<std::string> contents;
    std::optional<std::string> version;
  };
  for (const Case& c : {
           Case{"a version and a line break", "2024.11-r3\n", "2024.11-r3"},
           Case{"spaces and lines on both sides", " \n\t v7 \r\n\n", "v7"},
           Case{"an empty file", "", ""},
           Case{"no file", std::nullopt, std::nullopt},
           Case{"not UTF-8", "v\xFF\xFE", std::nullopt},
           Case{"far too long for a version", std::string(maxVersionBytes + 1, 'v'), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeModel(folder.path(), {"IndicConformerCTC-pal8.mlpackage"});
    if (c.contents) write(folder / versionFileName, *c.contents);
    const auto found = installed(folder.path());
    // An unreadable or oversized version file costs only the version; the model itself still
    // counts as installed.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, c.version);
  }
}

TEST(IndicModelStore, BytesCountWhatTheFolderHoldsButNotWhatItLinksTo) {
  ScratchFolder folder;
  const fs::path model = folder / "indic";
  writeModel(model, {"IndicConformerCTC-pal8.mlpackage"});
  // Taken as a baseline, so the checks below measure growth and don't depend on the size of the
  // small files.
  const auto before = installed(model)->bytes;
  EXPECT_GT(before, 0);

  // Hidden by its leading dot and inside a new subfolder, so the count must go below the top level
  // and include dot files.
  write(model / "IndicConformerCTC-pal8.mlpackage" / "Data" / ".hidden.bin", std::string(256 * 1024, 'x'));
  const auto withHidden = installed(model)->bytes;
  // A lower bound only: the 262144 new bytes must be counted, but the total may grow by more.
  EXPECT_GE(withHidden - before, 256 * 1024);

  write(folder / "outside.bin", std::string(1024 * 1024, 'y'));
  fs::create_symlink(folder / "outside.bin", model / "link.bin");
  // This link points at the folder that contains the model, so a walk that followed it would come
  // round to the model again.
  fs::create_directory_symlink(folder.path(), model / "loop");
  // Exact equality: neither the 1 MiB behind the first link nor the links themselves may add to
  // the total.
  EXPECT_EQ(installed(model)->bytes, withHidden);
}

TEST(IndicModelStore, AddressesAreHttpsOrThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c :
       {Case{"https://models.example.org/indic/manifest.json", true}, Case{"HTTPS://models.example.org/m.json", true},
        Case{"http://127.0.0.1:8080/m.json", true}, Case{"http://localhost/m.json", true},
        Case{"http://models.example.org/m.json", false}, Case{"http://127.0.0.2/m.json", false},
        Case{"http:///m.json", false}, Case{"ftp://models.example.org/m.json", false},
        Case{"file:///etc/passwd", false}, Case{"models.example.org/m.json", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isAllowedURL(QUrl(QString::fromUtf8(c.url))), c.allowed);
  }
}

TEST(IndicModelStore, ManifestAddressComesFromTheSettingElseTheBuild) {
  const std::string bundled = "https://models.example.org/indic.json";
  struct Case {
    const char* name;
    std::optional<std::string> setting;
    std::optional<std::string> bundled;
    std::optional<std::string> url;
  };
  // A setting that is present settles the matter. If it is refused or cannot be parsed, the result
  // is no address, so a mistyped setting does not quietly download from the bundled one.
  for (const Case& c : {
           Case{"no setting: the build's address", std::nullopt, bundled, bundled},
           Case{"neither", std::nullopt, std::nullopt, std::nullopt},
           Case{"the setting wins", "http://localhost:9000/m.json", bundled, "http://localhost:9000/m.json"},
           Case{"a refused setting gives nothing, not the build's address", "http://example.org/m.json", bundled,
                std::nullopt},
           Case{"an address that does not parse gives nothing", "https://[::1/m.json", bundled, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const auto url = manifestURL(c.setting, c.bundled);
    ASSERT_EQ(url.has_value(), c.url.has_value());
    if (url) {
      EXPECT_EQ(url->toString().toStdString(), *c.url);
    }
  }
}

TEST(IndicModelStore, ImportCopiesOneFormOfTheBuildAndReplacesTheOldModelWhole) {
  ScratchFolder folder;
  const fs::path store = directory(folder / "support");
  // The store starts with another build, a version file and a stray file. None of them may survive
  // the import.
  writeModel(store, {"IndicConformerCTC-fp16.mlpackage"});
  write(store / versionFileName, "downloaded-1\n");
  write(store / "extra-from-download.bin", "x");

  const fs::path source = folder / "chosen";
  // The source offers pal8 in both forms and fp16 as well; the import must take a single one of
  // the three.
  writeModel(source, {"IndicConformerCTC-pal8.mlmodelc", "IndicConformerCTC-pal8.mlpackage",
                      "IndicConformerCTC-fp16.mlpackage"});
  write(source / "notes.txt", "stays behind");

  const Installed result = importModel(source, store);
  EXPECT_EQ(result.build, Build::pal8);
  EXPECT_EQ(result.directory, store);
  EXPECT_FALSE(result.version.has_value()) << "an imported model has no version";
  std::vector<std::string> names;
  // Lists the top level of the store, so anything left over or copied too much shows up as an
  // extra name.
  for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no specified order.
  std::sort(names.begin(), names.end());
  // The compiled pal8 form is taken, without its package and without fp16, beside the five assets.
  // Notes.txt is not copied, since the import picks by name instead of copying the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"IndicConformerCTC-pal8.mlmodelc", "assets.json", "language_columns.json",
                                             "preprocessor.bin", "preprocessor.json", "vocab.json"}));
  EXPECT_TRUE(fs::exists(store / "IndicConformerCTC-pal8.mlmodelc" / "Manifest.json"));
  EXPECT_EQ(readFile(store / "vocab.json"), "vocab.json of chosen");
  // The staging folder lies beside the store, in the same parent, and has to be gone once the
  // import is through.
  EXPECT_FALSE(fs::exists(store.parent_path() / importingFolderName));
  EXPECT_TRUE(fs::exists(source / "notes.txt"));
}

TEST(IndicModelStore, RefusedOrFailedImportsLeaveTheInstalledModel) {
  ScratchFolder folder;
  const fs::path store = directory(folder / "support");
  writeModel(store, {"IndicConformerCTC-fp16.mlpackage"});
  const auto before = installed(store);
  ASSERT_TRUE(before.has_value());

  struct Case {
    const char* name;
    // Runs on a freshly written source folder and spoils it in the one way the case is about.
    std::function<void(const fs::path&)> damage;
    std::string sentence;
  };
  for (const Case& c : {
           Case{"two asset files missing",
                [](const fs::path& s) {
                  fs::remove(s / "preprocessor.json");
                  fs::remove(s / "assets.json");
                },
                "That folder is missing preprocessor.json, assets.json."},
           Case{"no model", [](const fs::path& s) { fs::remove_all(s / "IndicConformerCTC-pal8.mlpackage"); },
                "That folder has no IndicConformerCTC-pal8 or -fp16 model (.mlpackage or .mlmodelc)."},
           Case{"an asset that cannot be copied",
                [](const fs::path& s) {
                  // A folder takes the name of the file, so the name is still there and the import
                  // gets past its check for missing files. It then fails while copying, after
                  // staging has begun.
                  fs::remove(s / "vocab.json");
                  fs::create_directory(s / "vocab.json");
                },
                ""},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path source = folder / "chosen";
    // The source is shared by the cases, so the damage done by the previous one has to be cleared
    // first.
    fs::remove_all(source);
    writeModel(source, {"IndicConformerCTC-pal8.mlpackage"});
    c.damage(source);
    const std::string sentence = failure([&] { importModel(source, store); });
    if (!c.sentence.empty()) {
      EXPECT_EQ(sentence, c.sentence);
    } else {
      // Only the beginning of the message is compared here; the rest is left open.
      EXPECT_TRUE(sentence.starts_with("Could not copy vocab.json into the model folder")) << sentence;
    }
    // The store is not set up again between cases, so each one also starts from what the earlier
    // refusals left.
    EXPECT_EQ(installed(store), before);
    // "of indic" marks the store's own copy; the source's would read "of chosen".
    EXPECT_EQ(readFile(store / "vocab.json"), "vocab.json of indic");
    EXPECT_FALSE(fs::exists(store.parent_path() / importingFolderName));
  }
}

TEST(IndicModelStore, OneChangeAtATimeAndRemovalOfWhatIsNotThere) {
  ScratchFolder folder;
  const fs::path store = directory(folder.path());
  const fs::path source = folder / "chosen";
  writeModel(source, {"IndicConformerCTC-pal8.mlpackage"});
  {
    // Takes the lock before the store folder exists, so locking must not depend on a model being
    // installed.
    ChangeLock running(store);
    const std::string busy =
        "Another import, download or removal of the Indian-language model is running; try again when it has "
        "finished.";
    // A change that finds the lock held fails at once. If it waited instead, this test would hang,
    // since the holder is the same thread.
    EXPECT_EQ(failure([&] { importModel(source, store); }), busy);
    EXPECT_EQ(failure([&] { IndicModelStore::remove(store); }), busy);
    // The refused import must not have created anything in the store's place.
    EXPECT_FALSE(fs::exists(store));
  }
  // The block's end released the lock. The same call that was refused above now goes through,
  // though there is nothing to remove.
  EXPECT_EQ(failure([&] { IndicModelStore::remove(store); }), "done") << "a folder that is not there is no failure";
  importModel(source, store);
  EXPECT_TRUE(isComplete(store));
  IndicModelStore::remove(store);
  EXPECT_FALSE(fs::exists(store));
  // Removal affects the store's copy; the folder it was imported from stays.
  EXPECT_TRUE(fs::exists(source / "vocab.json"));
}

TEST(FolderSwap, TheNewFolderTakesThePlaceOrNothingChanges) {
  // Runs the same steps through both ways of replacing a folder, so they are held to the same
  // outcome.
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchanged in one rename" : "moved aside and back");
    ScratchFolder folder;
    // Both lie in one parent folder and so on one file system, which a rename needs.
    const fs::path target = folder / "indic", replacement = folder / "indic.download";
    auto replace = [&] {
      exchange ? replaceFolder(replacement, target) : replaceFolderByMovingAside(replacement, target);
    };
    write(replacement / "new.txt", "new");
    replace();
    EXPECT_EQ(readFile(target / "new.txt"), "new") << "into an empty place";
    EXPECT_FALSE(fs::exists(replacement));

    // Uses another file name than the first round, so a merge of the old and new folders would be
    // noticed.
    write(replacement / "newer.txt", "newer");
    replace();
    EXPECT_TRUE(fs::exists(target / "newer.txt"));
    EXPECT_FALSE(fs::exists(target / "new.txt")) << "the old folder goes whole";
    EXPECT_FALSE(fs::exists(replacement));

    // The replacement was used up by the previous call. The failure must leave the target in
    // place, also in the form that moves it aside.
    EXPECT_THROW(replace(), FileError) << "nothing to put in place";
    EXPECT_TRUE(fs::exists(target / "newer.txt"));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(folder.path())) left.push_back(e.path());
    // Looks at the whole parent folder, because a folder set aside could have a name this test
    // doesn't know.
    EXPECT_EQ(left, std::vector<fs::path>{target}) << "no folder set aside is left behind";
  }
}

}  // namespace
}  // namespace brevanto
