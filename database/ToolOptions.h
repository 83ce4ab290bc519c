// ToolOptions: the command line of the administrator's tools (mkdemodb,
// movebook). --help prints how to use the tool and --version its version,
// both on standard output, and the tool ends there having touched nothing;
// an option the tool does not know, or a wrong number of operands, is
// refused on standard error.
#pragma once
#include <QCommandLineParser>
#include <QStringList>
#include <optional>

namespace ToolOptions {

// Reads the arguments (the program name first) with the options the caller
// added to the parser; `operands` is how many the tool takes. Returns the
// exit status when the tool is to end here (0 after --help or --version,
// 2 when refused), nothing when it goes on.
std::optional<int> Read(QCommandLineParser& parser, const QStringList& arguments, int operands);

}  // namespace ToolOptions
