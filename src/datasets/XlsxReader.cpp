/*
 * Unpacks an XLSX workbook held in memory and returns its first worksheet as rows of cell texts. A
 * Workbook opens the archive, checks every entry name and hands out single entries by path. The
 * shared texts are read first and kept whole, because cells of type "s" hold only an index into
 * them; the sheet's path is then looked up and its XML walked once, cell by cell. All reads go
 * through the same Workbook, so they draw on one unpacking limit, and failures leave as
 * DataParseError.
 */
#include "datasets/XlsxReader.h"

#include <algorithm>
#include <map>
#include <memory>

#include <zip.h>
#include <QXmlStreamReader>

#include "datasets/DataTable.h"

namespace brevanto {

namespace {

struct ArchiveCloser {
  // Discarding closes the archive without writing; it was opened read only, so there is nothing to
  // save.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Owns the open archive and the running count of unpacked bytes. The archive reads straight from
// the caller's buffer, so the bytes behind the view must outlive this object.
class Workbook {
 public:
  explicit Workbook(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which still belongs to the caller.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) throw DataParseError::unreadable("it isn't an XLSX workbook.");
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
      // A successful open hands the source to the archive; after a failed one it is still ours to
      // free.
      zip_source_free(source);
      throw DataParseError::unreadable("it isn't an XLSX workbook.");
    }
    // Owned from here on, so a throw in the name check below still closes the archive.
    archive_.reset(archive);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
      if (!name) continue;
      const std::string entry = name;
      // Any ".." in a name is refused, even inside a longer one such as "a..b.xml", and one bad
      // entry rejects the whole workbook.
      if (entry.find("..") != std::string::npos || (!entry.empty() && entry[0] == '/'))
        throw DataParseError::unreadable("the workbook has an entry that points outside it.");
    }
  }

  bool has(const std::string& name) const { return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0; }

  // The entry's bytes; the whole workbook never inflates past the import limit.
  std::string read(const std::string& name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_.get(), name.c_str(), 0, &stat) != 0)
      throw DataParseError::unreadable("the workbook has no " + name + ".");
    zip_file_t* file = zip_fopen(archive_.get(), name.c_str(), 0);
    if (!file) throw DataParseError::unreadable("the workbook's " + name + " can't be opened.");
    std::string out;
    char buffer[65536];
    zip_int64_t got;
    // Bytes are counted as they come out, not taken from the size the archive states. The count
    // carries over between calls, so the shared texts and the sheet together must stay within the
    // limit. The check comes before the append, so a chunk that passes the limit is never kept.
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
      inflated_ += std::uintmax_t(got);
      if (inflated_ > kLargestImportBytes) {
        zip_fclose(file);
        throw DataParseError::unreadable(
            "it's larger than 200 MB once unpacked. Filter or aggregate it first, or split it.");
      }
      out.append(buffer, std::size_t(got));
    }
    zip_fclose(file);
    // zip_fread gives 0 at the end of the entry and a negative number on failure, so only the last
    // value tells the two apart.
    if (got < 0) throw DataParseError::unreadable("the workbook's " + name + " is damaged.");
    return out;
  }

 private:
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::uintmax_t inflated_ = 0;
};

std::string attribute(const QXmlStreamReader& xml, const char* name) {
  return xml.attributes().value(QLatin1String(name)).toString().toStdString();
}

