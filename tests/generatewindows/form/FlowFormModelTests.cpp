// The flow form's model: defaults, licence and consent, pieces, files and masks, the
// first missing step, the summary and the make label, keeping takes, and the lyrics
// assistant with its fit report.

#include <fstream>

#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "generate/inputs/PrivateFolder.h"
#include "generatewindows/form/FlowFormModel.h"
#include "voice/SongTradition.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include "generate/ReadyPod.h"
#include "support/FakeKeyring.h"
#include "support/MediaFiles.h"
#include "support/ScratchFolder.h"
#include "support/TaskTesting.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Slot = Ingredients::Slot;

ComfyFlow flowFrom(const std::string& json) { return ComfyFlow::fromJson(parseJson(json)); }

// Splices its arguments into the JSON as they are. Inputs must be a whole array, and extra goes
// right before the closing brace, so it has to start with a comma, as in `, "sound": true`. There
// is no graph, so these flows suit tests of the form and not of a run.
std::string flowJson(const std::string& id, const std::string& output, const std::string& inputs,
                     const std::string& extra = "") {
  return R"({"id": ")" + id + R"(", "title": "T", "summary": "s", "category": "other", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": ")" +
         output + R"(", "estimatedSeconds": 90, "inputs": )" + inputs + extra + "}";
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk when
// the path is returned.
fs::path touch(const fs::path& file, const std::string& bytes = "x") {
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Holds what outlives a form: settings in a scratch folder, a fake keyring and a center. The
// members build on the ones above them, so their order matters. Several forms can be opened on one
// fixture, which is how the tests see what one form leaves for the next.
struct Form {
  testing::ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *settings};
  PodManager pods{dir / "pod.json", {}, {}, nullptr, [] { return false; }};
  GenerateCenter center{pods, false, dir / "support", settings.get()};
  Form() {
    testing::ensureOffscreenApplication();
    fs::create_directories(dir / "scratch");
  }
  // Gives a new copy each time, so a test can put in its own mask reader or lyrics writer without
  // touching other forms. Left as it is, the copy has neither.
  FlowFormModel::Services services() {
    FlowFormModel::Services s;
    s.settings = settings.get();
    s.secrets = &secrets;
    s.scratch = dir / "scratch";
    s.songLibrary = dir / "songs";
    return s;
  }
  // Without a project the form uses the history kept for the flow alone. The form refers to the
  // fixture's center, settings and secrets, so it must go before the fixture does.
  std::unique_ptr<FlowFormModel> open(const ComfyFlow& flow, std::optional<fs::path> project = std::nullopt,
                                      std::optional<FlowFormModel::Services> given = std::nullopt) {
    return std::make_unique<FlowFormModel>(center, flow, project, given.value_or(services()));
  }
};

// Tests take inputs by position: index 1 is the mask, painted on "video". "photo" is optional and
// "prompt" is the one with a default, so a new form still lacks the video and then the mask.
const char* kMaskInputs = R"([{"key": "video", "label": "Video", "kind": "video"},
  {"key": "mask", "label": "Where", "kind": "mask", "paintOn": "video"},
  {"key": "photo", "label": "Photo", "kind": "image", "required": false},
  {"key": "prompt", "label": "Prompt", "kind": "text", "defaultValue": "sky"}])";

// Consent to a licence, results and the agreement of a person are kept in the settings, so each is
// stored first and a form opened after it to read it back.
TEST(FlowFormModel, OpensWithDefaultsLicenceConsentAndHistory) {
  Form f;
  struct Case {
    const char* name;
    bool optIn;
    std::vector<QString> stored;
    bool accepted;
  };
  // The stored names matter for opt-in licences alone, and there the name must match to the
  // letter: "flux dev" does not accept "Flux Dev". The first row is accepted although its list
  // holds an unrelated name.
  const Case cases[] = {{"not opt-in", false, {"other"}, true},
                        {"opt-in, stored exactly", true, {"Flux Dev"}, true},
                        {"opt-in, other letter case", true, {"flux dev"}, false},
                        {"opt-in, nothing stored", true, {}, false}};
  for (const Case& c : cases) {
    QStringList list;
    for (const QString& s : c.stored) list << s;
    f.settings->set(flow_settings::acceptedLicences, list);
    ComfyFlow flow = flowFrom(flowJson("f", "image", kMaskInputs));
    // Replaces the MIT licence from the JSON, so that the opt-in mark varies while the rest of the
    // flow stays the same.
    flow.licence = {"Flux Dev", c.optIn, std::nullopt};
    EXPECT_EQ(f.open(flow)->licenceAccepted(), c.accepted) << c.name;
  }
  const auto form = f.open(flowFrom(flowJson("f", "image", kMaskInputs)));
  EXPECT_EQ(form->values(), (RunValues{{"prompt", "sky"}})) << "only inputs with a default have a value";
  EXPECT_TRUE(form->files().empty());
  EXPECT_FALSE(form->shown());
  EXPECT_FALSE(form->personAgreed());

  // The history kept for the flow without a project, and the consent given before.
  const fs::path earlier = touch(f.dir / "earlier.png");
  // Written through a separate history object on the same settings, so the next form can know of
  // it just from the store.
  FlowResultHistory{*f.settings}.add({earlier}, "f", std::nullopt, std::chrono::system_clock::now());
  PersonConsent{*f.settings}.agree();
  const auto again = f.open(flowFrom(flowJson("f", "image", kMaskInputs)));
  ASSERT_EQ(again->history().size(), 1u);
  EXPECT_EQ(again->shown(), earlier);
  EXPECT_TRUE(again->personAgreed());
  EXPECT_TRUE(f.open(flowFrom(flowJson("f", "image", kMaskInputs)), f.dir / "project")->history().empty())
      << "another project keeps another history";
}

TEST(FlowFormModel, FieldsTellOnlyOfChangesButTakesAlways) {
  Form f;
  const auto form = f.open(flowFrom(flowJson("f", "image", kMaskInputs)));
  QSignalSpy lyrics(form.get(), &FlowFormModel::lyricsAssistChanged);
  QSignalSpy values(form.get(), &FlowFormModel::valuesChanged);
  // A new form is already idle with an empty text, so this assignment changes nothing and must
  // stay silent. The same holds for setting "prompt" to its default "sky" below.
  form->setLyricsAssist({FlowFormModel::LyricsAssist::idle, {}});
  form->setValue("prompt", "sky");
  EXPECT_EQ(lyrics.count(), 0);
  EXPECT_EQ(values.count(), 0);
  form->setValue("prompt", "sea");
  EXPECT_EQ(values.count(), 1);
  QSignalSpy pieces(form.get(), &FlowFormModel::piecesChanged);
  form->setPiece(std::nullopt, Slot::prop);
  EXPECT_EQ(pieces.count(), 1) << "removing a piece tells even when there was none";
}

