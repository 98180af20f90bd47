/*
 * Fetches the picture a mask is painted on together with the upright pixel size of its source. A
 * file is first tried as a still image; when none can be decoded, it is opened as a video and its
 * first frame is taken instead. The returned image may be smaller than the source, so the width
 * and height beside it, not the image's own size, say how large the mask has to be.
 */
#include "generate/inputs/MaskFrame.h"

#include <cmath>

#include <QImageReader>

#include "foundation/Error.h"
#include "generate/inputs/FirstFrame.h"
#include "platform/video/MediaAsset.h"

namespace brevanto {

MaskPicture uprightFirstFrame(const std::filesystem::path& file) {
  const auto asset = MediaAsset::open(file);
  const MediaTrack* track = nullptr;
  for (const MediaTrack& t : asset->tracks())
    if (t.type == MediaType::video) {
      track = &t;
      break;
    }
  if (track == nullptr) throw Error("no pictures");
  // Testing for the accepted range and negating it also refuses a size that is NaN.
  if (!(track->width > 0 && track->width <= kMaskLargestSide && track->height > 0 && track->height <= kMaskLargestSide))
    throw Error("its pictures are no size a mask can have");
  MaskPicture out;
  out.image = grabFirstFrame(file).convertToFormat(QImage::Format_RGB32);
  // A quarter turn in the display matrix stands the stored picture on its side.
  const bool turned = std::fabs(track->transform[0]) < 0.5;
  out.width = turned ? track->height : track->width;
  out.height = turned ? track->width : track->height;
  return out;
}

MaskPicture maskFrame(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw Error(file.filename().string() + " isn't a file");
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setAutoTransform(true);
  if (reader.canRead()) {
    QSize size = reader.size();
    // The reader reports the size as stored, before the automatic transform, so a picture turned
    // by 90 or 270 degrees has its sides swapped to make the size returned below the upright one.
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90)) size.transpose();
    // A header claiming a picture this large is refused before anything is decoded.
    if (size.isValid() && (size.width() > kMaskLargestSide || size.height() > kMaskLargestSide))
      throw Error(file.filename().string() + " is larger than 16384 pixels a side");
    if (size.isValid() && (size.width() > kMaskFrameSide || size.height() > kMaskFrameSide))
      reader.setScaledSize(size.scaled(kMaskFrameSide, kMaskFrameSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull()) {
      MaskPicture out;
      // Some formats can't tell their size before decoding; then the decoded image's own size is
      // the source's.
      out.width = size.isValid() ? size.width() : image.width();
      out.height = size.isValid() ? size.height() : image.height();
      out.image = std::move(image);
      return out;
    }
  }
  try {
    return uprightFirstFrame(file);
  } catch (const std::exception& e) {
    throw Error("couldn't read a frame of " + file.filename().string() + ": " + e.what());
  }
}

}  // namespace brevanto
