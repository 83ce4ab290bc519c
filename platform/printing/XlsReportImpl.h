// The report's inside, shared by its units: the template and the pages
// (XlsWorkbook.cpp), the texts fitted to their cells (XlsTextFit.cpp) and
// the report's calls and output (XlsReport.cpp).
#pragma once
#include "platform/printing/ReportConverter.h"
#include "platform/printing/XlsReport.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <ostream>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

// The smallest size, in points on paper, that a text of a shrink-to-fit
// cell is made: below it a text is cut instead.
constexpr double kMinPrintedPoints = 6.0;

struct XlsReport::Impl {
    struct Sheet {
        QString name;
        std::string part;
        pugi::xml_document doc;
        std::map<QString, std::pair<int, long>> markers;   // marker -> column, row
        std::map<int, double> widths;                        // column -> width (characters)
        double defaultWidth = 8.43;
        std::map<std::pair<int, long>, int> mergeEnds;       // first cell of a merge -> its last column
        double scale = 100.0;                                // print scale, percent
    };
    // A page is held as a document while it is written; once the report
    // goes on to another page it is set aside as its serialized sheet, so
    // that a long report keeps one page's document at a time.
    struct Page {
        size_t sheet = 0;
        std::unique_ptr<pugi::xml_document> doc;   // while held
        std::string xml;                           // once set aside
        long lastRow = 0;                          // its last row, once set aside
        long merges = 0;                           // its merged ranges, once set aside
        ReportPage record;
        std::map<std::pair<int, long>, QVariant> values;   // stored values by cell
    };
    struct DefinedName {
        pugi::xml_document node;   // the <definedName> element
        int localSheet = -1;
    };

    bool begun = false;
    bool date1904 = false;
    std::vector<std::unique_ptr<Sheet>> sheets;
    std::vector<QString> sst;
    std::string stylesXml, sstXml, themeXml;
    std::vector<std::unique_ptr<DefinedName>> names;
    std::vector<Page> pages;
    size_t held = 0;           // the page held as a document (pages.size(): none)
    bool pageOpen = false;
    QStringList calls;
    std::unique_ptr<ReportConverter::TempFolder> work;
    int outputs = 0;
    // The cell formats, and the formats made for texts that shrink to fit
    // (by template format and size in tenths of a point).
    pugi::xml_document styles;
    std::map<int, int> fittedBase;                 // made format -> template format
    std::map<std::pair<int, int>, int> fitted;     // (template format, size) -> made format
    double digitWidth = 0;                         // points of a column width unit

    void load(const QString& path);
    // A text for a cell that shrinks to fit on one line: too wide for the
    // cell, it gets a format of a smaller font that fits it (shrinkToFit
    // stays on for what a measure cannot foresee), down to
    // kMinPrintedPoints on paper; beyond that it is cut to what fits at that
    // size (figures are not cut: they only shrink further). Other cells,
    // and without a GUI application to measure with, the text is kept.
    QString fitText(const Page& page, pugi::xml_node c, int column, long row, const QString& text);
    int fittedFormat(int format, int tenths);
    pugi::xml_node cell(pugi::xml_document& doc, int column, long row);
    // The document of a page to write, held from now on (the page held
    // before is set aside).
    pugi::xml_document& hold(size_t index);
    void setAside();
    static long lastRow(const Page& page);
    static long mergeCount(const Page& page);
    std::string sheetXml(const Page& page) const;
    void pageDoc(const Page& page, pugi::xml_document& doc) const;
    // Every page is a copy of the same sheet: the output is that sheet once,
    // the pages one below the other with a page break between them (the
    // converter lays out one sheet much faster than a sheet per page).
    // Both work on the pages [first, last).
    bool canStack(size_t first, size_t last) const;
    // The sheet goes to the stream page by page (no page is held for it).
    bool writeStackedSheet(size_t first, size_t last, std::ostream& out) const;
};

