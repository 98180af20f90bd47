/*
 * Converts the clip records to and from JSON through tables that pair each key with a member. A
 * type's fromJson, toJson and writeJson share one table, so reading and writing cannot drift
 * apart. A member without an entry is not carried by them, though a defaulted comparison still
 * sees it. Changing a key string changes the data format; renaming a member does not.
 */
#include "foundation/JsonFields.h"
#include "model/timeline/AerialFrame.h"
#include "model/timeline/ClipRamp.h"
#include "model/timeline/DeviceFrame.h"
#include "model/timeline/Timemap.h"

namespace brevanto {

namespace {

// No limits are applied in this table; ClipRamp::timemap applies them on use, for instance taking
// an easeMs of 0 as 1.
const auto kClipRampFields = std::tuple{
    field("atMs", &ClipRamp::atMs),
    field("speed", &ClipRamp::speed),
    field("holdMs", &ClipRamp::holdMs),
    field("easeMs", &ClipRamp::easeMs),
};

// In a clip's speed map, from is item time and to is media time: 40 ms of media at speed 2 ends at
// from 20, to 40.
const auto kTimemapPointFields = std::tuple{
    field("from", &Timemap::Point::from),
    field("to", &Timemap::Point::to),
};

const auto kTimemapFields = std::tuple{field("points", &Timemap::points)};

const auto kDeviceFrameFields = std::tuple{
    field("kind", &DeviceFrame::kind),
    field("grid", &DeviceFrame::grid),
};

// AerialFrame::smoothedPoints replaces NaN in x, y and roll, which a stored path must not hold.
const auto kAerialPointFields = std::tuple{
    field("ms", &AerialFrame::Point::ms),
    field("x", &AerialFrame::Point::x),
    field("y", &AerialFrame::Point::y),
    field("roll", &AerialFrame::Point::roll),
};

// The elements of points have their own table, kAerialPointFields, so a new member of Point
// belongs there.
const auto kAerialFrameFields = std::tuple{
    field("follow", &AerialFrame::follow),
    field("level", &AerialFrame::level),
    field("points", &AerialFrame::points),
};

}  // namespace

ClipRamp ClipRamp::fromJson(const Json& j) { return decodeFields<ClipRamp>(j, kClipRampFields); }
Json ClipRamp::toJson() const { return encodeFields(*this, kClipRampFields); }
void ClipRamp::writeJson(JsonWriter& out) const { writeFields(out, *this, kClipRampFields); }

Timemap::Point Timemap::Point::fromJson(const Json& j) { return decodeFields<Point>(j, kTimemapPointFields); }
Json Timemap::Point::toJson() const { return encodeFields(*this, kTimemapPointFields); }
void Timemap::Point::writeJson(JsonWriter& out) const { writeFields(out, *this, kTimemapPointFields); }

Timemap Timemap::fromJson(const Json& j) { return decodeFields<Timemap>(j, kTimemapFields); }
Json Timemap::toJson() const { return encodeFields(*this, kTimemapFields); }
void Timemap::writeJson(JsonWriter& out) const { writeFields(out, *this, kTimemapFields); }

DeviceFrame DeviceFrame::fromJson(const Json& j) { return decodeFields<DeviceFrame>(j, kDeviceFrameFields); }
Json DeviceFrame::toJson() const { return encodeFields(*this, kDeviceFrameFields); }
void DeviceFrame::writeJson(JsonWriter& out) const { writeFields(out, *this, kDeviceFrameFields); }

// Point means AerialFrame::Point here, as the body is looked up in that class's scope; Timemap has
// its own Point.
AerialFrame::Point AerialFrame::Point::fromJson(const Json& j) { return decodeFields<Point>(j, kAerialPointFields); }
Json AerialFrame::Point::toJson() const { return encodeFields(*this, kAerialPointFields); }
void AerialFrame::Point::writeJson(JsonWriter& out) const { writeFields(out, *this, kAerialPointFields); }

AerialFrame AerialFrame::fromJson(const Json& j) { return decodeFields<AerialFrame>(j, kAerialFrameFields); }
Json AerialFrame::toJson() const { return encodeFields(*this, kAerialFrameFields); }
void AerialFrame::writeJson(JsonWriter& out) const { writeFields(out, *this, kAerialFrameFields); }

}  // namespace brevanto
