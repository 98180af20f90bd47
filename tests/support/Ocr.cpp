/*
 * Runs tesseract once over a list of picture paths and sorts its tab-separated rows into one word
 * list per picture. The single-picture readWords goes through the list version. joined, comparable
 * and spaceless then turn words into plain strings, each pass of comparable or spaceless dropping
 * more of what a misread could change.
 */
#include "support/Ocr.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "support/Processes.h"
#include "support/ScratchFolder.h"

namespace brevanto::testing {

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline gives no field after a final tab, so "a\t" would yield one field instead of two and a
  // row with empty text would come up short.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

std::vector<std::vector<OcrWord>> readWords(const std::vector<std::filesystem::path>& pictures,
                                            const std::string& language, int layout) {
  if (pictures.empty()) return {};
  ScratchFolder folder;
  const auto list = folder / "pictures.txt";
  {
    // The block closes the stream, so the whole list is on disk before tesseract opens it.
    std::ofstream out(list);
    for (const auto& p : pictures) out << std::filesystem::absolute(p).string() << '\n';
  }
  // One thread: the suite runs many tests side by side.
  StartedProgram run({"tesseract", list.string(), "stdout", "-l", language, "--psm", std::to_string(layout), "tsv"},
                     {{"OMP_THREAD_LIMIT", "1"}});
  const ProgramRun done = run.wait();
  if (done.status != 0) throw std::runtime_error("tesseract failed: " + done.err);

  std::vector<std::vector<OcrWord>> pages(pictures.size());
  std::map<std::tuple<int, int, int, int>, int> lines;  // (page, block, paragraph, line) -> index
  std::istringstream in(done.out);
  std::string row;
  while (std::getline(in, row)) {
    const auto f = splitTabs(row);
    // level page block paragraph line word left top width height confidence text
    if (f.size() < 12 || f[0] != "5") continue;
    const int page = std::stoi(f[1]) - 1;
    if (page < 0 || page >= static_cast<int>(pages.size()) || f[11].empty()) continue;
    const auto key = std::tuple{page, std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])};
    int line = 0;
    if (auto it = lines.find(key); it != lines.end()) {
      line = it->second;
    } else {
      line = 0;
      for (const auto& [k, v] : lines)
        if (std::get<0>(k) == page) line = std::max(line, v + 1);
      lines.emplace(key, line);
    }
    pages[static_cast<std::size_t>(page)].push_back(
        {f[11], std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]), std::stoi(f[9]), std::stod(f[10]), line});
  }
  return pages;
}

std::vector<OcrWord> readWords(const std::filesystem::path& picture, const std::string& language, int layout) {
  return readWords(std::vector<std::filesystem::path>{picture}, language, layout).front();
}

std::string joined(const std::vector<OcrWord>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w.text;
  }
  return out;
}

std::string comparable(const std::string& text) {
  std::string out;
  bool space = false;
  for (unsigned char c : text) {
    if (c >= 0x80 || std::isalnum(c)) {
      // A space waits until another kept character follows, so "  Hello,  World! " becomes "hello
      // world". Punctuation leaves no gap: "don't" becomes "dont".
      if (space && !out.empty()) out += ' ';
      space = false;
      out += static_cast<char>(c >= 0x80 ? c : std::tolower(c));
    } else if (std::isspace(c)) {
      space = true;
    }
  }
  return out;
}

std::string spaceless(const std::string& text) {
  std::string out = comparable(text);
  std::erase_if(out, [](unsigned char c) { return !std::isalnum(c) || c >= 0x80; });
  return out;
}

}  // namespace brevanto::testing
