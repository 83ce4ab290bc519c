#include "platform/base/AppError.h"
#include "platform/printing/XlsPackage.h"
#include "platform/printing/XlsReportImpl.h"

#include "platform/printing/ProgressDialog.h"
#include "platform/printing/ReportConverter.h"
#include "platform/printing/ReportPreview.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <poppler-qt6.h>
#include <pugixml.hpp>
#include <fstream>
#include <thread>
#include <exception>
#include <utility>

using namespace XlsPackage;

namespace {

ReportOutputHandler g_handler;
bool g_renderPdf = false;

}  // namespace

void SetReportOutputHandler(ReportOutputHandler handler, bool renderPdf) {
    g_handler = std::move(handler);
    g_renderPdf = renderPdf;
}

// ---------------------------------------------------------------- report pages

const ReportCell* ReportPage::Find(const QString& marker, int columnOffset, long rowOffset) const {
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        if (it->marker == marker && it->columnOffset == columnOffset && it->rowOffset == rowOffset) return &*it;
    return nullptr;
}

int ReportPage::Count(const QString& marker) const {
    int n = 0;
    for (const ReportCell& c : cells)
        if (c.marker == marker) ++n;
    return n;
}


XlsReport::XlsReport() : d_(std::make_unique<Impl>()) {}
XlsReport::~XlsReport() = default;

bool XlsReport::Begun() const { return d_->begun; }
int XlsReport::PageCount() const { return static_cast<int>(d_->pages.size()); }
bool XlsReport::PageOpen() const { return d_->pageOpen; }
int XlsReport::HeldPages() const {
    return static_cast<int>(std::count_if(d_->pages.begin(), d_->pages.end(),
                                          [](const Impl::Page& p) { return p.doc != nullptr; }));
}

void XlsReport::BeginReport() {
    d_ = std::make_unique<Impl>();
    if (templateFile_.isEmpty() || !QFileInfo(templateFile_).isFile())
        throw AppError(xlrErrTemplateMissing,
                       QString::fromUtf8("帳票の様式ファイルがありません。") + "\n" + templateFile_, "XlsReport");
    d_->load(templateFile_);
    d_->begun = true;
    d_->calls << "BeginReport";
}

void XlsReport::NewPage(const QString& sheet, const QVariant&) {
    if (!d_->begun)
        throw AppError(xlrErrNotBegun, QString::fromUtf8("帳票が開始されていません。"), "XlsReport");
    size_t index = d_->sheets.size();
    for (size_t i = 0; i < d_->sheets.size(); ++i)
        if (d_->sheets[i]->name.compare(sheet, Qt::CaseInsensitive) == 0) index = i;
    if (index == d_->sheets.size())
        throw AppError(xlrErrSheetMissing,
                       QString::fromUtf8("帳票の様式にシート「%1」がありません。").arg(sheet) + "\n" + templateFile_,
                       "XlsReport");
    d_->setAside();
    Impl::Page page;
    page.sheet = index;
    page.doc = std::make_unique<pugi::xml_document>();
    page.doc->reset(d_->sheets[index]->doc);
    page.record.sheet = d_->sheets[index]->name;
    d_->pages.push_back(std::move(page));
    d_->held = d_->pages.size() - 1;
    d_->pageOpen = true;
    d_->calls << "NewPage " + d_->sheets[index]->name;
}

void XlsReport::EndPage() {
    d_->calls << "EndPage";
    if (d_->pageOpen && !d_->pages.empty()) d_->pages.back().record.ended = true;
    d_->pageOpen = false;
}

