// The dictionaries a phone and its watch pass: built, read back, and refused when
// the version or a value's kind is off.
#include <gtest/gtest.h>

#include "link/WatchWire.h"

namespace brevanto {
namespace {

// Each message is built and then read by all the readers that apply, and a reader gives an empty
// value, not an error, for whatever it can't use.
TEST(WatchWireTest, StatusAndCommandsReadBackAndAnythingOffReadsAsNone) {
  // Without a state the key is left out altogether.
  EXPECT_EQ(WatchWire::stateMessage(std::nullopt, false), (QVariantMap{{"v", 1}, {"paired", false}}));

  RemoteState state;
  state.macName = "Desk";
  state.phase = RemoteState::Phase::recording;
  state.elapsed = 12;
  const QVariantMap status = WatchWire::stateMessage(state, true);
  EXPECT_EQ(WatchWire::state(status), state);
  EXPECT_EQ(WatchWire::paired(status), true);
  // The state travels as bytes, not as a nested dictionary.
  EXPECT_EQ(status.value("state").typeId(), QMetaType::QByteArray);

  const RemoteCommand marker{RemoteCommand::Marker{}};
  const QVariantMap command = WatchWire::commandMessage(marker);
  EXPECT_EQ(WatchWire::command(command), marker);
  EXPECT_EQ(WatchWire::state(command), std::nullopt) << "not a status";

  struct Case {
    const char* what;
    QVariantMap message;
  };
  // The first three cases carry good values, so the version alone makes them unreadable. QVariant
  // would turn "1" into 1 and "yes" into true if asked, so the readers have to check the stored
  // type. The last case has the right kinds, but bytes that don't parse.
  const std::vector<Case> off = {
      {"no version", {{"paired", true}, {"command", command.value("command")}, {"state", status.value("state")}}},
      {"the version as text", {{"v", "1"}, {"paired", true}, {"command", command.value("command")}}},
      {"version 2", {{"v", 2}, {"paired", true}, {"command", command.value("command")}}},
      {"not bytes, not a Boolean", {{"v", 1}, {"paired", "yes"}, {"command", QString("{}")}, {"state", 3}}},
      {"bytes that are no command",
       {{"v", 1}, {"command", QByteArray("{\"nothing\":{}}")}, {"state", QByteArray("[")}}},
  };
  for (const auto& c : off) {
    EXPECT_EQ(WatchWire::paired(c.message), std::nullopt) << c.what;
    EXPECT_EQ(WatchWire::command(c.message), std::nullopt) << c.what;
    EXPECT_EQ(WatchWire::state(c.message), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace brevanto
