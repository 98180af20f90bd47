/*
 * Checks how a capture target (a display, a window or an area of a display) is written to and read
 * from JSON, compared, hashed, and resolved against the shareable content into a filter, an
 * optional source rectangle, a size in pixels and a frame on the desktop. The table-driven tests
 * trace each row, so a failure names the case it came from. The resolve tests share one fixture of
 * displays, windows and exclusions.
 */
#include <gtest/gtest.h>

#include "capture/screen/CaptureTarget.h"
#include "foundation/Json.h"

namespace brevanto {
namespace {

using T = CaptureTarget;

TEST(CaptureTargetTest, StoresEachCaseUnderItsName) {
  const struct {
    CaptureTarget target;
    const char* json;
  } cases[] = {
      {{T::Display{2}}, R"({"display":{"_0":2}})"},
      {{T::Window{88}}, R"({"window":{"_0":88}})"},
      {{T::Area{2, {100, 50, 640, 360}}}, R"({"area":{"display":2,"rect":[[100,50],[640,360]]}})"},
      {{T::Window{4294967295u}}, R"({"window":{"_0":4294967295}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(dumpCompact(c.target.toJson()), c.json);
    EXPECT_EQ(CaptureTarget::fromJson(Json::parse(c.json)), c.target);
  }
}

// Unknown keys are passed over: "note" does not count as a case, so the first reading succeeds,
// while no known case or two of them fail on the count. The ids -1 and 4294967296 are refused
// rather than wrapped into 32 bits.
TEST(CaptureTargetTest, ReadingRefusesAnythingButOneCase) {
  EXPECT_EQ(CaptureTarget::fromJson(Json::parse(R"({"display":{"_0":1},"note":3})")), (T{T::Display{1}}));
  const struct {
    const char* json;
    // A fragment to find in the message; for a missing or unusable value it is just the key at
    // fault.
    const char* reason;
  } cases[] = {
      {"{}", "Invalid number of keys found, expected one."},
      {R"({"display":{"_0":1},"window":{"_0":2}})", "Invalid number of keys found, expected one."},
      {R"({"display":{}})", "_0"},
      {R"({"window":{"_0":"88"}})", "_0"},
      {R"({"window":{"_0":-1}})", "_0"},
      {R"({"window":{"_0":4294967296}})", "_0"},
      {R"({"area":{"display":2,"rect":[[0,0]]}})", "rect"},
      {R"({"area":{"rect":[[0,0],[1,1]]}})", "display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      CaptureTarget::fromJson(Json::parse(c.json));
      // Records the failure without throwing, so the catch below does not see it and the remaining
      // rows still run.
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(CaptureTargetTest, EqualTargetsHashAlike) {
  const T a{T::Area{1, {0, 0, 100, 100}}}, b{T::Area{1, {0, 0, 100, 50}}};
  EXPECT_NE(a, b);
  EXPECT_NE((T{T::Display{3}}), (T{T::Window{3}}));
  EXPECT_NE(std::hash<T>{}(T{T::Display{3}}), std::hash<T>{}(T{T::Window{3}}));
  // -0.0 equals 0.0 though their bits differ, so hashing the raw bits would give equal targets
  // different hashes.
  EXPECT_EQ(std::hash<T>{}(T{T::Area{1, {-0.0, 0, 100, 100}}}), std::hash<T>{}(a));
  EXPECT_EQ((T{T::Area{1, {-0.0, 0, 100, 100}}}), a);
}

class ResolveTest : public ::testing::Test {
 protected:
  // Two monitors side by side, a third with a scaled mode, and a broken one.
  ShareableContent content{
      {{10, {0, 0, 1920, 1080}, {1920, 1080}},
       {11, {1920, 0, 1280, 720}, {1920, 1080}},
       {12, {0, 1080, 0, 0}, {640, 480}}},
      {{0x400001, {2000, 100, 640, 400}, 4242}, {0x400007, {10, 20, 300, 200}, 77}},
  };
  // Process 4242 owns window 0x400001, which is also listed itself, so the window case below
  // proves that a window target ignores both kinds of exclusion.
  CaptureTarget::Exclusions exclusions{{4242, 99}, {0x400001}};
};

TEST_F(ResolveTest, GivesFilterAndGeometryForEachCase) {
  using F = T::Filter;
  // Display 11 shows 1280 points on 1920 pixels, a scale of 1.5: the 201 x 101 area becomes 301.5
  // x 151.5, unrounded, and its origin moves to 1920 + 100 = 2020. Display 12 has no width, so its
  // scale is 640 / 1, and that one scale serves both sides: 10 x 640 = 6400.
  const struct {
    const char* name;
    CaptureTarget target;
    T::Resolved resolved;
  } cases[] = {
      {"a display, with the exclusions",
       {T::Display{11}},
       {F{F::Display{11, exclusions}}, std::nullopt, {1920, 1080}, {1920, 0, 1280, 720}}},
      {"a window, whole whatever is excluded",
       {T::Window{0x400001}},
       {F{F::Window{0x400001}}, std::nullopt, {640, 400}, {2000, 100, 640, 400}}},
      {"an area, offset into its display and scaled to its pixels",
       {T::Area{11, {100, 50, 201, 101}}},
       {F{F::Display{11, exclusions}}, CaptureGeometry::Rect{100, 50, 201, 101}, {301.5, 151.5}, {2020, 50, 201, 101}}},
      {"an area of a display without width divides by one",
       {T::Area{12, {0, 0, 10, 10}}},
       {F{F::Display{12, exclusions}}, CaptureGeometry::Rect{0, 0, 10, 10}, {6400, 6400}, {0, 1080, 10, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.target.resolve(content, exclusions), c.resolved);
  }
}

TEST_F(ResolveTest, WhatIsGoneIsToldInTheTargetsWords) {
  const struct {
    CaptureTarget target;
    T::ResolveError error;
    // A string_view, so the check against what() compares characters and not pointers.
    std::string_view text;
  } cases[] = {
      {{T::Display{99}}, T::ResolveError::displayNotFound, "That display isn't available any more."},
      {{T::Window{99}},
       T::ResolveError::windowNotFound,
       "That window isn't available any more. It may have been closed."},
      // An area names its display, never a window.
      {{T::Area{99, {0, 0, 10, 10}}}, T::ResolveError::displayNotFound, "That display isn't available any more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      c.target.resolve(content, exclusions);
      ADD_FAILURE() << "resolved";
    } catch (const CaptureTargetError& e) {
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

}  // namespace
}  // namespace brevanto
