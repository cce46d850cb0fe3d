// The 40 constant tables and the operator matchers.
#include "highlighting/HighlighterTables.h"

// Every operator goes into list in the given order. One whose first unit is ASCII is also filed
// under that unit, in the same order, and the unit's bit is set in firstUnits.
OperatorTable::OperatorTable(std::initializer_list<const char16_t*> operators)
{
    list.reserve(operators.size());
    for (const char16_t* op : operators) {
        const QStringView view(op);
        list.push_back(view);
        // Empty entries, and entries starting outside ASCII, stay only in list, so matchFrom never
        // tries them.
        if (!view.isEmpty() && view[0].unicode() < 128) {
            const char16_t first = view[0].unicode();
            byFirstUnit[first].push_back(view);
            // Because first is below 128, first >> 6 is 0 or 1 and picks a 64-bit word, and the
            // low six bits pick the bit. For example, '-' (45) sets bit 45 of word 0, and '|'
            // (124) sets bit 60 of word 1.
            firstUnits[first >> 6] |= std::uint64_t(1) << (first & 63);
        }
    }
}

// Unit 0 is never compared: it is taken to be `first`, which must be below 128 and match
// text[position]. The result is the first operator filed under that unit, in table order, whose
// remaining units all follow. So table order decides between an operator and its own prefix; in
// the C++ table, '->*' is tried before '->' and '-'.
QStringView OperatorTable::matchFrom(QStringView text, qsizetype position, char16_t first) const
{
    const qsizetype available = text.size() - position;
    const QChar* units = text.data() + position;
    for (QStringView op : byFirstUnit[first]) {
        // Operators longer than what is left of the text are skipped, so units[i] never reads past
        // its end. At position 8 of a 10-unit text, '->*' (3 units) is skipped, with 2 units
        // available.
        if (op.size() > available)
            continue;
        qsizetype i = 1;
        // The loop stops at the first unit that differs; reaching op.size() means every unit
        // matched.
        while (i < op.size() && units[i] == op[i])
            ++i;
        if (i == op.size())
            return op;
    }
    // An empty view means no operator starts here.
    return {};
}

