#include "platform/base/AppError.h"
#include "platform/printing/XlsPackage.h"
#include "platform/printing/XlsReportImpl.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>

using namespace XlsPackage;

namespace {

// ---------------------------------------------------------------- texts that shrink to fit

// What the converter keeps free inside a cell, left and right together,
// and the step of one level of indent (points).
constexpr double kCellPadding = 3.0;
constexpr double kIndentStep = 10.0;

// Widths of texts in points, as the fonts lay them out (needs a GUI
// application, the fonts come from it).
class TextMeasure {
public:
    TextMeasure() : image_(1, 1, QImage::Format_RGB32) {
        image_.setDotsPerMeterX(2835);   // 72 dots an inch: one dot a point
        image_.setDotsPerMeterY(2835);
    }
    static bool Available() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    }
    double Width(const QString& family, bool bold, double size, const QString& text) const {
        // Measured at a large size and scaled, so that no rounding of the
        // small size counts.
        QFont font(family);
        font.setBold(bold);
        font.setPointSizeF(100.0);
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        return QFontMetricsF(font, &image_).horizontalAdvance(text) * size / 100.0;
    }

private:
    QImage image_;
};

}  // namespace

QString XlsReport::Impl::fitText(const Page& page, pugi::xml_node c, int column, long row, const QString& text) {
    if (!TextMeasure::Available()) return text;
    pugi::xml_node cellXfs = styles.child("styleSheet").child("cellXfs");
    pugi::xml_node fonts = styles.child("styleSheet").child("fonts");
    if (!cellXfs || !fonts) return text;
    int format = c.attribute("s").as_int(0);
    if (auto it = fittedBase.find(format); it != fittedBase.end()) format = it->second;
    auto nth = [](pugi::xml_node parent, const char* name, int n) {
        pugi::xml_node found;
        for (pugi::xml_node x : parent.children(name))
            if (n-- == 0) return x;
        return found;
    };
    const pugi::xml_node xf = nth(cellXfs, "xf", format);
    const pugi::xml_node align = xf.child("alignment");
    const auto on = [](pugi::xml_attribute a) {
        return strcmp(a.value(), "1") == 0 || strcmp(a.value(), "true") == 0;
    };
    if (!xf || !on(align.attribute("shrinkToFit")) || on(align.attribute("wrapText"))) {
        c.remove_attribute("s");
        if (format) c.append_attribute("s") = format;
        return text;
    }
    const pugi::xml_node font = nth(fonts, "font", xf.attribute("fontId").as_int(0));
    const QString family = SubstitutedFont(Utf8(font.child("name").attribute("val").value()));
    const bool bold = font.child("b") && strcmp(font.child("b").attribute("val").as_string("1"), "0") != 0;
    const double size = font.child("sz").attribute("val").as_double(11.0);

    const TextMeasure measure;
    if (digitWidth <= 0) {
        const pugi::xml_node base = fonts.child("font");
        digitWidth = measure.Width(SubstitutedFont(Utf8(base.child("name").attribute("val").value())),
                                   static_cast<bool>(base.child("b")),
                                   base.child("sz").attribute("val").as_double(11.0), "0");
    }
    const Sheet& sheet = *sheets[page.sheet];
    int last = column;
    if (auto it = sheet.mergeEnds.find({column, row}); it != sheet.mergeEnds.end()) last = it->second;
    double width = 0;
    for (int i = column; i <= last; ++i) {
        auto w = sheet.widths.find(i);
        width += (w == sheet.widths.end() ? sheet.defaultWidth : w->second) * digitWidth;
    }
    const double room = width - kCellPadding - align.attribute("indent").as_double(0) * kIndentStep;
    // A little to spare for what the converter lays out wider.
    auto need = [&](double atSize, const QString& t) { return measure.Width(family, bold, atSize, t) * 1.03; };
    const double full = need(size, text);
    int tenths = static_cast<int>(size * 10 + 0.5);
    QString shown = text;
    if (room > 0 && full > room) {
        const double minimum = std::min(size, kMinPrintedPoints * 100.0 / sheet.scale);
        const double fit = size * room / full;
        if (fit >= minimum) {
            tenths = static_cast<int>(fit * 10);
        } else {
            tenths = static_cast<int>(std::ceil(minimum * 10));
            const bool figure = strcmp(align.attribute("horizontal").value(), "right") == 0;
            if (!figure) {
                // The longest beginning that fits at the smallest size
                // (a character is never split in its two halves).
                const double at = tenths / 10.0;
                int lo = 0, hi = static_cast<int>(text.size());
                while (lo < hi) {
                    const int mid = (lo + hi + 1) / 2;
                    if (need(at, text.left(mid)) <= room)
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                if (lo > 0 && lo < text.size() && text.at(lo - 1).isHighSurrogate()) --lo;
                shown = text.left(lo);
            }
        }
    }
    const int made = tenths == static_cast<int>(size * 10 + 0.5) ? format : fittedFormat(format, tenths);
    c.remove_attribute("s");
    if (made) c.append_attribute("s") = made;
    return shown.isEmpty() ? text.left(1) : shown;
}

int XlsReport::Impl::fittedFormat(int format, int tenths) {
    auto known = fitted.find({format, tenths});
    if (known != fitted.end()) return known->second;
    pugi::xml_node sheet = styles.child("styleSheet");
    pugi::xml_node fonts = sheet.child("fonts");
    pugi::xml_node cellXfs = sheet.child("cellXfs");
    auto count = [](pugi::xml_node parent, const char* name) {
        int n = 0;
        for (pugi::xml_node x = parent.child(name); x; x = x.next_sibling(name)) ++n;
        return n;
    };
    pugi::xml_node xf;
    int i = 0;
    for (pugi::xml_node x : cellXfs.children("xf"))
        if (i++ == format) xf = x;
    int fontIndex = xf.attribute("fontId").as_int(0);
    pugi::xml_node font;
    i = 0;
    for (pugi::xml_node f : fonts.children("font"))
        if (i++ == fontIndex) font = f;
    pugi::xml_node newFont = fonts.append_copy(font);
    if (!newFont.child("sz")) newFont.prepend_child("sz").append_attribute("val");
    if (!newFont.child("sz").attribute("val")) newFont.child("sz").append_attribute("val");
    newFont.child("sz").attribute("val") = QString::number(tenths / 10.0, 'f', 1).toUtf8().constData();
    const int newFontIndex = count(fonts, "font") - 1;
    fonts.attribute("count").set_value(newFontIndex + 1);
    pugi::xml_node newXf = cellXfs.append_copy(xf);
    if (!newXf.attribute("fontId")) newXf.append_attribute("fontId");
    newXf.attribute("fontId") = newFontIndex;
    if (!newXf.attribute("applyFont")) newXf.append_attribute("applyFont") = "1";
    const int made = count(cellXfs, "xf") - 1;
    cellXfs.attribute("count").set_value(made + 1);
    fitted[{format, tenths}] = made;
    fittedBase[made] = format;
    stylesXml = Serialize(styles);
    return made;
}
