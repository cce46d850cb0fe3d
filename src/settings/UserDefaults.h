// The application's user defaults: small typed values under "TollveraCode.…"
// keys (window frames, recent files, layout choices, per-file backgrounds),
// kept in one JSON file in $XDG_CONFIG_HOME/TollveraCode/ so that booleans,
// numbers, lists and dictionaries read back with their types. A value of the
// wrong type reads as absent; an unreadable file reads as empty.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class UserDefaults
{
public:
    // The store of the process, opened on first use.
    static UserDefaults& standard();

    // A store over the JSON file at `path` (tests and tools).
    explicit UserDefaults(const QString& path);

    QVariant value(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    // A dictionary whose values are all text; none for any other value.
    std::optional<QMap<QString, QString>> stringDictionary(const QString& key) const;

    // Stores the value (written to disk at once, unless writes are held).
    void setValue(const QString& key, const QVariant& value);
    void setStringDictionary(const QString& key, const QMap<QString, QString>& dictionary);
    void remove(const QString& key);
    // Removes every key (tests leave the store as they found it).
    void clear();
    bool contains(const QString& key) const;

    QString fileName() const;

    // While a launching program builds its first frame, the values it
    // stores (mostly those it has just restored) reach the disk together
    // once writeHeld() is called, not one file write each.
    void holdWrites();
    void writeHeld();
    bool isHoldingWrites() const { return holding; }

private:
    void write();

    std::unique_ptr<QSettings> settings;
    bool holding = false;
};
