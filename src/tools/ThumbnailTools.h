#pragma once
// Thread: main. thumbnail_models, make_thumbnail and choose_thumbnail: the picture a
// project's posts use as their thumbnail, made by an image model with the person's
// own key from a prompt, reference pictures and the export's cover frame, and
// chosen among the pictures made or any local jpg or png.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "assistant/ToolRegistry.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"

namespace brevanto {

class SecretStore;
class Settings;
class ToolHost;

namespace ThumbnailText {
inline constexpr std::string_view notAPicture = " isn't a picture.";
inline constexpr std::string_view remoteLinks = "Remote callers pass references as https links.";
inline constexpr std::string_view remotePublicLinks =
    " doesn't lead to a public address; remote callers pass links to pictures on the web.";
inline constexpr std::string_view noPictureAt = "No picture at ";
inline constexpr std::string_view nothingToMakeFrom =
    "Pass a `prompt`, `references`, or export with cover_at_ms first.";
inline constexpr std::string_view remoteChoose =
    "Remote callers choose one of this project's made pictures (make_thumbnail's files).";
inline constexpr std::string_view passJpgOrPng = "Pass a jpg or png that exists.";
inline constexpr std::string_view thumbnailSet = "Thumbnail set: ";
inline constexpr int previewSide = 768;
inline constexpr double previewQuality = 0.75;
}  // namespace ThumbnailText

// The three tools. They reach the image services through a maker made with the
// environment given on each call (the standard one over the person's settings and
// the shared secret store when empty).
std::vector<AgentTool> thumbnailTools(ToolHost& host, std::function<ThumbnailMaker::Environment()> environment = {});
// The standard environment over another reader of these settings and these keys,
// which must outlive it: what a program that holds its own settings and keys gives.
ThumbnailMaker::Environment thumbnailEnvironment(Settings& settings, SecretStore& secrets);

}  // namespace brevanto
