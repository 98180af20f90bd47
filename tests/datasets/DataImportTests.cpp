// Importing tables: the formats (CSV, TSV, JSON, XLSX, pasted text), the types and
// profiles of columns, column names and the number helpers.
#include <gtest/gtest.h>

#include <tuple>

#include "datasets/DataTable.h"
#include "foundation/Files.h"
#include "support/ScratchTest.h"
#include "support/ZipFiles.h"

namespace brevanto {
namespace {

using DataImport = testing::ScratchTest;

// Writes a small workbook into the folder and returns its bytes. Cells with t="s" hold an index
// into the shared strings: 0 is Region, 1 Sales, 2 North (joined from the two runs "No" and "rth")
// and 3 South. Row 3 lists C3 before B3, so a reader must place cells by their reference and not
// by their order, and must cut C3 because the header has only two columns.
std::string xlsx(const std::filesystem::path& dir, const std::vector<testing::ZipEntry>& extra = {}) {
  std::vector<testing::ZipEntry> entries = {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/workbook.xml",
       R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
       R"(<sheet name="Sales" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Target="worksheets/sales.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       "<sst><si><t>Region</t></si><si><t>Sales</t></si><si><r><t>No</t></r><r><t>rth</t></r></si>"
       "<si><t>South</t></si></sst>"},
      {"xl/worksheets/sales.xml",
       R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
       R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>10.5</v></c></row>)"
       R"(<row r="3"><c r="A3" t="s"><v>3</v></c><c r="C3" t="inlineStr"><is><t>extra</t></is></c><c r="B3"><v>4</v></c></row>)"
       R"(</sheetData></worksheet>)"},
  };
  // Extra entries follow a complete workbook, so a failure can only come from the entry that was
  // added.
  entries.insert(entries.end(), extra.begin(), extra.end());
  const auto file = dir / "book.xlsx";
  testing::writeZip(file, entries);
  return readFile(file);
}

TEST_F(DataImport, EachFormatGivesTheSameTable) {
  // Every input describes the same two records. Between them they cover a byte order mark, CRLF,
  // quoted and unquoted values, a missing final line break, a JSON array, one JSON object per
  // line, GeoJSON properties, pasted tabs and a Markdown table whose rule line must not become a
  // row.
  const std::vector<std::pair<DataFormat, std::string>> cases = {
      {DataFormat::csv, "\xEF\xBB\xBFRegion,Sales\r\nNorth,10.5\r\n\"South\",4\r\n"},
      {DataFormat::tsv, "Region\tSales\nNorth\t10.5\nSouth\t4"},
      {DataFormat::json, R"([{"Region": "North", "Sales": 10.5}, {"Region": "South", "Sales": 4}])"},
      {DataFormat::json, "{\"Region\": \"North\", \"Sales\": 10.5}\n{\"Region\": \"South\", \"Sales\": 4}\n"},
      {DataFormat::json,
       R"({"type": "FeatureCollection", "features": [{"properties": {"Region": "North", "Sales": 10.5}},)"
       R"( {"properties": {"Region": "South", "Sales": 4}}]})"},
      {DataFormat::paste, "Region\tSales\nNorth\t10.5\nSouth\t4\n"},
      {DataFormat::paste, "| Region | Sales |\n|---|---:|\n| North | 10.5 |\n| South | 4 |\n"},
      {DataFormat::xlsx, xlsx(dir)},
  };
  for (const auto& [format, bytes] : cases) {
    const DataTable table = DataTable::parse(bytes, format);
    ASSERT_EQ(table.columns, (std::vector<std::string>{"Region", "Sales"})) << rawValue(format);
    ASSERT_EQ(table.rows.size(), 2u) << rawValue(format);
    const auto columns = table.columnSummaries();
    EXPECT_EQ(columns[0].type, ColumnType::text) << rawValue(format);
    EXPECT_EQ(columns[1].type, ColumnType::number) << rawValue(format);
    // Cells are compared after typedCell, since a format may deliver 10.5 as text or as a number.
    // The column is number and not integer because one of its two values has a fraction.
    EXPECT_EQ(typedCell(table.rows[0][1], columns[1]), DataCell(10.5)) << rawValue(format);
    EXPECT_EQ(typedCell(table.rows[1][0], columns[0]), DataCell(std::string("South"))) << rawValue(format);
  }
}

