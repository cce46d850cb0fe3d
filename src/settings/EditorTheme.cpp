// Building a theme from a `colors` dictionary, and colour text parsing.
#include "settings/EditorTheme.h"

namespace
{

using Field = QColor EditorTheme::*;

// One row of the named-colour table: the key looked up in a `colors` dictionary, the text parsed
// when that key is absent or not colour text, and the pointer to the EditorTheme member that
// receives the result.
struct NamedColor {
    QString key;
    QString defaultText;
    Field field;
};

const QList<NamedColor>& namedColors()
{
    // Rows follow the struct's field order, and namedColorKeys() reports them in this order. Each
    // default text should match its field's initializer in EditorTheme.h; otherwise defaultTheme()
    // and a default-constructed theme compare unequal. The table is built once, on the first call.
    static const QList<NamedColor> table {
        {QStringLiteral("background"), QStringLiteral("#1F2430"), &EditorTheme::background},
        {QStringLiteral("foreground"), QStringLiteral("#CBD2DC"), &EditorTheme::foreground},
        {QStringLiteral("gutter"), QStringLiteral("#5C6773"), &EditorTheme::gutter},
        {QStringLiteral("selection"), QStringLiteral("#33415E"), &EditorTheme::selection},
        {QStringLiteral("keyword"), QStringLiteral("#FFA759"), &EditorTheme::keyword},
        {QStringLiteral("string"), QStringLiteral("#BAE67E"), &EditorTheme::string},
        {QStringLiteral("comment"), QStringLiteral("#5C6773"), &EditorTheme::comment},
        {QStringLiteral("number"), QStringLiteral("#E6B450"), &EditorTheme::number},
        {QStringLiteral("identifier"), QStringLiteral("#CBD2DC"), &EditorTheme::identifier},
        {QStringLiteral("type"), QStringLiteral("#5CCFE6"), &EditorTheme::typeName},
        {QStringLiteral("className"), QStringLiteral("#FFD580"), &EditorTheme::className},
        {QStringLiteral("functionName"), QStringLiteral("#73D0FF"), &EditorTheme::functionName},
        {QStringLiteral("methodName"), QStringLiteral("#95E6CB"), &EditorTheme::methodName},
        {QStringLiteral("propertyName"), QStringLiteral("#DCBFFF"), &EditorTheme::propertyName},
        {QStringLiteral("macro"), QStringLiteral("#F28779"), &EditorTheme::macro},
        {QStringLiteral("preprocessor"), QStringLiteral("#F29E74"), &EditorTheme::preprocessor},
        {QStringLiteral("constant"), QStringLiteral("#FFCC66"), &EditorTheme::constant},
        {QStringLiteral("decorator"), QStringLiteral("#FFAD66"), &EditorTheme::decorator},
        {QStringLiteral("operator"), QStringLiteral("#F29E74"), &EditorTheme::operatorColor},
        {QStringLiteral("punctuation"), QStringLiteral("#8A9199"), &EditorTheme::punctuation},
        {QStringLiteral("sidebarBackground"), QStringLiteral("#171B24"), &EditorTheme::sidebarBackground},
        {QStringLiteral("panelBackground"), QStringLiteral("#1A202B"), &EditorTheme::panelBackground},
        {QStringLiteral("terminalForeground"), QStringLiteral("#CBD2DC"), &EditorTheme::terminalForeground},
        {QStringLiteral("terminalBackground"), QStringLiteral("#171B24"), &EditorTheme::terminalBackground},
        {QStringLiteral("toolbarForeground"), QStringLiteral("#CBD2DC"), &EditorTheme::toolbarForeground},
        {QStringLiteral("accent"), QStringLiteral("#FFA759"), &EditorTheme::accent},
        {QStringLiteral("cursor"), QStringLiteral("#FFCC66"), &EditorTheme::cursor},
        {QStringLiteral("gitAdded"), QStringLiteral("#4DB85C"), &EditorTheme::gitAdded},
        {QStringLiteral("gitModified"), QStringLiteral("#D9B84D"), &EditorTheme::gitModified},
        {QStringLiteral("gitRemoved"), QStringLiteral("#CC4040"), &EditorTheme::gitRemoved},
        {QStringLiteral("link"), QStringLiteral("#73D0FF"), &EditorTheme::link},
    };
    return table;
}

// Colours that, when their own key is absent, follow another key.
QString fallbackKey(const QString& key)
{
    // Consulted only when a colour's own key is missing. Given {foreground: "#FFFFFF"},
    // terminalForeground becomes white. Given {terminalForeground: 5, foreground: "#FFFFFF"}, the
    // own key is present but is not text, so terminalForeground takes its default "#CBD2DC" and
    // ignores foreground.
    if (key == QLatin1String("terminalForeground") || key == QLatin1String("toolbarForeground"))
        return QStringLiteral("foreground");
    if (key == QLatin1String("terminalBackground"))
        return QStringLiteral("background");
    return {};
}

// Gives -1 for any character outside 0-9, a-f and A-F, so callers can reject the whole text.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

const QList<EditorTheme::ColorKey>& EditorTheme::namedColorKeys()
{
    // Copied once from namedColors(), keeping its order, so callers see keys and defaults without
    // the member pointers.
    static const QList<ColorKey> keys = [] {
        QList<ColorKey> result;
        for (const NamedColor& color : namedColors())
            result.append({color.key, color.defaultText});
        return result;
    }();
    return keys;
}

const QList<EditorTheme::ColorKey>& EditorTheme::ansiColorKeys()
{
    // List position i is the index into ansiColors that initFromColors writes, so the 16 entries
    // must stay in the array's order.
    static const QList<ColorKey> keys {
        {QStringLiteral("ansiBlack"), QStringLiteral("#1A1A1A")},
        {QStringLiteral("ansiRed"), QStringLiteral("#CC4040")},
        {QStringLiteral("ansiGreen"), QStringLiteral("#4DB85C")},
        {QStringLiteral("ansiYellow"), QStringLiteral("#D9B84D")},
        {QStringLiteral("ansiBlue"), QStringLiteral("#528CE6")},
        {QStringLiteral("ansiMagenta"), QStringLiteral("#B86BD1")},
        {QStringLiteral("ansiCyan"), QStringLiteral("#4DBFC7")},
        {QStringLiteral("ansiWhite"), QStringLiteral("#D9D9D9")},
        {QStringLiteral("ansiBrightBlack"), QStringLiteral("#666666")},
        {QStringLiteral("ansiBrightRed"), QStringLiteral("#F26666")},
        {QStringLiteral("ansiBrightGreen"), QStringLiteral("#73E080")},
        {QStringLiteral("ansiBrightYellow"), QStringLiteral("#F2DE73")},
        {QStringLiteral("ansiBrightBlue"), QStringLiteral("#80B3FF")},
        {QStringLiteral("ansiBrightMagenta"), QStringLiteral("#D994F0")},
        {QStringLiteral("ansiBrightCyan"), QStringLiteral("#73E6EB")},
        {QStringLiteral("ansiBrightWhite"), QStringLiteral("#FFFFFF")},
    };
    return keys;
}

std::optional<QColor> EditorTheme::colorFromHex(const QString& text)
{
    // Only one leading "#" is stripped after trimming, so "##FFA759" keeps seven characters and
    // fails the length check. Example: " #FFA759 " becomes "FFA759", which accumulates to
    // 0xFFA759.
    QStringView rest = QStringView(text).trimmed();
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    if (rest.size() != 6)
        return std::nullopt;
    int value = 0;
    for (const QChar c : rest) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    // Six hex digits fit in an int, at most 0xFFFFFF. For 0xFFA759 the shifts and masks give red
    // 255, green 167 and blue 89.
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QColor EditorTheme::colorFromSetting(const QVariant& value, const QString& defaultText)
{
    // Only a QString value is read as colour text. Numbers, lists and invalid variants fall
    // through to the default, and so does text that fails to parse. An unparsable default gives an
    // invalid QColor.
    if (value.typeId() == QMetaType::QString) {
        if (const auto color = colorFromHex(value.toString()))
            return *color;
    }
    return colorFromHex(defaultText).value_or(QColor());
}

EditorTheme EditorTheme::initFromColors(const QVariantMap& colors)
{
    EditorTheme theme;
    for (const NamedColor& color : namedColors()) {
        // The fallback key is tried only when the colour's own key is missing. A found but
        // unusable value still ends in the default.
        auto found = colors.constFind(color.key);
        if (found == colors.constEnd()) {
            const QString fallback = fallbackKey(color.key);
            if (!fallback.isEmpty())
                found = colors.constFind(fallback);
        }
        const QVariant value = found == colors.constEnd() ? QVariant() : found.value();
        theme.*color.field = colorFromSetting(value, color.defaultText);
    }
    const QList<ColorKey>& ansi = ansiColorKeys();
    // ANSI colours have no fallback key. For a missing key, value() returns an invalid QVariant,
    // so the default text applies.
    for (qsizetype i = 0; i < ansi.size(); ++i)
        theme.ansiColors[size_t(i)] = colorFromSetting(colors.value(ansi[i].key), ansi[i].defaultText);
    return theme;
}

const EditorTheme& EditorTheme::defaultTheme()
{
    // Built once from an empty dictionary, so every colour comes from its default text.
    static const EditorTheme theme = initFromColors({});
    return theme;
}