const HighlighterTables& HighlighterTables::shared()
{
    // A function-local static is initialised exactly once, even when several
    // background passes start at the same moment. Never freed: a pass still
    // running on a worker as the process ends reads them after statics made
    // later than the worker pool are gone.
    static const HighlighterTables& tables = *new HighlighterTables {
        .cppBuiltinKeywords = {u"alignas", u"alignof", u"and", u"and_eq", u"asm", u"auto", u"bitand",
            u"bitor", u"bool", u"break", u"case", u"catch", u"char", u"char8_t", u"char16_t", u"char32_t",
            u"class", u"compl", u"concept", u"const", u"consteval", u"constexpr", u"constinit", u"const_cast",
            u"continue", u"co_await", u"co_return", u"co_yield", u"decltype", u"default", u"delete", u"do",
            u"double", u"dynamic_cast", u"else", u"enum", u"explicit", u"export", u"extern", u"false",
            u"float", u"for", u"friend", u"goto", u"if", u"inline", u"int", u"long", u"mutable", u"namespace",
            u"new", u"noexcept", u"not", u"not_eq", u"nullptr", u"operator", u"or", u"or_eq", u"private",
            u"protected", u"public", u"register", u"reinterpret_cast", u"requires", u"return", u"short",
            u"signed", u"sizeof", u"static", u"static_assert", u"static_cast", u"struct", u"switch",
            u"template", u"this", u"thread_local", u"throw", u"true", u"try", u"typedef", u"typeid",
            u"typename", u"union", u"unsigned", u"using", u"virtual", u"void", u"volatile", u"wchar_t",
            u"while", u"xor", u"xor_eq", u"include", u"define", u"import", u"module", u"override", u"final"},
        .cppDeclarationKeywords = {u"class", u"struct", u"enum", u"union", u"concept"},
        .cppTypeContextKeywords = {u"typename", u"typedef", u"using"},
        .cppFunctionLikeKeywords = {u"if", u"for", u"while", u"switch", u"catch", u"sizeof", u"alignof",
            u"decltype", u"noexcept", u"requires", u"return", u"new", u"delete", u"static_cast",
            u"dynamic_cast", u"const_cast", u"reinterpret_cast"},
        .cppOperatorSymbols
        = {u"->*", u"...", u"::", u"++", u"--", u"->", u"==", u"!=", u"<=", u">=", u"&&", u"||", u"+=", u"-=",
            u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<=", u">>=", u"<=>", u"<<", u">>", u".*", u"##",
            u"+", u"-", u"*", u"/", u"%", u"=", u"<", u">", u"!", u"&", u"|", u"^", u"~", u"?", u":", u"."},
        .javascriptDeclarationKeywords = {u"class", u"interface", u"type", u"enum"},
        .javascriptFunctionKeywords = {u"function"},
        .javascriptConstants = {u"true", u"false", u"null", u"undefined", u"nan", u"infinity"},
        .javascriptOperatorSymbols = {u"===", u"!==", u">>>=", u"<<=", u">>=", u"**=", u"&&=", u"||=",
            u"?\?=", u"=>", u"...", u">>>", u"?.", u"++", u"--", u"==", u"!=", u"<=", u">=", u"&&", u"||",
            u"??", u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<", u">>", u"**", u"=", u"+",
            u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"~", u"?", u":", u"."},
        .pythonDeclarationKeywords = {u"class"},
        .pythonFunctionKeywords = {u"def"},
        .pythonConstants = {u"true", u"false", u"none", u"ellipsis", u"notimplemented"},
        .pythonOperatorSymbols = {u"**=", u"//=", u">>=", u"<<=", u":=", u"->", u"==", u"!=", u"<=", u">=",
            u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"**", u"//", u"<<", u">>", u"=", u"+",
            u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"~", u":", u"."},
        .swiftDeclarationKeywords
        = {u"actor", u"class", u"enum", u"extension", u"protocol", u"struct", u"typealias"},
        .swiftFunctionKeywords = {u"func"},
        .swiftConstants = {u"true", u"false", u"nil"},
        .swiftOperatorSymbols = {u"...", u"..<", u"->", u"==", u"!=", u"<=", u">=", u"&&", u"||", u"??",
            u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<", u">>", u"=", u"+", u"-", u"*",
            u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"~", u"?", u":", u"."},
        .rustDeclarationKeywords = {u"struct", u"enum", u"trait", u"type", u"union", u"mod", u"impl"},
        .rustFunctionKeywords = {u"fn"},
        .rustConstants = {u"true", u"false"},
        .rustOperatorSymbols = {u"..=", u"...", u"<<=", u">>=", u"->", u"=>", u"::", u"==", u"!=", u"<=",
            u">=", u"&&", u"||", u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<", u">>", u"..",
            u"=", u"+", u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"?", u":", u".", u"@"},
        .perlDeclarationKeywords = {u"package", u"use", u"require", u"no"},
        .perlFunctionKeywords = {u"sub"},
        .perlConstants = {u"undef"},
        .perlOperatorSymbols = {u"<=>", u"**=", u"||=", u"//=", u"&&=", u"=~", u"!~", u"->", u"=>", u"::",
            u"++", u"--", u"**", u"==", u"!=", u"<=", u">=", u"&&", u"||", u"//", u".=", u"+=", u"-=", u"*=",
            u"/=", u"%=", u"x=", u"<<", u">>", u"=", u"+", u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&",
            u"|", u"^", u"~", u"?", u":", u"."},
        .javaDeclarationKeywords = {u"class", u"interface", u"enum", u"record"},
        .javaConstants = {u"true", u"false", u"null"},
        .javaOperatorSymbols = {u">>>=", u"<<=", u">>=", u">>>", u"->", u"::", u"++", u"--", u"==", u"!=",
            u"<=", u">=", u"&&", u"||", u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<", u">>",
            u"=", u"+", u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"~", u"?", u":", u"."},
        .goDeclarationKeywords = {u"type"},
        .goFunctionKeywords = {u"func"},
        .goConstants = {u"true", u"false", u"nil", u"iota"},
        .goOperatorSymbols = {u"<<=", u">>=", u"&^=", u":=", u"<-", u"...", u"&&", u"||", u"&^", u"++", u"--",
            u"==", u"!=", u"<=", u">=", u"+=", u"-=", u"*=", u"/=", u"%=", u"&=", u"|=", u"^=", u"<<", u">>",
            u"=", u"+", u"-", u"*", u"/", u"%", u"<", u">", u"!", u"&", u"|", u"^", u"."},
        .shellOperatorSymbols
        = {u"&&", u"||", u";;", u"<<", u">>", u"|&", u"&>", u"|", u"&", u";", u"<", u">", u"=", u"!"},
        .csharpDeclarationKeywords = {u"class", u"interface", u"enum", u"struct", u"record"},
        .csharpConstants = {u"true", u"false", u"null"},
        .kotlinDeclarationKeywords = {u"class", u"interface", u"object", u"enum", u"typealias"},
        .kotlinFunctionKeywords = {u"fun"},
        .kotlinConstants = {u"true", u"false", u"null"},
        .sqlOperatorSymbols
        = {u"<>", u"<=", u">=", u"!=", u"||", u"=", u"<", u">", u"+", u"-", u"*", u"/", u"%", u"."},
        .yamlConstants = {u"true", u"false", u"null", u"yes", u"no", u"on", u"off"},
    };
    // Every call returns the same object, built on the first call.
    return tables;
}

// Like each matcher below, this picks its language's table from shared() and returns that table's
// match at position. The C++ table includes '##', '->*' and '.*'.
QStringView matchCppOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().cppOperatorSymbols.match(text, position);
}

QStringView matchJavaScriptOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().javascriptOperatorSymbols.match(text, position);
}

// Python's table has '//', '//=' and ':=', but no '&&' or '||'.
QStringView matchPythonOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().pythonOperatorSymbols.match(text, position);
}

// Swift's range entries '...' and '..<' are filed under '.', ahead of the plain '.'.
QStringView matchSwiftOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().swiftOperatorSymbols.match(text, position);
}

// Rust's table adds '..=', '..' and '@' to the usual operators.
QStringView matchRustOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().rustOperatorSymbols.match(text, position);
}

// Perl's entries include '=~', '!~' and 'x=', whose first unit is the letter 'x', so it is filed
// under 'x'.
QStringView matchPerlOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().perlOperatorSymbols.match(text, position);
}

// Java's table adds '>>>' and '>>>=' to the shift operators.
QStringView matchJavaOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().javaOperatorSymbols.match(text, position);
}

// Go's table has '<-', '&^' and '&^=', plus ':=' but no lone ':' or '?'.
QStringView matchGoOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().goOperatorSymbols.match(text, position);
}

// The shell table has ';;', '|&' and '&>' alongside the single units '|', '&' and ';'.
QStringView matchShellOperator(QStringView text, qsizetype position)
{
    return HighlighterTables::shared().shellOperatorSymbols.match(text, position);
}