XlsCell XlsReport::MarkerCell(const QString& marker, int columnOffset, long rowOffset) {
    if (!d_->begun)
        throw AppError(xlrErrNotBegun, QString::fromUtf8("帳票が開始されていません。"), "XlsReport");
    if (d_->pages.empty())
        throw AppError(xlrErrNoPage, QString::fromUtf8("帳票のページが開始されていません。"), "XlsReport");
    const int page = static_cast<int>(d_->pages.size()) - 1;
    const Impl::Sheet& sheet = *d_->sheets[d_->pages.back().sheet];
    auto it = sheet.markers.find(marker);
    if (it == sheet.markers.end())
        throw AppError(xlrErrMarkerMissing,
                       QString::fromUtf8("帳票の様式（シート「%1」）にマーカー「%2」がありません。")
                           .arg(sheet.name, marker),
                       "XlsReport");
    const long column = it->second.first + static_cast<long>(columnOffset);
    const long row = it->second.second + rowOffset;
    if (column < 1 || column > 16384 || row < 1 || row > 1048576)
        throw AppError(xlrErrMarkerMissing,
                       QString::fromUtf8("マーカー「%1」から移動したセルがシートの外です。").arg(marker), "XlsReport");
    return XlsCell(this, page, static_cast<int>(column), row, marker, columnOffset, rowOffset);
}

void XlsReport::write(int page, int column, long row, const QString& marker, int columnOffset, long rowOffset,
                      const QVariant& value) {
    if (page < 0 || page >= static_cast<int>(d_->pages.size()))
        throw AppError(xlrErrNoPage, QString::fromUtf8("帳票のページが開始されていません。"), "XlsReport");
    Impl::Page& p = d_->pages[static_cast<size_t>(page)];
    pugi::xml_node c = d_->cell(d_->hold(static_cast<size_t>(page)), column, row);
    ClearCell(c);

    QVariant stored;
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: break;
    case QMetaType::Bool:
        c.append_attribute("t") = "b";
        c.append_child("v").text() = value.toBool() ? "1" : "0";
        stored = value.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        c.append_child("v").text() = QString::number(value.toLongLong()).toUtf8().constData();
        stored = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        c.append_child("v").text() =
            QString::number(v, 'g', QLocale::FloatingPointShortest).toUtf8().constData();
        stored = v;
        break;
    }
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        QDateTime dt = type == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
        if (!dt.isValid()) break;
        const double v = DateSerial(dt, d_->date1904);
        c.append_child("v").text() = QString::number(v, 'g', QLocale::FloatingPointShortest).toUtf8().constData();
        stored = v;
        break;
    }
    default: {
        if (value.isNull() && type != QMetaType::QString) break;
        QString text = XmlSafe(value.toString());
        if (text.startsWith('\'')) text.remove(0, 1);
        if (text.isEmpty()) break;
        text = d_->fitText(p, c, column, row, text);
        c.append_attribute("t") = "inlineStr";
        pugi::xml_node t = c.append_child("is").append_child("t");
        if (text.front().isSpace() || text.back().isSpace()) t.append_attribute("xml:space") = "preserve";
        t.text() = text.toUtf8().constData();
        stored = text;
        break;
    }
    }
    p.values[{column, row}] = stored;
    p.record.cells.push_back({marker, columnOffset, rowOffset, CellRef(column, row), value, stored});
}

QVariant XlsReport::written(int page, int column, long row) const {
    if (page < 0 || page >= static_cast<int>(d_->pages.size())) return QVariant();
    const auto& values = d_->pages[static_cast<size_t>(page)].values;
    auto it = values.find({column, row});
    return it == values.end() ? QVariant() : it->second;
}

void XlsReport::SaveWorkbook(const QString& path) { saveWorkbook(path, 0, d_->pages.size()); }


namespace {

int g_largeReport = 100;   // pages up to which a report converts in one piece
int g_conversionParts = 4;  // pieces of a larger report, converted side by side

}  // namespace

void XlsReport::ParallelConversion(int largeReport, int parts) {
    g_largeReport = std::max(1, largeReport);
    g_conversionParts = std::max(1, parts);
}

int XlsReport::ConversionParts(int pages) {
    if (pages <= g_largeReport) return 1;
    return std::min(g_conversionParts, pages);
}

int XlsReport::PdfPageCount(const QString& pdfPath) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdfPath);
    return doc && !doc->isLocked() ? doc->numPages() : 0;
}

void XlsReport::ConversionProgress(ProgressDialog* dialog, std::function<bool()> confirmStop) {
    progress_ = dialog;
    confirmStop_ = std::move(confirmStop);
}

