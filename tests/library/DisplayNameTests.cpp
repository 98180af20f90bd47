// The title a project folder is shown by, in the editor's title and the tools'
// answers: plain folders by their name, default-named takes by their recording time
// in the person's locale.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "library/ProjectSummary.h"
#include "support/ScratchTest.h"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The locale and time zone the names are formatted in, for the test's span.
class FormattingIn {
 public:
  FormattingIn(const char* locale, const char* zone)
      : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  }
  ~FormattingIn() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale_, status);
    icu::TimeZone::adoptDefault(zone_);
  }

 private:
  icu::Locale locale_;
  icu::TimeZone* zone_;
};

class DisplayNames : public testing::ScratchTest {
 protected:
  fs::path folder(const std::string& name, const std::string& manifest) {
    const fs::path url = dir / name;
    fs::create_directories(url);
    if (!manifest.empty()) std::ofstream(url / "manifest.json") << manifest;
    return url;
  }
  // A manifest written for 5 March 2025 at 15:42 in Berlin (14:42 UTC).
  fs::path take(const std::string& name) {
    Manifest manifest;
    manifest.createdAt = Manifest::Date(sys_days(2025y / March / 5) + 14h + 42min);
    const fs::path url = dir / name;
    fs::create_directories(url);
    manifest.write(url);
    return url;
  }
};

TEST_F(DisplayNames, DefaultNamedTakesAreNamedByTheirRecordingTimeInTheLocale) {
  const fs::path url = take("Recording 2025-03-05 at 15.42.10.brevn");
  struct Case {
    const char* locale;
    std::string expected;
  } cases[] = {
      // ICU writes a narrow no-break space before the day period.
      {"en_US", "Mar 5, 3:42\u202fPM"},
      {"de_DE", "5. M\u00e4rz, 15:42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const FormattingIn formatting(c.locale, "Europe/Berlin");
    EXPECT_EQ(projectDisplayName(url), c.expected);
  }
}

TEST_F(DisplayNames, EveryOtherFolderKeepsItsName) {
  const FormattingIn formatting("en_US", "Europe/Berlin");
  struct Case {
    fs::path url;
    std::string expected;
  } cases[] = {
      {folder("Intro take.brevn", ""), "Intro take"},
      {take("Intro take 2.brevn"), "Intro take 2"},
      // Only the digits 20 after the space make the default name.
      {take("Recording 1999.brevn"), "Recording 1999"},
      {take("Recording tips.brevn"), "Recording tips"},
      {folder("Recording 2025-03-05 at 15.42.10.brevn", ""), "Recording 2025-03-05 at 15.42.10"},
      {folder("Recording 2025-03-06 at 09.00.00.brevn", "{\"createdAt\": 12"), "Recording 2025-03-06 at 09.00.00"},
      {folder("Recording 2025-03-07 at 09.00.00.brevn", "not json"), "Recording 2025-03-07 at 09.00.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.filename().string());
    EXPECT_EQ(projectDisplayName(c.url), c.expected);
    EXPECT_EQ(projectDisplayName(c.url.string() + "/"), c.expected) << "a path ending in a slash";
  }
}

}  // namespace
}  // namespace brevanto
