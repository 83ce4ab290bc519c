#include "platform/base/AppError.h"
#include "platform/printing/XlsPackage.h"
#include "platform/printing/XlsReportImpl.h"

#include "platform/printing/ReportConverter.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <map>
#include <pugixml.hpp>
#include <fstream>
#include <exception>
#include <utility>
#include <cstring>

using namespace XlsPackage;

void XlsReport::Impl::load(const QString& path) {
    auto invalid = [&](const QString& why) {
        return AppError(xlrErrTemplateInvalid, QString::fromUtf8("帳票の様式ファイルを読めません。") + "\n" + path +
                                                   (why.isEmpty() ? QString() : "\n" + why),
                        "XlsReport");
    };
    Parts parts;
    if (!ReadZip(path, parts)) throw invalid(QString());

    std::string workbookPart = "xl/workbook.xml";
    for (const Rel& r : ReadRels(parts, "_rels/.rels"))
        if (EndsWith(r.type, "/officeDocument")) workbookPart = ResolveTarget("", r.target);
    auto wb = parts.find(workbookPart);
    pugi::xml_document wbDoc;
    if (wb == parts.end() || !Parse(wbDoc, wb->second)) throw invalid(QString());
    pugi::xml_node workbook = wbDoc.child("workbook");
    const char* d1904 = workbook.child("workbookPr").attribute("date1904").value();
    date1904 = strcmp(d1904, "1") == 0 || strcmp(d1904, "true") == 0;

    const std::string folder = workbookPart.substr(0, workbookPart.rfind('/') + 1);
    const std::string relsPart = folder + "_rels/" + workbookPart.substr(folder.size()) + ".rels";
    std::map<std::string, std::string> targets;
    for (const Rel& r : ReadRels(parts, relsPart)) {
        std::string target = ResolveTarget(workbookPart, r.target);
        targets[r.id] = target;
        auto part = parts.find(target);
        if (part == parts.end()) continue;
        if (EndsWith(r.type, "/styles")) stylesXml = part->second;
        if (EndsWith(r.type, "/sharedStrings")) sstXml = part->second;
        if (EndsWith(r.type, "/theme")) themeXml = part->second;
    }

    if (!stylesXml.empty() && !Parse(styles, stylesXml)) throw invalid("styles");
    if (!sstXml.empty()) {
        pugi::xml_document doc;
        if (!Parse(doc, sstXml)) throw invalid("sharedStrings");
        for (pugi::xml_node si : doc.child("sst").children("si")) sst.push_back(ItemText(si));
    }

    for (pugi::xml_node s : workbook.child("sheets").children("sheet")) {
        auto target = targets.find(s.attribute("r:id").value());
        if (target == targets.end()) continue;
        auto part = parts.find(target->second);
        if (part == parts.end()) continue;
        auto sheet = std::make_unique<Sheet>();
        sheet->name = Utf8(s.attribute("name").value());
        sheet->part = target->second;
        if (!Parse(sheet->doc, part->second) || !sheet->doc.child("worksheet"))
            throw invalid(sheet->name);
        pugi::xml_node ws = sheet->doc.child("worksheet");
        if (!ws.child("sheetData")) throw invalid(sheet->name);
        if (pugi::xml_attribute w = ws.child("sheetFormatPr").attribute("defaultColWidth"))
            sheet->defaultWidth = w.as_double(sheet->defaultWidth);
        for (pugi::xml_node col : ws.child("cols").children("col"))
            for (int i = col.attribute("min").as_int(); i >= 1 && i <= col.attribute("max").as_int() && i <= 16384; ++i)
                sheet->widths[i] = col.attribute("width").as_double(sheet->defaultWidth);
        for (pugi::xml_node m : ws.child("mergeCells").children("mergeCell")) {
            const QStringList ends = Utf8(m.attribute("ref").value()).split(':');
            int c1 = 0, c2 = 0;
            long r1 = 0, r2 = 0;
            if (ends.size() == 2 && ParseRef(ends[0].toUtf8().constData(), c1, r1) &&
                ParseRef(ends[1].toUtf8().constData(), c2, r2))
                sheet->mergeEnds[{c1, r1}] = c2;
        }
        if (pugi::xml_attribute sc = ws.child("pageSetup").attribute("scale"))
            sheet->scale = std::clamp(sc.as_double(100.0), 10.0, 400.0);
        // Give every row and cell its reference, then index the markers
        // (the first cell of a marker text counts).
        long rowNo = 0;
        for (pugi::xml_node row : ws.child("sheetData").children("row")) {
            rowNo = row.attribute("r") ? row.attribute("r").as_llong() : rowNo + 1;
            if (!row.attribute("r")) row.append_attribute("r") = static_cast<long long>(rowNo);
            int colNo = 0;
            for (pugi::xml_node c : row.children("c")) {
                int col = 0;
                long r = 0;
                if (c.attribute("r") && ParseRef(c.attribute("r").value(), col, r)) {
                    colNo = col;
                } else {
                    ++colNo;
                    c.remove_attribute("r");
                    c.append_attribute("r") = CellRef(colNo, rowNo).toUtf8().constData();
                }
                QString text = CellText(c, sst).trimmed();
                if (text.startsWith("**") && !sheet->markers.count(text)) sheet->markers[text] = {colNo, rowNo};
            }
        }
        sheets.push_back(std::move(sheet));
    }
    if (sheets.empty()) throw invalid(QString());

    for (pugi::xml_node n : workbook.child("definedNames").children("definedName")) {
        if (!n.attribute("localSheetId")) continue;   // names of the whole book refer to template sheets
        auto name = std::make_unique<DefinedName>();
        name->node.append_copy(n);
        name->localSheet = n.attribute("localSheetId").as_int(-1);
        names.push_back(std::move(name));
    }
}