// Follows one mask through its life: no source, a frame to paint on, the saved picture, the
// reopened strokes, and its removal when the source changes.
TEST(FlowFormModel, MasksFollowTheirSourceAndPaintingReopensTheStrokes) {
  Form f;
  auto services = f.services();
  int reads = 0;
  // The picture is 64 by 36 while the stated size is 1920 by 1080. The two differ so that the
  // checks can tell whether the canvas and the saved mask follow the source's size or that of the
  // smaller frame.
  services.maskFrame = [&reads](fs::path file) {
    ++reads;
    if (file.filename() == "broken.mov") throw Error("unreadable");
    FlowFormModel::Picture p;
    p.image = QImage(64, 36, QImage::Format_RGB32);
    p.width = 1920;
    p.height = 1080;
    return p;
  };
  ComfyFlow flow = flowFrom(flowJson("../evil", "video", kMaskInputs));
  const auto form = f.open(flow, std::nullopt, services);
  const ComfyFlow::Input maskInput = flow.inputs[1];

  form->paintMask(maskInput);
  EXPECT_FALSE(form->painting()) << "no source, nothing to paint on";
  // No such file exists; the stub looks at the name alone.
  form->setFile(f.dir / "a.mov", "video");
  form->paintMask(maskInput);
  // The frame is read asynchronously, so painting opens some time after paintMask returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->painting().has_value(); }, 5000));
  EXPECT_EQ(form->painting()->canvas.width, 1920);
  EXPECT_TRUE(form->painting()->canvas.strokes.empty());

  // Works on a copy, as an editor would: the form learns of the strokes through saveMask, which
  // also closes the painting.
  MaskCanvas painted = form->painting()->canvas;
  painted.begin({0.05, 0.1}, 0.02, false);
  painted.extend({0.2, 0.3});
  form->saveMask(painted);
  EXPECT_FALSE(form->painting());
  ASSERT_TRUE(form->files().contains("mask"));
  const fs::path png = form->files().at("mask");
  EXPECT_EQ(png.parent_path(), f.dir / "scratch");
  // The id "../evil" becomes "-.-evil": the leading dot and the slash turn into dashes and the
  // second dot stays. The name therefore can't lead out of the scratch folder.
  EXPECT_EQ(png.filename().string().rfind("-.-evil-mask-", 0), 0u) << png << ": no path of the flow's id escapes";
  EXPECT_TRUE(fs::exists(png));
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(1920, 1080));

  // Painting again reopens the strokes.
  form->paintMask(maskInput);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->painting().has_value(); }, 5000));
  EXPECT_EQ(form->painting()->canvas, painted);
  // Closes the editor without saving. The mask saved before stays, as the check after the next
  // setFile shows.
  form->setPainting(std::nullopt);

  // Another source drops the mask, its canvas and frame, and its file.
  form->setFile(f.dir / "photo.png", "photo");
  EXPECT_TRUE(form->files().contains("mask")) << "a source the mask isn't painted on changes nothing";
  form->setFile(f.dir / "b.mov", "video");
  EXPECT_FALSE(form->files().contains("mask"));
  EXPECT_TRUE(form->masks().empty());
  EXPECT_TRUE(form->maskFrames().empty());
  EXPECT_FALSE(fs::exists(png)) << "the dropped mask's picture is removed";

  // A mask input that was chosen as a file, not painted, keeps it when the source changes.
  form->setFile(f.dir / "own-mask.png", "mask");
  // The rule that drops a mask covers masks the form painted itself. This one is the person's own
  // file, so a new source leaves it in place.
  form->setFile(f.dir / "c.mov", "video");
  EXPECT_EQ(form->files().at("mask"), f.dir / "own-mask.png");

  // The reader's "unreadable" doesn't reach the person: the form words its own message and names
  // the file without its folder.
  form->setFile(f.dir / "broken.mov", "video");
  form->paintMask(maskInput);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->error().has_value(); }, 5000));
  EXPECT_EQ(*form->error(), "Couldn't read the first frame of broken.mov.");
  EXPECT_FALSE(form->painting());
}

// Scratch files go in two ways. A form deletes its own when it is destroyed, and a sweep by age
// takes those that were left behind.
TEST(FlowFormModel, ScratchFilesGoWithTheForm) {
  Form f;
  auto services = f.services();
  services.maskFrame = [](fs::path) {
    FlowFormModel::Picture p;
    p.image = QImage(8, 8, QImage::Format_RGB32);
    p.width = p.height = 8;
    return p;
  };
  ComfyFlow flow = flowFrom(flowJson("f", "video", kMaskInputs));
  auto form = f.open(flow, std::nullopt, services);
  form->setFile(f.dir / "a.mov", "video");
  form->paintMask(flow.inputs[1]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->painting().has_value(); }, 5000));
  // Even a canvas without strokes is written as a picture, which is all this test needs.
  form->saveMask(form->painting()->canvas);
  const fs::path png = form->files().at("mask");
  ASSERT_TRUE(fs::exists(png));
  form.reset();
  EXPECT_FALSE(fs::exists(png));

  const fs::path stale = touch(f.dir / "scratch" / "old.png");
  // Set back 30 hours, the file is past the kStaleScratch limit, while the one made next is new.
  // The sweep returns how many files it removed, here 1.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(30));
  const fs::path fresh = touch(f.dir / "scratch" / "new.png");
  EXPECT_EQ(sweepOlderThan(f.dir / "scratch", FlowFormModel::kStaleScratch), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
}

