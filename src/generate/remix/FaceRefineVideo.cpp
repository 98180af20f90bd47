/*
 * Turns face boxes into pixel rectangles, draws the identity sheet and pastes refined crops back
 * into the source video. Boxes come from the detector as fractions counted up from the bottom edge
 * and are converted to top-left pixels before any drawing. The paste pass reads both videos in
 * step, one crop for each planned source frame, and writes to an exclusively made hidden file.
 * Only after that file is finished is it joined with the source's sound for the real output. No
 * state is kept between calls.
 */
#include "generate/remix/FaceRefineVideo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "foundation/Error.h"
#include "foundation/Uuid.h"

namespace brevanto::FaceRefineVideo {

namespace {

// The image borrows the frame's bytes without copying them, so the frame has to outlive it. Rows
// are taken as tightly packed, four bytes a pixel.
QImage viewOf(const FaceRefineMath::Frame& frame) {
  // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine.
  return QImage(frame.bytes.data(), frame.width, frame.height, frame.width * 4, QImage::Format_ARGB32);
}

// The top edge is one minus the box's upper end, since y grows upwards. A box with y 0.6 and
// height 0.3 in a picture 1000 high starts at (1 - 0.9) * 1000 = 100 and is 300 high.
FaceRefineMath::Rect pixelBox(const QRectF& box, double w, double h) {
  return {box.x() * w, (1 - (box.y() + box.height())) * h, box.width() * w, box.height() * h};
}

// A rectangle of the top-left system in Qt's (also top-left) painter coordinates.
QRectF qt(const FaceRefineMath::Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

std::unique_ptr<BgraVideoReader> openVideo(const std::filesystem::path& file, int largestSide, int decoderThreads) {
  return std::make_unique<BgraVideoReader>(file, BgraVideoReader::Options{.turned = BgraVideoReader::Turned::refuse,
                                                                          .largestSide = largestSide,
                                                                          .decoderThreads = decoderThreads});
}

std::vector<FaceRefineMath::Rect> faceBoxes(FaceDetector* detector, const FaceRefineMath::Frame& frame) {
  std::vector<FaceRefineMath::Rect> boxes;
  if (detector == nullptr || frame.width <= 0 || frame.height <= 0) return boxes;
  for (const DetectedFace& f : detector->faces(viewOf(frame)))
    boxes.push_back(pixelBox(f.box, frame.width, frame.height));
  return boxes;
}

std::filesystem::path makeIdentitySheet(const std::filesystem::path& image, int side,
                                        const FaceRefineMath::Rect& faceBox, const std::filesystem::path& to,
                                        FaceDetector* detector) {
  QImageReader reader(QString::fromStdString(image.string()));
  // Has to be set before read(), or a photo stored sideways would reach the detector and the sheet
  // sideways.
  reader.setAutoTransform(true);
  // The limit is in megabytes and static in Qt, so it holds for every reader in the process from
  // here on. A picture over it fails to read and ends in the null check below.
  reader.setAllocationLimit(512);
  const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
  if (picture.isNull()) throw VideoError::writer("can't read " + image.filename().string());
  const double W = picture.width(), H = picture.height();
  std::optional<FaceRefineMath::Rect> face;
  double area = 0;
  if (detector != nullptr)
    for (const DetectedFace& f : detector->faces(picture)) {
      // Areas are compared as fractions, which ranks faces of one picture as pixels would. Of
      // equal faces the first is kept.
      const double a = f.box.width() * f.box.height();
      if (!face || a > area) {
        face = pixelBox(f.box, W, H);
        area = a;
      }
    }
  // A fifth more on each side: a box 100 wide at x 50 becomes 140 wide at x 30.
  const FaceRefineMath::Rect grown{faceBox.x - 0.2 * faceBox.width, faceBox.y - 0.2 * faceBox.height,
                                   faceBox.width * 1.4, faceBox.height * 1.4};
  QRectF drawn, clip;
  if (face && face->height > 0) {
    // The whole picture is scaled until its face is as high as faceBox, then moved until the two
    // centres meet. The clip lets only the grown box show, and the rest stays grey.
    const double s = faceBox.height / face->height;
    drawn = {faceBox.midX() - face->midX() * s, faceBox.midY() - face->midY() * s, W * s, H * s};
    clip = qt(grown).intersected(drawn).intersected(QRectF(0, 0, side, side));
  } else {
    // The smaller ratio fits all of the picture into the grown box with its proportions kept.
    const double s = std::min(grown.width / W, grown.height / H);
    drawn = {grown.midX() - W * s * 0.5, grown.midY() - H * s * 0.5, W * s, H * s};
    clip = drawn;
  }
  QImage sheet(side, side, QImage::Format_RGB32);
  if (sheet.isNull()) throw VideoError::writer("no context");
  sheet.fill(QColor(128, 128, 128));
  {
    // The inner scope ends the painter before the sheet is saved.
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(clip);
    painter.drawImage(drawn, picture);
  }
  if (!sheet.save(QString::fromStdString(to.string()), "PNG"))
    throw VideoError::writer("can't save the identity sheet");
  return to;
}

void removeIfPresent(const std::filesystem::path& file) noexcept {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

std::filesystem::path exclusiveHiddenFile(const std::filesystem::path& folder, const std::string& prefix,
                                          const std::string& extension) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string hex = randomUUID().substr(0, 6);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::filesystem::path file = folder / ("." + prefix + hex + extension);
    // O_EXCL makes the check and the creation one step, so two callers can't get the same name.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return file;
    }
    // Only a taken name is worth another try; a missing folder or a refused permission would fail
    // for each name alike.
    if (errno != EEXIST) break;
  }
  throw VideoError::writer("can't make a work file in " + folder.string());
}

void refuseReplacingInputs(const std::filesystem::path& output, std::initializer_list<std::filesystem::path> inputs) {
  // Errors land in ec and count as "not the same file". An output that doesn't exist yet is
  // compared by path alone.
  std::error_code ec;
  for (const std::filesystem::path& input : inputs)
    if (output == input || (std::filesystem::exists(output, ec) && std::filesystem::equivalent(output, input, ec)))
      throw Error(kReplacesInput);
}

std::filesystem::path pasteBack(const std::filesystem::path& refined, const std::filesystem::path& source,
                                const FaceRefineMath::Plan& plan, double strength, const FaceRefineMath::Tuning& tuning,
                                const std::filesystem::path& to, const std::atomic<bool>* cancelled) {
  refuseReplacingInputs(to, {source, refined});
  const auto sourceVideo = openVideo(source);
  const auto refinedVideo = openVideo(refined);
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temporary = exclusiveHiddenFile(folder, "video-", ".mp4");
  // Declared outside the writer's scope, so the file is removed after the writer is gone, on a
  // throw as well.
  struct Remove {
    std::filesystem::path file;
    ~Remove() { removeIfPresent(file); }
  } removing{temporary};
  {
    BgraVideoWriter writer(temporary, sourceVideo->width(), sourceVideo->height(), sourceVideo->frameRate(),
                           sourceVideo->timescale(), cancelled);
    std::size_t n = 0;
    while (auto timed = sourceVideo->next()) {
      if (cancelled != nullptr && cancelled->load()) throw FramePassCancelled();
      // Source frames past the plan's end, or after the crops run out, are written unchanged, so
      // the result keeps the source's length.
      if (n < plan.boxes.size()) {
        if (auto crop = refinedVideo->next()) {
          // A frame refined with less than the full strength is pasted more faintly: denoise 0.25
          // at strength 0.5 halves its weight. A strength of zero would divide by zero and so
          // counts as 1.
          const double factor = strength > 0 ? std::min(1.0, plan.denoise[n] / strength) : 1.0;
          FaceRefineMath::paste(crop->frame, timed->frame, tuning, plan.boxes[n], plan.faceRects[n],
                                plan.faceHeights[n], plan.weights[n] * factor);
        }
      }
      writer.append(timed->frame, timed->time);
      ++n;
    }
    writer.finish();
  }
  addSourceAudio(temporary, source, to);
  return to;
}

}  // namespace brevanto::FaceRefineVideo