bool XlsReport::output(ReportOutput::Kind kind, bool renderPdf, ReportOutput& out) {
    out = ReportOutput();
    out.kind = kind;
    if (g_handler)
        for (const Impl::Page& p : d_->pages) out.pages.push_back(p.record);
    out.calls = d_->calls;
    out.previewWindow = previewWindow_;
    out.outputName = OutputName();
    if (!d_->work) {
        d_->work = ReportConverter::NewWorkFolder();
        if (!d_->work->isValid())
            throw AppError(xlrErrRender, QString::fromUtf8("帳票の作業フォルダを作成できません。"), "XlsReport");
    }
    out.workbookPath = d_->work->path() + "/report" + QString::number(++d_->outputs) + ".xlsx";
    const size_t count = d_->pages.size();
    out.pageCount = static_cast<int>(count);
    // A large report converts in pieces (see below); the workbook of the
    // whole report is then written beside the conversion, on a thread of
    // its own that only reads the pages.
    const size_t parts =
        renderPdf && count > 0 ? static_cast<size_t>(ConversionParts(static_cast<int>(count))) : 1;
    if (parts <= 1) {
        SaveWorkbook(out.workbookPath);
        if (!renderPdf || count == 0) return true;
    }
#ifdef __GLIBC__
    // Each writer thread would otherwise get a heap of its own, which the
    // allocator keeps after the report; two heaps in all can be handed back.
    static const bool oneHeapForWriters = [] { return mallopt(M_ARENA_MAX, 2) == 1; }();
    (void)oneHeapForWriters;
#endif
    struct Writer {
        std::thread thread;
        std::exception_ptr error;
        ~Writer() { wait(); }
        void wait() {
            if (thread.joinable()) thread.join();
        }
        void check() {
            wait();
            if (error) std::rethrow_exception(std::exchange(error, nullptr));
        }
    };
    Writer whole;
    if (parts > 1)
        whole.thread = std::thread([this, &whole, path = out.workbookPath, count] {
            try {
                saveWorkbook(path, 0, count);
            } catch (...) {
                whole.error = std::current_exception();
            }
        });

    // The conversion, a step of its own in the progress dialog.
    ProgressDialog* dialog = progress_;
    const bool shown = dialog && dialog->Visible();
    if (dialog) {
        if (!shown) {
            dialog->CancelRequested(false);
            dialog->Show();
        }
        dialog->Busy(true);
    }
    auto endStep = [&] {
        if (!dialog) return;
        dialog->Busy(false);
        if (!shown) dialog->Hide();
    };
    std::function<bool()> stop;
    if (dialog)
        stop = [this, dialog] {
            if (!dialog->CancelRequested()) return false;
            if (!confirmStop_ || confirmStop_()) return true;
            dialog->CancelRequested(false);
            return false;
        };
    try {
        if (parts <= 1) {
            out.pdfPath = ReportConverter::RenderPdf(out.workbookPath, d_->work->path(), stop);
        } else {
            // Each piece is a workbook of its own run of pages (written side
            // by side), converted side by side with the others; their PDFs
            // are joined in order. Every page is laid out as in one piece.
            const QString base = d_->work->path() + "/report" + QString::number(d_->outputs);
            QStringList pieces;
            std::vector<Writer> writers(parts);
            for (size_t i = 0; i < parts; ++i) {
                const QString piece = base + "-" + QString::number(i + 1) + ".xlsx";
                pieces << piece;
                Writer& w = writers[i];
                w.thread = std::thread([this, &w, piece, first = count * i / parts, last = count * (i + 1) / parts] {
                    try {
                        saveWorkbook(piece, first, last);
                    } catch (...) {
                        w.error = std::current_exception();
                    }
                });
            }
            for (Writer& w : writers) w.check();
            const QStringList pdfs = ReportConverter::RenderPdfs(pieces, d_->work->path(), stop);
            for (const QString& piece : pieces) QFile::remove(piece);
            if (!pdfs.isEmpty()) {
                const QString joined = base + ".pdf";
                if (ReportConverter::JoinPdfs(pdfs, joined, stop)) out.pdfPath = joined;
                for (const QString& pdf : pdfs) QFile::remove(pdf);
            }
            whole.check();
        }
    } catch (...) {
        whole.wait();
        endStep();
        d_->work.reset();   // the work folder goes with the failed output
        throw;
    }
    endStep();
    if (out.pdfPath.isEmpty()) return false;
    out.pageCount = PdfPageCount(out.pdfPath);
    return true;
}

