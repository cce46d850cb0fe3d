// The CSON reader and the settings file upgrade. Any input: no crash and no
// hang; a refused text names a line and column inside it. As a settings
// file: every upgrade that writes leaves text that still reads, and the
// upgrades come to rest: a colours section added whole holds fewer lines
// than an upgrade adds to an existing one, so the second launch may add
// those, but the third changes nothing (else every launch would rewrite the
// file).
#include "FuzzInput.h"

#include "settings/CsonParser.h"
#include "settings/SettingsFileUpgrade.h"
#include "settings/TollveraCSONBackend.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace
{

// The place (line and column from 1, columns in bytes) lies in `bytes`: on
// one of its lines, at most one past that line's end.
bool isPlaceInside(const QByteArray& bytes, qsizetype line, qsizetype column)
{
    if (line < 1 || column < 1)
        return false;
    qsizetype start = 0;
    for (qsizetype i = 1; i < line; ++i) {
        const qsizetype next = bytes.indexOf('\n', start);
        if (next < 0)
            return false;
        start = next + 1;
    }
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0)
        end = bytes.size();
    return column <= end - start + 1;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    if (size > 16 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The reader on the raw bytes.
    try {
        tollvera::CSONParser parser(bytes.toStdString());
        const std::string json = parser.parseDocument();
        FUZZ_CHECK(!json.empty());
    } catch (const tollvera::ParserError& error) {
        FUZZ_CHECK(isPlaceInside(bytes, qsizetype(error.line()), qsizetype(error.column())));
    }

    // The bridge, on the text as the settings store reads it.
    const QString text = QString::fromUtf8(bytes);
    CSONBackendError error;
    const std::optional<QVariant> value = TollveraCSONBackend::parseCSON(text, &error);
    if (!value && error.line > 0) {
        const QString read = text.left(text.indexOf(QChar(0)) >= 0 ? text.indexOf(QChar(0)) : text.size());
        FUZZ_CHECK(isPlaceInside(read.toUtf8(), error.line, error.column));
    }
    if (!value)
        FUZZ_CHECK(!error.description.isEmpty());

    // The settings file upgrade, launch after launch (a file with a NUL
    // byte among them: it is left alone, never appended to again).
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.cson"));
    writeBytes(path, bytes);
    QByteArray before = bytes;
    for (int launch = 1; launch <= 3; ++launch) {
        const SettingsFileResult result = upgradeSettingsFile(path);
        const QByteArray after = fileBytes(path);
        if (!result.changed) {
            FUZZ_CHECK(after == before);
            break;
        }
        FUZZ_CHECK(launch < 3);
        FUZZ_CHECK(TollveraCSONBackend::parseCSON(QString::fromUtf8(after)).has_value());
        before = after;
    }
    return 0;
}
