/*
 * Builds a project bundle on disk and reads a whole folder into a map, so that a test can compare
 * the trees before and after a move with one ==. Contents are the same on each run, and links are
 * recorded as links, not as what they point to.
 */
#include "BundleFixtures.h"

#include <fstream>
#include <random>

#include "storage/OffloadTicket.h"

namespace brevanto::testing {

namespace fs = std::filesystem;

std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string key = fs::relative(it->path(), folder).string();
    // Asked first because is_directory follows links and would report a link to a folder as a
    // folder.
    if (it->is_symlink()) {
      out[key] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[key] = "<folder>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[key] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

fs::path makeBundle(const fs::path& parent, const std::string& name) {
  const fs::path bundle = parent / name;
  writeText(bundle / "manifest.json", R"({"version":1})");
  std::string media(3 << 20, '\0');
  // A fixed seed gives the same bytes every time, so two bundles can be compared.
  std::mt19937 random(7);
  for (auto& c : media) c = static_cast<char>(random());
  writeText(bundle / "screen.mov", media);
  writeText(bundle / "empty.txt", "");
  fs::create_directories(bundle / "faces");
  writeText(bundle / "thumbs" / "poster.jpg", "jpeg");
  writeText(bundle / "versions" / "offload.json", "not a ticket");
  // The target is relative, so the link still works after the bundle moves.
  fs::create_symlink("thumbs/poster.jpg", bundle / "poster");
  writeText(bundle / ".open.lock", "");  // as an editor or a move leaves it
  OffloadTicket{*Uuid::parse("6f1c2a3e-0b1d-4c5e-9f00-123456789abc"), "/media/T7", 1.5, {}}.write(bundle);
  return bundle;
}

}  // namespace brevanto::testing