// The first sheet named by the workbook, else sheet1.
std::string firstSheet(Workbook& book) {
  if (!book.has("xl/workbook.xml") || !book.has("xl/_rels/workbook.xml.rels")) return "xl/worksheets/sheet1.xml";
  std::string relation;
  {
    const std::string text = book.read("xl/workbook.xml");
    // fromRawData doesn't copy, so the text must stay alive as long as its reader. The same holds
    // for the other readers here.
    QXmlStreamReader xml(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    while (!xml.atEnd() && relation.empty())
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet"))
        for (const auto& a : xml.attributes())
          if (a.name() == QLatin1String("id")) relation = a.value().toString().toStdString();
  }
  const std::string text = book.read("xl/_rels/workbook.xml.rels");
  QXmlStreamReader xml(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship") &&
        attribute(xml, "Id") == relation) {
      std::string target = attribute(xml, "Target");
      // Entry names have no leading slash: "/xl/worksheets/a.xml" becomes "xl/worksheets/a.xml",
      // while the relative "worksheets/a.xml" gets the "xl/" prefix.
      if (target.rfind("/xl/", 0) == 0) return target.substr(1);
      return "xl/" + target;
    }
  return "xl/worksheets/sheet1.xml";
}

std::vector<std::string> sharedStrings(Workbook& book) {
  std::vector<std::string> strings;
  if (!book.has("xl/sharedStrings.xml")) return strings;
  const std::string text = book.read("xl/sharedStrings.xml");
  QXmlStreamReader xml(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
  std::string current;
  bool inItem = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (xml.name() == QLatin1String("si")) {
        inItem = true;
        current.clear();
      } else if (inItem && xml.name() == QLatin1String("t")) {
        // A text formatted in parts has several "t" elements in one "si", so they are joined.
        // Exactly one string is pushed per "si", even an empty one, since cells refer to them by
        // position.
        current += xml.readElementText().toStdString();
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("si")) {
      strings.push_back(current);
      inItem = false;
    }
  }
  if (xml.hasError()) throw DataParseError::unreadable("the workbook's shared texts are damaged.");
  return strings;
}

// "BC12" to the column index 54.
int columnIndex(const std::string& reference) {
  // Letters count in base 26 with A as 1: B gives 2, C makes it 2 * 26 + 3 = 55, less one is 54.
  // XFD, the 16384th column, is the last allowed; a reference that goes beyond it or starts with
  // no capital letter gives -1.
  int index = 0;
  for (char c : reference) {
    if (c < 'A' || c > 'Z') break;
    index = index * 26 + (c - 'A' + 1);
    if (index > 16384) return -1;
  }
  return index - 1;
}

}  // namespace

std::vector<std::vector<std::string>> readXlsxSheet(std::string_view bytes) {
  Workbook book(bytes);
  const std::vector<std::string> strings = sharedStrings(book);
  const std::string sheetName = firstSheet(book);
  if (!book.has(sheetName)) throw DataParseError::unreadable("the workbook has no worksheet.");
  const std::string sheet = book.read(sheetName);
  QXmlStreamReader xml(QByteArray::fromRawData(sheet.data(), qsizetype(sheet.size())));
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string>* row = nullptr;
  std::string type, value;
  int column = -1;
  bool inCell = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = xml.name();
      if (name == QLatin1String("row")) {
        rows.emplace_back();
        // Points into the vector, so it is set again after each emplace_back, which may move the
        // rows.
        row = &rows.back();
        column = -1;
      } else if (name == QLatin1String("c") && row) {
        inCell = true;
        type = attribute(xml, "t");
        const std::string reference = attribute(xml, "r");
        // A cell without a reference follows the one before it, starting at column 0 in a new row.
        column = reference.empty() ? column + 1 : columnIndex(reference);
        value.clear();
      } else if (inCell && (name == QLatin1String("v") || name == QLatin1String("t"))) {
        // "v" holds a stored value and "t" an inline text. Formulas are not collected, so a
        // formula cell shows its last stored result.
        value += xml.readElementText().toStdString();
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c") && inCell && row) {
      inCell = false;
      // A cell whose reference gives no usable column is dropped; the rest of the row is still
      // read.
      if (column < 0) continue;
      std::string text = value;
      if (type == "s") {
        char* end = nullptr;
        const long i = std::strtol(value.c_str(), &end, 10);
        text = (end && *end == 0 && i >= 0 && std::size_t(i) < strings.size()) ? strings[std::size_t(i)] : "";
      } else if (type == "b") {
        text = value == "1" ? "true" : "false";
      }
      // Cells left out of the XML become empty texts: A1 followed by D1 makes a row of four. Rows
      // can therefore differ in length.
      if (row->size() <= std::size_t(column)) row->resize(std::size_t(column) + 1);
      (*row)[std::size_t(column)] = std::move(text);
    }
  }
  if (xml.hasError()) throw DataParseError::unreadable("the workbook's sheet is damaged.");
  // Leading rows with nothing in them are not the header.
  while (!rows.empty() &&
         std::all_of(rows.front().begin(), rows.front().end(), [](const auto& c) { return c.empty(); }))
    rows.erase(rows.begin());
  // A row without cells also counts as empty above, so a blank sheet returns no rows at all. Blank
  // rows after the first filled one stay.
  return rows;
}

}  // namespace brevanto
