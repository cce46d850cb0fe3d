// The SQL scanner: "--" and "/* */" comments, quoted strings and identifiers
// (all in the string colour), numbers, operators, and words looked up in the
// mode's keywords and types by their lower-cased form, so that SQL words match
// in any letter case. It keeps no state between tokens.
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

bool isQuote(char16_t unit)
{
    return unit == u'\'' || unit == u'"' || unit == u'`';
}

} // namespace

void scanSQL(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const OperatorTable& operators = context.tables().sqlOperatorSymbols;
    // The mode's keywords and types, asked once per word.
    enum WordClass : quint32 { Keyword = 1, TypeName = 2 };
    WordClasses wordClasses;
    wordClasses.add(context.modeKeywordSet(), Keyword);
    wordClasses.add(context.modeTypeSet(), TypeName);
    wordClasses.build();

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        qsizetype end = -1;
        const QColor* color = nullptr;
        if (unit == u'-' && context.unitAt(position + 1) == u'-') {
            end = lineEnd(text, position);
            color = &theme.comment;
        } else if (isSlashPair(text, position, u'*')) {
            end = blockCommentEnd(text, position);
            color = &theme.comment;
        } else if (isQuote(unit)) {
            end = quotedStringEnd(text, position);
            color = &theme.string;
        } else if (numberStartsAt(text, position)) {
            end = numberEnd(text, position);
            color = &theme.number;
        } else if (!isIdentifierStart(unit)) {
            const QStringView op = operators.match(text, position);
            if (!op.isEmpty()) {
                end = position + op.size();
                color = &theme.operatorColor;
            } else if (isCodePunctuation(unit)) {
                end = position + 1;
                color = &theme.punctuation;
            } else {
                return position + 1;
            }
        } else {
            end = identifierEnd(text, position);
            const LowercaseWord lower(text.mid(position, end - position));
            const quint32 classes = wordClasses.of(lower);
            if (classes & Keyword)
                color = &theme.keyword;
            else if (classes & TypeName)
                color = &theme.typeName;
            else if (context.nextSignificantCharacter(end) == u'(')
                color = &theme.functionName;
            else
                color = &theme.identifier;
        }
        return context.token(position, end, *color);
    });
}
