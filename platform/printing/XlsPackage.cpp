#include "platform/printing/XlsPackage.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <zip.h>

namespace XlsPackage {

// ---------------------------------------------------------------- cell references

QString ColumnLetters(int column) {
    QString s;
    while (column > 0) {
        int r = (column - 1) % 26;
        s.prepend(QChar('A' + r));
        column = (column - 1) / 26;
    }
    return s;
}

QString CellRef(int column, long row) { return ColumnLetters(column) + QString::number(row); }

bool ParseRef(const char* ref, int& column, long& row) {
    column = 0;
    row = 0;
    const char* p = ref;
    while (*p == '$') ++p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
        column = column * 26 + ((*p & ~0x20) - 'A' + 1);
        ++p;
    }
    while (*p == '$') ++p;
    while (*p >= '0' && *p <= '9') {
        row = row * 10 + (*p - '0');
        ++p;
    }
    return *p == 0 && column > 0 && row > 0;
}

// ---------------------------------------------------------------- zip packages

using Parts = std::map<std::string, std::string>;

bool ReadZip(const QString& path, Parts& parts) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z) return false;
    bool ok = true;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n && ok; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            ok = false;
            break;
        }
        std::string name = st.name;
        if (!name.empty() && name.back() == '/') continue;
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (!f) {
            ok = false;
            break;
        }
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_int64_t got = st.size ? zip_fread(f, data.data(), st.size) : 0;
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) ok = false;
        parts[name] = std::move(data);
    }
    zip_discard(z);
    return ok;
}

// The parts given by their data, then those given as files (named by the
// part first, the file second).
bool WriteZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& parts,
              const std::vector<std::pair<std::string, QString>>& files) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& [name, data] : parts) {
        // The buffers outlive zip_close(): libzip reads them only then.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    for (const auto& [name, file] : files) {
        zip_source_t* src = zip_source_file(z, QFile::encodeName(file).constData(), 0, 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// ---------------------------------------------------------------- XML

std::string Serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

bool Parse(pugi::xml_document& doc, const std::string& xml) {
    return doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                           pugi::encoding_utf8);
}

// Reads back what Serialize() wrote of a document of ours, as it was (line
// ends and whitespace in attributes left as they are).
bool Reparse(pugi::xml_document& doc, const std::string& xml) {
    return doc.load_buffer(xml.data(), xml.size(),
                           pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata_single,
                           pugi::encoding_utf8);
}

std::string SerializeNode(pugi::xml_node node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

QString Utf8(const char* s) { return QString::fromUtf8(s); }

// The text of a string item (<si>, <is>): its <t>, or its runs' <t> joined.
QString ItemText(pugi::xml_node item) {
    QString s;
    for (pugi::xml_node child : item.children()) {
        if (strcmp(child.name(), "t") == 0)
            s += Utf8(child.text().get());
        else if (strcmp(child.name(), "r") == 0)
            s += Utf8(child.child("t").text().get());
    }
    return s;
}

// The text a cell shows when it holds a text; empty for numbers and blanks.
QString CellText(pugi::xml_node c, const std::vector<QString>& sst) {
    const char* t = c.attribute("t").value();
    if (strcmp(t, "s") == 0) {
        int i = c.child("v").text().as_int(-1);
        return i >= 0 && i < static_cast<int>(sst.size()) ? sst[static_cast<size_t>(i)] : QString();
    }
    if (strcmp(t, "inlineStr") == 0) return ItemText(c.child("is"));
    if (strcmp(t, "str") == 0) return Utf8(c.child("v").text().get());
    return QString();
}

void ClearCell(pugi::xml_node c) {
    c.remove_attribute("t");
    c.remove_attribute("cm");
    c.remove_attribute("vm");
    for (const char* name : {"f", "v", "is"})
        while (pugi::xml_node n = c.child(name)) c.remove_child(n);
}

// Text that XML 1.0 can carry (control characters other than tab and line
// breaks are dropped).
QString XmlSafe(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar ch : s) {
        ushort u = ch.unicode();
        if (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') out += ch;
    }
    return out;
}


std::vector<Rel> ReadRels(const Parts& parts, const std::string& name) {
    std::vector<Rel> rels;
    auto it = parts.find(name);
    if (it == parts.end()) return rels;
    pugi::xml_document doc;
    if (!Parse(doc, it->second)) return rels;
    for (pugi::xml_node r : doc.child("Relationships").children("Relationship"))
        rels.push_back({r.attribute("Id").value(), r.attribute("Type").value(), r.attribute("Target").value()});
    return rels;
}

// A relationship target as a part name, relative to the folder of the part
// that refers to it.
std::string ResolveTarget(const std::string& sourcePart, const std::string& target) {
    std::string path;
    if (!target.empty() && target[0] == '/') {
        path = target.substr(1);
    } else {
        size_t slash = sourcePart.rfind('/');
        path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
    }
    QStringList out;
    for (const QString& seg : QString::fromStdString(path).split('/', Qt::SkipEmptyParts)) {
        if (seg == ".") continue;
        if (seg == "..") {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join('/').toStdString();
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void SubstituteFonts(pugi::xml_node node) {
    for (pugi::xml_node child : node.children()) {
        if (strcmp(child.name(), "name") == 0 || strcmp(child.name(), "rFont") == 0) {
            pugi::xml_attribute val = child.attribute("val");
            for (const auto& [from, to] : kFontSubstitutes)
                if (val && strcmp(val.value(), from) == 0) val.set_value(to);
        }
        SubstituteFonts(child);
    }
}

std::string WithSubstitutedFonts(const std::string& xml) {
    pugi::xml_document doc;
    if (!Parse(doc, xml)) return xml;
    SubstituteFonts(doc);
    return Serialize(doc);
}

// Excel's day number of a date (1900 system: day 1 is 1900-01-01, counted
// with the leap day 1900 never had; 1904 system: day 0 is 1904-01-01).
double DateSerial(const QDateTime& dt, bool date1904) {
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = static_cast<double>(base.daysTo(dt.date()));
    if (!date1904 && days < 61) days -= 1;   // before the phantom 29 February 1900
    return days + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// The font that stands in for a template font name.
QString SubstitutedFont(const QString& name) {
    for (const auto& [from, to] : kFontSubstitutes)
        if (name == QString::fromUtf8(from)) return QString::fromUtf8(to);
    return name;
}

}  // namespace XlsPackage
