#pragma once
// Thread: any (one call works alone). The files of the face refine step: faces found
// in a frame, the identity sheet drawn from a still picture, and the paste-back pass
// that walks the source and the refined crops side by side into a new video with
// the source's size, timing and sound.

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

#include "generate/remix/FaceRefineMath.h"
#include "platform/faces/FaceDetector.h"
#include "platform/video/BgraVideo.h"

namespace brevanto::FaceRefineVideo {

using VideoError = VideoFileError;

// An upright video opened for reading (a turned one is refused, pictures wider or
// taller than `largestSide` before any is decoded), decoded on `decoderThreads`
// threads (0: one a core).
std::unique_ptr<BgraVideoReader> openVideo(const std::filesystem::path& file, int largestSide = kLargestVideoSide,
                                           int decoderThreads = 0);

// Pixel rectangles (top-left origin) of the faces the detector finds in a frame,
// in its order; empty without a detector or a face.
std::vector<FaceRefineMath::Rect> faceBoxes(FaceDetector* detector, const FaceRefineMath::Frame& frame);

// The identity sheet: a side × side PNG, grey, with the largest face of `image`
// (turned as its orientation says) scaled and placed on `faceBox`, or the whole
// picture fitted into the grown box when it shows no face. Throws VideoError writer.
std::filesystem::path makeIdentitySheet(const std::filesystem::path& image, int side,
                                        const FaceRefineMath::Rect& faceBox, const std::filesystem::path& to,
                                        FaceDetector* detector);

// Pastes each refined crop back into its source frame by the plan and writes `to`
// (replacing it only when whole), through a hidden file beside it that is removed on
// every way out. Refuses a `to` that is the source or the refined video. Throws
// VideoError, MediaError, FramePassCancelled when `cancelled` turns true, or Error.
std::filesystem::path pasteBack(const std::filesystem::path& refined, const std::filesystem::path& source,
                                const FaceRefineMath::Plan& plan, double strength, const FaceRefineMath::Tuning& tuning,
                                const std::filesystem::path& to, const std::atomic<bool>* cancelled = nullptr);

// Removes a file, ignoring every failure.
void removeIfPresent(const std::filesystem::path& file) noexcept;

// Refuses, with kReplacesInput, an output that is one of the inputs (the same path,
// or the same file under another name).
inline constexpr const char* kReplacesInput =
    "The result would replace the video it is made from; choose another name.";
void refuseReplacingInputs(const std::filesystem::path& output, std::initializer_list<std::filesystem::path> inputs);

// A hidden name in `folder` that no file had: "." + prefix + six upper-case
// hexadecimal digits + extension, made exclusively (the empty file is the caller's).
std::filesystem::path exclusiveHiddenFile(const std::filesystem::path& folder, const std::string& prefix,
                                          const std::string& extension);

}  // namespace brevanto::FaceRefineVideo