// The form names one missing step at a time. For an ingredients flow it asks for a person, then
// for that person's consent, then for the inputs still without a value.
TEST(FlowFormModel, TheFirstMissingStepAndTheSummary) {
  Form f;
  const std::string ingredients = R"([{"key": "sheet", "label": "Sheet", "kind": "image", "assist": "ingredients"},
    {"key": "prompt", "label": "Prompt", "kind": "text"}])";
  auto form = f.open(flowFrom(flowJson("i", "video", ingredients)));
  // An outfit alone doesn't do: the sheet needs a person, whatever other pieces there are.
  form->setPiece(f.dir / "coat.png", Slot::outfit);
  EXPECT_EQ(form->missingStep(), "Add a person");
  form->setPiece(f.dir / "me.png", Slot::person);
  EXPECT_EQ(form->missingStep(), "Confirm the person agreed");
  form->agreePerson();
  EXPECT_TRUE(PersonConsent{*f.settings}.agreed()) << "stored for every form";
  EXPECT_EQ(form->missingStep(), "Add prompt") << "the sheet input itself is never missing";
  // Missing means that the key has no entry. Storing an empty string makes an entry, so the step
  // is done.
  form->setValue("prompt", "");
  EXPECT_EQ(form->missingStep(), std::nullopt) << "an empty text is a value";
  form->setPieceLabel(Slot::outfit, "red coat");
  form->setValue("prompt", "dancing");
  // The person comes first although the outfit was added before it; pieces are ordered by slot and
  // not by time.
  EXPECT_EQ(form->pieceItems().front().slot, Slot::person);
  EXPECT_EQ(form->promptPreview(),
            Ingredients::phrase({{Slot::person, ""}, {Slot::outfit, "red coat"}}, "dancing", ""));

  const auto plain = f.open(flowFrom(flowJson("m", "video", kMaskInputs)));
  EXPECT_EQ(plain->missingStep(), "Add video");
  plain->setFile(f.dir / "a.mov", "video");
  // The verb follows the kind of input, "Paint" for a mask and "Add" for a file, and the label
  // "Where" is put in lower case.
  EXPECT_EQ(plain->missingStep(), "Paint where") << "optional photo and defaulted prompt are not asked for";

  struct Summary {
    std::string output, extra, values, expected;
  };
  // 5.9 seconds is cut to 5, not rounded to 6. "seconds" serves where there is no usable
  // "duration". Values that make no sense are left out instead of shown: "wide" is no ratio, "5"
  // is a string and 1e300 is far out of range, so the last row is left with "Audio".
  const Summary summaries[] = {
      {"video", R"(, "sound": true)", R"({"duration": 5.9, "aspect": "9:16"})", "Video + sound \u00B7 5 s \u00B7 9:16"},
      {"video", "", R"({"aspect": "wide"})", "Video"},
      {"image", "", R"({"seconds": 3})", "Image \u00B7 3 s"},
      {"audio", "", R"({"duration": "5", "seconds": 1e300})", "Audio"},
  };
  for (const Summary& s : summaries) {
    auto m = f.open(flowFrom(flowJson("s", s.output, "[]", s.extra)));
    RunValues values;
    const Json given = parseJson(s.values);
    for (auto it = given.begin(); it != given.end(); ++it) values[it.key()] = it.value();
    // Sets the values as a whole, including keys the flow has no input for; its input list is
    // empty here.
    m->setValues(values);
    EXPECT_EQ(m->outputSummary(), s.expected) << s.values;
  }
}

TEST(FlowFormModel, TheMakeLabelAndTheGPUKey) {
  Form f;
  // The cloud choice changes the price and not the time: both labels say 12 minutes, at $0.12 and
  // at $0.09.
  f.pods.setSecureCloud(true);
  auto form = f.open(flowFrom(flowJson("f", "image", "[]")));
  EXPECT_EQ(form->makeLabel(), "Make \u00B7 about 12 min \u00B7 ~$0.12");
  f.pods.setSecureCloud(false);
  EXPECT_EQ(form->makeLabel(), "Make \u00B7 about 12 min \u00B7 ~$0.09");
  ComfyFlow huge = flowFrom(flowJson("h", "image", "[]"));
  // Infinity can't be added up or shown, so the label falls back to the figure without an
  // estimate: about 11 minutes, where the usual 90 seconds give about 12.
  huge.estimatedSeconds = std::numeric_limits<double>::infinity();
  EXPECT_EQ(f.open(huge)->makeLabel(), "Make \u00B7 about 11 min \u00B7 ~$0.08") << "a bad estimate counts as none";

  // The keyring is empty. The refusal is there as soon as make returns, before a run begins, so no
  // waiting is needed.
  form->make();
  EXPECT_EQ(form->error(), std::string(FlowFormModel::kNoGPUKey));
  EXPECT_FALSE(form->running());
  // The count is taken after the first press has looked for the key. Five more presses must leave
  // it as it is, because asking a keyring again and again can be slow or prompt the person.
  const int reads = f.keyring.reads;
  for (int i = 0; i < 5; ++i) form->make();
  EXPECT_EQ(f.keyring.reads, reads) << "a missing key is remembered: presses and redraws ask the keyring nothing";
  f.secrets.set(std::string(""), secret_keys::runpodApiKey);
  form->make();
  EXPECT_EQ(form->error(), std::string(FlowFormModel::kNoGPUKey)) << "an empty key is no key";
  // A keyring that can't be read is told apart from one without the key and gets its own message.
  // The keyring and its store are declared before the form that uses them, so they outlive it.
  testing::Keyring locked;
  locked.unreadable = true;
  SecretStore lockedStore(std::make_unique<testing::FakeKeyring>(locked), *f.settings);
  auto services = f.services();
  services.secrets = &lockedStore;
  auto lockedForm = f.open(flowFrom(flowJson("f", "image", "[]")), std::nullopt, services);
  lockedForm->make();
  EXPECT_EQ(lockedForm->error(), std::string(FlowFormModel::kUnreadableKey));

  ComfyFlow optIn = flowFrom(flowJson("o", "image", "[]"));
  optIn.licence = {"Flux Dev", true, std::nullopt};
  auto unaccepted = f.open(optIn);
  // No key is stored either, yet there is no error: the licence is looked at before the key,
  // otherwise kNoGPUKey would appear.
  unaccepted->make();
  EXPECT_FALSE(unaccepted->error()) << "the press is ignored until the licence is accepted";
}

