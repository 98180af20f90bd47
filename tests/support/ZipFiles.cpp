/*
 * Builds archives with libzip, and edits the bytes of a finished one to change a declared size.
 * Each handle from create ends in either finish or failed, which release it. libzip reads the
 * sources when the archive is closed, so the entries' data and the files on disk must stay
 * unchanged until finish returns.
 */
#include "support/ZipFiles.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <zip.h>

namespace brevanto::testing {

namespace fs = std::filesystem;

namespace {

zip_t* create(const fs::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("Could not make " + archive.string());
  return zip;
}

void finish(zip_t* zip, const fs::path& archive) {
  if (zip_close(zip) != 0) {
    // A failed close leaves the handle open, so it still has to be discarded. The message belongs
    // to the handle and is copied first.
    const std::string why = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("Could not write " + archive.string() + ": " + why);
  }
}

[[noreturn]] void failed(zip_t* zip, const std::string& name) {
  const std::string why = zip_strerror(zip);
  zip_discard(zip);
  throw std::runtime_error("Could not add " + name + ": " + why);
}

}  // namespace

void writeZip(const fs::path& archive, const std::vector<ZipEntry>& entries) {
  zip_t* zip = create(archive);
  for (const ZipEntry& entry : entries) {
    if (entry.kind == ZipEntry::Kind::folder) {
      if (zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) failed(zip, entry.name);
      continue;
    }
    // The last 0 leaves the buffer with the caller: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    if (!source) failed(zip, entry.name);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds, so it is freed by hand just
      // here.
      zip_source_free(source);
      failed(zip, entry.name);
    }
    // Unix mode bits sit in the upper half of the attributes: a link with 0777 is 0xA1FF, stored
    // as 0xA1FF0000. Without them the entry would unpack as a plain file holding the target's
    // path.
    if (entry.kind == ZipEntry::Kind::link &&
        zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16) != 0)
      failed(zip, entry.name);
  }
  finish(zip, archive);
}

void writeZipOfFiles(const fs::path& archive, const std::vector<std::pair<std::string, fs::path>>& files) {
  zip_t* zip = create(archive);
  for (const auto& [name, file] : files) {
    zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
    if (!source) failed(zip, name);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      failed(zip, name);
    }
    // A file of exactly 1048576 bytes is still deflated.
    const bool stored = fs::file_size(file) > (1u << 20);
    if (stored && zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) failed(zip, name);
  }
  finish(zip, archive);
}

// Overwrites four bytes in place, so no offset in the archive shifts. The entry's local header and
// its data keep what they had.
void declareSize(const fs::path& archive, const std::string& name, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto u16 = [&](std::size_t at) {
    return std::size_t(static_cast<unsigned char>(bytes[at])) | std::size_t(static_cast<unsigned char>(bytes[at + 1]))
                                                                    << 8;
  };
  bool found = false;
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    // A central directory record has 46 fixed bytes, then the name; the name's length is at 28 and
    // the unpacked size at 24.
    if (at + 46 > bytes.size()) break;
    const std::size_t length = u16(at + 28);
    if (bytes.compare(at + 46, length, name) != 0) continue;
    // Lowest byte first, as zip stores numbers: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    found = true;
  }
  // Thrown before the file is reopened for writing, so an unknown name leaves the archive
  // untouched.
  if (!found) throw std::runtime_error("No entry " + name + " in " + archive.string());
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace brevanto::testing
