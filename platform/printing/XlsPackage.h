// The workbook package underneath the report: an Office Open XML workbook
// read from and written to its zip file, its XML parts, cell references
// and the fonts that stand in for the templates' Windows fonts.
//
// What callers rely on (the report alone uses it):
//  - ReadZip() reads every part of a package into memory by name, WriteZip()
//    writes parts back as a package; false when the file cannot be read or
//    written.
//  - CellRef(column, row) and ParseRef() turn a 1-based column and row into
//    "B12" and back.
//  - Parse() / Serialize() read and write a part's XML; Reparse() reads back
//    what Serialize() wrote, whitespace as it was.
#pragma once
#include <QDateTime>
#include <QString>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace XlsPackage {

inline const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* const kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline const char* const kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The Windows fonts of the templates and the fonts that stand in for them.
inline const std::pair<const char*, const char*> kFontSubstitutes[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ ゴシック", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},     {"MS Gothic", "IPAGothic"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},     {"ＭＳ 明朝", "IPAMincho"},
};


QString ColumnLetters(int column);
QString CellRef(int column, long row);
bool ParseRef(const char* ref, int& column, long& row);

using Parts = std::map<std::string, std::string>;
bool ReadZip(const QString& path, Parts& parts);
// The parts given by their data, then those given as files (named by the
// part first, the file second).
bool WriteZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts,
              const std::vector<std::pair<std::string, QString>>& files = {});

std::string Serialize(const pugi::xml_document& doc);
bool Parse(pugi::xml_document& doc, const std::string& xml);
// Reads back what Serialize() wrote of a document of ours, as it was (line
// ends and whitespace in attributes left as they are).
bool Reparse(pugi::xml_document& doc, const std::string& xml);
std::string SerializeNode(pugi::xml_node node);
QString Utf8(const char* s);
// The text of a string item (<si>, <is>): its <t>, or its runs' <t> joined.
QString ItemText(pugi::xml_node item);
// The text a cell shows when it holds a text; empty for numbers and blanks.
QString CellText(pugi::xml_node c, const std::vector<QString>& sst);
void ClearCell(pugi::xml_node c);
// Text that XML 1.0 can carry (control characters other than tab and line
// breaks are dropped).
QString XmlSafe(const QString& s);

struct Rel {
    std::string id, type, target;
};
std::vector<Rel> ReadRels(const Parts& parts, const std::string& name);
// A relationship target as a part name, relative to the folder of the part
// that refers to it.
std::string ResolveTarget(const std::string& sourcePart, const std::string& target);
bool EndsWith(const std::string& s, const std::string& tail);

// The font that stands in for a template font name.
QString SubstitutedFont(const QString& name);
void SubstituteFonts(pugi::xml_node node);
std::string WithSubstitutedFonts(const std::string& xml);

// Excel's day number of a date (1900 system: day 1 is 1900-01-01, counted
// with the leap day 1900 never had; 1904 system: day 0 is 1904-01-01).
double DateSerial(const QDateTime& dt, bool date1904);

}  // namespace XlsPackage
