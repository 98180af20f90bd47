#include "model/project/Multicam.h"

#include "foundation/JsonFields.h"

namespace brevanto {

namespace {

const auto kSwitchFields = std::tuple{
    field("sourceMs", &Multicam::Switch::sourceMs),
    field("camera", &Multicam::Switch::camera),
    field("partner", &Multicam::Switch::partner),
    field("pair", &Multicam::Switch::pair),
};

const auto kColorFixFields = std::tuple{
    field("red", &Multicam::ColorFix::red),
    field("green", &Multicam::ColorFix::green),
    field("blue", &Multicam::ColorFix::blue),
};

// A stored record without "offsets" reads as absent, not as the new record's empty map.
const auto kMulticamFields = std::tuple{
    field("switches", &Multicam::switches),
    field("color", &Multicam::color),
    field("offsets", &Multicam::offsets),
};

}  // namespace

Multicam::Switch Multicam::Switch::fromJson(const Json& j) { return decodeFields<Switch>(j, kSwitchFields); }
Json Multicam::Switch::toJson() const { return encodeFields(*this, kSwitchFields); }
void Multicam::Switch::writeJson(JsonWriter& out) const { writeFields(out, *this, kSwitchFields); }

Multicam::ColorFix Multicam::ColorFix::fromJson(const Json& j) { return decodeFields<ColorFix>(j, kColorFixFields); }
Json Multicam::ColorFix::toJson() const { return encodeFields(*this, kColorFixFields); }
void Multicam::ColorFix::writeJson(JsonWriter& out) const { writeFields(out, *this, kColorFixFields); }

Multicam Multicam::fromJson(const Json& j) { return decodeFields<Multicam>(j, kMulticamFields); }
Json Multicam::toJson() const { return encodeFields(*this, kMulticamFields); }
void Multicam::writeJson(JsonWriter& out) const { writeFields(out, *this, kMulticamFields); }

}  // namespace brevanto
