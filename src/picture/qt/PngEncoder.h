#pragma once
// Thread: any. PNG encoding on every core. The rows are filtered as libpng filters
// them (each row by whichever of its five filters leaves the smallest sum of
// differences) and deflated at zlib's default level in bands of rows, one band a
// thread, each band primed with the 32 KB before it and ended with a full flush;
// the bands join into one zlib stream with one Adler-32 and one IDAT chunk, a
// standard PNG any reader opens.

#include <QByteArray>
#include <QImage>

namespace brevanto::picture {

class ThreadPool;

// `image` as PNG: 8-bit RGB when it is opaque, else 8-bit RGBA with straight alpha.
// Empty for a null image; throws brevanto::Error when zlib fails.
QByteArray encodePng(const QImage& image);
QByteArray encodePng(const QImage& image, ThreadPool& pool);

}  // namespace brevanto::picture
