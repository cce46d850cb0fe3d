// The colour theme every surface draws with: editor text and its syntax
// classes, gutter, selection and caret, sidebar, panels, toolbar, the
// terminal and its 16 ANSI colours, git marks and links. A theme is a value:
// it is replaced as a whole, never changed in place. A default-constructed
// theme holds the built-in defaults.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <optional>

struct EditorTheme {
    QColor background {0x1F, 0x24, 0x30};
    QColor foreground {0xCB, 0xD2, 0xDC};
    QColor gutter {0x5C, 0x67, 0x73};
    QColor selection {0x33, 0x41, 0x5E};
    QColor keyword {0xFF, 0xA7, 0x59};
    QColor string {0xBA, 0xE6, 0x7E};
    QColor comment {0x5C, 0x67, 0x73};
    QColor number {0xE6, 0xB4, 0x50};
    QColor identifier {0xCB, 0xD2, 0xDC};
    QColor typeName {0x5C, 0xCF, 0xE6};
    QColor className {0xFF, 0xD5, 0x80};
    QColor functionName {0x73, 0xD0, 0xFF};
    QColor methodName {0x95, 0xE6, 0xCB};
    QColor propertyName {0xDC, 0xBF, 0xFF};
    QColor macro {0xF2, 0x87, 0x79};
    QColor preprocessor {0xF2, 0x9E, 0x74};
    QColor constant {0xFF, 0xCC, 0x66};
    QColor decorator {0xFF, 0xAD, 0x66};
    QColor operatorColor {0xF2, 0x9E, 0x74};
    QColor punctuation {0x8A, 0x91, 0x99};
    QColor sidebarBackground {0x17, 0x1B, 0x24};
    QColor panelBackground {0x1A, 0x20, 0x2B};
    QColor terminalForeground {0xCB, 0xD2, 0xDC};
    QColor terminalBackground {0x17, 0x1B, 0x24};
    QColor toolbarForeground {0xCB, 0xD2, 0xDC};
    QColor accent {0xFF, 0xA7, 0x59};
    QColor cursor {0xFF, 0xCC, 0x66};
    QColor gitAdded {0x4D, 0xB8, 0x5C};
    QColor gitModified {0xD9, 0xB8, 0x4D};
    QColor gitRemoved {0xCC, 0x40, 0x40};
    QColor link {0x73, 0xD0, 0xFF};
    // Black, red, green, yellow, blue, magenta, cyan, white, then the bright
    // variants in the same order.
    std::array<QColor, 16> ansiColors {
        QColor {0x1A, 0x1A, 0x1A},
        QColor {0xCC, 0x40, 0x40},
        QColor {0x4D, 0xB8, 0x5C},
        QColor {0xD9, 0xB8, 0x4D},
        QColor {0x52, 0x8C, 0xE6},
        QColor {0xB8, 0x6B, 0xD1},
        QColor {0x4D, 0xBF, 0xC7},
        QColor {0xD9, 0xD9, 0xD9},
        QColor {0x66, 0x66, 0x66},
        QColor {0xF2, 0x66, 0x66},
        QColor {0x73, 0xE0, 0x80},
        QColor {0xF2, 0xDE, 0x73},
        QColor {0x80, 0xB3, 0xFF},
        QColor {0xD9, 0x94, 0xF0},
        QColor {0x73, 0xE6, 0xEB},
        QColor {0xFF, 0xFF, 0xFF},
    };

    // A colour's key in a `colors` dictionary and its built-in default text.
    struct ColorKey {
        QString key;
        QString defaultText;
    };

    // The keys of the 31 named colours, in field order, and of the 16 ANSI
    // colours, in index order.
    static const QList<ColorKey>& namedColorKeys();
    static const QList<ColorKey>& ansiColorKeys();

    // "#RRGGBB" (blanks around it allowed, the "#" optional) as an opaque
    // colour; any other text gives nothing.
    static std::optional<QColor> colorFromHex(const QString& text);

    // The colour of `value` when it is colour text, else that of `defaultText`.
    // An invalid QVariant stands for an absent value.
    static QColor colorFromSetting(const QVariant& value, const QString& defaultText);

    // A theme from a `colors` dictionary; every colour it lacks (or that is
    // not a colour) takes its built-in default.
    static EditorTheme initFromColors(const QVariantMap& colors);

    // The theme with every colour at its built-in default.
    static const EditorTheme& defaultTheme();

    friend bool operator==(const EditorTheme&, const EditorTheme&) = default;
};
