/*
 * Feeds small JSON manifests to the manifest parser and compares the outcome with the exact
 * sentence a person would read. The helpers build one valid document of six files, which a case
 * then extends or cuts, so a refusal can be traced to a single change. The text goes through parse
 * together with the manifest's own address, because relative links are resolved against that
 * address. Further tests check how a file's link and its folder path are derived, and that a
 * parsed manifest writes back the same JSON.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/Json.h"
#include "speech/models/IndicModelManifest.h"

namespace brevanto {
namespace {

// Links resolve against the folder part of this address, /indic/v3/, so the expected URLs below
// change if it does.
const QUrl kBase("https://models.example.org/indic/v3/manifest.json");
// Has the 64 hex digits of a SHA-256 digest; one case below shortens it to 63 to be refused.
const std::string kDigest(64, 'a');

// Leaves out the url key, so the link has to be formed from the path. The default size of 10
// matters to the byte total checked in the round trip test.
Json file(const std::string& path, std::int64_t size = 10, std::string sha = kDigest) {
  return Json{{"path", path}, {"size", size}, {"sha256", sha}};
}

// A manifest with the five assets and a model, plus whatever the case adds.
Json manifest(Json extra = Json::array(), std::int64_t format = 1) {
  // The order of the six names is relied on below: tests erase entries by index, with the model at
  // 5. Append new names rather than inserting them, or adjust those indexes.
  Json files = Json::array();
  for (const char* name : {"vocab.json", "language_columns.json", "preprocessor.json", "preprocessor.bin",
                           "assets.json", "IndicConformerCTC-pal8.mlpackage/Data/model.onnx"})
    files.push_back(file(name));
  for (const auto& f : extra) files.push_back(f);
  return Json{{"format", format}, {"version", "3.0"}, {"build", "pal8"}, {"files", files}};
}

// Turns the parser's outcome into one string, so that accepted and refused documents fit the same
// table. Only Error is caught; an exception of an unrelated type escapes and fails the test.
std::string refusal(const Json& document) {
  try {
    IndicModelManifest::parse(document.dump(), kBase);
    return "valid";
  } catch (const Error& e) {
    return e.what();
  }
}

TEST(IndicModelManifest, EachRuleBrokenGivesItsSentence) {
  Json withoutAssets = manifest();
  auto& files = withoutAssets["files"];
  // Erased from the back: removing index 1 first would move assets.json to 3 and the model to 4,
  // and the second erase would then take the model instead.
  files.erase(files.begin() + 4);  // assets.json
  files.erase(files.begin() + 1);  // language_columns.json
  Json withoutModel = manifest();
  withoutModel["files"].erase(withoutModel["files"].begin() + 5);
  // Breaks two rules at once, the format and an absolute path. The expected sentence names the
  // format, so the format must be judged before the paths.
  Json brokenAndFormat2 = manifest(Json::array({file("/vocab.json")}), 2);

  struct Case {
    const char* name;
    Json document;
    std::string sentence;
  };
  // The largest signed 64-bit value. The standard files already add 60 bytes, so a single file of
  // this size takes the sum out of range; the total must be checked without overflowing.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  for (const Case& c : {
           Case{"a valid manifest", manifest(), "valid"},
           Case{"format 2, whatever else it holds", brokenAndFormat2,
                "This model manifest is format 2; this Brevanto reads format 1."},
           Case{"an absolute path", manifest(Json::array({file("/vocab.json")})),
                "The model manifest has an unsafe path: /vocab.json."},
           Case{"a path that climbs out", manifest(Json::array({file("a/../vocab.json")})),
                "The model manifest has an unsafe path: a/../vocab.json."},
           Case{"a dot path", manifest(Json::array({file("./vocab.json")})),
                "The model manifest has an unsafe path: ./vocab.json."},
           Case{"an empty path", manifest(Json::array({file("")})), "The model manifest has an unsafe path: ."},
           Case{"only slashes", manifest(Json::array({file("//")})), "The model manifest has an unsafe path: //."},
           Case{"a 63-digit digest", manifest(Json::array({file("x.bin", 1, std::string(63, 'a'))})),
                "The model manifest has an unsafe path: x.bin."},
           Case{"a negative size", manifest(Json::array({file("y.bin", -1)})),
                "The model manifest has an unsafe path: y.bin."},
           Case{"an ftp link",
                manifest(Json::array(
                    {Json{{"path", "z.bin"}, {"url", "ftp://example.org/z.bin"}, {"size", 1}, {"sha256", kDigest}}})),
                "The model manifest has a link Brevanto won't download: ftp://example.org/z.bin."},
           Case{"plain http to another computer",
                manifest(Json::array(
                    {Json{{"path", "z.bin"}, {"url", "http://example.org/z.bin"}, {"size", 1}, {"sha256", kDigest}}})),
                "The model manifest has a link Brevanto won't download: http://example.org/z.bin."},
           Case{"a path that forms another scheme", manifest(Json::array({file("mailto:x.bin")})),
                "The model manifest has a link Brevanto won't download: mailto:x.bin."},
           Case{"sizes that add up past 64 bits", manifest(Json::array({file("a.bin", huge), file("b.bin", huge)})),
                "The model manifest lists more bytes than Brevanto can download."},
           Case{"two asset files left out", withoutAssets,
                "The model manifest leaves out language_columns.json, assets.json."},
           Case{"no model files", withoutModel, "The model manifest has no IndicConformerCTC model files."},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.document), c.sentence);
  }
  // A document that does not decode fails with the decoder's own error.
  Json noVersion = manifest();
  noVersion.erase("version");
  // Only the field's name is looked for, since the rest of the wording belongs to the decoder.
  EXPECT_NE(refusal(noVersion).find("version"), std::string::npos);
  EXPECT_NE(refusal(Json::array()), "valid");
}

TEST(IndicModelManifest, FileLinksResolveBesideTheManifest) {
  struct Case {
    // The raw JSON of one file entry, decoded on its own without a surrounding manifest.
    Json file;
    std::string url;
    std::string folderPath;
  };
  // A doubled slash collapses to one, while a space and a hash sign are escaped as %20 and %23;
  // left bare, the hash would start a URL fragment. An explicit url wins over the path and may
  // climb: from /indic/v3/, ../shared leads to /indic/shared. The folder path still comes from the
  // path, unescaped.
  for (const Case& c : {
           Case{file("a//b.bin"), "https://models.example.org/indic/v3/a/b.bin", "a/b.bin"},
           Case{file("IndicConformerCTC-pal8.mlpackage/Data/weight 1#.bin"),
                "https://models.example.org/indic/v3/IndicConformerCTC-pal8.mlpackage/Data/weight%201%23.bin",
                "IndicConformerCTC-pal8.mlpackage/Data/weight 1#.bin"},
           Case{Json{{"path", "vocab.json"}, {"url", "../shared/vocab.json?sig=1"}, {"size", 1}, {"sha256", kDigest}},
                "https://models.example.org/indic/shared/vocab.json?sig=1", "vocab.json"},
           Case{Json{{"path", "v.json"}, {"url", "https://cdn.example.net/v.json"}, {"size", 1}, {"sha256", kDigest}},
                "https://cdn.example.net/v.json", "v.json"},
       }) {
    const auto f = IndicModelManifest::File::fromJson(c.file);
    SCOPED_TRACE(f.path);
    const auto url = f.resolvedURL(kBase);
    ASSERT_TRUE(url.has_value());
    // Compared fully encoded, because QUrl's default text form may show escaped characters
    // decoded.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.url);
    EXPECT_EQ(f.folderPath(), c.folderPath);
  }
  // The doubled slash must also pass the whole manifest's checks, unlike a path made of slashes
  // alone.
  EXPECT_EQ(refusal(manifest(Json::array({file("a//b.bin")}))), "valid");
}

TEST(IndicModelManifest, RoundTripsWithTheLinkLeftOutWhenAbsent) {
  const auto parsed = IndicModelManifest::parse(manifest().dump(), kBase);
  EXPECT_EQ(parsed.files.size(), 6u);
  // Six files of 10 bytes each.
  EXPECT_EQ(parsed.totalBytes(), 60);
  EXPECT_EQ(parsed.toJson(), manifest());
  EXPECT_FALSE(parsed.toJson()["files"][0].contains("url"));
  EXPECT_EQ(IndicModelManifest::fromJson(parsed.toJson()), parsed);
}

}  // namespace
}  // namespace brevanto
