// The desktop clipboard as the clipboard commands use it: plain text, and a
// private format that marks a whole-line copy. Any later write to the
// clipboard, by this program or another, drops the mark.
#pragma once

#include "commands/EditorCommandTarget.h"

class QMimeData;

namespace SystemClipboard
{

// The private format name of the whole-line mark.
extern const char* const kLineCopyFormat;

// Replaces the clipboard's contents with `text`, marked as a line copy when asked.
void writeStringToPasteboard(const QString& text, bool isLineCopy);

// The clipboard's plain text and whether it carries the line-copy mark; none
// when it holds no text.
std::optional<ClipboardContent> read();
// The same read from kept clipboard contents.
std::optional<ClipboardContent> read(const QMimeData* data);

} // namespace SystemClipboard
