#include "picture/qt/PngEncoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "foundation/Error.h"
#include "picture/ThreadPool.h"

namespace brevanto::picture {

namespace {

// About as much filtered data as one band deflates; fixed, so that the bytes
// written do not depend on how many threads there are.
constexpr std::size_t kBandBytes = 128 * 1024;
// What deflate can look back on: each band starts knowing this much before it.
constexpr std::size_t kWindowBytes = 32 * 1024;

void putBigEndian(QByteArray& out, std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

void putChunk(QByteArray& out, const char type[4], const unsigned char* data, std::size_t size) {
  putBigEndian(out, static_cast<std::uint32_t>(size));
  const qsizetype start = out.size();
  out.append(type, 4);
  if (size) out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto crc = ::crc32_z(0, reinterpret_cast<const Bytef*>(out.constData() + start), size + 4);
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// A byte as a signed difference's size, as libpng weighs its filters.
inline unsigned weight(unsigned char v) { return v < 128 ? v : 256u - v; }

inline unsigned char paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered into `out` (its filter byte first): of none, sub, up, average
// and Paeth the one whose bytes weigh least, the earlier on a tie. The loops are
// written plainly so that the compiler vectorises them.
void filterRow(const unsigned char* row, const unsigned char* prev, int bytes, int bpp,
               std::array<std::vector<unsigned char>, 4>& candidates, unsigned char* out) {
  for (auto& c : candidates) c.resize(static_cast<std::size_t>(bytes));
  unsigned char *sub = candidates[0].data(), *up = candidates[1].data(), *avg = candidates[2].data(),
                *pae = candidates[3].data();
  for (int i = 0; i < std::min(bpp, bytes); ++i) {  // nothing to the left
    sub[i] = row[i];
    up[i] = static_cast<unsigned char>(row[i] - prev[i]);
    avg[i] = static_cast<unsigned char>(row[i] - (prev[i] >> 1));
    pae[i] = static_cast<unsigned char>(row[i] - prev[i]);
  }
  for (int i = bpp; i < bytes; ++i) {
    const int x = row[i], a = row[i - bpp], b = prev[i];
    sub[i] = static_cast<unsigned char>(x - a);
    up[i] = static_cast<unsigned char>(x - b);
    avg[i] = static_cast<unsigned char>(x - ((a + b) >> 1));
  }
  for (int i = bpp; i < bytes; ++i)
    pae[i] = static_cast<unsigned char>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
  const unsigned char* filters[5] = {row, sub, up, avg, pae};
  std::array<unsigned, 5> sums{};
  for (int f = 0; f < 5; ++f) {
    unsigned sum = 0;
    for (int i = 0; i < bytes; ++i) sum += weight(filters[f][i]);
    sums[static_cast<std::size_t>(f)] = sum;
  }
  int best = 0;
  for (int f = 1; f < 5; ++f)
    if (sums[static_cast<std::size_t>(f)] < sums[static_cast<std::size_t>(best)]) best = f;
  out[0] = static_cast<unsigned char>(best);
  std::memcpy(out + 1, filters[best], static_cast<std::size_t>(bytes));
}

// The row's pixels as PNG samples: R G B, or R G B A.
void samples(const QImage& image, int y, bool alpha, unsigned char* out) {
  const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
  if (alpha) {
    std::memcpy(out, line, static_cast<std::size_t>(image.width()) * 4);  // RGBA8888 already
    return;
  }
  const int width = image.width();
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = line[x];
    out[3 * x] = static_cast<unsigned char>(p >> 16);
    out[3 * x + 1] = static_cast<unsigned char>(p >> 8);
    out[3 * x + 2] = static_cast<unsigned char>(p);
  }
}

struct Band {
  std::vector<unsigned char> deflated;
  uLong adler = 1;
  std::size_t size = 0;
  int status = Z_OK;
};

// Deflates data[begin, end) as a raw stream, knowing the window before it; the last
// band finishes the stream, the others end on a byte boundary with a full flush.
void deflateBand(const unsigned char* data, std::size_t begin, std::size_t end, bool last, Band& band) {
  z_stream z{};
  band.size = end - begin;
  band.adler = ::adler32_z(1, data + begin, band.size);
  if ((band.status = ::deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED)) != Z_OK) return;
  if (begin > 0) {
    const std::size_t window = std::min(begin, kWindowBytes);
    ::deflateSetDictionary(&z, data + begin - window, static_cast<uInt>(window));
  }
  band.deflated.resize(::deflateBound(&z, static_cast<uLong>(band.size)) + 16);
  z.next_in = const_cast<Bytef*>(data + begin);
  z.avail_in = static_cast<uInt>(band.size);
  const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
  for (;;) {
    const std::size_t written = z.total_out;
    if (written == band.deflated.size()) band.deflated.resize(band.deflated.size() * 2);
    z.next_out = band.deflated.data() + written;
    z.avail_out = static_cast<uInt>(band.deflated.size() - written);
    const int status = ::deflate(&z, flush);
    if (status == Z_STREAM_END || (!last && status == Z_OK && z.avail_in == 0 && z.avail_out > 0)) break;
    // A buffer error with room left means deflate can make no progress.
    if ((status != Z_OK && status != Z_BUF_ERROR) || (status == Z_BUF_ERROR && z.avail_out > 0)) {
      band.status = status == Z_OK ? Z_BUF_ERROR : status;
      break;
    }
  }
  band.deflated.resize(z.total_out);
  ::deflateEnd(&z);
}

}  // namespace

QByteArray encodePng(const QImage& source) { return encodePng(source, ThreadPool::shared()); }

QByteArray encodePng(const QImage& source, ThreadPool& pool) {
  if (source.isNull()) return {};
  const bool alpha = source.hasAlphaChannel();
  const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
  const int width = image.width(), height = image.height(), bpp = alpha ? 4 : 3;
  const int rowBytes = width * bpp;
  const std::size_t stride = static_cast<std::size_t>(rowBytes) + 1;

  // Every row filtered, each against the row above it as it stands in the image.
  std::vector<unsigned char> filtered(stride * static_cast<std::size_t>(height));
  pool.parallelFor(height, 16, [&](int begin, int end) {
    std::vector<unsigned char> rows(2 * static_cast<std::size_t>(rowBytes), 0);
    unsigned char* prev = rows.data();
    unsigned char* row = rows.data() + rowBytes;
    if (begin > 0) samples(image, begin - 1, alpha, prev);
    std::array<std::vector<unsigned char>, 4> candidates;
    for (int y = begin; y < end; ++y) {
      samples(image, y, alpha, row);
      filterRow(row, prev, rowBytes, bpp, candidates, filtered.data() + stride * static_cast<std::size_t>(y));
      std::swap(row, prev);
    }
  });

  // The filtered rows deflated in bands of whole rows, side by side.
  const int bandRows = std::max(1, static_cast<int>(kBandBytes / stride));
  const int bandCount = (height + bandRows - 1) / bandRows;
  std::vector<Band> bands(static_cast<std::size_t>(bandCount));
  pool.parallelFor(bandCount, 1, [&](int begin, int end) {
    for (int b = begin; b < end; ++b) {
      const std::size_t from = stride * static_cast<std::size_t>(b) * bandRows;
      const std::size_t to = stride * static_cast<std::size_t>(std::min(height, (b + 1) * bandRows));
      deflateBand(filtered.data(), from, to, b == bandCount - 1, bands[static_cast<std::size_t>(b)]);
    }
  });

  std::size_t deflatedSize = 2 + 4;
  uLong adler = bands.front().adler;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    if (bands[b].status != Z_OK && bands[b].status != Z_STREAM_END)
      throw Error("The picture could not be compressed as PNG.");
    deflatedSize += bands[b].deflated.size();
    if (b > 0) adler = ::adler32_combine(adler, bands[b].adler, static_cast<z_off_t>(bands[b].size));
  }
  std::vector<unsigned char> idat;
  idat.reserve(deflatedSize);
  idat.push_back(0x78);  // deflate with a 32 KB window
  idat.push_back(0x9c);  // the default level; the header's check bits
  for (const auto& band : bands) idat.insert(idat.end(), band.deflated.begin(), band.deflated.end());
  for (int shift = 24; shift >= 0; shift -= 8) idat.push_back(static_cast<unsigned char>(adler >> shift));

  QByteArray png;
  png.reserve(static_cast<qsizetype>(idat.size()) + 64);
  png.append("\x89PNG\r\n\x1a\n", 8);
  unsigned char header[13];
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
    header[4 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
  }
  header[8] = 8;                             // bits a sample
  header[9] = alpha ? 6 : 2;                 // RGBA or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, not interlaced
  putChunk(png, "IHDR", header, sizeof header);
  putChunk(png, "IDAT", idat.data(), idat.size());
  putChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace brevanto::picture
