#pragma once
// Thread: any. The first worksheet of an XLSX workbook as rows of cell texts, read
// with libzip and Qt's XML reader. Entries whose names hold ".." are refused, and
// no more than the import limit is ever inflated.

#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

// Throws DataParseError when the bytes are not a workbook or break its limits.
std::vector<std::vector<std::string>> readXlsxSheet(std::string_view bytes);

}  // namespace brevanto