TEST_F(DataImport, UnreadableOrEmptyInputFailsWithItsSentence) {
  // Returns the error's sentence, or "read" if parsing succeeds, so input accepted by mistake
  // shows up as a mismatch. An exception of another type passes through and fails the test.
  const auto failure = [](std::string_view bytes, DataFormat format) -> std::string {
    try {
      DataTable::parse(bytes, format);
    } catch (const DataParseError& e) {
      return e.what();
    }
    return "read";
  };
  EXPECT_EQ(failure("a,b\n", DataFormat::csv),
            "There's no table in it: it needs a header row and at least one row of values.");
  EXPECT_EQ(failure("a,b\n\"1,2\n", DataFormat::csv), "Couldn't read the data: a quoted value is never closed.");
  EXPECT_EQ(failure("a\n\xFF\xFE\n", DataFormat::csv), "Couldn't read the data: it isn't text (UTF-8).");
  EXPECT_EQ(failure("{\"a\": 1}", DataFormat::json), "That JSON holds no list of records: give an array of objects.");
  EXPECT_EQ(failure("not a zip", DataFormat::xlsx), "Couldn't read the data: it isn't an XLSX workbook.");
  // A parser that recurses for each bracket could exhaust the stack on this input, so the depth is
  // limited. The same text as a paste is simply not a table and gets the ordinary sentence.
  EXPECT_EQ(failure(std::string(1'000'000, '['), DataFormat::json),
            "Couldn't read the data: its JSON nests deeper than 256 levels.");
  EXPECT_EQ(failure(std::string(1'000'000, '['), DataFormat::paste),
            "There's no table in it: it needs a header row and at least one row of values.");
  EXPECT_EQ(failure(xlsx(dir, {{"../evil.xml", "x"}}), DataFormat::xlsx),
            "Couldn't read the data: the workbook has an entry that points outside it.");
}

TEST_F(DataImport, AWorkbookThatInflatesPastTheLimitIsRefused) {
  // A sheet of 210 MB of zeros deflates to about 200 KB.
  std::string sheet = "<worksheet><sheetData>";
  sheet.append(210'000'000, ' ');
  sheet += "</sheetData></worksheet>";
  const auto file = dir / "bomb.xlsx";
  testing::writeZip(file, {{"xl/worksheets/sheet1.xml", sheet}});
  // clear() keeps the capacity, so shrink_to_fit() asks for the 210 MB back before the parser
  // starts inflating its own copy.
  sheet.clear();
  sheet.shrink_to_fit();
  try {
    DataTable::parse(readFile(file), DataFormat::xlsx);
    ADD_FAILURE() << "read";
  } catch (const DataParseError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 200 MB"), std::string::npos) << e.what();
  }
}

TEST_F(DataImport, ColumnsGetTypesProfilesAndUniqueNames) {
  const DataTable table = DataTable::parse(
      "Sales (USD),Year,Active,Day,Name,Name,Share,select\n"
      "\"$1,200\",2021,yes,2024-01-05,Ann,x,12%,1\n"
      "$300.50,2022,no,2024/01/06,Bo,y,3%,2\n"
      ",2022,YES,2024-01-07,Ann,z,,3\n",
      DataFormat::csv);
  const auto c = table.columnSummaries();
  std::vector<std::string> names, types;
  for (const auto& s : c) names.push_back(s.name), types.push_back(std::string(rawValue(s.type)));
  // The second Name gets _2 because names must be unique. The column select gets a suffix too,
  // although no other column here has that name.
  EXPECT_EQ(names,
            (std::vector<std::string>{"sales_usd", "year", "active", "day", "name", "name_2", "share", "select_2"}));
  EXPECT_EQ(types,
            (std::vector<std::string>{"number", "integer", "boolean", "date", "text", "text", "integer", "integer"}));
  // Signs around a number are kept apart from its value: "$1,200" counts as 1200 with the prefix
  // "$", and 12% as the integer 12 with the suffix "%".
  EXPECT_EQ(c[0].prefix, "$");
  EXPECT_EQ(c[0].nulls, 1);
  EXPECT_EQ(c[0].min, "300.5");
  EXPECT_EQ(c[0].max, "1200");
  // The empty cell counts as a null and stays out of the mean: (1200 + 300.5) / 2 = 750.25.
  EXPECT_DOUBLE_EQ(*c[0].mean, 750.25);
  EXPECT_EQ(c[1].distinct, 2);
  EXPECT_EQ(c[3].max, "2024-01-07");
  // Bo occurs once and is not listed, while Ann occurs twice.
  EXPECT_EQ(c[4].top, (std::vector<ColumnSummary::Top>{{"Ann", 2}}));
  EXPECT_EQ(c[6].suffix, "%");
  // The slashes of 2024/01/06 become dashes, so dates have one form whichever way they were
  // written.
  EXPECT_EQ(typedCell(table.rows[1][3], c[3]), DataCell(std::string("2024-01-06")));
  EXPECT_EQ(typedCell(table.rows[2][2], c[2]), DataCell(std::int64_t(1)));
  EXPECT_EQ(ColumnSummary::fromJson(c[0].toJson()), c[0]);
  // A summary without its "top" is rejected, not filled in with an empty list.
  Json noTop = c[0].toJson();
  noTop.erase("top");
  EXPECT_THROW(ColumnSummary::fromJson(noTop), std::exception);
}

