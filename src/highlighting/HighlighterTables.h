// The highlighter's constant keyword and operator tables, built once per
// process on first use (thread-safely) and never changed, and the operator
// matchers over them.
#pragma once

#include "highlighting/WordSet.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// An ordered list of operators: the first that matches at a position wins.
class OperatorTable
{
public:
    OperatorTable(std::initializer_list<const char16_t*> operators);

    // The first operator of the list whose units stand at `position`; an
    // empty view when none does. Inline, with a unit no operator starts with
    // turned away at once: scanners ask at every unit that is no word.
    QStringView match(QStringView text, qsizetype position) const
    {
        if (position < 0 || position >= text.size())
            return {};
        const char16_t first = text[position].unicode();
        if (first >= 128 || !((firstUnits[first >> 6] >> (first & 63)) & 1))
            return {};
        return matchFrom(text, position, first);
    }

    const std::vector<QStringView>& operators() const { return list; }

private:
    QStringView matchFrom(QStringView text, qsizetype position, char16_t first) const;

    std::vector<QStringView> list; // views of string literals
    std::array<std::uint64_t, 2> firstUnits {}; // bit u: some operator starts with ASCII unit u
    // The entries of `list` that begin with each ASCII unit, in list order.
    std::array<std::vector<QStringView>, 128> byFirstUnit;
};

struct HighlighterTables {
    WordSet cppBuiltinKeywords;
    WordSet cppDeclarationKeywords;
    WordSet cppTypeContextKeywords;
    WordSet cppFunctionLikeKeywords;
    OperatorTable cppOperatorSymbols;
    WordSet javascriptDeclarationKeywords;
    WordSet javascriptFunctionKeywords;
    WordSet javascriptConstants;
    OperatorTable javascriptOperatorSymbols;
    WordSet pythonDeclarationKeywords;
    WordSet pythonFunctionKeywords;
    WordSet pythonConstants;
    OperatorTable pythonOperatorSymbols;
    WordSet swiftDeclarationKeywords;
    WordSet swiftFunctionKeywords;
    WordSet swiftConstants;
    OperatorTable swiftOperatorSymbols;
    WordSet rustDeclarationKeywords;
    WordSet rustFunctionKeywords;
    WordSet rustConstants;
    OperatorTable rustOperatorSymbols;
    WordSet perlDeclarationKeywords;
    WordSet perlFunctionKeywords;
    WordSet perlConstants;
    OperatorTable perlOperatorSymbols;
    WordSet javaDeclarationKeywords;
    WordSet javaConstants;
    OperatorTable javaOperatorSymbols;
    WordSet goDeclarationKeywords;
    WordSet goFunctionKeywords;
    WordSet goConstants;
    OperatorTable goOperatorSymbols;
    OperatorTable shellOperatorSymbols;
    WordSet csharpDeclarationKeywords;
    WordSet csharpConstants;
    WordSet kotlinDeclarationKeywords;
    WordSet kotlinFunctionKeywords;
    WordSet kotlinConstants;
    OperatorTable sqlOperatorSymbols;
    WordSet yamlConstants;

    // The one instance; built on first call, safe to call from any thread.
    static const HighlighterTables& shared();
};

// The operator matchers: the operator of the table that stands at
// `position`, or an empty view. The Kotlin scanner uses the Swift matcher and
// the C# scanner the Java one.
QStringView matchCppOperator(QStringView text, qsizetype position);
QStringView matchJavaScriptOperator(QStringView text, qsizetype position);
QStringView matchPythonOperator(QStringView text, qsizetype position);
QStringView matchSwiftOperator(QStringView text, qsizetype position);
QStringView matchRustOperator(QStringView text, qsizetype position);
QStringView matchPerlOperator(QStringView text, qsizetype position);
QStringView matchJavaOperator(QStringView text, qsizetype position);
QStringView matchGoOperator(QStringView text, qsizetype position);
QStringView matchShellOperator(QStringView text, qsizetype position);
