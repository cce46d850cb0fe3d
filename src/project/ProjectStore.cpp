// The project file writer and reader; see the header.
#include "project/ProjectStore.h"

#include "settings/PreferencesStore.h"
#include "settings/TollveraCSONBackend.h"
#include "text/FileReading.h"
#include "text/FileWriting.h"
#include "text/Utf8.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Quotes each string and joins them with single spaces, the way lists are written in this file,
// with no commas: the strings a and b"c give "a" "b\"c".
QString quotedList(const QStringList& strings)
{
    QStringList literals;
    literals.reserve(strings.size());
    for (const QString& string : strings)
        literals.append(ProjectStore::quoteCSONString(string));
    return literals.join(QLatin1Char(' '));
}

// True as soon as one string is non-empty, so a list of only empty strings counts as having
// nothing worth writing.
bool holdsNonEmpty(const QStringList& strings)
{
    for (const QString& string : strings) {
        if (!string.isEmpty())
            return true;
    }
    return false;
}

// True when any one of the lists holds a non-empty string.
bool holdsNonEmpty(const std::vector<QStringList>& lists)
{
    for (const QStringList& list : lists) {
        if (holdsNonEmpty(list))
            return true;
    }
    return false;
}

// Decides whether the terminalTabs block is written at all. Each column of one unnamed tab ({""})
// with no directories, swatches or history gives false and the block is left out. A second tab, a
// named tab, or any non-empty directory, swatch or history entry in any column gives true.
bool hasTerminalContent(const TollveraProject& project)
{
    for (const QStringList& names : project.terminalTabNames) {
        if (names.size() > 1 || (names.size() == 1 && !names.front().isEmpty()))
            return true;
    }
    return holdsNonEmpty(project.terminalTabDirectories) || holdsNonEmpty(project.terminalTabSwatches)
        || holdsNonEmpty(project.terminalTabHistories);
}

// A value that is not a finite number would write "nan" or "inf", which no
// reader takes back, and the whole project would be lost with it.
QString fixedPoint(double value, int decimals, double fallback)
{
    // With 4 decimals, 0.5 is written as "0.5000", and NaN with a fallback of -1 as "-1.0000".
    return QString::number(std::isfinite(value) ? value : fallback, 'f', decimals);
}

// Writes one line per column of terminalTabNames. The directory, swatch and history lists are
// indexed by the same column and may be shorter. A missing or all-empty entry leaves its key out,
// and the reader then reads it back as an empty list, so the columns stay aligned. For example,
// names {"sh"} and dirs {"/tmp"} give {names: ["sh"] dirs: ["/tmp"]}.
void appendTerminalBlock(QString& text, const TollveraProject& project)
{
    struct Part {
        const std::vector<QStringList>* lists;
        QLatin1StringView key;
    };
    const Part parts[] = {
        {&project.terminalTabDirectories, QLatin1StringView(" dirs: [")},
        {&project.terminalTabSwatches, QLatin1StringView(" swatches: [")},
        {&project.terminalTabHistories, QLatin1StringView(" history: [")},
    };
    text += QLatin1StringView("  terminalTabs: [\n");
    for (size_t column = 0; column < project.terminalTabNames.size(); ++column) {
        text += QLatin1StringView("    {names: [") + quotedList(project.terminalTabNames[column])
            + QLatin1Char(']');
        for (const Part& part : parts) {
            // A column past the end of a shorter list is skipped rather than indexed.
            if (column >= part.lists->size() || !holdsNonEmpty((*part.lists)[column]))
                continue;
            text += part.key + quotedList((*part.lists)[column]) + QLatin1Char(']');
        }
        text += QLatin1StringView("}\n");
    }
    text += QLatin1StringView("  ]\n");
}

