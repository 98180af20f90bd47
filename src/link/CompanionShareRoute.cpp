/*
 * Picks one destination for a shared item by a fixed order of tests: a file with a shoot first,
 * then a file with a take id, then the item's action. The first two return before the action is
 * looked at, so a file that carries both a shoot and a take id goes by its shoot. The file name
 * serves only to tell a video from the rest.
 */
#include "link/CompanionShareRoute.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace brevanto {

namespace {
// Entries stay lower case and without a dot, because isVideoName compares them with the lowered
// text after the last dot.
constexpr std::array<std::string_view, 8> kVideoExtensions{"mov", "mp4", "m4v", "hevc", "avi", "mkv", "webm", "3gp"};
}

bool CompanionShareRoute::isVideoName(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = last.substr(dot + 1);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kVideoExtensions.begin(), kVideoExtensions.end(), ext) != kVideoExtensions.end();
}

CompanionShareRoute::CompanionShareRoute(const SharedItem& item, bool hasFile) {
  using K = SharedItem::Kind;
  using A = SharedItem::Action;
  if (item.kind == K::file && item.shoot) {
    if (item.shoot->shot)
      value = ShootTake{*item.shoot};
    else
      value = ShootPlan{item.shoot->shoot};
    return;
  }
  if (item.kind == K::file && item.takeID) {
    value = CameraAngle{*item.takeID};
    return;
  }
  // An item without a file name counts as no video.
  const bool isVideo = item.fileName && isVideoName(*item.fileName);
  switch (item.action) {
    case A::importVideo:
      if (item.kind != K::file)
        value = Note{};
      else if (isVideo && hasFile)
        value = ImportVideo{};
      else
        value = AddMedia{};
      break;
    case A::addMedia:
      if (item.kind == K::file)
        value = AddMedia{};
      else
        value = Note{};
      break;
    case A::write:
      if (item.kind == K::link) {
        if (item.url)
          value = ScriptFromLink{*item.url};
        else
          value = Note{};
      } else if (item.kind == K::text) {
        value = ScriptFromText{};
      } else if (isVideo) {
        value = ImportVideo{};
      } else {
        value = ScriptFromFile{};
      }
      break;
    case A::research:
      if (item.kind == K::file)
        value = AddMedia{};
      else
        value = Note{};
      break;
  }
}

}  // namespace brevanto
