#include "database/ToolOptions.h"

#include <QFileInfo>
#include <cstdio>

namespace ToolOptions {

std::optional<int> Read(QCommandLineParser& parser, const QStringList& arguments, int operands) {
    const QCommandLineOption help({"h", "help"}, "Shows this help and ends.");
    const QCommandLineOption version("version", "Shows the version and ends.");
    parser.addOption(help);
    parser.addOption(version);
    const QByteArray name = QFileInfo(arguments.value(0)).fileName().toLocal8Bit();
    // "-x" is the option x, never the letters of several.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(help)) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        std::printf("%s %s\n", name.constData(), TAVIK_VERSION);
        return 0;
    }
    if (parsed && parser.positionalArguments().size() == operands) return std::nullopt;
    const QString why = parsed ? QString("%1 operand(s) expected").arg(operands) : parser.errorText();
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.constData(), why.toLocal8Bit().constData(),
                 name.constData());
    return 2;
}

}  // namespace ToolOptions