// Kept invalid bytes as "POSITION:HEX" words, e.g. "3:e9 17:c0af".
QString invalidBytesText(const std::vector<Utf8InvalidSequence>& sequences)
{
    // Positions are written in decimal and bytes as lowercase hex pairs, two characters per byte.
    QStringList words;
    for (const Utf8InvalidSequence& sequence : sequences)
        words.append(QString::number(sequence.position) + QLatin1Char(':')
            + QString::fromLatin1(sequence.bytes.toHex()));
    return words.join(QLatin1Char(' '));
}

// The same read back; none when any word is malformed.
std::optional<std::vector<Utf8InvalidSequence>> invalidBytesFromText(const QString& text)
{
    std::vector<Utf8InvalidSequence> sequences;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = word.indexOf(QLatin1Char(':'));
        bool ok = false;
        // colon > 0 demands at least one character before the colon. A word with no colon gets -1
        // for both the colon and the position, and is refused at the next check.
        const qsizetype position = colon > 0 ? word.left(colon).toLongLong(&ok) : -1;
        const QByteArray hex = word.mid(colon + 1).toLatin1();
        // An odd number of hex characters cannot be whole bytes; "3:e" is refused here.
        if (!ok || position < 0 || hex.isEmpty() || hex.size() % 2 != 0)
            return std::nullopt;
        const QByteArray bytes = QByteArray::fromHex(hex);
        // Refuses hex holding characters that did not decode to one byte per pair, so "3:zz" is
        // refused while "3:e9" gives the byte 0xe9 at position 3.
        if (bytes.size() * 2 != hex.size())
            return std::nullopt;
        sequences.push_back({position, bytes});
    }
    // An empty or all-space text gives an empty list, not none.
    return sequences;
}

// Writes every editor, including one with no tabs, so each editor keeps its index when read back.
// The writer emits the same keys the reader accepts, under the same conditions: journalSequence
// only with a journal, and diskDate, diskSize and invalidBytes only with unsaved text, because the
// reader ignores them otherwise. The scroll offset keeps one decimal, so 12.34 is written as
// "12.3" and NaN as "0.0".
void appendSessionBlock(QString& text, const std::vector<ProjectEditorSession>& sessions)
{
    text += QLatin1StringView("  session: {\n    editors: [\n");
    for (const ProjectEditorSession& session : sessions) {
        text += QLatin1StringView("      {active: ") + QString::number(session.activeTabIndex)
            + QLatin1StringView(" tabs: [\n");
        for (const ProjectSessionTab& tab : session.tabs) {
            text += QLatin1StringView("        {");
            if (tab.path)
                text += QLatin1StringView("path: ") + ProjectStore::quoteCSONString(*tab.path)
                    + QLatin1Char(' ');
            text += QLatin1StringView("selectionLocation: ") + QString::number(tab.selectionLocation)
                + QLatin1StringView(" selectionLength: ") + QString::number(tab.selectionLength)
                + QLatin1StringView(" scroll: ") + fixedPoint(tab.scrollY, 1, 0);
            if (tab.journalID) {
                text += QLatin1StringView(" journal: ") + ProjectStore::quoteCSONString(*tab.journalID);
                if (tab.journalSequence)
                    text += QLatin1StringView(" journalSequence: ") + QString::number(*tab.journalSequence);
            }
            if (tab.unsavedText) {
                if (tab.diskDate)
                    text += QLatin1StringView(" diskDate: ") + QString::number(*tab.diskDate);
                if (tab.diskSize)
                    text += QLatin1StringView(" diskSize: ") + QString::number(*tab.diskSize);
                if (tab.unsavedInvalidBytes)
                    text += QLatin1StringView(" invalidBytes: ")
                        + ProjectStore::quoteCSONString(invalidBytesText(*tab.unsavedInvalidBytes));
                text += QLatin1StringView(" modified: ") + ProjectStore::quoteCSONString(*tab.unsavedText);
            }
            text += QLatin1StringView("}\n");
        }
        text += QLatin1StringView("      ]}\n");
    }
    text += QLatin1StringView("    ]\n  }\n");
}

