/*
 * Walks the protocol-buffer encoding of a model by hand and collects the name, element type and
 * shape of each graph input and output. Two byte sources, one over memory and one over a file
 * range, offer the same calls, so readModel serves both. It finds the graph, copies or views one
 * value description at a time, and hands that to the in-memory readers, which descend from type to
 * tensor to shape. Fields nobody asks for are stepped over, and Malformed ends the walk from
 * whatever depth it is thrown.
 */
#include "speech/orvanta/OnnxInterface.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include <fmt/format.h>

#include "foundation/Files.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace {

// Field numbers of the messages read here (onnx.proto).
constexpr std::uint64_t kModelGraph = 7;
constexpr std::uint64_t kGraphInput = 11, kGraphOutput = 12;
constexpr std::uint64_t kValueInfoName = 1, kValueInfoType = 2;
constexpr std::uint64_t kTypeTensor = 1;
constexpr std::uint64_t kTensorElementType = 1, kTensorShape = 2;
constexpr std::uint64_t kShapeDimension = 1;
constexpr std::uint64_t kDimensionValue = 1;

// The low three bits of a field's key. Unscoped, so the values compare directly with the raw
// integers taken from the key.
enum WireType : std::uint64_t { varint = 0, fixed64 = 1, delimited = 2, fixed32 = 5 };

// One declared input or output describes a handful of numbers and a name; anything
// larger is not a value description.
constexpr std::uint64_t kMaxValueInfoBytes = 1 << 20;
// A dimension entry can take as little as two bytes, so the byte limit alone would still allow
// about half a million of them.
constexpr std::size_t kMaxDimensions = 64;

// Carries no detail: parse and read catch it and throw the error that names the model.
struct Malformed {};