// Keeping a take deletes the others, so the order matters: the set must contain the take, a keep
// action has to succeed first, and a second press must find nothing left to delete.
TEST(FlowFormModel, KeepingOneTakeDeletesTheOthersOnce) {
  Form f;
  auto form = f.open(flowFrom(flowJson("song", "audio", "[]")));
  const fs::path a = touch(f.dir / "job-take-a.flac");
  // Named after its take with "-mastered" added, which ties it to take A when that one is
  // discarded.
  const fs::path aMastered = touch(f.dir / "job-take-a-mastered.m4a");
  const fs::path b = touch(f.dir / "job-take-b.flac");
  form->keep(a);
  EXPECT_FALSE(form->keptNote()) << "no takes, nothing kept";

  QSignalSpy takes(form.get(), &FlowFormModel::takesChanged);
  // Through the run's own path: two files of an audio flow become takes.
  TakeSet set = TakeSet::fromFiles({a, b}, {{"mood", "calm"}, {"bpm", 96.7}, {"lyrics", ""}});
  // "mood" supplies the style here. The tempo is cut from 96.7 to 96 and empty lyrics count as
  // none. Take names run from 0, "Take A", to 25, "Take Z", and stay at Z beyond that; a tempo
  // that is not a number is dropped.
  EXPECT_EQ(set.style, "calm");
  EXPECT_EQ(set.bpm, 96);
  EXPECT_FALSE(set.lyrics);
  EXPECT_EQ(TakeSet::takeName(0), "Take A");
  EXPECT_EQ(TakeSet::takeName(25), "Take Z");
  EXPECT_EQ(TakeSet::takeName(40), "Take Z");
  EXPECT_FALSE(TakeSet::fromFiles({a}, {{"bpm", std::numeric_limits<double>::quiet_NaN()}}).bpm);

  form->setTakes(set);
  EXPECT_EQ(takes.count(), 1);
  // The same set again still sends the signal, unlike the fields that stay silent when nothing
  // changes.
  form->setTakes(set);
  EXPECT_EQ(takes.count(), 2) << "takes tell on every assignment";
  // The path must belong to the set. If a foreign path were accepted, both real takes would be
  // deleted as the others.
  form->keep(f.dir / "job-take-c.flac");
  EXPECT_TRUE(form->takes()) << "a take not in the set keeps nothing";
  // This set has no keep action, so it is settled within the call: b is second, hence "Take B",
  // and it stays where it is while a and its mastered copy are deleted. The next call must not
  // undo that by deleting b.
  form->keep(b);
  form->keep(a);  // a second keep right after finds the takes gone
  EXPECT_FALSE(form->takes());
  EXPECT_EQ(form->keptNote(), "Saved Take B.");
  EXPECT_TRUE(fs::exists(b));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(aMastered)) << "the discarded take's mastered copy goes too";
  ASSERT_EQ(form->history().size(), 1u);
  EXPECT_EQ(form->shown(), b);

  // A keep action that fails leaves the takes for another try.
  const fs::path c = touch(f.dir / "job2-take-a.flac");
  const fs::path d = touch(f.dir / "job2-take-b.flac");
  TakeSet failing = TakeSet::fromFiles({c, d}, {});
  failing.labels = {"A", "B"};
  // Sleeps before it throws, so the failure comes back through the event loop after keep has
  // returned. The other take may be deleted just after this action succeeds, which is why d is
  // still there below.
  failing.keep = [](fs::path) -> QCoro::Task<fs::path> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw Error("the disk is full");
  };
  form->setTakes(failing);
  form->keep(c);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->error().has_value(); }, 5000));
  EXPECT_EQ(*form->error(), "Couldn't keep Take A: the disk is full");
  EXPECT_TRUE(form->takes());
  EXPECT_TRUE(fs::exists(d));

  // A song's keep action copies the take into the song library.
  SongResult song;
  // The takes are c and d again, as the failed keep left both files in place.
  song.jobID = "job3";
  song.made = SongResult::Made{};
  song.made->title = "Rain";
  song.made->save(f.dir.path());  // the job folder's song.json names the copy
  song.takes = {{"A", c, 0, std::nullopt}, {"B", d, 0, std::nullopt}};
  // Unlike fromFiles, this gives the set a keep action. With the title "Rain" and the label "B"
  // the copy is named "Rain – take B.flac", and the form shows that copy instead of the file in
  // the job folder.
  form->setTakes(TakeSet::fromSong(song, f.dir / "songs", f.dir.path()));
  form->keep(d);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->keptNote() == std::optional<std::string>("Saved Take B."); }, 5000));
  EXPECT_TRUE(fs::exists(f.dir / "songs" / "Rain \u2013 take B.flac"));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_EQ(form->shown(), f.dir / "songs" / "Rain \u2013 take B.flac");
}

// The values are picked to meet kSongInputs in different ways: "Pop" is among the styles, "C
// major" is not among the keys, and 100 seconds lies between the two lengths. One gloss explains a
// line of the lyrics and the other, "gone", a line that isn't there.
SongWriter::Song writtenSong() {
  SongWriter::Song song;
  song.title = "Rain";
  song.lyrics = "[Verse]\nRain on the roof\nRain on me";
  song.style = "Pop";
  song.tags = "pop, bright";
  song.bpm = 100;
  song.key = "C major";
  song.seconds = 100;
  song.gloss = std::vector<SongWriter::GlossLine>{{"Rain on me", "Rain on me", false}, {"gone", "gone", true}};
  return song;
}

// The order counts, as a test takes the tradition by its index, 6. The defaults decide what is
// untouched: the style "Rock" and the tempo 90 may be replaced by a song until the person changes
// them. Each length stands for a number of seconds.
const char* kSongInputs = R"([{"key": "lyrics", "label": "Lyrics", "kind": "longText", "assist": "lyrics",
    "required": false},
  {"key": "style", "label": "Style", "kind": "choice", "options": ["Rock", "Pop"], "defaultValue": "Rock"},
  {"key": "bpm", "label": "Tempo", "kind": "number", "defaultValue": 90},
  {"key": "key", "label": "Key", "kind": "choice", "options": ["A minor"], "required": false},
  {"key": "tags", "label": "Tags", "kind": "text", "required": false},
  {"key": "voice", "label": "Voice", "kind": "choice", "options": ["Female", "Instrumental"], "required": false},
  {"key": "tradition", "label": "Tradition", "kind": "choice", "options": ["Any", "Qawwali", "Fado"],
   "required": false},
  {"key": "language", "label": "Language", "kind": "text", "required": false},
  {"key": "length", "label": "Length", "kind": "choice", "options": ["short", "long"], "defaultValue": "long",
   "expands": {"short": {"seconds": 30}, "long": {"seconds": 180}}}])";

