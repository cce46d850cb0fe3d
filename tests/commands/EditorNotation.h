// A small notation for editor snapshots in tests: "ab|c" is a caret after b,
// "a[bc]d" selects bc, "^" marks a secondary cursor and "@" the marker.
#pragma once

#include "commands/EditPlan.h"

#include <QString>

#include <algorithm>
#include <ostream>

namespace notation
{

inline EditorState parse(const QString& marked)
{
    EditorState state;
    QString text;
    for (const QChar c : marked) {
        const qsizetype here = text.size();
        switch (c.unicode()) {
        case u'|':
            state.selection = {here, 0};
            break;
        case u'[':
            state.selection.location = here;
            break;
        case u']':
            state.selection.length = here - state.selection.location;
            break;
        case u'^':
            state.secondaryCursors.append(here);
            break;
        case u'@':
            state.marker = here;
            break;
        default:
            text.append(c);
        }
    }
    state.text = TextBlocks(text);
    std::sort(state.secondaryCursors.begin(), state.secondaryCursors.end());
    return state;
}

inline QString format(const EditorState& state)
{
    QString out;
    const TextRange selection = state.selection;
    for (qsizetype p = 0; p <= state.text.size(); ++p) {
        if (!selection.isEmpty() && selection.end() == p)
            out += QLatin1Char(']');
        if (state.marker == p)
            out += QLatin1Char('@');
        for (const qsizetype cursor : state.secondaryCursors) {
            if (cursor == p)
                out += QLatin1Char('^');
        }
        if (selection.location == p)
            out += selection.isEmpty() ? QLatin1Char('|') : QLatin1Char('[');
        if (p < state.text.size())
            out += state.text.at(p);
    }
    return out;
}

} // namespace notation

// Failure messages show a text's units rather than its bytes.
inline void PrintTo(const TextBlocks& text, std::ostream* out)
{
    *out << '"' << text.toString().toStdString() << '"';
}
