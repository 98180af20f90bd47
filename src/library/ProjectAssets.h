#pragma once
// Thread: any (it blocks on the file system). Putting a file into a project's
// "assets" folder.

#include <filesystem>
#include <string>

namespace brevanto {

// Copies `source` into the project's assets folder under `baseName` (every run of
// characters other than A-Z, a-z, 0-9, ".", "_" and "-" made one "-", a name that
// leaves nothing, "." or ".." made "asset", the source's extension kept) and returns
// the project-relative path ("assets/..."). A file already at that path is reused
// when it holds the same bytes; a different one keeps its name and the copy gets
// "-2", "-3" ... after the name. A source that lies directly in the assets folder
// is returned as it is. The copy is written under a temporary name and renamed into
// place, so a failed copy leaves no partial file. Throws
// std::filesystem::filesystem_error.
std::string copyIntoProjectAssets(const std::filesystem::path& source, const std::filesystem::path& project,
                                  const std::string& baseName);

// The name an asset is stored under: the cleaning above, without the extension.
std::string assetBaseName(const std::string& baseName);

// Copies `source` into a new folder `folderName` (made safe as above) of the
// project's assets folder, keeping the file's own name, so that the copy shows as
// the person named it and no earlier copy of a file of that name is replaced or
// taken for it. Returns the project-relative path ("assets/FOLDER/NAME"); a source
// already inside the assets folder is returned as it is. Written as above; throws
// std::filesystem::filesystem_error.
std::string copyIntoAssetsFolderOfItsOwn(const std::filesystem::path& source, const std::filesystem::path& project,
                                         const std::string& folderName);

// A generated file copied as above under "generated-" and its own name; the copy's
// path inside the project.
std::filesystem::path copyGeneratedIntoAssets(const std::filesystem::path& source,
                                              const std::filesystem::path& project);

// Whether two files hold the same bytes; false when either can't be read.
bool sameContents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brevanto