void XlsReport::PrintOut() {
    if (!d_->begun)
        throw AppError(xlrErrNotBegun, QString::fromUtf8("帳票が開始されていません。"), "XlsReport");
    stopped_ = false;
    d_->calls << "PrintOut";
    ReportOutput out;
    if (g_handler) {
        if (!output(ReportOutput::Print, g_renderPdf, out)) {
            stopped_ = true;
            Abort();
            return;
        }
        g_handler(out);
        return;
    }
    if (d_->pages.empty()) return;
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    // Without a printer to print straight to, a dialog follows the
    // conversion; until then a progress dialog says that the PDF is being
    // made, unless the caller's shows the conversion.
    std::unique_ptr<ProgressDialog> making;
    if (printerInfo.isNull() && !progress_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        making = std::make_unique<ProgressDialog>();
        making->Title(OutputName());
        making->Message(QString::fromUtf8("PDFファイルを作成中"));
        progress_ = making.get();
    }
    bool made = false;
    try {
        made = output(ReportOutput::Print, true, out);
    } catch (...) {
        if (making) progress_ = nullptr;
        throw;
    }
    if (making) progress_ = nullptr;
    if (!made) {
        stopped_ = true;
        Abort();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(OutputName());
    if (printerInfo.isNull()) {
        // No default printer to print straight to: let the user choose one,
        // or a PDF file when there is no printer at all.
        if (!ChooseReportOutput(printer, OutputName(), 0, QApplication::activeWindow())) return;
    } else {
        printer.setPrinterName(printerInfo.printerName());
    }
    if (!PrintPdfPages(out.pdfPath, printer))
        throw AppError(xlrErrRender, QString::fromUtf8("帳票を印刷できませんでした。"), "XlsReport");
}

void XlsReport::Preview(int width, int height) {
    if (!d_->begun)
        throw AppError(xlrErrNotBegun, QString::fromUtf8("帳票が開始されていません。"), "XlsReport");
    stopped_ = false;
    d_->calls << "Preview";
    ReportOutput out;
    if (g_handler) {
        if (!output(ReportOutput::Preview, g_renderPdf, out)) {
            stopped_ = true;
            Abort();
            return;
        }
        out.previewWidth = width;
        out.previewHeight = height;
        g_handler(out);
        return;
    }
    if (d_->pages.empty()) return;
    if (!output(ReportOutput::Preview, true, out)) {
        stopped_ = true;
        Abort();
        return;
    }
    ReportPreview preview(out.pdfPath, QApplication::activeWindow());
    if (!previewWindow_.Caption.isEmpty()) preview.setWindowTitle(previewWindow_.Caption);
    preview.SetDocumentName(OutputName());
    if (width > 0 && height > 0) preview.resize(width, height);
    preview.SetDisplayMode(previewWindow_.DisplayMode);
    preview.exec();
}

void XlsReport::Abort() {
    d_ = std::make_unique<Impl>();
#ifdef __GLIBC__
    // The pages of a long report leave the heap in many small pieces that
    // the allocator keeps unless told: hand them back to the system.
    malloc_trim(0);
#endif
}

QString XlsReport::OutputName() const {
    if (!outputName_.isEmpty()) return outputName_;
    if (!previewWindow_.Caption.isEmpty()) return previewWindow_.Caption;
    return QFileInfo(templateFile_).completeBaseName();
}

// ---------------------------------------------------------------- cells

void XlsCell::Value(const QVariant& value) {
    report_->write(page_, column_, row_, marker_, columnOffset_, rowOffset_, value);
}

QVariant XlsCell::Value() const { return report_->written(page_, column_, row_); }

QString XlsCell::Address() const { return CellRef(column_, row_); }
