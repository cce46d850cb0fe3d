// The peer editors' highlighter: a QSyntaxHighlighter of the usual kind
// for C/C++, so QPlainTextEdit colours what it shows as our pane does.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <utility>
#include <vector>

// Keywords, numbers, strings, line and block comments.
class CppSyntaxHighlighter : public QSyntaxHighlighter
{
public:
    explicit CppSyntaxHighlighter(QTextDocument* document)
        : QSyntaxHighlighter(document)
    {
        keyword.setForeground(QColor(0xA7, 0x1D, 0x5D));
        number.setForeground(QColor(0x09, 0x86, 0x58));
        string.setForeground(QColor(0xA3, 0x15, 0x15));
        comment.setForeground(QColor(0x6A, 0x99, 0x55));
        // The rules run in this order for each block, and a later rule's setFormat overwrites an
        // earlier one's, so a keyword inside a string literal ends up in the string colour.
        rules = {
            {QRegularExpression(QStringLiteral(
                 "\\b(?:int|char|void|const|static|struct|class|return|if|else|for|while|typedef|"
                 "unsigned|long|short|double|float|enum|union|extern|inline|namespace|template|"
                 "typename|public|private|protected|virtual|bool|true|false|sizeof|switch|case)\\b")),
                keyword},
            {QRegularExpression(QStringLiteral("\\b[0-9][0-9A-Fa-fxXuUlL.]*\\b")), number},
            {QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"")), string},
            {QRegularExpression(QStringLiteral("//[^\n]*")), comment},
        };
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const auto& [pattern, format] : rules) {
            for (auto match = pattern.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                setFormat(int(found.capturedStart()), int(found.capturedLength()), format);
            }
        }
        setCurrentBlockState(0);
        qsizetype start = previousBlockState() == 1 ? 0 : text.indexOf(QStringLiteral("/*"));
        while (start >= 0) {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), start);
            const qsizetype length = end < 0 ? text.size() - start : end - start + 2;
            if (end < 0)
                setCurrentBlockState(1);
            setFormat(int(start), int(length), comment);
            start = end < 0 ? -1 : text.indexOf(QStringLiteral("/*"), start + length);
        }
    }

private:
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules;
    QTextCharFormat keyword, number, string, comment;
};
