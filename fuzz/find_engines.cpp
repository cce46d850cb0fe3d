// Find's engines against one search of the whole text: for the pattern and
// text the input gives, find-next from every caret (whole, in slices of 1
// to 3 units) and project find's matches (in windows of 1 and 3 bytes)
// must be what PCRE2's own iteration over the whole text gives.
// Input: a flags byte (1: expression, 2: match case, 4: the text's line
// ends made CR LF, 8: the pattern led by ".*"), the pattern up to a NUL,
// then the text (UTF-8). CR LF lines cut by every slice length and a ".*"
// lead (a pattern that only starts at a line start) try the starts between
// a CR and its LF that a search must not make.
#include "FuzzInput.h"

#include "../tests/support/WholeTextMatches.h"
#include "editor/find/FindOperations.h"
#include "workspace/ProjectMatcher.h"

#include <QByteArray>
#include <QString>

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit limit;
    FuzzInput input(data, size);
    const uint8_t flags = input.byte();
    const std::string_view rest = input.rest();
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos)
        return 0;
    QString pattern = QString::fromUtf8(rest.substr(0, nul));
    if (flags & 8)
        pattern.prepend(QStringLiteral(".*"));
    const FindQuery query {pattern, (flags & 1) != 0, (flags & 2) != 0};
    QString text = QString::fromUtf8(rest.substr(nul + 1));
    if (flags & 4) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    }
    if (query.query.isEmpty() || text.size() > 64
        || findreplace::compileQuery(query).status != FindResult::found)
        return 0;
    const QString expression = query.isRegex ? query.query : QRegularExpression::escape(query.query);
    const std::optional<std::vector<TextRange>> all = wholetext::matches(expression, query.caseSensitive, text);
    if (!all)
        return 0; // the engine gave up: no answer to compare with

    for (qsizetype caret = 0; caret <= text.size(); ++caret) {
        if (caret > 0 && caret < text.size() && text[caret].isLowSurrogate())
            continue;
        const std::optional<TextRange> expected = wholetext::findNextFrom(*all, caret);
        const auto same = [&](const findreplace::FindOutcome& outcome) {
            if (outcome.result == FindResult::tooComplex)
                return true;
            return expected ? outcome.result == FindResult::found && outcome.range == *expected
                            : outcome.result == FindResult::noMatch;
        };
        FUZZ_CHECK(same(findreplace::findNext(text, {caret, 0}, query)));
        for (const qsizetype slice : {1, 2, 3})
            FUZZ_CHECK(same(findreplace::detail::findNextInSlices(text, {caret, 0}, query, slice)));
    }

    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    FUZZ_CHECK(matcher.has_value());
    std::vector<std::pair<size_t, size_t>> expected;
    for (const TextRange& range : wholetext::nonEmpty(*all)) {
        expected.emplace_back(size_t(text.first(range.location).toUtf8().size()),
            size_t(text.first(range.end()).toUtf8().size()));
    }
    const QByteArray bytes = text.toUtf8();
    const std::atomic<bool> unset {false};
    ProjectMatcher::Scratch scratch(*matcher);
    for (const size_t window : {1, 3}) {
        std::vector<std::pair<size_t, size_t>> found;
        const ProjectMatcher::Scan scan = matcher->forEachMatch(
            std::string_view(bytes.constData(), size_t(bytes.size())), scratch,
            [&](const ProjectMatcher::Match& match) {
                found.emplace_back(match.start(), match.end());
                return true;
            },
            &unset, window);
        FUZZ_CHECK(scan == ProjectMatcher::Scan::tooComplex || found == expected);
    }
    return 0;
}