// Reading: the CSON reader gives whole numbers as qint64 and others as
// double; nothing else counts as a number.
bool isNumber(const QVariant& value)
{
    // Lists the integer types and double; a numeric string or a bool is not a number here.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A missing or non-numeric value gives the fallback, so a hand-edited "scroll: 'x'" reads as 0.
double doubleOr(const QVariant& value, double fallback)
{
    return isNumber(value) ? value.toDouble() : fallback;
}

// A number cut toward zero, held inside the integer type's range (a huge or
// non-finite value in a hand-edited file must not overflow the conversion).
template <typename Integer> Integer integerOr(const QVariant& value, Integer fallback)
{
    // Worked cases for int: the qint64 3000000000 clamps to 2147483647; the double -2.7 truncates
    // to -2; 1e300 and +inf give the maximum; NaN gives the fallback. For qint64, max converted to
    // double rounds up to 2^63, so the >= test catches 2^63 itself before the cast could overflow.
    if (!isNumber(value))
        return fallback;
    if (value.typeId() != QMetaType::Double) {
        const qint64 whole = value.toLongLong();
        return static_cast<Integer>(std::clamp<qint64>(
            whole, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
    }
    const double number = std::trunc(value.toDouble());
    if (std::isnan(number))
        return fallback;
    if (number <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    if (number >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(number);
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// The string elements of a list, others dropped; a value that is not a list
// gives none.
QStringList stringElements(const QVariant& value)
{
    // A non-list gives an empty list, and non-string elements are dropped, so ["a" 3 "b"] reads as
    // {"a", "b"}.
    QStringList strings;
    if (value.typeId() != QMetaType::QVariantList)
        return strings;
    for (const QVariant& element : value.toList()) {
        if (isString(element))
            strings.append(element.toString());
    }
    return strings;
}

// A key holding a number or list counts as absent, the same as a missing key.
std::optional<QString> optionalString(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (!isString(value))
        return std::nullopt;
    return value.toString();
}

// Reads one tab, with defaults for anything absent or of the wrong type. Fields that only make
// sense with unsaved text or a journal are read only when that text or journal is present.
ProjectSessionTab sessionTab(const QVariantMap& dictionary)
{
    ProjectSessionTab tab;
    tab.path = optionalString(dictionary, QStringLiteral("path"));
    tab.selectionLocation = integerOr<qsizetype>(dictionary.value(QStringLiteral("selectionLocation")), 0);
    tab.selectionLength = integerOr<qsizetype>(dictionary.value(QStringLiteral("selectionLength")), 0);
    tab.scrollY = doubleOr(dictionary.value(QStringLiteral("scroll")), 0.0);
    tab.unsavedText = optionalString(dictionary, QStringLiteral("modified"));
    // Malformed invalid-byte text gives none, dropping the byte positions instead of restoring
    // them into the wrong places.
    if (const std::optional<QString> bytes = optionalString(dictionary, QStringLiteral("invalidBytes"));
        bytes && tab.unsavedText)
        tab.unsavedInvalidBytes = invalidBytesFromText(*bytes);
    // Only whole numbers: a date that lost its precision would compare as a
    // change every time.
    for (const auto& [key, field] : {std::pair {QStringLiteral("diskDate"), &tab.diskDate},
             std::pair {QStringLiteral("diskSize"), &tab.diskSize}}) {
        const QVariant value = dictionary.value(key);
        // A double such as 1700000000.5 is ignored rather than truncated.
        if (tab.unsavedText && isNumber(value) && value.typeId() != QMetaType::Double)
            *field = value.toLongLong();
    }
    tab.journalID = optionalString(dictionary, QStringLiteral("journal"));
    const QVariant sequence = dictionary.value(QStringLiteral("journalSequence"));
    // journalSequence is taken only with a journal ID, and only as a whole number.
    if (tab.journalID && isNumber(sequence) && sequence.typeId() != QMetaType::Double)
        tab.journalSequence = sequence.toLongLong();
    return tab;
}

// Reads the editors under session. Each element takes its place even when it is not an object, so
// the editors after it keep their indices. The active index is clamped into int range but not
// checked against the tab count.
std::vector<ProjectEditorSession> editorSessions(const QVariant& sessionValue)
{
    std::vector<ProjectEditorSession> sessions;
    if (sessionValue.typeId() != QMetaType::QVariantMap)
        return sessions;
    const QVariant editors = sessionValue.toMap().value(QStringLiteral("editors"));
    if (editors.typeId() != QMetaType::QVariantList)
        return sessions;
    for (const QVariant& element : editors.toList()) {
        ProjectEditorSession session;
        if (element.typeId() == QMetaType::QVariantMap) {
            const QVariantMap dictionary = element.toMap();
            session.activeTabIndex = integerOr<int>(dictionary.value(QStringLiteral("active")), 0);
            const QVariant tabs = dictionary.value(QStringLiteral("tabs"));
            if (tabs.typeId() == QMetaType::QVariantList) {
                for (const QVariant& tab : tabs.toList()) {
                    if (tab.typeId() == QMetaType::QVariantMap)
                        session.tabs.push_back(sessionTab(tab.toMap()));
                }
            }
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

// Fills both the error code and its description, so callers can show the message without looking
// up the code.
ProjectLoadResult failure(ProjectStoreError error)
{
    ProjectLoadResult result;
    result.error = error;
    result.errorDescription = projectStoreErrorDescription(error);
    return result;
}

} // namespace

// A value outside the listed enumerators gives an empty description.
QString projectStoreErrorDescription(ProjectStoreError error)
{
    switch (error) {
    case ProjectStoreError::Unparseable:
        return QStringLiteral("The project file could not be parsed");
    case ProjectStoreError::MissingFolders:
        return QStringLiteral("The project file has no folders list");
    }
    return {};
}

// Escapes one UTF-16 unit at a time, so surrogate pairs are copied unchanged. The reserve covers a
// string needing no escapes; each escape grows the result.
QString ProjectStore::quoteCSONString(QStringView text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        switch (code) {
        case u'\\':
            quoted += QLatin1StringView("\\\\");
            break;
        case u'"':
            quoted += QLatin1StringView("\\\"");
            break;
        case u'\r':
            quoted += QLatin1StringView("\\r");
            break;
        case u'\n':
            quoted += QLatin1StringView("\\n");
            break;
        case u'\t':
            quoted += QLatin1StringView("\\t");
            break;
        default:
            if (code < 0x20)
                quoted += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
            else
                quoted += unit;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// Always writes the folders list, even when it is empty, because parse refuses a file without one.
// Every other block is written only when it holds something, so a plain project comes out as just
// the folders.
QString ProjectStore::serialize(const TollveraProject& project)
{
    QStringList folderPaths;
    folderPaths.reserve(project.folders.size());
    // Folders are written as local file paths; parse turns them back with QUrl::fromLocalFile.
    for (const QUrl& folder : project.folders)
        folderPaths.append(folder.toLocalFile());

    QString text = QStringLiteral("{\n  folders: [") + quotedList(folderPaths) + QStringLiteral("]\n");
    if (!project.terminalSplitFractions.empty()) {
        QStringList fractions;
        for (const double fraction : project.terminalSplitFractions)
            fractions.append(fixedPoint(fraction, 4, -1));
        text += QStringLiteral("  terminalSplits: [") + fractions.join(QLatin1Char(' '))
            + QStringLiteral("]\n");
    }
    if (hasTerminalContent(project))
        appendTerminalBlock(text, project);
    if (holdsNonEmpty(project.editorBackgrounds))
        text += QStringLiteral("  editorBackgrounds: [") + quotedList(project.editorBackgrounds)
            + QStringLiteral("]\n");
    // Sessions are written only when some editor has a tab; editors without tabs are still written
    // alongside one that has them.
    const bool anyTabs = std::any_of(project.editorSessions.begin(), project.editorSessions.end(),
        [](const ProjectEditorSession& session) { return !session.tabs.empty(); });
    if (anyTabs)
        appendSessionBlock(text, project.editorSessions);
    text += QStringLiteral("}\n");
    return text;
}

ProjectSaveResult ProjectStore::save(const TollveraProject& project, const QString& path)
{
    // Writes the serialized text as UTF-8 and passes on the write's success and message unchanged.
    const FileWriteResult written = writeFileAtomically(path, encodeUtf8(serialize(project)));
    return {written.ok, written.errorDescription};
}

ProjectLoadResult ProjectStore::load(const QString& path)
{
    ProjectLoadResult result;
    const FileReadResult read = readDocumentText(path);
    // A read failure returns only the reader's description; the error field is left as a
    // default-constructed ProjectLoadResult has it.
    if (!read.contents) {
        result.errorDescription = read.errorDescription;
        return result;
    }
    // A project file holding invalid UTF-8 is refused rather than parsed with those bytes
    // replaced.
    if (!read.contents->invalidSequences.empty()) {
        result.errorDescription = QStringLiteral("The file is not valid UTF-8 text");
        return result;
    }
    QString text = read.contents->text.toString();
    // A byte-order mark left by some other editor is not part of the text.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return parse(text);
}

ProjectLoadResult ProjectStore::parse(const QString& text)
{
    CSONBackendError error;
    const std::optional<QVariant> parsed = PreferencesStore::parseCSON(text, &error);
    // Both rejections start with the Unparseable description. It is followed by the CSON reader's
    // reason, or by a note that the top level is not an object.
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap) {
        ProjectLoadResult refused = failure(ProjectStoreError::Unparseable);
        refused.errorDescription += parsed
            ? describeCSONRejection(0, 0, QStringLiteral("the top level is not an object"))
            : describeCSONRejection(error);
        return refused;
    }
    const QVariantMap top = parsed->toMap();

    const QVariant folders = top.value(QStringLiteral("folders"));
    // A missing or non-list folders value refuses the whole file.
    if (folders.typeId() != QMetaType::QVariantList)
        return failure(ProjectStoreError::MissingFolders);
    TollveraProject project;
    for (const QVariant& folder : folders.toList()) {
        // A single non-string folder also refuses the whole file, rather than being dropped.
        if (!isString(folder))
            return failure(ProjectStoreError::MissingFolders);
        project.folders.append(QUrl::fromLocalFile(folder.toString()));
    }

    const QVariant splits = top.value(QStringLiteral("terminalSplits"));
    if (splits.typeId() == QMetaType::QVariantList) {
        // Non-numeric split fractions are dropped; numbers are kept as they were written, without
        // range checks.
        for (const QVariant& element : splits.toList()) {
            if (isNumber(element))
                project.terminalSplitFractions.push_back(element.toDouble());
        }
    }

    const QVariant terminalTabs = top.value(QStringLiteral("terminalTabs"));
    if (terminalTabs.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : terminalTabs.toList()) {
            // A malformed column still takes its place, so the columns after
            // it keep theirs.
            const QVariantMap column = element.toMap();
            project.terminalTabNames.push_back(stringElements(column.value(QStringLiteral("names"))));
            project.terminalTabDirectories.push_back(stringElements(column.value(QStringLiteral("dirs"))));
            project.terminalTabSwatches.push_back(stringElements(column.value(QStringLiteral("swatches"))));
            project.terminalTabHistories.push_back(stringElements(column.value(QStringLiteral("history"))));
        }
    }

    // A missing editorBackgrounds or session gives empty values, not a failure.
    project.editorBackgrounds = stringElements(top.value(QStringLiteral("editorBackgrounds")));
    project.editorSessions = editorSessions(top.value(QStringLiteral("session")));

    // A successful result has no error description set.
    ProjectLoadResult result;
    result.project = std::move(project);
    return result;
}
