#include "fuzz/fuzz_check.h"
#include "program/command_line.h"

#include <QCommandLineParser>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program's arguments, one per NUL-separated piece of the input: the
// --data-dir pre-scan that runs before any parser must name the folder the
// parser sees, or none when the parser sees none.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> pieces{"vireon"};
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    pieces.push_back(piece);
    std::vector<const char*> argv;
    QStringList arguments;
    for (const std::string& p : pieces) {
        argv.push_back(p.c_str());
        arguments << QString::fromLocal8Bit(p.c_str());
    }
    const QString prescanned =
        vireon::app::prescan_data_dir(static_cast<int>(argv.size()), argv.data());

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(vireon::app::program_options());
    if (!parser.parse(arguments)) return 0;
    const QStringList given = parser.values(QStringLiteral("data-dir"));
    if (given.isEmpty())
        FUZZ_CHECK(prescanned.isEmpty());
    else
        FUZZ_CHECK(prescanned == given.front());
    return 0;
}
