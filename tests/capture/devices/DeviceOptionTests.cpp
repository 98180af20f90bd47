/*
 * Checks how devices are turned into options to choose from, which microphone is preferred and
 * which camera effect is reported. Microphones come from a fixed list held by a small fake,
 * cameras from a synthetic camera system that devices can be added to and unplugged from. Each
 * check sets up one of these systems, passes it to a DeviceOption function and compares the whole
 * answer.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "capture/camera/SyntheticCamera.h"
#include "capture/devices/DeviceOption.h"

namespace brevanto {
namespace {

// A sound system that answers from a fixed list.
class ListedMicrophones : public AudioSystem {
 public:
  ListedMicrophones(std::vector<AudioSourceInfo> sources, std::optional<std::string> defaultID)
      : sources_(std::move(sources)), default_(std::move(defaultID)) {}
  std::vector<AudioSourceInfo> microphones() override { return sources_; }
  // The default is looked up by its ID in the list, so an unset ID or one that is not listed gives
  // no default at all.
  std::optional<AudioSourceInfo> defaultMicrophone() override {
    for (const auto& s : sources_)
      if (default_ && s.uniqueID == *default_) return s;
    return std::nullopt;
  }
  AuthorizationStatus authorization() override { return AuthorizationStatus::authorized; }
  // No test here records, so the handler is ignored and there is no capture to hand out.
  std::unique_ptr<AudioCapture> capture(const AudioSourceInfo&, BufferHandler) override { return nullptr; }

 private:
  std::vector<AudioSourceInfo> sources_;
  std::optional<std::string> default_;
};

// The defaults describe a built-in microphone that is not a phone, so a call names only what
// differs from that.
AudioSourceInfo mic(std::string id, std::string name, AudioDeviceType type = AudioDeviceType::microphone,
                    DeviceBus bus = DeviceBus::builtIn, bool continuity = false) {
  AudioSourceInfo m;
  m.uniqueID = std::move(id);
  m.localizedName = std::move(name);
  m.type = type;
  m.bus = bus;
  m.isContinuityCamera = continuity;
  return m;
}

TEST(DeviceOption, PrefersAMicrophoneThatIsNotAPhone) {
  const auto builtIn = mic("builtin", "Built-in Audio Analog Stereo");
  const auto usb = mic("usb", "Podcast Mic", AudioDeviceType::external, DeviceBus::usb);
  const auto phone = mic("phone", "Sam's phone", AudioDeviceType::external, DeviceBus::bluetooth, true);
  // The continuity flag stays false here, so only the name can mark this one as a phone; the odd
  // capitals show that case does not matter.
  const auto namedPhone = mic("named", "Office iPHONE microphone", AudioDeviceType::external, DeviceBus::bluetooth);
  struct Case {
    const char* name;
    std::vector<AudioSourceInfo> sources;
    std::optional<std::string> defaultID;
    std::optional<std::string> expected;
  };
  // The phones are external too, so they must be ruled out before an external microphone is looked
  // for. In the second case the default is a phone, builtIn is listed first but is not external,
  // and usb wins from the last place. With only phones left, the default is kept rather than
  // returning nothing.
  for (const auto& c : std::vector<Case>{
           {"an ordinary default is used", {builtIn, usb}, "builtin", "builtin"},
           {"a phone default: the external one, though listed later", {builtIn, phone, usb}, "phone", "usb"},
           {"a name saying iPhone in any case counts as a phone", {namedPhone, builtIn, usb}, "named", "usb"},
           {"no external left: the first remaining", {phone, builtIn}, "phone", "builtin"},
           {"only phones: the default after all", {phone, namedPhone}, "phone", "phone"},
           {"no default microphone", {builtIn}, std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    ListedMicrophones system(c.sources, c.defaultID);
    EXPECT_EQ(DeviceOption::preferredMicrophoneID(system), c.expected);
  }
}

TEST(DeviceOption, ListsDevicesInDiscoveryOrderWithTheirBluetoothFlag) {
  // The flag follows from the bus: usb gives false, bluetooth gives true.
  ListedMicrophones system({mic("usb", "Podcast Mic", AudioDeviceType::external, DeviceBus::usb),
                            mic("headset", "Headset", AudioDeviceType::external, DeviceBus::bluetooth)},
                           "usb");
  EXPECT_EQ(DeviceOption::microphones(system),
            (std::vector<DeviceOption>{{"usb", "Podcast Mic", false}, {"headset", "Headset", true}}));

  SyntheticCameraSystem cameras;
  // The second camera is added first, so sorting by ID or by name would swap the two and fail the
  // comparison.
  cameras.add({"cam-2", "Second", {syntheticFormat(640, 360)}});
  cameras.add({"cam-1", "First", {syntheticFormat(640, 360)}, DeviceBus::bluetooth});
  EXPECT_EQ(DeviceOption::cameras(cameras),
            (std::vector<DeviceOption>{{"cam-2", "Second", false}, {"cam-1", "First", true}}));
  // The list is expected to follow the system as it is at each call, so an unplugged camera is
  // gone from the next one.
  cameras.unplug("cam-2");
  EXPECT_EQ(DeviceOption::cameras(cameras), (std::vector<DeviceOption>{{"cam-1", "First", true}}));

  // Equal options hash alike; any field tells them apart.
  const std::unordered_set<DeviceOption> set{{"a", "A", false}, {"a", "A", false}, {"a", "A", true}, {"a", "B", false}};
  // Four entries go in and one is an exact repeat, which leaves three. The other two differ from
  // it only in the flag or only in the name.
  EXPECT_EQ(set.size(), 3u);
}

TEST(DeviceOption, NamesTheCameraEffectThatWouldBeBurntIn) {
  SyntheticCameraSystem cameras;
  SyntheticCamera both{"both", "Both", {syntheticFormat(640, 360)}};
  // With both effects on, only one can be named, and background replacement takes precedence over
  // portrait.
  both.backgroundReplacementActive = true;
  both.portraitEffectActive = true;
  SyntheticCamera portrait{"portrait", "Portrait", {syntheticFormat(640, 360)}};
  portrait.portraitEffectActive = true;
  cameras.add(both);
  cameras.add(portrait);
  cameras.add({"plain", "Plain", {syntheticFormat(640, 360)}});
  struct Case {
    std::optional<std::string> id;
    std::optional<std::string> expected;
  };
  // A camera without effects, an ID that is not in the system and no ID at all give the same empty
  // answer.
  for (const auto& c : {Case{"both", "Background replacement"}, Case{"portrait", "Portrait"},
                        Case{"plain", std::nullopt}, Case{"unknown", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.id.value_or("none"));
    EXPECT_EQ(DeviceOption::activeEffect(cameras, c.id), c.expected);
  }
  // This camera reported an effect a moment ago; once unplugged it counts like an unknown ID.
  cameras.unplug("both");
  EXPECT_EQ(DeviceOption::activeEffect(cameras, std::string("both")), std::nullopt);
}

}  // namespace
}  // namespace brevanto