TEST(DataImportCsv, QuotesLineBreaksAndRaggedRecordsReadAsWritten) {
  using Rows = std::vector<std::vector<DataCell>>;
  // A default cell is a null. The cases expect it both for a field that is missing and for a
  // quoted empty one.
  const DataCell none;
  const auto text = [](const char* s) { return DataCell(std::string(s)); };
  const std::vector<std::tuple<std::string, std::vector<std::string>, Rows>> cases = {
      // A doubled quote is one; text after the closing quote goes on the value; a quote
      // within a value is kept.
      {"a,b\n\"say \"\"hi\"\"\",\"x\"tail\nq\"q,\"\"\n",
       {"a", "b"},
       {{text("say \"hi\""), text("xtail")}, {text("q\"q"), none}}},
      // Line breaks inside quotes, CR, CRLF and blank records (a quoted empty one too).
      {"a,b\r\n\r\n\"1\n2\",3\r\"\"\n\n4,5", {"a", "b"}, {{text("1\n2"), text("3")}, {text("4"), text("5")}}},
      // Short records are padded, long ones cut; the header is trimmed.
      {"\n a , b \n1\n2,3,4\n5,\n", {"a", "b"}, {{text("1"), none}, {text("2"), text("3")}, {text("5"), none}}},
  };
  for (const auto& [csv, columns, rows] : cases) {
    const DataTable table = DataTable::parse(csv, DataFormat::csv);
    EXPECT_EQ(table.columns, columns) << csv;
    EXPECT_EQ(table.rows, rows) << csv;
  }
}

// Enough cells that the columns are profiled side by side.
std::string largeTable(int rows) {
  std::string csv = "Id,Price,Paid,Day,Who,Gap\n";
  for (int i = 0; i < rows; ++i) {
    // Prices close enough together share their texts ("%.6g"), and -0 is 0.
    const std::string price = i % 7 == 0 ? "-0" : "$1.000000" + std::to_string(i % 10);
    // Each column repeats with its own period, so the counts can be worked out: ids every 1000
    // rows, NO on every third, 20 days, six names. Gap alternates between nothing and a single
    // space, and both must count as null.
    csv += std::to_string(i % 1000) + ",\"" + price + "\"," + (i % 3 ? "yes" : "NO") + ",2024/01/" +
           std::to_string(10 + i % 20) + ",who " + std::to_string(i % 6) + "," + (i % 2 ? " " : "") + "\n";
  }
  return csv;
}

