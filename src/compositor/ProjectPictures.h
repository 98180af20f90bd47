#pragma once
// Thread: any. The pictures a project's edit names (backdrops, overlay images,
// mock-up scenes, cursor shapes): each read from inside the project only, through
// the bounded picture reader, within one budget the pictures of a plan share; and
// the one way a picture the person picks elsewhere comes into the project.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/project/ProjectBundle.h"
#include "picture/Picture.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto {

// What the decoded pictures of one plan may take in all.
inline constexpr std::size_t kPlanPictureBytes = std::size_t{1} << 30;
// The folder inside a project that pictures picked elsewhere are copied into.
inline constexpr std::string_view kPicturesFolder = "pictures";

// The picture at a path relative to the project, scaled while decoding to at most
// `largestSide` pixels on its longer side. Nothing when the path leads out of the
// project or nothing is there; a picture that is there but refused (not a picture,
// too large, beyond the budget) is logged with its sentence and left out too.
std::optional<picture::Picture> loadProjectPicture(const ProjectBundle& bundle, std::string_view path, int largestSide,
                                                   picture::PictureBudget& budget);

// Copies a picture the person picked (anywhere) into the project's pictures folder,
// named by its content so the same picture is kept once, and returns the path an
// edit names it by ("pictures/…"). Throws picture::PictureError when the file is
// not a picture that would be read, FileError when it cannot be copied.
std::string copyPictureIntoProject(const std::filesystem::path& picked, const ProjectBundle& bundle);

}  // namespace brevanto
