// Character widths and the table of joined characters; see TerminalCharacters.h.
#include "terminal/TerminalCharacters.h"

#include <QHash>

#include <algorithm>

#include <mutex>
#include <utf8proc.h>
#include <vector>

namespace
{

// With 1 << 20 sequences at most, handles run from kTerminalClusterBase to kTerminalClusterBase +
// 0xFFFFF. Once the table is full, intern returns 0 and new marks are dropped.
constexpr size_t kMaxClusters = size_t(1) << 20;
// A character of this many scalars or more takes no further scalar.
constexpr size_t kMaxClusterLength = 16;

// Append-only: a handle, once given, names the same scalars for the life of
// the process, so cells can be copied anywhere (scroll-back, drawn-line
// caches, another emulator) without owning anything.
class ClusterTable
{
public:
    // A function-local static: it is built on first use and shared by every emulator in the
    // process.
    static ClusterTable& shared()
    {
        static ClusterTable table;
        return table;
    }

    // A sequence seen before gets its old handle back, so equal sequences make equal cells. A new
    // one gets kTerminalClusterBase plus its index in clusters_. Returns 0 when the table is full;
    // no handle has that value.
    char32_t intern(const std::u32string& scalars)
    {
        const std::lock_guard lock(mutex_);
        // The UTF-16 form of the scalars serves as the hash key.
        const QString key = QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
        if (const auto found = handles_.constFind(key); found != handles_.constEnd())
            return *found;
        // Checked only for new sequences, so known ones are still found when the table is full.
        if (clusters_.size() >= kMaxClusters)
            return 0;
        const char32_t handle = kTerminalClusterBase + char32_t(clusters_.size());
        clusters_.push_back(scalars);
        handles_.insert(key, handle);
        return handle;
    }

    std::u32string scalars(char32_t handle)
    {
        const std::lock_guard lock(mutex_);
        const size_t index = handle - kTerminalClusterBase;
        // Returns a copy made under the lock. A value that is no handle in the table gives the
        // replacement character U+FFFD.
        return index < clusters_.size() ? clusters_[index] : std::u32string(1, U'\uFFFD');
    }

private:
    std::mutex mutex_;
    std::vector<std::u32string> clusters_;
    QHash<QString, char32_t> handles_;
};

} // namespace

namespace
{

int widthFromTables(char32_t scalar)
{
    // Below 0x300 and above the Unicode range, every scalar counts as one cell, with no lookup.
    if (scalar < 0x300 || scalar > 0x10FFFF)
        return 1;
    // Clamped to 0..2, so a width is always a count the printer handles.
    return std::clamp(utf8proc_charwidth(utf8proc_int32_t(scalar)), 0, 2);
}

} // namespace

const uint8_t* terminalTableWidths()
{
    // Built once, on the first call, for all kTerminalTableWidthsEnd scalars (one byte each).
    // Later calls return the same pointer.
    static const std::vector<uint8_t> widths = [] {
        std::vector<uint8_t> table(kTerminalTableWidthsEnd);
        for (char32_t scalar = 0; scalar < kTerminalTableWidthsEnd; ++scalar)
            table[scalar] = uint8_t(widthFromTables(scalar));
        return table;
    }();
    return widths.data();
}

// Three tiers: a constant for low scalars, the prebuilt table up to kTerminalTableWidthsEnd, and a
// direct lookup above it.
int terminalCharacterWidth(char32_t scalar)
{
    if (scalar < 0x300)
        return 1;
    if (scalar < kTerminalTableWidthsEnd)
        return terminalTableWidths()[scalar];
    return widthFromTables(scalar);
}

// The existing character is expanded to its scalars first, so joining onto a handle makes a new,
// longer sequence rather than a handle inside a handle. For example, 'e' then U+0301 interns {e,
// U+0301}; a further mark interns all three scalars under another handle.
char32_t terminalJoinedCharacter(char32_t character, char32_t scalar)
{
    std::u32string scalars;
    appendTerminalCharacter(scalars, character);
    if (scalars.size() >= kMaxClusterLength)
        return character;
    scalars += scalar;
    const char32_t handle = ClusterTable::shared().intern(scalars);
    // Handle 0 means the table is full; the scalar is dropped and the cell keeps its character.
    return handle != 0 ? handle : character;
}

char32_t terminalLastScalar(char32_t character)
{
    if (!isTerminalCluster(character))
        return character;
    const std::u32string scalars = ClusterTable::shared().scalars(character);
    return scalars.empty() ? character : scalars.back();
}

void appendTerminalCharacter(std::u32string& text, char32_t character)
{
    if (isTerminalCluster(character))
        text += ClusterTable::shared().scalars(character);
    else
        text += character;
}

void appendTerminalCharacter(QString& text, char32_t character)
{
    if (!isTerminalCluster(character)) {
        // Scalars above the Basic Multilingual Plane take two UTF-16 units, a surrogate pair.
        if (QChar::requiresSurrogates(character)) {
            text += QChar(QChar::highSurrogate(character));
            text += QChar(QChar::lowSurrogate(character));
        } else {
            text += QChar(char16_t(character));
        }
        return;
    }
    const std::u32string scalars = ClusterTable::shared().scalars(character);
    text += QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
}

QString terminalCharacterText(char32_t character)
{
    QString text;
    appendTerminalCharacter(text, character);
    return text;
}