// A written song fills in the values the person left alone, as far as the inputs accept them. The
// test also goes through the other endings: a question, no model, and a form that is closed too
// early.
TEST(FlowFormModel, TheLyricsAssistantWritesOnceAndAppliesWhatIsUntouched) {
  Form f;
  auto services = f.services();
  int calls = 0;
  std::optional<SongWriter::Song> answer = writtenSong();
  // The lambda reads answer by reference, so the test changes what the next request gets; an empty
  // one makes it fail for want of a model. The 20 ms sleep keeps the request open long enough for
  // a second one to meet it.
  services.lyricsWriter = [&](ComfyFlow, RunValues, std::optional<std::string>) -> QCoro::Task<SongWriter::Song> {
    ++calls;
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!answer) throw SongWriter::WriterError::noModel();
    co_return *answer;
  };
  auto form = f.open(flowFrom(flowJson("song", "audio", kSongInputs)), std::nullopt, services);
  // 120 is not the default 90, so the tempo counts as the person's own and the song's 100 must not
  // replace it.
  form->setValue("bpm", 120);  // the person's tempo stays
  form->writeLyrics("lyrics", std::nullopt);
  // Dropped, not queued: one request is already being written, and the count of calls stays at 1.
  form->writeLyrics("lyrics", std::string("happier"));
  EXPECT_EQ(form->lyricsAssist().state, FlowFormModel::LyricsAssist::writing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->lyricsAssist().state == FlowFormModel::LyricsAssist::idle; }, 5000));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(form->values().at("lyrics"), writtenSong().lyrics);
  EXPECT_EQ(form->values().at("style"), "Pop") << "untouched and offered";
  EXPECT_EQ(form->values().at("bpm"), 120);
  EXPECT_FALSE(form->values().contains("key")) << "a key the input doesn't offer isn't stored";
  EXPECT_EQ(form->values().at("tags"), "pop, bright");
  // The distances are 70 for "short" (100 - 30) and 80 for "long" (180 - 100), so the nearer
  // "short" replaces the untouched default.
  EXPECT_EQ(form->values().at("length"), "short") << "30 s is nearer 100 s than 180 s";
  // The song brought two glosses; the one for "gone" matches no line of the lyrics and is left
  // out.
  EXPECT_EQ(form->glosses("lyrics").size(), 1u);

  // A question is the state's payload and changes nothing.
  SongWriter::Song question = writtenSong();
  question.lyrics = "other";
  // With a question set, the rest of the answer is not applied: "other" must reach neither the
  // values nor the last song.
  question.needsAnswer = "Which dialect?";
  answer = question;
  form->writeLyrics("lyrics", std::nullopt);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form->lyricsAssist().state == FlowFormModel::LyricsAssist::question; }, 5000));
  EXPECT_EQ(form->lyricsAssist().text, "Which dialect?");
  EXPECT_EQ(form->values().at("lyrics"), writtenSong().lyrics);
  EXPECT_EQ(form->lastSong()->lyrics, writtenSong().lyrics);

  answer.reset();
  form->writeLyrics("lyrics", std::nullopt);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form->lyricsAssist().state == FlowFormModel::LyricsAssist::needsKey; }, 5000));

  // A form closed while its writer runs ignores the outcome.
  answer = writtenSong();
  auto closing = f.open(flowFrom(flowJson("song", "audio", kSongInputs)), std::nullopt, services);
  closing->writeLyrics("lyrics", std::nullopt);
  // The form goes while its writer still sleeps. Waiting 60 ms lets the 20 ms writer finish
  // afterwards, so a result handed to the deleted form would show up here. What the lambda
  // captures by reference outlives both.
  closing.reset();
  QTest::qWait(60);

  // A flow without a tempo input never gets one.
  auto noTempo = f.open(flowFrom(flowJson("song", "audio", R"([{"key": "lyrics", "label": "L", "kind": "longText",
      "required": false}])")));
  // Applies the song directly, without a writer. Its tempo of 100 has no input to go to and must
  // not appear as a stray value.
  noTempo->applySong(writtenSong(), "lyrics");
  EXPECT_FALSE(noTempo->values().contains("bpm"));
}

// With no lyricsWriter in the services the request goes to the center. The center's answer is JSON
// instead of a song, so this also covers the way there and back.
TEST(FlowFormModel, WithoutAWriterOfItsOwnTheFormAsksTheCentersSongRequest) {
  Form f;
  auto form = f.open(flowFrom(flowJson("song", "audio", kSongInputs)));
  form->writeLyrics("lyrics", std::nullopt);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form->lyricsAssist().state == FlowFormModel::LyricsAssist::needsKey; }, 5000))
      << "no writer anywhere: a cloud model is needed";
  std::optional<std::string> revision;
  // The third argument is the note given to writeLyrics. It is recorded before the first
  // suspension, so it is known when the song comes back.
  f.center.setSongWriting([&revision](ComfyFlow, RunValues, std::optional<std::string> asked,
                                      std::optional<std::string>) -> QCoro::Task<Json> {
    revision = asked;
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return writtenSong().toJson();
  });
  // An earlier needsKey doesn't block the form: the same form can ask again once a writer is
  // there.
  form->writeLyrics("lyrics", std::string("shorter"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->lyricsAssist().state == FlowFormModel::LyricsAssist::idle; }, 5000));
  EXPECT_EQ(revision, "shorter") << "the note is the revision";
  EXPECT_EQ(form->values().at("lyrics"), writtenSong().lyrics);
  EXPECT_EQ(form->glosses("lyrics").size(), 1u) << "the song's glosses came through its JSON";
}

// The fit report is kept under a key made from everything it depends on, so the form can tell
// whether a cached report still belongs to the present lyrics.
TEST(FlowFormModel, TheCheckInputAndTheFitReport) {
  Form f;
  auto form = f.open(flowFrom(flowJson("song", "audio", R"([{"key": "lyrics", "label": "L", "kind": "longText",
      "required": false}, {"key": "voice", "label": "V", "kind": "text", "required": false}])")));
  EXPECT_FALSE(form->checkInput("lyrics"));
  form->setValue("lyrics", " \n \n");
  EXPECT_FALSE(form->checkInput("lyrics")) << "blank lyrics";
  form->setValue("lyrics", "Rain on the roof\nRain on me");
  const auto built = form->checkInput("lyrics");
  ASSERT_TRUE(built);
  // The fields are joined by the byte 0x1f and the empty ones keep their place. The literals are
  // split because a hex escape takes every hex digit after it: "\x1fen" in one piece would swallow
  // the "e", and "\x1f118" the digits. This flow has no tempo or length input, so 118 and 120 are
  // what the form assumes.
  EXPECT_EQ(built->first, std::string("Rain on the roof\nRain on me\x1f\x1f\x1f") +
                              "en\x1f\x1f"
                              "118\x1f"
                              "120\x1f");
  EXPECT_EQ(built->second.bpm, 118);
  EXPECT_EQ(built->second.seconds, 120);

  // The lambda's captures live in the temporary closure and not in the coroutine. They last to the
  // end of this statement, so the task has to be finished within it, as it is here.
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await form->refreshFit("lyrics", std::chrono::milliseconds(300));
    co_return true;
  }());
  ASSERT_TRUE(form->fitCache());
  EXPECT_EQ(form->fitCache()->key, built->first);
  EXPECT_TRUE(form->fitReport("lyrics"));

  // A cancelled refresh keeps the older report.
  form->setValue("lyrics", "Rain on the roof");
  std::stop_source stop;
  // The stop comes after 20 ms, well inside the 300 ms given to the refresh. The refresh then
  // returns without an exception and leaves the cache under the old key, although the lyrics have
  // changed.
  QTimer::singleShot(20, [&] { stop.request_stop(); });
  testing::runTask([&]() -> QCoro::Task<bool> {
    co_await form->refreshFit("lyrics", std::chrono::milliseconds(300), stop.get_token());
    co_return true;
  }());
  EXPECT_EQ(form->fitCache()->key, built->first);
  // An instrumental has no words to fit, so the voice overrules both the lyrics and the cached
  // report.
  form->setValue("voice", "Instrumental");
  EXPECT_FALSE(form->fitReport("lyrics")) << "no report for an instrumental, even with one cached";
  EXPECT_FALSE(form->checkInput("lyrics"));
}

