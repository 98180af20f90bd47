// The Media page's rules without its view: kinds with their titles, prompts,
// sources and default searches; the cache key; what is left out (long results,
// proceedings under videos only); the merge that takes every source in turn; and
// how open-media hits and lumasto items read as results.
#include <gtest/gtest.h>

#include "editor/gallery/MediaGalleryModel.h"
#include "stock/ArchiveCategories.h"

namespace brevanto {
namespace {

using namespace MediaGallery;

// An omitted duration stays empty, which stands for an unknown length rather than zero. The
// default title and detail hold no word that the videos filter reacts to, so a test row is judged
// by just the values it passes in.
GalleryMedia result(std::string id, std::optional<double> ms = std::nullopt, std::string title = "t",
                    std::string detail = "d") {
  GalleryMedia m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.detail = std::move(detail);
  m.durationMs = ms;
  return m;
}

// Keeps list order, so comparing the ids checks both what was kept and how it was ordered.
std::vector<std::string> ids(const std::vector<GalleryMedia>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

TEST(GalleryMediaRules, KindsCarryTheirTitlesPromptsAndSources) {
  struct Row {
    // Sources are compared as an ordered list, so moving a provider fails the row just as dropping
    // one does. Footage expects an empty list.
    Kind kind;
    const char* title;
    const char* prompt;
    const char* term;
    std::vector<std::string> sources;
  };
  const std::vector<Row> rows{
      {Kind::images, "Images", "Search images", "city skyline", {"lumasto", "commons", "openverse", "nasa", "pexels"}},
      {Kind::videos, "Videos", "Search videos", "space", {"lumasto", "archive", "nasa", "pexels"}},
      {Kind::gifs,
       "GIFs",
       "Search KLIPY",
       "mind blown",
       {"klipy-gifs", "klipy-stickers", "klipy-memes", "lumasto-memes"}},
      {Kind::sounds, "Sounds", "Search sounds", "whoosh", {"lumasto", "openverse", "commons"}},
      {Kind::music, "Music", "Search music", "calm piano", {"lumasto", "archive", "openverse"}},
      {Kind::footage, "Footage", "Search footage", "dashboard", {}},
  };
  for (const auto& row : rows) {
    // The checks below share their lines across rows, so the trace names the kind that failed.
    SCOPED_TRACE(row.title);
    EXPECT_EQ(title(row.kind), row.title);
    EXPECT_EQ(prompt(row.kind), row.prompt);
    EXPECT_EQ(defaultTerm(row.kind), row.term);
    std::vector<std::string> sources;
    for (const auto& [id, chip] : providers(row.kind)) sources.push_back(id);
    EXPECT_EQ(sources, row.sources);
  }
  // Index 1 is the "archive" entry of the music row above. The loop compares ids alone, so the
  // chip text needs its own check.
  EXPECT_EQ(providers(Kind::music)[1].second, "Archive 78s");
  EXPECT_FALSE(isVisual(Kind::sounds));
  EXPECT_TRUE(isVisual(Kind::footage));
  // The parts are joined with bars in argument order, so the same term under another kind or
  // source gets its own key.
  EXPECT_EQ(cacheKey(Kind::videos, "archive", "1920s", "", "space"), "videos|archive|1920s||space");
  // Spaces and tabs go from both ends, but a newline stops the trim: the last space is removed and
  // "\n" stays.
  EXPECT_EQ(trimmedTerm(" \tcity\n "), "city\n");
  EXPECT_EQ(nothingMatches("zebra"), "Nothing matches \u201Czebra\u201D.");
}

TEST(GalleryMediaRules, LongResultsAndProceedingsUnderVideosAreLeftOut) {
  // The length limit lies between the first two rows: 1,500,000 ms is dropped and 1,200,000 ms is
  // kept. An unknown length passes. The "cspan" row has a harmless title, so its match has to come
  // from the detail.
  const std::vector<GalleryMedia> list{
      result("long", 25 * 60'000.0),
      result("twenty", 20 * 60'000.0),
      result("unknown"),
      result("senate", 1000, "The Senate floor"),
      result("cspan", 1000, "Morning", "C-SPAN archive"),
      result("markup", 1000, "Bill markup, part 2"),
      result("hearts", 1000, "Hearings? no: hearts"),
      result("fine", 1000, "A sunny hearth"),
  };
  // "Hearings?" matches despite its question mark, while "hearth" in the last row does not.
  EXPECT_EQ(ids(suitable(list, Kind::videos)), (std::vector<std::string>{"twenty", "unknown", "fine"}));
  // The length limit still applies here, which is why "long" is missing.
  EXPECT_EQ(ids(suitable(list, Kind::images)),
            (std::vector<std::string>{"twenty", "unknown", "senate", "cspan", "markup", "hearts", "fine"}))
      << "the same words under images leave nothing out";
  // Case does not matter, and a longer word that merely begins with the same letters is no match.
  EXPECT_TRUE(ArchiveCategories::isCivic("c-span"));
  EXPECT_FALSE(ArchiveCategories::isCivic("cspanner"));
}

TEST(GalleryMediaRules, SourcesAreTakenInTurn) {
  // Round one gives a1, b1, c1. The second list is then used up and is skipped, so round two gives
  // a2, c2 and round three a3.
  const auto merged =
      interleave({{result("a1"), result("a2"), result("a3")}, {result("b1")}, {result("c1"), result("c2")}});
  EXPECT_EQ(ids(merged), (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "a3"}));
  EXPECT_TRUE(interleave({}).empty());
}

TEST(GalleryMediaRules, HitsAndItemsReadAsResults) {
  OpenMedia::Found sound;
  sound.provider = OpenMedia::Provider::openverse;
  sound.kind = OpenMedia::Kind::audio;
  sound.sourceID = "s1";
  sound.title = "Whoosh";
  sound.licence = {"CC BY 4.0", false};
  sound.fileURL = "https://o/s1.mp3";
  sound.durationMs = 1200;
  const GalleryMedia heard = media(sound);
  // The provider prefix keeps equal source ids from different providers apart.
  EXPECT_EQ(heard.id, "openverse:s1");
  EXPECT_EQ(heard.detail, "Openverse \u00B7 CC BY 4.0");
  EXPECT_EQ(heard.preview, "https://o/s1.mp3");
  EXPECT_EQ(heard.durationMs, 1200);
  // The copy keeps the file URL and duration, so the kind alone accounts for the missing preview.
  OpenMedia::Found picture = sound;
  picture.kind = OpenMedia::Kind::image;
  EXPECT_FALSE(media(picture).preview) << "only sounds play";

  LibraryItem item;
  item.kind = LibraryItem::Kind::image;
  item.id = "img-1";
  item.title = "Skyline";
  item.url = "https://l/sky.jpg";
  item.credit = "Ola";
  EXPECT_EQ(media(item, Kind::images).thumb, "https://l/sky.jpg") << "an image without a thumbnail shows itself";
  EXPECT_EQ(media(item, Kind::images).detail, "lumasto \u00B7 Ola");
  // The URL is still set from the image case, which shows that a video's own file is not used as
  // its picture.
  item.kind = LibraryItem::Kind::video;
  EXPECT_FALSE(media(item, Kind::videos).thumb) << "a video without a thumbnail has no picture";
  item.kind = LibraryItem::Kind::sound;
  // Without a credit the separator has to go too, leaving the bare source name.
  item.credit.reset();
  EXPECT_EQ(media(item, Kind::sounds).preview, "https://l/sky.jpg");
  EXPECT_EQ(media(item, Kind::sounds).detail, "lumasto");
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

TEST(GalleryMediaRules, KlipyItemsReadAsResultsAndArePlacedByTheirKind) {
  using Klipy::Product;
  const Klipy::Item sticker{"7", "s", "", Product::stickers, "https://k/s.png", 0, 0, std::nullopt};
  const GalleryMedia m = media(sticker, Product::stickers);
  // The product is part of the id, so a sticker and a meme that are both numbered 7 stay distinct.
  EXPECT_EQ(m.id, "klipy:stickers:7");
  EXPECT_EQ(m.title, "KLIPY");
  EXPECT_EQ(m.detail, "KLIPY \u00B7 Sticker");
  EXPECT_EQ(m.thumb, "https://k/s.png") << "the file stands in for a missing preview";
  EXPECT_FALSE(m.durationMs);
  Klipy::Item meme = sticker;
  meme.product = Product::memes;
  meme.title = "Deploy";
  meme.previewURL = "https://k/p.webp";
  EXPECT_EQ(media(meme, Product::memes).detail, "KLIPY \u00B7 Meme");
  EXPECT_EQ(media(meme, Product::memes).thumb, "https://k/p.webp");
  // Still carries the sticker's .png URL, which matters for the placement cases below.
  Klipy::Item gif = sticker;
  gif.product = Product::gifs;
  EXPECT_EQ(media(gif, Product::gifs).detail, "KLIPY \u00B7 GIF");

  struct Case {
    Klipy::Item item;
    AddCall call;
  };
  Klipy::Item mp4Sticker = sticker;
  mp4Sticker.url = "https://k/s.mp4";
  // Shared by the first two cases, which must give the same silent clip at the top right.
  const Json clip{{"file", "/c/f"},          {"output_ms", 1200.0}, {"duration_ms", 2000},
                  {"placement", "topRight"}, {"size", 0.32},        {"volume", 0}};
  // Either the product or the file can make a clip: the GIF becomes one despite its .png URL, and
  // the sticker does because its URL ends in .mp4. The other two are .png files added as images
  // for 2500 ms, the meme centred at 0.5 and the sticker in the corner at 0.25.
  for (const auto& [item, call] : std::vector<Case>{
           {gif, {"add_clip", clip}},
           {mp4Sticker, {"add_clip", clip}},
           {meme,
            {"add_image",
             {{"file", "/c/f"}, {"output_ms", 1200.0}, {"duration_ms", 2500}, {"placement", "center"}, {"size", 0.5}}}},
           {sticker,
            {"add_image",
             {{"file", "/c/f"},
              {"output_ms", 1200.0},
              {"duration_ms", 2500},
              {"placement", "topRight"},
              {"size", 0.25}}}},
       }) {
    SCOPED_TRACE(item.url);
    // The local path and the start time passed here must come back as "file" and "output_ms"; the
    // item's remote URL does not appear in the call.
    EXPECT_EQ(klipyCall(item, "/c/f", 1200), call) << klipyCall(item, "/c/f", 1200).arguments.dump();
  }
}

}  // namespace
}  // namespace brevanto