pugi::xml_node XlsReport::Impl::cell(pugi::xml_document& doc, int column, long row) {
    pugi::xml_node data = doc.child("worksheet").child("sheetData");
    pugi::xml_node rowNode;
    for (pugi::xml_node r : data.children("row")) {
        long n = r.attribute("r").as_llong();
        if (n == row) {
            rowNode = r;
            break;
        }
        if (n > row) {
            rowNode = data.insert_child_before("row", r);
            break;
        }
    }
    if (!rowNode) rowNode = data.append_child("row");
    if (!rowNode.attribute("r")) rowNode.append_attribute("r") = static_cast<long long>(row);
    rowNode.remove_attribute("spans");

    const std::string ref = CellRef(column, row).toStdString();
    for (pugi::xml_node c : rowNode.children("c")) {
        int col = 0;
        long r = 0;
        ParseRef(c.attribute("r").value(), col, r);
        if (col == column) return c;
        if (col > column) {
            pugi::xml_node added = rowNode.insert_child_before("c", c);
            added.append_attribute("r") = ref.c_str();
            if (rowNode.attribute("s")) added.append_attribute("s") = rowNode.attribute("s").value();
            return added;
        }
    }
    pugi::xml_node added = rowNode.append_child("c");
    added.append_attribute("r") = ref.c_str();
    if (rowNode.attribute("s")) added.append_attribute("s") = rowNode.attribute("s").value();
    return added;
}

pugi::xml_document& XlsReport::Impl::hold(size_t index) {
    if (held != index) {
        setAside();
        Page& page = pages[index];
        page.doc = std::make_unique<pugi::xml_document>();
        if (!Reparse(*page.doc, page.xml))
            throw AppError(xlrErrRender, QString::fromUtf8("帳票のページを読み戻せません。"), "XlsReport");
        std::string().swap(page.xml);
        held = index;
    }
    return *pages[index].doc;
}

void XlsReport::Impl::setAside() {
    if (held >= pages.size()) return;
    Page& page = pages[held];
    page.lastRow = lastRow(page);
    page.merges = mergeCount(page);
    page.record.cells.shrink_to_fit();
    page.xml = Serialize(*page.doc);
    page.doc.reset();
    held = pages.size();
}

long XlsReport::Impl::mergeCount(const Page& page) {
    if (!page.doc) return page.merges;
    long n = 0;
    for (pugi::xml_node m = page.doc->child("worksheet").child("mergeCells").child("mergeCell"); m;
         m = m.next_sibling("mergeCell"))
        ++n;
    return n;
}

