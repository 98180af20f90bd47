/*
 * Decodes the picture at time zero of a video through a FrameGrabber and returns it as a QImage
 * that owns its pixels.
 */
#include "generate/inputs/FirstFrame.h"

#include <stdexcept>

#include "platform/video/FrameGrabber.h"

namespace brevanto {

QImage grabFirstFrame(const std::filesystem::path& file) {
  FrameGrabber::Options options;
  options.largestSide = kFirstFrameLargestSide;
  options.keyPicture = true;
  // The first picture may be stamped a little after zero.
  options.toleranceSeconds = 1;
  FrameGrabber grabber(file, options);
  const std::optional<VideoFrame> frame = grabber.frame(0);
  if (!frame || frame->width <= 0 || frame->height <= 0) throw std::runtime_error("The video has no first picture.");
  // This QImage only borrows the frame's pixels; copy() gives it its own before `frame` is
  // destroyed.
  return QImage(frame->pixels, frame->width, frame->height, qsizetype(frame->bytesPerRow), QImage::Format_RGBA8888)
      .copy();
}

}  // namespace brevanto
