// terminal-dump: feeds a byte file to the terminal emulator at a given size
// and prints the resulting screen text, cursor, modes and reply bytes as
// JSON, for debugging and for comparing our screen with other emulators on
// the same bytes.
//
//   terminal-dump [--cols N] [--rows N] [--chunk N] [--scrollback] FILE
//
// FILE "-" reads standard input. --chunk feeds the bytes in pieces of N
// (default 65536, the pane's read size), which exercises sequences split
// across reads. Screen rows are printed with trailing blanks removed, each
// character once with its combining marks and joiners.
#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalEmulator.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

struct Options {
    int columns = 80;
    int rows = 24;
    int chunk = 65536;
    bool scrollback = false;
    QString path;
};

int usage(const char* message)
{
    std::fprintf(stderr,
        "terminal-dump: %s\nusage: terminal-dump [--cols N] [--rows N] [--chunk N] "
        "[--scrollback] FILE\n",
        message);
    return 2;
}

bool readNumber(const char* text, int& value)
{
    bool ok = false;
    const int number = QByteArray(text).toInt(&ok);
    if (!ok || number < 1)
        return false;
    value = number;
    return true;
}

QString rowText(const TerminalRow& row)
{
    std::u32string text;
    for (const TerminalCell& cell : row) {
        // A wide character is written once, from its left half; a cluster
        // handle stands for its base, marks and joiners.
        if (!cell.isWideRight())
            appendTerminalCharacter(text, cell.character);
    }
    while (!text.empty() && text.back() == U' ')
        text.pop_back();
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        int* target = nullptr;
        if (std::strcmp(argument, "--cols") == 0)
            target = &options.columns;
        else if (std::strcmp(argument, "--rows") == 0)
            target = &options.rows;
        else if (std::strcmp(argument, "--chunk") == 0)
            target = &options.chunk;
        if (target) {
            if (i + 1 >= argc || !readNumber(argv[++i], *target))
                return usage("expected a positive number after an option");
        } else if (std::strcmp(argument, "--scrollback") == 0) {
            options.scrollback = true;
        } else if (options.path.isEmpty() && (argument[0] != '-' || argument[1] == '\0')) {
            options.path = QString::fromLocal8Bit(argument);
        } else {
            return usage("unexpected argument");
        }
    }
    if (options.path.isEmpty())
        return usage("no input file");

    QFile file;
    const bool opened = options.path == QLatin1String("-")
        ? file.open(stdin, QIODevice::ReadOnly)
        : (file.setFileName(options.path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "terminal-dump: cannot read %s: %s\n", qPrintable(options.path),
            qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray bytes = file.readAll();

    TerminalEmulator terminal(options.columns, options.rows);
    QByteArray replies;
    terminal.onResponse = [&](const QByteArray& reply) { replies += reply; };
    for (qsizetype offset = 0; offset < bytes.size(); offset += options.chunk)
        terminal.feed(
            QByteArrayView(bytes).sliced(offset, std::min<qsizetype>(options.chunk, bytes.size() - offset)));

    QJsonArray screen;
    QJsonArray wrapped;
    for (int row = 0; row < terminal.rows(); ++row) {
        screen.append(rowText(terminal.screenRow(row)));
        wrapped.append(terminal.screenWrapped(row));
    }
    QJsonObject result {
        {"columns", terminal.columns()},
        {"rows", terminal.rows()},
        {"cursor",
            QJsonObject {{"x", terminal.cursorX()}, {"y", terminal.cursorY()},
                {"visible", terminal.cursorVisible()}, {"pendingWrap", terminal.pendingWrap()}}},
        {"modes",
            QJsonObject {{"alternateScreen", terminal.usingAlternateScreen()},
                {"applicationCursorKeys", terminal.applicationCursorKeys()},
                {"bracketedPaste", terminal.bracketedPaste()}, {"autowrap", terminal.autowrap()},
                {"originMode", terminal.originMode()}, {"insertMode", terminal.insertMode()}}},
        {"scrollRegion", QJsonObject {{"top", terminal.scrollTop()}, {"bottom", terminal.scrollBottom()}}},
        {"screen", screen},
        {"wrapped", wrapped},
        {"scrollbackCount", terminal.scrollbackCount()},
        {"droppedScrollbackLines", double(terminal.droppedScrollbackLineCount())},
        {"replies", QString::fromLatin1(replies)},
    };
    if (options.scrollback) {
        QJsonArray lines;
        for (int i = 0; i < terminal.scrollbackCount(); ++i)
            lines.append(rowText(terminal.scrollbackLine(i)));
        result.insert("scrollback", lines);
    }
    const QByteArray json = QJsonDocument(result).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