long XlsReport::Impl::lastRow(const Page& page) {
    if (!page.doc) return page.lastRow;
    long last = 0;
    for (pugi::xml_node row : page.doc->child("worksheet").child("sheetData").children("row"))
        last = std::max(last, static_cast<long>(row.attribute("r").as_llong()));
    return last;
}

std::string XlsReport::Impl::sheetXml(const Page& page) const {
    pugi::xml_document doc;
    pageDoc(page, doc);
    return Serialize(doc);
}

void XlsReport::Impl::pageDoc(const Page& page, pugi::xml_document& doc) const {
    if (page.doc)
        doc.reset(*page.doc);
    else if (!Reparse(doc, page.xml))
        throw AppError(xlrErrRender, QString::fromUtf8("帳票のページを読み戻せません。"), "XlsReport");
    pugi::xml_node ws = doc.child("worksheet");
    // Marker cells the report never wrote come out empty.
    for (pugi::xml_node row : ws.child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            if (!CellText(c, sst).trimmed().startsWith("**")) continue;
            int col = 0;
            long r = 0;
            ParseRef(c.attribute("r").value(), col, r);
            if (!page.values.count({col, r})) ClearCell(c);
        }
    }
    // Parts the output does not carry along.
    for (const char* name : {"drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
                             "tableParts", "hyperlinks", "extLst"})
        while (pugi::xml_node n = ws.child(name)) ws.remove_child(n);
    for (pugi::xml_node view : ws.child("sheetViews").children("sheetView")) view.remove_attribute("tabSelected");
}

bool XlsReport::Impl::canStack(size_t first, size_t last) const {
    if (last < first + 2) return false;
    const size_t sheet = pages[first].sheet;
    for (size_t i = first; i < last; ++i)
        if (pages[i].sheet != sheet) return false;
    for (const auto& name : names)
        if (name->localSheet == static_cast<int>(sheet)) return false;
    pugi::xml_node ws = sheets[sheet]->doc.child("worksheet");
    // Parts whose cell ranges would have to move along with the pages.
    for (const char* name : {"conditionalFormatting", "dataValidations", "rowBreaks", "autoFilter", "sheetCalcPr",
                             "protectedRanges", "scenarios", "sortState", "dataConsolidate", "customSheetViews"})
        if (ws.child(name)) return false;
    for (pugi::xml_node row : ws.child("sheetData").children("row"))
        for (pugi::xml_node c : row.children("c"))
            if (c.child("f")) return false;
    return true;
}

