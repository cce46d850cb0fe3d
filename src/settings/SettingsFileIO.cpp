// Strict UTF-8 reading and atomic writing of settings files.
#include "settings/SettingsFileIO.h"

#include "settings/Utf8Validation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace
{

// The offset of the first byte that does not begin a well-formed UTF-8
// sequence, or -1 when all are well formed.
qsizetype firstIllFormedByte(const QByteArray& bytes)
{
    // Steps one sequence at a time using wellFormedUtf8SequenceLength, which gives 0 at a byte
    // that cannot begin a well-formed sequence. The index reached at that point is the byte's
    // offset.
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = wellFormedUtf8SequenceLength(bytes, i);
        if (length == 0)
            return i;
        i += length;
    }
    return -1;
}

} // namespace

// The status stays Unreadable when the open or the read fails. Line and column are filled only for
// IllFormed.
TextFileRead readUtf8File(const QString& path, bool keepByteOrderMark)
{
    TextFileRead result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll can return partial data on a read error, so the device error is checked rather than
    // trusting the bytes.
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    // Stateless, so that a sequence cut off at the end counts as an error
    // instead of waiting for more input.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (keepByteOrderMark)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    QStringDecoder decoder(QStringConverter::Utf8, flags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.status = TextFileRead::Status::IllFormed;
        result.error = QStringLiteral("The file \"%1\" is not valid UTF-8.").arg(path);
        // The max turns a -1 from the byte scan into offset 0, so line and column stay at least 1.
        const qsizetype offset = std::max<qsizetype>(firstIllFormedByte(bytes), 0);
        // Example: the bytes "ab\ncd" followed by one bad byte give offset 5. The last line feed
        // before it is at 2, so lineStart is 3, line is 2 and column is 3.
        const qsizetype lineStart = offset == 0 ? 0 : bytes.lastIndexOf('\n', offset - 1) + 1;
        result.line = int(bytes.first(offset).count('\n')) + 1;
        result.column = int(offset - lineStart) + 1;
        return result;
    }
    result.status = TextFileRead::Status::Ok;
    result.text = std::move(text);
    return result;
}

QString writeUtf8FileAtomically(const QString& path, const QString& text)
{
    // QSaveFile writes to a separate file and replaces the target only on commit, so any failure
    // before commit leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    // On a short write the reason is read first, then cancelWriting makes sure the later commit
    // never publishes a truncated file.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

std::optional<QString> bundledResourcePath(const QString& name, const QString& subfolder)
{
    const QString fileName = name + QStringLiteral(".cson");
    // A copy in the subfolder wins over a top-level resource of the same name.
    const QString inFolder = QStringLiteral(":/%1/%2").arg(subfolder, fileName);
    if (QFileInfo(inFolder).isFile())
        return inFolder;
    const QString atTop = QStringLiteral(":/") + fileName;
    if (QFileInfo(atTop).isFile())
        return atTop;
    return std::nullopt;
}