// Two flows with the same inputs differ in their id alone: "other" offers the list as written,
// while "song" has its traditions narrowed by language.
TEST(FlowFormModel, TraditionsAreNarrowedToTheSongLanguage) {
  Form f;
  auto song = f.open(flowFrom(flowJson("song", "audio", kSongInputs)));
  const ComfyFlow::Input tradition = song->flow().inputs[6];
  auto other = f.open(flowFrom(flowJson("other", "audio", kSongInputs)));
  EXPECT_EQ(other->options(tradition), (std::vector<std::string>{"Any", "Qawwali", "Fado"}));
  // Narrowing needs the catalog, so the rest is skipped without one. The check on "other" above
  // runs either way.
  if (SongTraditions::all().empty()) GTEST_SKIP() << "no traditions catalog in this build";
  const auto offered = song->options(tradition);
  EXPECT_EQ(offered.front(), "Any");
  song->setValue("tradition", "");
  song->keepTraditionValid();
  EXPECT_EQ(song->values().at("tradition"), "") << "an empty tradition is left alone";
  // A stored tradition that is not on offer falls back to "Any", so the form can't keep a choice
  // the person no longer sees.
  song->setValue("tradition", "Not a tradition");
  song->keepTraditionValid();
  EXPECT_EQ(song->values().at("tradition"), "Any");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A form whose center's pod is ready on the RunPod and ComfyUI stand-ins.
struct PodForm {
  // Comes first because the secrets and the scratch folder below are built from its settings and
  // its folder. It also owns the center that the forms run on.
  testing::ReadyPod pod;
  testing::Keyring keyring;
  SecretStore secrets{std::make_unique<testing::FakeKeyring>(keyring), *pod.settings};
  fs::path scratch = pod.dir / "scratch";
  PodForm() {
    testing::ensureOffscreenApplication();
    fs::create_directories(scratch);
    // A run needs this key; without it make would stop at kNoGPUKey.
    keyring.items["runpod.apiKey"] = "rp_key";
    // Asking every 20 ms keeps the waits of these tests short.
    pod.center->runner().setPollInterval(std::chrono::milliseconds(20));
  }
  FlowFormModel::Services services() {
    FlowFormModel::Services s;
    s.settings = pod.settings.get();
    s.secrets = &secrets;
    s.scratch = scratch;
    s.songLibrary = pod.dir / "songs";
    return s;
  }
  void script(const std::string& file, const std::string& second = "", int misses = 1) {
    testing::ComfyRunScript run;
    // Lists the node classes of podFlow with their inputs; a flow with other classes needs its own
    // list, as the upload test has.
    run.objectInfo = {{"KSampler", testing::comfyNode({"seed", "positive"})},
                      {"SaveImage", testing::comfyNode({"images"})}};
    Json images = Json::array({{{"filename", file}, {"subfolder", ""}, {"type", "output"}}});
    if (!second.empty()) images.push_back({{"filename", second}, {"subfolder", ""}, {"type", "output"}});
    // The outputs are filed under node "4", which must match the id of the SaveImage node in
    // podFlow.
    run.outputs = {{"4", {{"images", images}}}};
    run.files = {{file, "one"}};
    if (!second.empty()) run.files[second] = "two";
    run.historyMisses = misses;
    testing::scriptComfyRuns(pod.service, pod.comfyPrefix(), run);
  }
};

// Unlike the flows from flowJson this one has a graph and can run. {"$in": "prompt"} is where the
// value of the input goes, and node 4 takes output 0 of node 3. The output kind is a label here:
// an audio flow uses the same SaveImage node and differs in what the form makes of the files.
ComfyFlow podFlow(const std::string& output) {
  return flowFrom(R"({"id": "paint", "title": "Paint", "summary": "s", "category": "other", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": ")" +
                  output + R"(", "estimatedSeconds": 30,
    "inputs": [{"key": "prompt", "label": "Prompt", "kind": "text", "defaultValue": "sky"}],
    "graph": {"3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "prompt"}}},
              "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}}}})");
}

TEST(FlowFormModelRun, APictureRunLandsInTheHistoryAndASecondPressWaits) {
  PodForm f;
  ASSERT_TRUE(f.pod.start());
  f.script("out.png");
  auto form = std::make_unique<FlowFormModel>(*f.pod.center, podFlow("image"), std::nullopt, f.services());
  EXPECT_EQ(form->makeLabel(), "Make \u00B7 about 5 min \u00B7 ~$0.04") << "the pod's rate, its models to load";
  form->make();
  // The stage is set before make returns, so the second press already meets a running form.
  EXPECT_EQ(form->stage(), std::string(FlowFormModel::kPreparing));
  EXPECT_TRUE(form->running());
  form->make();  // ignored while the run is under way
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 15000));
  // The message after a passing check is not evaluated, so the empty optional is read just when
  // there is an error to print.
  EXPECT_FALSE(form->error()) << *form->error();
  EXPECT_FALSE(form->stage());
  ASSERT_EQ(form->outputs().size(), 1u);
  ASSERT_EQ(form->history().size(), 1u);
  EXPECT_EQ(form->shown(), form->outputs().front());
  EXPECT_EQ(f.pod.center->runner().history().size(), 1u) << "one job for two presses";
}

// The pod is not started beforehand, so make has to set it up and wait. Cancelling then ends the
// form's wait, while the pod belongs to the center and carries on.
TEST(FlowFormModelRun, CancellingWhileThePodIsSetUpStopsOnlyTheWait) {
  PodForm f;
  testing::RunPodScript booting;
  // The pod reports "booting" and nothing more, so it doesn't become ready and the form is still
  // waiting when it is cancelled.
  booting.statusLines = {"booting"};
  f.pod.account->setScript(booting);
  auto form = std::make_unique<FlowFormModel>(*f.pod.center, podFlow("image"), std::nullopt, f.services());
  form->make();
  // The record shows that the pod has been asked for. Cancelling before that would test another
  // moment.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.pod.pods->record().has_value(); }, 10000));
  form->cancelRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 5000)) << "the one-second wait ends at once";
  EXPECT_FALSE(form->error()) << *form->error();
  EXPECT_FALSE(form->stage());
  EXPECT_FALSE(f.pod.center->runner().job()) << "no job was started";
  EXPECT_TRUE(f.pod.pods->record()) << "the pod keeps being set up";
}