// Bytes in memory, read front to back.
class MemorySource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool atEnd() const { return pos_ >= bytes_.size(); }
  std::uint8_t byte() {
    if (atEnd()) throw Malformed{};
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  void skip(std::uint64_t n) {
    // Compared by subtraction because n comes from the data and pos_ + n could wrap around; pos_
    // never passes the end, so the difference cannot.
    if (n > bytes_.size() - pos_) throw Malformed{};
    pos_ += static_cast<std::size_t>(n);
  }
  // The result is a view into the source's bytes, valid only as long as they are; the file version
  // returns its own string instead.
  std::string_view take(std::uint64_t n) {
    if (n > bytes_.size() - pos_) throw Malformed{};
    auto out = bytes_.substr(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A stretch of a file: the weights are skipped by seeking, never read.
class FileSource {
 public:
  FileSource(std::FILE* file, std::uint64_t begin, std::uint64_t end) : file_(file), pos_(begin), end_(end) {}
  bool atEnd() const { return pos_ >= end_; }
  std::uint8_t byte() {
    if (atEnd()) throw Malformed{};
    seek();
    const int c = std::fgetc(file_);
    if (c == EOF) throw Malformed{};
    ++pos_;
    return static_cast<std::uint8_t>(c);
  }
  // Moves only the logical position. The stream stays where it was until the next byte or take
  // calls seek.
  void skip(std::uint64_t n) {
    if (n > end_ - pos_) throw Malformed{};
    pos_ += n;
  }
  std::string take(std::uint64_t n) {
    // Checked before the string is allocated, so a false length cannot ask for more memory than
    // the range has bytes.
    if (n > end_ - pos_) throw Malformed{};
    seek();
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0 && std::fread(out.data(), 1, out.size(), file_) != out.size()) throw Malformed{};
    pos_ += n;
    return out;
  }
  // Parent and child share one stream but keep separate positions. The parent is already past the
  // range when the child starts reading, and seek puts the stream right for whichever reads next.
  FileSource sub(std::uint64_t n) {
    if (n > end_ - pos_) throw Malformed{};
    FileSource inner(file_, pos_, pos_ + n);
    pos_ += n;
    return inner;
  }

 private:
  void seek() {
    // Consecutive reads find the stream already in place and skip the fseek.
    if (std::ftell(file_) != static_cast<long>(pos_) && std::fseek(file_, static_cast<long>(pos_), SEEK_SET) != 0)
      throw Malformed{};
  }
  std::FILE* file_;
  std::uint64_t pos_;
  std::uint64_t end_;
};

template <class Source>
std::uint64_t readVarint(Source& s) {
  std::uint64_t value = 0;
  // Seven bits per byte, lowest group first, with the high bit meaning that more follow: 0xAC 0x02
  // gives 44 + (2 << 7) = 300. A tenth byte that still asks for more is malformed.
  for (int shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = s.byte();
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return value;
  }
  throw Malformed{};
}

template <class Source>
void skipValue(Source& s, std::uint64_t wireType) {
  switch (wireType) {
    case varint:
      readVarint(s);
      return;
    case fixed64:
      s.skip(8);
      return;
    case delimited:
      s.skip(readVarint(s));
      return;
    case fixed32:
      s.skip(4);
      return;
    default:
      throw Malformed{};  // groups are not used by ONNX
  }
}

// Calls visit(field, wireType, source) for every field of a message; visit
// returns whether it consumed the value.
template <class Source, class Visit>
void forEachField(Source&& s, Visit visit) {
  while (!s.atEnd()) {
    const std::uint64_t key = readVarint(s);
    // Key 58, for example, is field 7 with wire type 2, which is the graph inside a model.
    const std::uint64_t field = key >> 3, wireType = key & 7;
    if (field == 0) throw Malformed{};
    // A visitor that returns false must not have read anything, since skipValue expects the source
    // to stand at the start of the value.
    if (!visit(field, wireType, s)) skipValue(s, wireType);
  }
}

void readShape(MemorySource s, OnnxTensor& tensor) {
  // Set even when no dimension follows, which tells a declared scalar from a tensor whose shape is
  // not given.
  tensor.hasShape = true;
  forEachField(s, [&](std::uint64_t field, std::uint64_t wire, MemorySource& src) {
    if (field != kShapeDimension || wire != delimited) return false;
    if (tensor.shape.size() >= kMaxDimensions) throw Malformed{};
    // Stays in place unless a numeric value is found, so a shape of 1, a symbol and 80 becomes {1,
    // -1, 80}.
    std::int64_t dimension = OnnxTensor::unknownDimension;
    forEachField(MemorySource(src.take(readVarint(src))), [&](std::uint64_t f, std::uint64_t w, MemorySource& d) {
      if (f != kDimensionValue || w != varint) return false;
      dimension = static_cast<std::int64_t>(readVarint(d));
      return true;
    });
    tensor.shape.push_back(dimension);
    return true;
  });
}

void readTensorType(MemorySource s, OnnxTensor& tensor) {
  forEachField(s, [&](std::uint64_t field, std::uint64_t wire, MemorySource& src) {
    if (field == kTensorElementType && wire == varint) {
      tensor.elementType = static_cast<std::int32_t>(readVarint(src));
      return true;
    }
    if (field == kTensorShape && wire == delimited) {
      // A repeated shape field replaces the earlier one instead of adding its dimensions to it.
      tensor.shape.clear();
      readShape(MemorySource(src.take(readVarint(src))), tensor);
      return true;
    }
    return false;
  });
}

// A type other than a tensor is skipped, leaving elementType undefined and hasShape false. The
// name is copied, so the result does not depend on the bytes passed in.
OnnxTensor readValueInfo(std::string_view bytes) {
  OnnxTensor tensor;
  MemorySource s(bytes);
  forEachField(s, [&](std::uint64_t field, std::uint64_t wire, MemorySource& src) {
    if (wire != delimited) return false;
    if (field == kValueInfoName) {
      tensor.name = std::string(src.take(readVarint(src)));
      return true;
    }
    if (field == kValueInfoType) {
      forEachField(MemorySource(src.take(readVarint(src))), [&](std::uint64_t f, std::uint64_t w, MemorySource& t) {
        if (f != kTypeTensor || w != delimited) return false;
        readTensorType(MemorySource(t.take(readVarint(t))), tensor);
        return true;
      });
      return true;
    }
    return false;
  });
  return tensor;
}

template <class Source>
void readModel(Source& s, OnnxInterface& out) {
  forEachField(s, [&](std::uint64_t field, std::uint64_t wire, Source& model) {
    if (field != kModelGraph || wire != delimited) return false;
    const std::uint64_t length = readVarint(model);
    // The two sources give different types here, hence the compile-time choice; for a file, the
    // graph with its weights is never loaded as a whole.
    auto graph = [&] {
      if constexpr (std::is_same_v<Source, FileSource>)
        return model.sub(length);
      else
        return MemorySource(model.take(length));
    }();
    forEachField(graph, [&](std::uint64_t f, std::uint64_t w, auto& g) {
      if ((f != kGraphInput && f != kGraphOutput) || w != delimited) return false;
      const std::uint64_t n = readVarint(g);
      // Has to come before take, which for a file allocates n bytes.
      if (n > kMaxValueInfoBytes) throw Malformed{};
      const auto bytes = g.take(n);
      (f == kGraphInput ? out.inputs : out.outputs).push_back(readValueInfo(bytes));
      return true;
    });
    return true;
  });
}

OrvantaError notAModel(std::string_view name) {
  return OrvantaError::badModelFiles(fmt::format("{} is not a readable ONNX model", name));
}

// The first match wins. The pointer refers into the list and is invalid once that vector changes
// or is destroyed.
const OnnxTensor* find(const std::vector<OnnxTensor>& list, std::string_view name) {
  for (const auto& t : list)
    if (t.name == name) return &t;
  return nullptr;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

const OnnxTensor* OnnxInterface::input(std::string_view name) const { return find(inputs, name); }
const OnnxTensor* OnnxInterface::output(std::string_view name) const { return find(outputs, name); }

OnnxInterface OnnxInterface::parse(std::string_view bytes, std::string_view name) {
  OnnxInterface out;
  try {
    MemorySource s(bytes);
    readModel(s, out);
  } catch (const Malformed&) {
    throw notAModel(name);
  }
  return out;
}

OnnxInterface OnnxInterface::read(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  // Opened as every reader opens (a FIFO is refused, not waited on); read in place.
  ReadableFile opened = [&] {
    try {
      return openForReading(file, {maxFileBytes});
    } catch (const FileError& e) {
      // These codes mean the path or its content is unsuitable and become model errors; other
      // failures leave as the FileError they were.
      if (e.code() == EFBIG)
        throw OrvantaError::badModelFiles(fmt::format("{} is larger than an ONNX model can be", name));
      if (e.code() == EINVAL || e.code() == EISDIR)
        throw OrvantaError::badModelFiles(fmt::format("{} is not a file", name));
      throw;
    }
  }();
  const auto size = static_cast<std::uint64_t>(opened.size());
  // fdopen wraps the same descriptor, not a copy, so ownership is handed over only after it has
  // succeeded.
  std::unique_ptr<std::FILE, FileCloser> f(::fdopen(opened.fd(), "rb"));
  if (!f) {
    // Saved first, because the formatting calls below may change errno.
    const int code = errno;
    throw FileError(fmt::format("Could not open {}: {}.", file.string(), std::strerror(code)), code);
  }
  opened.release();  // the stream closes it now
  OnnxInterface out;
  try {
    FileSource s(f.get(), 0, size);
    readModel(s, out);
  } catch (const Malformed&) {
    throw notAModel(name);
  }
  return out;
}

}  // namespace brevanto
