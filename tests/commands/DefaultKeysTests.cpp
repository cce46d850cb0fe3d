// The key bindings shipped with the program: every key of the default
// settings (the bundled file and the built-in text a new settings file is
// written from) names a key that can be pressed and commands the executor
// knows.
#include "commands/CommandDispatcher.h"
#include "commands/CommandExecutor.h"
#include "settings/PreferencesStore.h"
#include "settings/SettingsFileUpgrade.h"

#include <gtest/gtest.h>

namespace
{

// The key press that a chord of the defaults stands for, as a synthetic
// event delivers it (no scan code).
std::optional<KeyPress> pressForChord(const QString& chord)
{
    QStringList words = chord.split(QLatin1Char('+'));
    const QString name = words.takeLast();
    KeyPress press;
    for (const QString& word : words) {
        if (word == QLatin1String("ctrl"))
            press.modifiers |= Qt::MetaModifier;
        else if (word == QLatin1String("opt"))
            press.modifiers |= Qt::AltModifier;
        else if (word == QLatin1String("cmd"))
            press.modifiers |= Qt::ControlModifier;
        else if (word == QLatin1String("shift"))
            press.modifiers |= Qt::ShiftModifier;
        else
            return std::nullopt;
    }
    static const QHash<QString, int> kNamed
        = {{"return", Qt::Key_Return}, {"tab", Qt::Key_Tab}, {"space", Qt::Key_Space},
            {"backspace", Qt::Key_Backspace}, {"escape", Qt::Key_Escape}, {"home", Qt::Key_Home},
            {"end", Qt::Key_End}, {"pageup", Qt::Key_PageUp}, {"pagedown", Qt::Key_PageDown},
            {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down}};
    if (kNamed.contains(name)) {
        press.key = kNamed.value(name);
    } else if (name.size() >= 2 && name.startsWith(QLatin1Char('f'))) {
        press.key = Qt::Key_F1 + name.mid(1).toInt() - 1;
    } else if (name.size() == 1) {
        press.key = name.at(0).toUpper().unicode();
        press.text = name;
    } else {
        return std::nullopt;
    }
    return press;
}

void expectUsableBindings(const QVariantMap& keymap, int expectedCount)
{
    EXPECT_EQ(keymap.size(), expectedCount);
    for (auto entry = keymap.constBegin(); entry != keymap.constEnd(); ++entry) {
        const QString& key = entry.key();
        const QStringList chords = KeyTranslator::parseKeySequence(key);
        // Written in canonical form, so a user's binding of the same text replaces it.
        EXPECT_EQ(chords.join(QLatin1Char(',')), key);
        for (const QString& chord : chords) {
            const std::optional<KeyPress> press = pressForChord(chord);
            ASSERT_TRUE(press.has_value()) << chord.toStdString();
            EXPECT_EQ(KeyTranslator::translate(*press), chord)
                << "no key press gives " << chord.toStdString();
        }
        const QList<EditorCommand> commands = CommandDispatcher::parseKeymapValue(entry.value());
        EXPECT_FALSE(commands.isEmpty()) << key.toStdString();
        for (const EditorCommand& command : commands) {
            EXPECT_TRUE(CommandExecutor::isKnownCommand(command.name))
                << key.toStdString() << " runs unknown command " << command.name.toStdString();
        }
    }
}

TEST(DefaultKeys, BundledDefaultsBindOnlyKnownCommandsToPressableKeys)
{
    PreferencesStore store;
    store.resetToDefaults();
    store.loadBundledDefaults();
    expectUsableBindings(store.keymap, 85);
}

TEST(DefaultKeys, BuiltInSettingsTextBindsOnlyKnownCommandsToPressableKeys)
{
    const std::optional<QVariant> parsed = PreferencesStore::parseCSON(builtInDefaultSettingsText());
    ASSERT_TRUE(parsed.has_value());
    expectUsableBindings(parsed->toMap().value(QStringLiteral("keys")).toMap(), 85);
}

} // namespace
