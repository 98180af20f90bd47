#include "scripts/ScriptDrafts.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include <unicode/utf8.h>

#include "foundation/JsonFields.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

const auto kDraftFields = std::tuple{
    field("title", &ScriptDraft::title),
    field("markdown", &ScriptDraft::markdown),
    field("directionID", &ScriptDraft::directionID),
    fieldOr("brief", &ScriptDraft::brief),
    field("targetSeconds", &ScriptDraft::targetSeconds),
    field("aspect", &ScriptDraft::aspect),
    field("cameraOn", &ScriptDraft::cameraOn),
    fieldOr("assumptions", &ScriptDraft::assumptions),
    fieldOr("verbatim", &ScriptDraft::verbatim),
    field("sourceText", &ScriptDraft::sourceText),
    field("fileURL", &ScriptDraft::fileURL),
};

bool validUtf8(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trimSpacesAndTabs(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string tooLarge(std::uintmax_t bytes) {
  return "The file is " + std::to_string(bytes / 1000) + " KB; scripts can be up to 200 KB.";
}

}  // namespace

ScriptDraft ScriptDraft::fromJson(const Json& j) { return decodeFields<ScriptDraft>(j, kDraftFields); }
Json ScriptDraft::toJson() const { return encodeFields(*this, kDraftFields); }

ScriptDrafts::ScriptDrafts() = default;

ScriptImport ScriptImport::load(const fs::path& file) {
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  if (extension != "md" && extension != "markdown" && extension != "txt" && extension != "text")
    throw Error("Only .md and .txt files can be a script (this is ." + extension + ").");
  std::string data;
  try {
    data = readFile(file, ReadBounds(kLargestBytes));
  } catch (const FileError& e) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && fs::is_regular_file(file, ec) && size > kLargestBytes) throw Error(tooLarge(size));
    throw;
  }
  if (!validUtf8(data)) throw Error(std::string(kNotUtf8));
  if (data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  if (std::ranges::all_of(data, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
    throw Error(std::string(kEmpty));

  ScriptImport out;
  out.isNotes = true;
  std::optional<std::string> heading;
  std::string_view rest = data;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!heading && line.starts_with("# ")) heading = std::string(trimSpacesAndTabs(line.substr(2)));
    if (trimSpacesAndTabs(line).starts_with("## ")) out.isNotes = false;
  }
  out.title = heading.value_or(file.stem().string());
  out.text = std::move(data);
  return out;
}

}  // namespace brevanto