bool XlsReport::Impl::writeStackedSheet(size_t first, size_t last, std::ostream& out) const {
    // The height of a page in rows: the last row any page uses.
    long height = 0;
    long mergeTotal = 0;
    for (size_t i = first; i < last; ++i) {
        height = std::max(height, lastRow(pages[i]));
        mergeTotal += mergeCount(pages[i]);
    }
    const QRegularExpression cellRef("([A-Za-z]+)\\$?([0-9]+)");
    auto moved = [&](const char* ref, long by) {
        int column = 0;
        long row = 0;
        if (ParseRef(ref, column, row)) return CellRef(column, row + by).toStdString();
        const QString text = Utf8(ref);
        QString out = text;
        QRegularExpressionMatchIterator it = cellRef.globalMatch(text);
        int shift = 0;
        while (it.hasNext()) {
            QRegularExpressionMatch m = it.next();
            const QString r = QString::number(m.captured(2).toLong() + by);
            out.replace(m.capturedStart(2) + shift, m.capturedLength(2), r);
            shift += r.size() - m.capturedLength(2);
        }
        return out.toStdString();
    };

    // The sheet of the first page without its rows and merged ranges, with
    // places kept for those of every page.
    const std::string rowsHere = "<!--rows-->";
    const std::string mergesHere = "<!--merges-->";
    std::string sheet;
    {
        pugi::xml_document doc;
        pageDoc(pages[first], doc);
        pugi::xml_node ws = doc.child("worksheet");
        ws.remove_child("dimension");
        pugi::xml_node data = ws.child("sheetData");
        while (data.first_child()) data.remove_child(data.first_child());
        bool anyRow = false;
        for (size_t i = first; i < last && !anyRow; ++i) anyRow = lastRow(pages[i]) > 0;
        if (anyRow) data.append_child(pugi::node_comment).set_value("rows");
        pugi::xml_node merges = ws.child("mergeCells");
        if (merges) {
            while (merges.first_child()) merges.remove_child(merges.first_child());
            if (mergeTotal > 0) merges.append_child(pugi::node_comment).set_value("merges");
            merges.remove_attribute("count");
            merges.append_attribute("count") = static_cast<long long>(mergeTotal);
        }
        // A manual page break after every page but the last. The breaks go
        // after the page settings (and their header and footer).
        pugi::xml_node after = ws.child("headerFooter");
        if (!after) after = ws.child("pageSetup");
        if (!after) after = ws.child("pageMargins");
        if (!after) after = ws.child("printOptions");
        if (!after) after = merges ? merges : data;
        pugi::xml_node breaks = ws.insert_child_after("rowBreaks", after);
        const long long count = static_cast<long long>(last - first) - 1;
        breaks.append_attribute("count") = count;
        breaks.append_attribute("manualBreakCount") = count;
        for (long long i = 1; i <= count; ++i) {
            pugi::xml_node b = breaks.append_child("brk");
            b.append_attribute("id") = i * height;
            b.append_attribute("max") = "16383";
            b.append_attribute("man") = "1";
        }
        sheet = Serialize(doc);
    }
    const size_t rowsAt = sheet.find(rowsHere);
    const size_t mergesAt = sheet.find(mergesHere, rowsAt == std::string::npos ? 0 : rowsAt);

    // The rows of the pages, one page at a time, moved down to their place;
    // their merged ranges are gathered meanwhile (the sheet lists them after
    // the rows).
    std::string merged;
    pugi::xml_document page, mergeCell;
    mergeCell.append_child("mergeCell").append_attribute("ref");
    size_t at = 0;
    auto upTo = [&](size_t where, const std::string& mark) {
        out.write(sheet.data() + at, static_cast<std::streamsize>(where - at));
        at = where + mark.size();
    };
    if (rowsAt != std::string::npos) upTo(rowsAt, rowsHere);
    for (size_t i = 0; i < last - first; ++i) {
        const long by = static_cast<long>(i) * height;
        pageDoc(pages[first + i], page);
        pugi::xml_node pws = page.child("worksheet");
        for (pugi::xml_node row : pws.child("sheetData").children("row")) {
            row.attribute("r").set_value(static_cast<long long>(row.attribute("r").as_llong() + by));
            for (pugi::xml_node c : row.children("c"))
                c.attribute("r").set_value(moved(c.attribute("r").value(), by).c_str());
            if (rowsAt != std::string::npos) row.print(out, "", pugi::format_raw, pugi::encoding_utf8);
        }
        for (pugi::xml_node m : pws.child("mergeCells").children("mergeCell")) {
            mergeCell.first_child().attribute("ref").set_value(moved(m.attribute("ref").value(), by).c_str());
            merged += SerializeNode(mergeCell.first_child());
        }
    }
    page.reset();
    if (mergesAt != std::string::npos) {
        upTo(mergesAt, mergesHere);
        out << merged;
    }
    out.write(sheet.data() + at, static_cast<std::streamsize>(sheet.size() - at));
    return static_cast<bool>(out);
}


