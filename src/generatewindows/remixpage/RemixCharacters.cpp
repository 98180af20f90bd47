/*
 * Joins character pictures side by side into one strip of fixed height and stores it as a PNG
 * under a fresh name. write() calls composite(), which reads each file at about its drawn size,
 * skips those it can't use and paints the rest in the order given. drawnWidth() sets the slot
 * width for reading, measuring and painting alike, so the three agree. No usable picture gives an
 * empty result, while a failure to store the file throws.
 */
#include "generatewindows/remixpage/RemixCharacters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "foundation/Error.h"
#include "foundation/Uuid.h"
#include "picture/qt/PictureFiles.h"

namespace brevanto::RemixCharacters {

namespace {

namespace fs = std::filesystem;

// The picture read upright at the size it is drawn at, through the program's one
// bounded picture reader: a large photo is decoded straight at that size where its
// format can, never whole first; a file that isn't a picture (or is a bomb) is none.
QImage readFitted(const fs::path& file) {
  QImageReader header(QString::fromStdString(file.string()));
  const QSize stored = header.size();
  int largestSide = kWidestPicture;
  if (stored.isValid() && !stored.isEmpty()) {
    // The header gives the size before rotation, so a quarter turn swaps the sides: 4000 × 3000
    // stored is 3000 × 4000 upright. The 270 degree turn contains the same flag and is covered
    // too.
    const bool turned = header.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize fitted = upright.scaled(drawnWidth(upright.width(), upright.height()), kHeight, Qt::KeepAspectRatio);
    largestSide = std::max({1, fitted.width(), fitted.height()});
  }
  try {
    picture::PictureReadOptions options;
    options.largestSide = largestSide;
    return picture::readPictureImage(file, options);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Scales the width in proportion to the fixed height, so a picture twice as wide as high gets 2 ×
// kHeight, up to the cap. The cap is applied before the cast, which keeps a huge ratio from
// overflowing int. The fraction is cut off, so a very thin picture can come out as 0, and
// composite() leaves it out.
int drawnWidth(int width, int height) {
  const double h = std::max(1, height);
  const double w = std::max(0, width) * static_cast<double>(kHeight) / h;
  return static_cast<int>(std::min<double>(kWidestPicture, w));
}

QImage composite(const std::vector<fs::path>& pictures) {
  std::vector<QImage> images;
  int total = 0;
  for (const fs::path& file : pictures) {
    QImage image = readFitted(file);
    if (image.isNull()) continue;
    const int w = drawnWidth(image.width(), image.height());
    if (w < 1) continue;
    // The first picture that would pass the canvas limit ends the row, even if a later, narrower
    // one would fit.
    if (total + w > kWidestCanvas) break;
    total += w;
    images.push_back(std::move(image));
  }
  if (images.empty()) return {};
  QImage canvas(total, kHeight, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  canvas.setColorSpace(QColorSpace::SRgb);
  // White shows through wherever a picture is transparent or doesn't fill its slot.
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  int x = 0;
  for (const QImage& image : images) {
    // This repeats the width counted into the total above; any other formula here would leave a
    // gap or run off the canvas.
    const int w = drawnWidth(image.width(), image.height());
    // A picture narrower than its slot for its height (a panorama at the cap) sits
    // in the middle of it, as tall as it fits.
    const QSize fitted = image.size().scaled(w, kHeight, Qt::KeepAspectRatio);
    const QRect slot(x + (w - fitted.width()) / 2, (kHeight - fitted.height()) / 2, fitted.width(), fitted.height());
    painter.drawImage(slot, image);
    x += w;
  }
  painter.end();
  return canvas;
}

std::optional<fs::path> write(const std::vector<fs::path>& pictures, const fs::path& folder) {
  const QImage canvas = composite(pictures);
  if (canvas.isNull()) return std::nullopt;
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(1);
    if (!writer.write(canvas)) return std::nullopt;
  }
  // Six characters of the id can repeat a name already in the folder, so a taken name leads to a
  // new id, up to eight times. Any other open error throws at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string id = randomUUID();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const fs::path file = folder / (std::string(kFilePrefix) + id.substr(0, 6) + ".png");
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // overwritten, and mode 0600 limits access to the owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error("Couldn't write the characters' picture: " + std::string(std::strerror(errno)) + ".");
    }
    const char* at = png.constData();
    qsizetype left = png.size();
    bool failed = false;
    // A single write may take only part of the data: if 4096 of 10000 bytes go out, the next pass
    // continues with the remaining 5904. An interrupted call is simply repeated.
    while (left > 0) {
      const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      at += n;
      left -= n;
    }
    const int savedErrno = errno;
    if (::close(fd) != 0) failed = true;
    if (failed) {
      // The partial file is removed so that no broken PNG stays behind, and the error code form
      // keeps a failed removal from replacing the error thrown next.
      std::error_code ignored;
      fs::remove(file, ignored);
      throw Error("Couldn't write the characters' picture: " + std::string(std::strerror(savedErrno)) + ".");
    }
    return file;
  }
  throw Error("Couldn't write the characters' picture: no free name in the work folder.");
}

}  // namespace brevanto::RemixCharacters
