// Plain text and the line-copy mark on the desktop clipboard.
#include "commands/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace SystemClipboard
{

// The MIME type that carries the whole-line mark; read() checks only whether the format is
// present, never its bytes.
const char* const kLineCopyFormat = "application/x-com.tollvera.code.line-copy";

void writeStringToPasteboard(const QString& text, bool isLineCopy)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // A new QMimeData on each call, handed to the clipboard by setMimeData, so the text and the
    // mark replace the old contents together.
    auto* data = new QMimeData;
    data->setText(text);
    if (isLineCopy)
        data->setData(QString::fromLatin1(kLineCopyFormat), QByteArrayLiteral("1"));
    clipboard->setMimeData(data);
}

std::optional<ClipboardContent> read()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return read(clipboard ? clipboard->mimeData() : nullptr);
}

std::optional<ClipboardContent> read(const QMimeData* data)
{
    if (!data || !data->hasText())
        return std::nullopt;
    // The mark counts only alongside text: data that has the format but no text reads as none, as
    // any non-text contents do.
    return ClipboardContent {data->text(), data->hasFormat(QString::fromLatin1(kLineCopyFormat))};
}

} // namespace SystemClipboard