void XlsReport::saveWorkbook(const QString& path, size_t first, size_t last) {
    if (!d_->begun)
        throw AppError(xlrErrNotBegun, QString::fromUtf8("帳票が開始されていません。"), "XlsReport");
    std::vector<std::pair<std::string, std::string>> parts;
    const bool stacked = d_->canStack(first, last);
    const size_t n = stacked ? 1 : last - first;

    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    if (!d_->sstXml.empty())
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    if (!d_->themeXml.empty())
        types += "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.theme+xml\"/>";
    for (size_t i = 1; i <= n; ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    types += "</Types>";
    parts.emplace_back("[Content_Types].xml", types);
    parts.emplace_back("_rels/.rels",
                       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<Relationships xmlns=\"") +
                           kPkgRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + kRelType +
                           "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");

    // The book: one sheet per page, named by its page number, with the
    // print settings (print area, titles) of its template sheet; or, when
    // every page is a copy of one sheet, that one sheet holding the pages.
    pugi::xml_document wb;
    pugi::xml_node decl = wb.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node book = wb.append_child("workbook");
    book.append_attribute("xmlns") = kMainNs;
    book.append_attribute("xmlns:r") = kRelNs;
    if (d_->date1904) book.append_child("workbookPr").append_attribute("date1904") = "1";
    book.append_child("bookViews").append_child("workbookView").append_attribute("activeTab") = "0";
    pugi::xml_node sheets = book.append_child("sheets");
    pugi::xml_node names;
    for (size_t i = 0; i < n; ++i) {
        const std::string id = std::to_string(i + 1);
        pugi::xml_node s = sheets.append_child("sheet");
        s.append_attribute("name") = id.c_str();
        s.append_attribute("sheetId") = id.c_str();
        s.append_attribute("r:id") = ("rId" + id).c_str();
        const Impl::Sheet& tpl = *d_->sheets[d_->pages[first + i].sheet];
        for (const auto& name : d_->names) {
            if (name->localSheet != static_cast<int>(d_->pages[first + i].sheet)) continue;
            if (!names) names = book.append_child("definedNames");
            pugi::xml_node copy = names.append_copy(name->node.first_child());
            copy.attribute("localSheetId").set_value(static_cast<long long>(i));
            QString text = Utf8(copy.text().get());
            QString quoted = tpl.name;
            quoted.replace("'", "''");
            text.replace("'" + quoted + "'!", "'" + QString::fromStdString(id) + "'!");
            text.replace(QRegularExpression("(^|[,(])" + QRegularExpression::escape(tpl.name) + "!"),
                         "\\1'" + QString::fromStdString(id) + "'!");
            copy.text() = text.toUtf8().constData();
        }
    }
    parts.emplace_back("xl/workbook.xml", Serialize(wb));

    std::string rels = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<Relationships xmlns=\"") +
                       kPkgRelNs + "\">";
    for (size_t i = 1; i <= n; ++i)
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kRelType +
                "worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    rels += "<Relationship Id=\"rIdStyles\" Type=\"" + std::string(kRelType) + "styles\" Target=\"styles.xml\"/>";
    if (!d_->sstXml.empty())
        rels += "<Relationship Id=\"rIdStrings\" Type=\"" + std::string(kRelType) +
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!d_->themeXml.empty())
        rels += "<Relationship Id=\"rIdTheme\" Type=\"" + std::string(kRelType) +
                "theme\" Target=\"theme/theme1.xml\"/>";
    rels += "</Relationships>";
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);

    std::string styles = d_->stylesXml.empty()
                             ? std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                           "<styleSheet xmlns=\"") +
                                   kMainNs + "\"/>"
                             : WithSubstitutedFonts(d_->stylesXml);
    parts.emplace_back("xl/styles.xml", styles);
    if (!d_->sstXml.empty()) parts.emplace_back("xl/sharedStrings.xml", WithSubstitutedFonts(d_->sstXml));
    if (!d_->themeXml.empty()) parts.emplace_back("xl/theme/theme1.xml", d_->themeXml);
    auto cannotWrite = [&] {
        return AppError(xlrErrRender, QString::fromUtf8("帳票のファイルを書き込めません。") + "\n" + path,
                        "XlsReport");
    };
    // The sheet of stacked pages, the bulk of a long report, is written to
    // a file beside the workbook a page at a time and packed from there.
    std::vector<std::pair<std::string, QString>> files;
    std::unique_ptr<QTemporaryFile> sheetFile;
    if (stacked) {
        sheetFile = std::make_unique<QTemporaryFile>(QFileInfo(path).absolutePath() + "/sheet-XXXXXX.xml");
        if (!sheetFile->open()) throw cannotWrite();
        sheetFile->close();
        std::ofstream out(QFile::encodeName(sheetFile->fileName()).constData(), std::ios::binary | std::ios::trunc);
        if (!d_->writeStackedSheet(first, last, out)) throw cannotWrite();
        out.close();
        if (!out) throw cannotWrite();
        files.emplace_back("xl/worksheets/sheet1.xml", sheetFile->fileName());
    } else {
        for (size_t i = 0; i < n; ++i)
            parts.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                               d_->sheetXml(d_->pages[first + i]));
    }

    if (!WriteZip(path, parts, files)) throw cannotWrite();
}
