// The queries the project search benchmarks run, each given by a label: "re:"
// and a regular expression, "i:" and a literal that ignores case, or a
// literal; and the options that make rg search the same way.
#pragma once

#include "editor/find/FindOperations.h"

#include <QString>
#include <QStringList>

namespace projectsearchbench
{

struct Query {
    QString label; // as given
    FindQuery find;
};

inline Query parseQuery(const QString& label)
{
    if (label.startsWith(QLatin1String("re:")))
        return {label, {label.mid(3), true, true}};
    if (label.startsWith(QLatin1String("i:")))
        return {label, {label.mid(2), false, false}};
    return {label, {label, false, true}};
}

// A literal, a caseless literal, two regular expressions (one with a long
// literal, one with none), a literal that matches nothing and a caseless
// word that matches nearly every file.
inline QStringList defaultQueryLabels()
{
    return {QStringLiteral("SUSPEND"), QStringLiteral("i:suspend"), QStringLiteral("re:[A-Z]+_SUSPEND"),
        QStringLiteral("re:\\w+_t\\b"), QStringLiteral("zqxjvkw_nomatch"), QStringLiteral("i:the")};
}

// rg's options and pattern for `query` (no folder).
inline QStringList ripgrepArguments(const FindQuery& query)
{
    QStringList arguments {QStringLiteral("--no-config")};
    if (!query.caseSensitive)
        arguments << QStringLiteral("-i");
    if (!query.isRegex)
        arguments << QStringLiteral("-F");
    arguments << QStringLiteral("-e") << query.query;
    return arguments;
}

} // namespace projectsearchbench
