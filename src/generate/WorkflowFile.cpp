/*
 * Works out from the bytes themselves where a workflow lies, then returns it unwrapped with its
 * format. read() checks and maps a local file and passes the view to find(), which sends a PNG to
 * its text chunks, text starting with "{" to the JSON reader and the rest to a raw search for
 * embedded objects. The editor's graph wins wherever a server prompt turns up too; the prompt then
 * travels beside it in apiPrompt. Content without a workflow ends in an ImportError, not an empty
 * result, and no state is kept between calls.
 */
#include "generate/WorkflowFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include <QString>

#include "foundation/Files.h"
#include "foundation/OutsideJson.h"
#include "generate/ImportError.h"

namespace brevanto::WorkflowFile {

namespace {

// Serves twice: how far behind a key word scan() looks for "{", and how many leading bytes find()
// checks before it gives up on JSON.
constexpr std::size_t kLeadIn = 64;
constexpr std::size_t kOccurrences = 8;

// Bytes as text: invalid UTF-8 becomes U+FFFD.
std::string lenientUtf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Reads four bytes unchecked, so the caller must make sure that at + 4 is within the view. They
// are read as unsigned because a plain char of 0x80 or more may be negative and would smear its
// sign over the higher bits. 00 00 01 02 gives 258.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

// Keeps what detect() unwrapped rather than `value` itself, so a workflow nested under a wrapper
// key comes out bare. Throws notWorkflow, which findInPNG and scan catch to fall back on a prompt.
Found found(const Json& value, std::string container) {
  const auto detected = WorkflowConverter::detect(value);
  if (!detected || !detected->second.is_object()) throw ImportError::notWorkflow();
  return {detected->second, detected->first, std::nullopt, std::move(container)};
}

std::optional<Json> parsed(std::string_view text) { return tryParseJsonDocument(text); }

Found findInPNG(std::string_view bytes) {
  const auto chunks = pngTextChunks(bytes);
  std::optional<Json> prompt;
  // Read before the workflow so that it can go along as apiPrompt; a prompt that doesn't parse or
  // isn't an object counts as absent.
  if (const auto it = chunks.find("prompt"); it != chunks.end())
    if (auto value = parsed(it->second); value && value->is_object()) prompt = std::move(*value);
  if (const auto it = chunks.find("workflow"); it != chunks.end())
    if (const auto value = parsed(it->second)) {
      try {
        Found f = found(*value, "png");
        f.apiPrompt = prompt;
        return f;
      } catch (const ImportError&) {
        // Not a workflow: the prompt may still be.
      }
    }
  // Being a JSON object is the only test a lone prompt passes here; detect() isn't asked.
  if (prompt) return {*prompt, WorkflowConverter::Format::api, std::nullopt, "png"};
  throw ImportError::noEmbeddedWorkflow();
}

Found findInJSON(std::string_view bytes) {
  if (bytes.size() > kLargestJson) throw ImportError::tooLarge();
  const auto value = parsed(bytes);
  if (!value) throw ImportError::notJSON();
  // A package without "original" isn't refused here: the whole value is tried as a plain workflow
  // below.
  if (value->is_object() && value->contains("bvflow"))
    if (const Json* original = findKey(*value, "original"); original != nullptr) return found(*original, "bvflow");
  return found(*value, "json");
}

// One balanced object from the "{" at `start`, at most kLargestJson bytes.
std::optional<Json> jsonObject(std::string_view bytes, std::size_t start) {
  // Caps the walk, so an opening brace that is never closed can't cost more than kLargestJson
  // bytes.
  const std::size_t end = std::min<std::size_t>(bytes.size(), start + kLargestJson);
  int depth = 0;
  bool inString = false;
  for (std::size_t i = start; i < end; ++i) {
    const char c = bytes[i];
    if (inString) {
      // An escaped byte is skipped whole, so \" doesn't end the string. Braces inside strings
      // don't count either: {"a":"}"} ends at its last byte.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      // The depth drops only on "}", thanks to the short circuit: {"a":{}} runs 1, 2, 1, 0 and is
      // cut out at 0. Balanced text that isn't JSON gives none.
      return parsed(bytes.substr(start, i - start + 1));
    }
  }
  return std::nullopt;
}

Found scan(std::string_view bytes, const std::string& container) {
  std::string joined;
  std::string_view searched = bytes;
  // The window is exactly two ends long, so the two pieces never overlap. From here on offsets
  // refer to `searched`, not to the file.
  if (bytes.size() > kSearchWindow) {
    joined.reserve(2 * kSearchedEnd);
    joined.append(bytes.substr(0, kSearchedEnd));
    joined.append(bytes.substr(bytes.size() - kSearchedEnd));
    searched = joined;
  }
  std::optional<Json> ui, api;
  for (const std::string_view word :
       {std::string_view("workflow"), std::string_view("prompt"), std::string_view("comment")}) {
    const std::vector<std::size_t> at = offsets(word, searched);
    // Only the first few hits of a word are tried, since each may cost a long walk and a parse.
    for (std::size_t n = 0; n < at.size() && n < kOccurrences; ++n) {
      const std::size_t after = at[n] + word.size();
      const std::string_view window = searched.substr(after, std::min(kLeadIn, searched.size() - after));
      const std::size_t brace = window.find('{');
      // For "workflow:{" at offset 100, the word ends at 108, the brace is at 1 in the window and
      // the object starts at 109.
      if (brace == std::string_view::npos) continue;
      const auto value = jsonObject(searched, after + brace);
      if (!value) continue;
      const auto detected = WorkflowConverter::detect(*value);
      if (!detected) continue;
      // The first object of each format stays; later hits don't replace it.
      if (detected->first == WorkflowConverter::Format::api && !api) api = *value;
      if (detected->first == WorkflowConverter::Format::ui && !ui) ui = *value;
    }
  }
  // `api` is still the value as met, possibly wrapped, so it is unwrapped here before it is handed
  // out.
  std::optional<Json> prompt;
  if (api)
    if (const auto detected = WorkflowConverter::detect(*api); detected && detected->second.is_object())
      prompt = detected->second;
  if (ui) {
    try {
      Found f = found(*ui, container);
      f.apiPrompt = prompt;
      return f;
    } catch (const ImportError&) {
    }
  }
  if (prompt) return {*prompt, WorkflowConverter::Format::api, std::nullopt, container};
  throw ImportError::noEmbeddedWorkflow();
}

// A regular file mapped for reading, unmapped with the object.
class Mapped {
 public:
  // The file is taken by value and is gone when the constructor ends; a mapping outlives its
  // descriptor.
  explicit Mapped(ReadableFile file) : size_(file.size()) {
    // mmap refuses a length of zero, so an empty file stays unmapped and bytes() gives an empty
    // view.
    if (size_ == 0) return;
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (data_ == MAP_FAILED) throw FileError("The file could not be read.", errno);
  }
  ~Mapped() {
    if (data_ != nullptr && data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  // A copy would unmap the same pages a second time.
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::string_view bytes() const {
    return size_ == 0 ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  std::size_t size_ = 0;
  void* data_ = nullptr;
};

}  // namespace

std::vector<std::size_t> offsets(std::string_view needle, std::string_view haystack) {
  std::vector<std::size_t> out;
  if (needle.empty() || needle.size() > haystack.size()) return out;
  // Steps on by one, not by the needle's length: "aa" in "aaa" is found at 0 and 1.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
    out.push_back(at);
  return out;
}

std::optional<std::string> inflate(std::string_view stream) {
  if (stream.size() < 3) return std::nullopt;
  z_stream z{};
  // Negative window bits mean raw deflate: the two header bytes are cut off below and the trailing
  // checksum isn't checked.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  const std::string_view raw = stream.substr(2);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(raw.size(), UINT32_MAX));
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = ::inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    // Stop at the cap: inflated text beyond it is no workflow.
    if (out.size() > kLargestJson) {
      status = Z_MEM_ERROR;
      break;
    }
    // Free room left in the buffer with no input means nothing more can come. A full buffer may
    // hide pending output, so that case goes round again.
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // the input ended early
  }
  inflateEnd(&z);
  // Only a stream that reached its end counts; cut-off, broken or over-long text is dropped whole.
  if (status != Z_STREAM_END || out.empty()) return std::nullopt;
  return lenientUtf8(out);
}

std::map<std::string, std::string> pngTextChunks(std::string_view png) {
  std::map<std::string, std::string> out;
  // Skips the 8-byte signature. Each chunk is length, type, data and checksum, 12 bytes beside the
  // data: one with 13 data bytes at 8 puts the next at 33.
  std::uint64_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint64_t length = bigEndian(png, static_cast<std::size_t>(at));
    const std::string_view type = png.substr(static_cast<std::size_t>(at) + 4, 4);
    // Added in 64 bits, so no length can wrap the position around.
    if (at + 8 + length + 4 > png.size()) break;
    const std::string_view data = png.substr(static_cast<std::size_t>(at) + 8, static_cast<std::size_t>(length));
    at += 12 + length;
    if (type == "IEND") break;
    if (type != "tEXt" && type != "zTXt" && type != "iTXt") continue;
    const std::size_t zero = data.find('\0');
    if (zero == std::string_view::npos) continue;
    const std::string keyword = lenientUtf8(data.substr(0, zero));
    std::string_view rest = data.substr(zero + 1);
    if (type == "tEXt") {
      out[keyword] = lenientUtf8(rest);
    } else if (type == "zTXt") {
      // The byte before the stream is the compression method, skipped unread.
      if (rest.empty()) continue;
      if (auto text = inflate(rest.substr(1))) out[keyword] = std::move(*text);
    } else {
      if (rest.size() < 2) continue;
      const bool compressed = rest[0] == 1;
      // Drops the compression flag and method, then the language tag and the translated keyword,
      // each ended by a zero byte.
      rest.remove_prefix(2);
      for (int field = 0; field < 2; ++field)
        if (const std::size_t end = rest.find('\0'); end != std::string_view::npos) rest.remove_prefix(end + 1);
      if (!compressed) {
        out[keyword] = lenientUtf8(rest);
      } else if (auto text = inflate(rest)) {
        out[keyword] = std::move(*text);
      } else {
        // The later chunk wins even when it can't be read, so an earlier text under this keyword
        // goes too.
        out.erase(keyword);
      }
    }
  }
  return out;
}

Found find(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG")) {
    if (bytes.size() > kLargestBinary) throw ImportError::tooLarge();
    return findInPNG(bytes);
  }
  for (std::size_t i = 0; i < std::min(bytes.size(), kLeadIn); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Passes over white space and the bytes of a UTF-8 byte order mark; the first other byte
    // decides.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0xEF || c == 0xBB || c == 0xBF) continue;
    if (c == '{') {
      std::string_view text = bytes;
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      return findInJSON(text);
    }
    break;
  }
  if (bytes.size() > kLargestBinary) throw ImportError::tooLarge();
  return scan(bytes, bytes.starts_with("RIFF") ? "webp" : "video");
}

Found read(const std::filesystem::path& file) {
  std::error_code failed;
  if (!std::filesystem::is_regular_file(file, failed)) throw ImportError::badURL("not a file on this computer");
  const std::uintmax_t size = std::filesystem::file_size(file, failed);
  const std::string extension = QString::fromStdString(file.extension().string()).toLower().toStdString();
  const bool json = extension == ".json" || extension == ".bvflow";
  // file_size gives the largest possible number when it fails, hence the test of `failed` before
  // comparing.
  if ((!failed && json && size > kLargestJson) || (!failed && size > kLargestBinary)) throw ImportError::tooLarge();
  // Opened as a regular file of at most the limit, so a pipe or a device can't stand in.
  ReadableFile opened = openForReading(file, ReadBounds(json ? kLargestJson : kLargestBinary));
  const Mapped mapped(std::move(opened));
  // The result owns its JSON, so it may outlive the mapping, which ends with this call.
  return find(mapped.bytes());
}

}  // namespace brevanto::WorkflowFile