TEST(FlowFormModelRun, TwoAudioFilesBecomeTakesAndACancelledRunSaysNothing) {
  PodForm f;
  ASSERT_TRUE(f.pod.start());
  f.script("one.flac", "two.flac");
  auto form = std::make_unique<FlowFormModel>(*f.pod.center, podFlow("audio"), std::nullopt, f.services());
  // The flow has no "style" input, yet the value is kept and handed to the takes.
  form->setValue("style", "Lo-fi");
  form->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 15000));
  ASSERT_TRUE(form->takes()) << form->error().value_or("");
  EXPECT_EQ(form->takes()->takes.size(), 2u);
  EXPECT_EQ(form->takes()->style, "Lo-fi");
  EXPECT_TRUE(form->history().empty()) << "takes wait for the person to keep one";

  // A million misses hold the run open until cancelRun ends it.
  f.script("late.png", "", 1'000'000);
  form->make();
  // The runner may still hold the finished job of the first run, so having a job isn't enough; it
  // must be under way before it is cancelled.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.pod.center->runner().job() && f.pod.center->runner().job()->underWay(); }, 10000));
  form->cancelRun();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 20000));
  EXPECT_FALSE(form->error()) << *form->error();
  EXPECT_FALSE(form->stage());
  EXPECT_TRUE(form->takes()) << "the earlier takes stay";
  EXPECT_EQ(f.pod.center->runner().job()->phase, FlowRunner::Job::Phase::cancelled);
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

// A mask frame has two sizes: width and height are those of the upright source, which the mask
// must match, while the image may be smaller for painting on.
TEST(MaskFrame, APictureOrAVideosFirstFrameWithTheSourcesUprightSize) {
  testing::ScratchFolder dir;
  const fs::path stored = dir / "stored.mp4";
  const fs::path portrait = dir / "portrait.mp4";
  testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=320x240:d=0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", stored.string()});
  // Copies the stream without encoding it again, so the stored frames stay 320 by 240 and just the
  // rotation changes. A reader that overlooked it would report 320 by 240 instead of 240 by 320.
  testing::ffmpeg({"-i", stored.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", portrait.string()});
  const MaskPicture frame = maskFrame(portrait);
  EXPECT_EQ(frame.width, 240);
  EXPECT_EQ(frame.height, 320) << "turned upright by the display matrix";
  EXPECT_EQ(frame.image.height() > frame.image.width(), true);
  const QRgb middle = frame.image.pixel(frame.image.width() / 2, frame.image.height() / 2);
  // The video went through lossy coding, so the red is near 255 but need not reach it.
  EXPECT_GT(qRed(middle), 200);

  const fs::path big = dir / "big.png";
  // Wider than kMaskFrameSide, so the image is scaled down while the reported width stays 3000.
  QImage(3000, 1500, QImage::Format_RGB32).save(QString::fromStdString(big.string()));
  const MaskPicture picture = maskFrame(big);
  EXPECT_EQ(picture.width, 3000);
  EXPECT_EQ(picture.image.width(), kMaskFrameSide) << "painted on at most 1280 pixels";

  // The ending says film and the content is text, so the reader has to fail on what it finds
  // inside.
  const fs::path text = touch(dir / "notes.mov", "not a film");
  EXPECT_THROW(maskFrame(text), Error);
  EXPECT_THROW(maskFrame(dir.path()), Error) << "a folder is no frame";
}

// For a song job the form doesn't offer the raw files. It asks loadSong with the job's folder and
// id, and takes over the takes in the order it gets them.
TEST(FlowFormModelRun, ASongJobsTakesComeMasteredAndRanked) {
  PodForm f;
  ASSERT_TRUE(f.pod.start());
  f.script("song_take-a_00001_.flac", "song_take-b_00001_.flac");
  auto services = f.services();
  std::vector<std::pair<fs::path, std::string>> asked;
  // Records each call and answers with mastered paths that differ from the files the run produced.
  // Seeing them in the form shows that the takes came from here.
  services.loadSong = [&asked](fs::path folder, std::string job) -> QCoro::Task<SongResult> {
    asked.emplace_back(folder, job);
    SongResult song;
    song.jobID = job;
    // B sang its words more clearly: it comes first.
    song.takes = {{"B", folder / "song_take-b_00001_-mastered.m4a", 30, 90},
                  {"A", folder / "song_take-a_00001_-mastered.m4a", 30, 60}};
    co_return song;
  };
  auto form = std::make_unique<FlowFormModel>(*f.pod.center, podFlow("audio"), std::nullopt, services);
  form->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 15000));
  ASSERT_TRUE(form->takes()) << form->error().value_or("");
  ASSERT_EQ(asked.size(), 1u);
  const auto& job = f.pod.center->runner().job();
  ASSERT_TRUE(job);
  EXPECT_EQ(asked.front().first, f.pod.center->runner().jobFolder(job->id));
  EXPECT_EQ(asked.front().second, job->id);
  // B stays ahead of A: the order that was given counts, and the labels are not sorted or dealt
  // out anew.
  EXPECT_EQ(form->takes()->labels, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(form->takes()->takes.front().filename(), "song_take-b_00001_-mastered.m4a");
  EXPECT_TRUE(form->takes()->keep) << "a song job's take is kept through its job folder";
}

// The PNG inside an upload's multipart body.
QByteArray uploadedPng(const testing::TlsRequest& upload) {
  // Cuts the picture out by its own marks, the PNG signature at the start and the closing IEND
  // chunk, so the headers and boundaries of the multipart body need no parsing. The result is
  // empty when either mark is missing.
  const QByteArray body = QByteArray::fromStdString(upload.body);
  const qsizetype start = body.indexOf("\x89PNG");
  // The length is given because the mark is raw bytes: four letters and the four checksum bytes
  // that end a PNG. Those 8 bytes belong to the picture, hence end + 8 below.
  const qsizetype end = body.indexOf(QByteArray("IEND\xAE\x42\x60\x82", 8), start);
  if (start < 0 || end < 0) return {};
  return body.mid(start, end + 8 - start);
}

// What `file` says of the bytes.
std::string fileSays(const fs::path& dir, const QByteArray& bytes) {
  // Each call writes over the same file, so the answer is about the bytes just passed in. The
  // temporary stream has closed the file before the probe starts.
  const fs::path file = dir / "uploaded.png";
  std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
  QProcess probe;
  // A tool outside Qt reads the header, so the colour type is checked by something other than the
  // library that wrote it.
  probe.start("file", {QString::fromStdString(file.string())});
  probe.waitForFinished(10000);
  return probe.readAllStandardOutput().toStdString();
}

// The input must be called "picture", because node 1 takes its image from there; the loader's
// class tells a plain picture from a mask. Nothing is linked to node 1, but its value still has to
// be uploaded for the run.
ComfyFlow uploadFlow(const std::string& id, const std::string& inputs, const std::string& loader) {
  return flowFrom(R"({"id": ")" + id + R"(", "title": "T", "summary": "s", "category": "other", "symbol": "s",
    "licence": {"name": "MIT"}, "modelSets": [], "output": "image", "estimatedSeconds": 30, "inputs": )" +
                  inputs + R"(, "graph": {"1": {"class_type": ")" + loader +
                  R"(", "inputs": {"image": {"$in": "picture"}}},
              "3": {"class_type": "KSampler", "inputs": {"seed": 1, "positive": {"$in": "prompt"}}},
              "4": {"class_type": "SaveImage", "inputs": {"images": ["3", 0]}}}})");
}

