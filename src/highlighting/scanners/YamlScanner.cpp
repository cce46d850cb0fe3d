// The YAML scanner: "#" comments where a shell word could begin, quoted
// strings, anchors, aliases and tags, numbers, structure characters, keys
// (a name directly followed by ":") and the YAML constant words in any
// letter case. It keeps no state between tokens and reads none of the mode's
// lists; block scalars are scanned as ordinary tokens.
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/HtmlScanner.h"
#include "highlighting/scanners/Scanners.h"
#include "highlighting/scanners/ShellScanner.h"

using namespace scan;

namespace
{

bool isPunctuation(char16_t unit)
{
    switch (unit) {
    case u':':
    case u'-':
    case u',':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'|':
    case u'>':
        return true;
    default:
        return false;
    }
}

// From "&", "*" or "!": where the anchor, alias or tag name starts ("!!"
// introduces a standard tag).
qsizetype decoratorNameStart(QStringView text, qsizetype position)
{
    if (text[position] == u'!' && unitAt(text, position + 1) == u'!')
        return position + 2;
    return position + 1;
}

} // namespace

void scanYAML(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const WordSet& constants = context.tables().yamlConstants;

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (unit == u'#' && isShellCommentStart(text, position))
            return context.token(position, lineEnd(text, position), theme.comment);
        if (unit == u'"' || unit == u'\'')
            return context.token(position, quotedStringEnd(text, position), theme.string);
        if (unit == u'&' || unit == u'*' || unit == u'!') {
            const qsizetype nameStart = decoratorNameStart(text, position);
            if (isIdentifierStart(context.unitAt(nameStart)))
                return context.token(position, identifierEnd(text, nameStart), theme.decorator);
        }
        if (numberStartsAt(text, position))
            return context.token(position, numberEnd(text, position), theme.number);
        if (!isIdentifierStart(unit)) {
            if (isPunctuation(unit))
                return context.token(position, position + 1, theme.punctuation);
            return position + 1;
        }
        const qsizetype end = dashedNameEnd(text, position, u'.');
        if (context.unitAt(end) == u':')
            return context.token(position, end, theme.propertyName);
        const LowercaseWord lower(text.mid(position, end - position));
        return context.token(position, end, constants.contains(lower) ? theme.constant : theme.identifier);
    });
}