TEST(DataImportProfiles, ALargeTableIsProfiledAndTypedAsASmallOneIs) {
  const DataTable table = DataTable::parse(largeTable(40'000), DataFormat::csv);
  const auto summaries = table.columnSummaries();
  ASSERT_EQ(summaries.size(), 6u);
  const ColumnSummary& id = summaries[0];
  EXPECT_EQ(id.type, ColumnType::integer);
  // Each id from 0 to 999 occurs 40 times, so the mean is that of one run: (0 + 999) / 2 = 499.5.
  EXPECT_EQ(id.distinct, 1000);
  EXPECT_EQ(id.samples, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(id.min, "0");
  EXPECT_EQ(id.max, "999");
  EXPECT_DOUBLE_EQ(*id.mean, 499.5);
  const ColumnSummary& price = summaries[1];
  EXPECT_EQ(price.type, ColumnType::number);
  // Values count as distinct by their formatted text: $1.0000001 to $1.0000009 all print as "1",
  // and -0 as "0". The samples keep the order of first appearance, and row 0 holds -0.
  EXPECT_EQ(price.distinct, 2);
  EXPECT_EQ(price.samples, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(price.min, "0");
  EXPECT_EQ(price.max, "1");
  EXPECT_EQ(price.prefix, "$");
  EXPECT_TRUE(price.top.empty());
  const ColumnSummary& paid = summaries[2];
  EXPECT_EQ(paid.type, ColumnType::boolean);
  EXPECT_EQ(paid.samples, (std::vector<std::string>{"false", "true"}));
  // Of the rows 0 to 39,999, 13,334 are divisible by 3 and read NO; the other 26,666 read yes.
  EXPECT_EQ(paid.top, (std::vector<ColumnSummary::Top>{{"true", 26'666}, {"false", 13'334}}));
  EXPECT_EQ(paid.min, "false");
  const ColumnSummary& day = summaries[3];
  EXPECT_EQ(day.type, ColumnType::date);
  EXPECT_EQ(day.distinct, 20);
  EXPECT_EQ(day.min, "2024-01-10");
  EXPECT_EQ(day.max, "2024-01-29");
  EXPECT_TRUE(day.top.empty());
  const ColumnSummary& who = summaries[4];
  EXPECT_EQ(who.type, ColumnType::text);
  // Only five of the six names are kept. 40,000 = 6 × 6,666 + 4, so who 0 to who 3 have one row
  // more than who 4 and who 5, and who 5 loses the tie for the last place.
  EXPECT_EQ(who.top.size(), 5u);
  EXPECT_EQ(who.top.front(), (ColumnSummary::Top{"who 0", 6'667}));
  EXPECT_EQ(who.top.back(), (ColumnSummary::Top{"who 4", 6'666}));
  EXPECT_EQ(summaries[5].nulls, 40'000);
  // A column with no values at all falls back to text.
  EXPECT_EQ(summaries[5].type, ColumnType::text);

  // Typing in place gives the same profiles and the cells typedCell gives.
  DataTable typed = table;
  // Collects what the callback is given. The list expected below has each column once and in table
  // order, so a column reported twice or out of turn would fail.
  std::vector<std::string> seenWhileProfiling;
  EXPECT_EQ(typed.typeColumns([&](const std::vector<ColumnSummary>& columns) {
    for (const ColumnSummary& c : columns) seenWhileProfiling.push_back(c.name + " " + std::string(rawValue(c.type)));
  }),
            summaries);
  EXPECT_EQ(seenWhileProfiling, (std::vector<std::string>{"id integer", "price number", "paid boolean", "day date",
                                                          "who text", "gap text"}));
  // Compares a sample of 41 rows. 997 is prime, so the steps do not fall in with the short cycles
  // of largeTable and land on different kinds of value.
  for (std::size_t r = 0; r < table.rows.size(); r += 997)
    for (std::size_t c = 0; c < summaries.size(); ++c) {
      DataCell cell = typed.rows[r][c];
      // Typing in place stores a bool, whereas typedCell gives the integer 1 or 0, so the bool is
      // converted before comparing.
      if (const auto* b = std::get_if<bool>(&cell)) cell = std::int64_t(*b ? 1 : 0);
      EXPECT_EQ(cell, typedCell(table.rows[r][c], summaries[c])) << r << " " << c;
    }
}

TEST(DataHelpers, ColumnNamesNumbersAndFormats) {
  EXPECT_EQ(columnName("Sales (USD)"), "sales_usd");
  EXPECT_EQ(columnName("Café Größe"), "cafe_grosse");
  // A name with no usable character becomes "column", and one that starts with a digit gets "c_"
  // in front.
  EXPECT_EQ(columnName("!!!"), "column");
  EXPECT_EQ(columnName("2024 sales"), "c_2024_sales");
  EXPECT_EQ(columnName(std::string(60, 'a')).size(), 48u);
  EXPECT_EQ(parseNumber("$1,200.50")->value, 1200.5);
  EXPECT_EQ(parseNumber("$1,200.50")->prefix, "$");
  EXPECT_EQ(parseNumber("-3%")->value, -3);
  // Parentheses mean a negative amount, as in bookkeeping, and a minus sign may also follow the
  // currency sign.
  EXPECT_EQ(parseNumber("(40)")->value, -40);
  EXPECT_EQ(parseNumber("€-5")->value, -5);
  EXPECT_EQ(parseNumber("1e3")->value, 1000);
  // "1,2" fails because a comma must separate groups of three digits, and 1e999 because it is too
  // large for a double. A number too small for one, such as 1e-400, is read as 0 instead.
  for (const char* no : {"", "abc", "1,2", "12abc", "1e999", "--1", "1.2.3"}) EXPECT_FALSE(parseNumber(no)) << no;
  EXPECT_EQ(parseNumber("1e-400")->value, 0);
  EXPECT_EQ(parseNumber("5.")->value, 5);
  EXPECT_EQ(parseNumber(".5")->value, 0.5);
  EXPECT_EQ(parseNumber("0.1")->value, 0.1);
  // A leading no-break space and the space before the percent sign are skipped. The value stays 12
  // and is not divided by 100.
  EXPECT_EQ(parseNumber("\u00a0\u20ac12 %")->value, 12);
  EXPECT_EQ(parseNumber("\u00a0\u20ac12 %")->prefix, "\u20ac");
  EXPECT_EQ(parseNumber("\u00a0\u20ac12 %")->suffix, "%");
  EXPECT_EQ(formatDataNumber(42), "42");
  EXPECT_EQ(formatDataNumber(0.5), "0.5");
  EXPECT_EQ(formatDataNumber(1e15), "1e+15");
  EXPECT_EQ(dataFormatForExtension("TXT"), DataFormat::csv);
  EXPECT_EQ(dataFormatForExtension("geojson"), DataFormat::json);
  EXPECT_EQ(dataFormatForExtension("xls"), std::nullopt);
}

}  // namespace
}  // namespace brevanto