TEST(FlowFormModelRun, TheSheetAndThePaintedMaskReachThePodAsThePicturesTheFlowTakes) {
  PodForm f;
  ASSERT_TRUE(f.pod.start());
  const auto script = [&] {
    testing::ComfyRunScript run;
    // The same as PodForm's script with the two loader classes added. It is set once and serves
    // both runs.
    run.objectInfo = {{"KSampler", testing::comfyNode({"seed", "positive"})},
                      {"LoadImage", testing::comfyNode({"image"})},
                      {"LoadImageMask", testing::comfyNode({"image"})},
                      {"SaveImage", testing::comfyNode({"images"})}};
    run.outputs = {
        {"4", {{"images", Json::array({{{"filename", "out.png"}, {"subfolder", ""}, {"type", "output"}}})}}}};
    run.files = {{"out.png", "one"}};
    testing::scriptComfyRuns(f.pod.service, f.pod.comfyPrefix(), run);
  };
  script();
  QImage person(600, 900, QImage::Format_RGB32);
  person.fill(QColor(180, 90, 60));
  const fs::path photo = f.pod.dir / "me.jpg";
  person.save(QString::fromStdString(photo.string()), "JPEG");
  auto services = f.services();
  // The id holds slashes and dots, as the files made for a run are named after it and must stay in
  // the scratch folder.
  auto form = std::make_unique<FlowFormModel>(
      *f.pod.center,
      uploadFlow("mix/../ingredients", R"([{"key": "prompt", "label": "Prompt", "kind": "text"},
        {"key": "picture", "label": "Refs", "kind": "image", "assist": "ingredients"}])",
                 "LoadImage"),
      std::nullopt, services);
  form->setValue("prompt", "me dancing");
  form->setPiece(photo, Slot::person);
  form->agreePerson();
  form->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->running(); }, 15000));
  ASSERT_FALSE(form->error()) << *form->error();
  auto uploads = f.pod.service.requestsTo(f.pod.comfyPrefix() + "/upload/image");
  // The person's photo doesn't go up by itself: the one upload is the sheet made from it.
  ASSERT_EQ(uploads.size(), 1u);
  QByteArray png = uploadedPng(uploads[0]);
  QImage sheet = QImage::fromData(png, "PNG");
  // The sheet has a size of its own, 1536 by 896, whatever the photo measures, here 600 by 900.
  EXPECT_EQ(sheet.size(), QSize(1536, 896));
  EXPECT_FALSE(sheet.hasAlphaChannel());
  EXPECT_NE(fileSays(f.pod.dir.path(), png).find("1536 x 896, 8-bit/color RGB"), std::string::npos)
      << fileSays(f.pod.dir.path(), png);
  const auto prompts = f.pod.service.requestsTo(f.pod.comfyPrefix() + "/prompt");
  ASSERT_FALSE(prompts.empty());
  EXPECT_NE(prompts.back().body.find("Reference sheet: Whole sheet (character): a person."), std::string::npos);
  // In the text "me" turns into "The person", so "me dancing" is sent as "The person dancing."
  // after the description of the sheet.
  EXPECT_NE(prompts.back().body.find("The person dancing."), std::string::npos);
  EXPECT_TRUE(form->scratchFiles().empty()) << "the sheet went to that run only";

  // A painted mask goes up as 8-bit grey at the source's size.
  services.maskFrame = [](fs::path) {
    // Again a small frame with a large stated size: an upload of 64 by 36 would mean that the mask
    // was made in the frame's size.
    FlowFormModel::Picture p;
    p.image = QImage(64, 36, QImage::Format_RGB32);
    p.image.fill(Qt::gray);
    p.width = 1920;
    p.height = 1080;
    return p;
  };
  auto masked = std::make_unique<FlowFormModel>(
      *f.pod.center,
      uploadFlow("inpaint", R"([{"key": "prompt", "label": "Prompt", "kind": "text", "defaultValue": "sky"},
        {"key": "photo", "label": "Photo", "kind": "image"},
        {"key": "picture", "label": "Where", "kind": "mask", "paintOn": "photo"}])",
                 "LoadImageMask"),
      std::nullopt, services);
  // Here the source must be a real file, because the photo is uploaded along with the mask.
  masked->setFile(photo, "photo");
  masked->paintMask(masked->flow().inputs[2]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return masked->painting().has_value(); }, 5000));
  MaskCanvas canvas = masked->painting()->canvas;
  canvas.begin({0.2, 0.2}, 0.05, false);
  canvas.extend({0.8, 0.6});
  masked->saveMask(canvas);
  masked->make();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !masked->running(); }, 15000));
  ASSERT_FALSE(masked->error()) << *masked->error();
  uploads = f.pod.service.requestsTo(f.pod.comfyPrefix() + "/upload/image");
  ASSERT_GE(uploads.size(), 3u);
  bool sawMask = false;
  for (const testing::TlsRequest& upload : uploads) {
    png = uploadedPng(upload);
    const QImage picture = QImage::fromData(png, "PNG");
    // Picks the mask by its size and not by its place, so the order of the uploads doesn't matter.
    // The sheet is 1536 by 896 and the photo 600 by 900, so neither is mistaken for it.
    if (picture.size() != QSize(1920, 1080)) continue;
    sawMask = true;
    EXPECT_EQ(picture.format(), QImage::Format_Grayscale8);
    EXPECT_NE(fileSays(f.pod.dir.path(), png).find("1920 x 1080, 8-bit grayscale"), std::string::npos)
        << fileSays(f.pod.dir.path(), png);
  }
  // Without this the loop would pass unnoticed if no upload had the mask's size.
  EXPECT_TRUE(sawMask);
}

}  // namespace
}  // namespace brevanto
