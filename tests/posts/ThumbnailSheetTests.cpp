/*
 * Drives ThumbnailSheetModel, and the ThumbnailSheet widget over it, with the key store and the
 * make call replaced by lambdas on the fixture's own fields. A test writes pictures into a scratch
 * project, takes a loaded model from sheet(), then checks what would be sent, what reached the
 * fake make and what the project holds afterwards. Because the lambdas read the fixture when
 * called, a test can change keys, answer or slow between two steps. Saving goes through the real
 * ThumbnailMaker::save, so made and chosen pictures are files on disk.
 */
#include <ctime>
#include <fstream>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTimer>

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "posts/ThumbnailSheetModel.h"
#include "posts/views/ThumbnailSheet.h"
#include "support/ScratchFolder.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using Provider = ThumbnailMaker::Provider;

QByteArray png(QColor colour) {
  QImage image(160, 90, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The bytes go out unchanged whatever the extension, so a cover.jpg written here holds PNG data.
// The temporary stream closes at the end of its statement, so the file is complete when the
// function returns.
void write(const fs::path& file, const QByteArray& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
}

class ThumbnailSheetTest : public ::testing::Test {
 protected:
  ThumbnailSheetTest() { testing::ensureOffscreenApplication(); }

  // A second call gives a new model on the same project and keys, which is how a test opens the
  // sheet again.
  std::shared_ptr<ThumbnailSheetModel> sheet() {
    ThumbnailSheetModel::Environment env;
    env.maker = [this] {
      ThumbnailMaker::Environment e;
      e.key = [this](Provider p) -> std::optional<std::string> {
        const auto it = keys.find(p);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
      };
      // Fetched a moment ago: the built-in lists, no network.
      e.storedAt = []() -> std::optional<std::int64_t> { return std::int64_t(std::time(nullptr)); };
      // Both times come from the same clock, so the stored list's age stays near zero however long
      // the test runs.
      e.now = [] { return std::int64_t(std::time(nullptr)); };
      return ThumbnailMaker(e);
    };
    // An empty key erases the entry instead of storing an empty string, so the lookup above then
    // gives nullopt.
    env.saveKey = [this](Provider p, const std::string& key) {
      if (key.empty())
        keys.erase(p);
      else
        keys[p] = key;
    };
    // The request is recorded before the wait and the throw, so sent counts failed makes too. The
    // captured this lives in the lambda object and not in the coroutine's frame, so that object
    // has to stay alive until the task ends.
    env.make = [this](Json arguments) -> QCoro::Task<std::vector<fs::path>> {
      sent.push_back(arguments);
      if (slow) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
      if (answer) throw Error(*answer);
      co_return ThumbnailMaker::save(project, {png(Qt::red), png(Qt::green)});
    };
    auto model = std::make_shared<ThumbnailSheetModel>(project, env);
    // load() returns before the model is picked, so the wait below runs the event loop. It uses
    // EXPECT_TRUE because gtest's ASSERT macros can't be used in a function that returns a value.
    model->load();
    // The catalogue comes back a turn later, and with it the model.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->model().empty(); }, 5000));
    return model;
  }
  std::vector<std::string> sentReferences(const ThumbnailSheetModel& model) {
    std::vector<std::string> out;
    for (const auto& f : model.sentReferences()) out.push_back(f.filename().string());
    return out;
  }

  // Must stay above project, whose initialiser uses it: members are initialised in the order they
  // are declared.
  testing::ScratchFolder scratch;
  fs::path project = scratch / "Launch.brevn";
  std::map<Provider, std::string> keys{{Provider::openai, "sk-test"}};
  std::vector<Json> sent;
  std::optional<std::string> answer;
  bool slow = false;
};

TEST_F(ThumbnailSheetTest, TheCoverComesFirstAndOnlyFourReadablePicturesUnderTheLimitAreSent) {
  write(project / "cover.jpg", png(Qt::blue));
  std::vector<fs::path> added;
  for (int i = 1; i <= 6; ++i) {
    added.push_back(scratch / ("ref" + std::to_string(i) + ".png"));
    write(added.back(), png(Qt::yellow));
  }
  auto model = sheet();
  ASSERT_TRUE(model->cover());
  model->addPictures(added);  // six picked at once: the first four kept
  EXPECT_EQ(model->references().size(), 4u);
  model->addPictures({scratch / "ref5.png"});
  EXPECT_EQ(model->references().size(), 4u);
  // The cover takes one of the four places, so ref4 is held back but stays in the list. Turning
  // the cover off lets it in again.
  EXPECT_EQ(sentReferences(*model), (std::vector<std::string>{"cover.jpg", "ref1.png", "ref2.png", "ref3.png"}));
  model->setUseCover(false);
  EXPECT_EQ(sentReferences(*model), (std::vector<std::string>{"ref1.png", "ref2.png", "ref3.png", "ref4.png"}));

  // A picture of 9,000,000 bytes or one that is gone is skipped, not replaced by a fifth.
  model->removeReference(added[0]);
  model->removeReference(added[1]);
  const fs::path large = scratch / "large.png";
  write(large, QByteArray(9'000'000, 'x'));
  // With ref1 and ref2 removed, two of the four places are free, so the limit can't be the reason
  // these two are left out.
  model->addPictures({large, scratch / "gone.png"});
  EXPECT_EQ(sentReferences(*model), (std::vector<std::string>{"ref3.png", "ref4.png"}));
}

TEST_F(ThumbnailSheetTest, MakeNeedsAKeyAModelAndAPromptOrAPicture) {
  auto model = sheet();                            // no cover here
  EXPECT_EQ(model->provider(), Provider::openai);  // the first with a key
  EXPECT_EQ(model->model(), ThumbnailMaker::builtInModels(Provider::openai).front().id);
  EXPECT_FALSE(model->cover());
  EXPECT_FALSE(model->canMake());  // nothing to make from, the cover on but missing
  model->setPrompt(" ");
  EXPECT_TRUE(model->canMake());  // a prompt counts as typed

  model->setProvider(Provider::fal);  // no key; its list lacks the model
  EXPECT_FALSE(model->hasKey());
  EXPECT_EQ(model->model(), "fal-ai/nano-banana");
  // The prompt is still the single space from before and a model is set, so the missing key is
  // what blocks the make.
  EXPECT_FALSE(model->canMake());
  EXPECT_EQ(model->keyPlaceholder(), "fal.ai key (fal key)");
  EXPECT_EQ(model->keyNote(), "Kept in the system keyring. Each picture costs your fal.ai account a few cents.");
  // The key is trimmed before it reaches saveKey: "  fal-123 \n" is stored as "fal-123". The model
  // then counts it without another load().
  model->saveKey("  fal-123 \n");
  EXPECT_EQ(keys[Provider::fal], "fal-123");
  EXPECT_TRUE(model->hasKey());
  EXPECT_TRUE(model->canMake());
}

TEST_F(ThumbnailSheetTest, AMakeListsTheNewPicturesOrShowsWhyNotAndAChoiceCopiesTheThumbnail) {
  write(project / "cover.jpg", png(Qt::blue));
  auto model = sheet();
  model->setPrompt("me pointing at the timeline");
  answer = "The image service answered 401: bad key";
  model->make();
  QTRY_VERIFY(!model->working());
  EXPECT_EQ(model->problem(), "The image service answered 401: bad key");
  EXPECT_TRUE(model->made().empty());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["provider"], "openai");
  EXPECT_EQ(sent[0]["aspect"], "16:9");
  // The cover travels as an ordinary path in references, and use_cover stays false beside it.
  EXPECT_EQ(sent[0]["use_cover"], false);
  EXPECT_EQ(sent[0]["references"], Json::array({(project / "cover.jpg").string()}));

  answer.reset();
  model->make();
  QTRY_VERIFY(!model->working());
  EXPECT_FALSE(model->problem());
  ASSERT_EQ(model->made().size(), 2u);
  EXPECT_EQ(model->chosen(), project / "cover.jpg");  // the cover is no made picture: none marked
  EXPECT_FALSE(model->chosenSource());

  QSignalSpy chosen(model.get(), &ThumbnailSheetModel::pictureChosen);
  const fs::path pick = model->made().back();
  model->choose(pick);
  // Choosing the same picture twice must emit the signal twice, and the second time must still
  // carry the copy's path, not the path of the picture picked.
  model->choose(pick);
  ASSERT_EQ(chosen.count(), 2);
  const fs::path thumbnail = project / "thumbs" / "thumbnail.png";
  EXPECT_EQ(chosen.at(1).at(0).value<fs::path>(), thumbnail);
  EXPECT_EQ(model->chosenSource(), pick);

  // This model shares just the project and the fixture with the first, so the mark can't come from
  // the first model's memory.
  auto again = sheet();  // opened again: the thumbnail's own picture is marked
  EXPECT_EQ(again->chosen(), thumbnail);
  EXPECT_EQ(again->chosenSource(), pick);
}

TEST_F(ThumbnailSheetTest, AMakeGoesOnWhenTheSheetClosesAndItsPicturesAreSaved) {
  auto model = sheet();
  model->setPrompt("a rocket");
  // Without the delay the make could finish inside make(), and working() would already be false at
  // the check below.
  slow = true;
  model->make();
  ASSERT_TRUE(model->working());
  // Drops the test's own reference while the make is suspended. The result is then looked for on
  // disk, since no model is left to ask.
  model.reset();  // the sheet closed mid-make
  EXPECT_TRUE(QTest::qWaitFor([&] { return ThumbnailMaker::madeThumbnails(project).size() == 2; }, 5000));
}

TEST_F(ThumbnailSheetTest, TheSheetShowsTheKeyRowTheReferencesAndTheMadePictures) {
  write(project / "cover.jpg", png(Qt::blue));
  write(scratch / "me.png", png(Qt::yellow));
  keys.clear();
  auto model = sheet();
  // The second argument stands in for the file dialog and returns one picture at once, so clicking
  // addPictures never blocks.
  ThumbnailSheet view(model, [this](QWidget*) { return std::optional(std::vector<fs::path>{scratch / "me.png"}); });
  view.show();
  QApplication::processEvents();
  EXPECT_TRUE(view.findChild<QWidget*>("keyRow")->isVisible());
  EXPECT_TRUE(view.findChild<QCheckBox*>("useCover")->isVisible());
  EXPECT_FALSE(view.findChild<QWidget*>("make")->isEnabled());
  // With no key for any provider the sheet is on openrouter, so the typed key is stored there,
  // without its spaces.
  QTest::keyClicks(view.findChild<QLineEdit*>("key"), " sk-or-abc ");
  QTest::mouseClick(view.findChild<QWidget*>("saveKey"), Qt::LeftButton);
  EXPECT_EQ(keys[Provider::openrouter], "sk-or-abc");
  EXPECT_FALSE(view.findChild<QWidget*>("keyRow")->isVisible());
  QTest::mouseClick(view.findChild<QWidget*>("addPictures"), Qt::LeftButton);
  EXPECT_EQ(model->references().size(), 1u);
  EXPECT_TRUE(view.findChild<QWidget*>("make")->isEnabled());
  QTest::mouseClick(view.findChild<QWidget*>("make"), Qt::LeftButton);
  QTRY_VERIFY(view.findChild<QWidget*>("made-1"));
  QTest::mouseClick(view.findChild<QWidget*>("made-1"), Qt::LeftButton);
  // The button is looked up again on each try, so the check holds even if choosing a picture
  // rebuilds the row.
  QTRY_COMPARE(view.findChild<QWidget*>("made-1")->toolTip(), QStringLiteral("The thumbnail"));
  EXPECT_EQ(view.findChild<QWidget*>("made-0")->toolTip(), QStringLiteral("Use this one"));
  testing::saveScreenshot(view, "thumbnail-sheet");
}

}  // namespace
}  // namespace brevanto
