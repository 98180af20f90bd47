#include <gtest/gtest.h>

#include <array>

#include "design/Symbols.h"
#include "settings/SettingsTabs.h"
#include "support/qt/ViewTesting.h"

namespace brevanto {
namespace {

// Each tab's symbol is the one named for it wherever the design kit draws that
// symbol; a tab falls back to another symbol only when the kit has no drawing of it.
TEST(SettingsTabTable, TabsUseTheirOwnSymbolWhereTheKitHasIt) {
  testing::ensureOffscreenApplication();
  const std::array<std::pair<std::string_view, std::string_view>, 12> named{{
      {"recording", "record.circle"},
      {"look", "paintpalette"},
      {"storage", "externaldrive"},
      {"ai", "sparkles"},
      {"speech", "waveform"},
      {"memory", "brain"},
      {"agents", "point.3.connected.trianglepath.dotted"},
      {"accounts", "person.crop.circle.badge.checkmark"},
      {"iphone", "iphone"},
      {"shortcuts", "keyboard"},
      {"permissions", "lock.shield"},
      {"help", "questionmark.circle"},
  }};
  ASSERT_EQ(kSettingsTabs.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const auto& [value, symbol] = named[i];
    SCOPED_TRACE(std::string(value));
    EXPECT_EQ(kSettingsTabs[i].value, value);
    if (Symbols::exists(symbol)) {
      EXPECT_EQ(kSettingsTabs[i].symbol, symbol);
    }
  }
}

}  // namespace
}  // namespace brevanto
