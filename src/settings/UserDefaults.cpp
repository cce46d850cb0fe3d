// The user defaults store over QSettings with a JSON format; see
// UserDefaults.h.
#include "settings/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace
{

// An empty or blank file reads as an empty store; a parse error or a top-level value other than an
// object is reported to QSettings as a read failure.
bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

// The whole map is rewritten on each write; success requires every byte to be written.
bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

// The format is registered once per process, on first use.
QSettings::Format jsonFormat()
{
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

// Constructed on the first call and kept until the process ends.
UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/TollveraCode/UserDefaults.json"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& path)
{
    // The folder is created first so the file can be written on the first sync.
    QDir().mkpath(QFileInfo(path).absolutePath());
    settings = std::make_unique<QSettings>(path, jsonFormat());
}

QVariant UserDefaults::value(const QString& key) const
{
    return settings->value(key);
}

// No conversion is attempted: a stored number or bool reads as absent, not as text.
std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool)
        return std::nullopt;
    return stored.toBool();
}

// Integral JSON numbers come back as integer types, so Int and LongLong are accepted alongside
// Double; Bool is not.
std::optional<double> UserDefaults::number(const QString& key) const
{
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return stored.toDouble();
    default:
        return std::nullopt;
    }
}

// All or nothing: one element that is not text makes the whole list absent, while an empty list
// reads as an empty list.
std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList list;
    for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// As with lists, one value that is not text makes the whole dictionary absent.
std::optional<QMap<QString, QString>> UserDefaults::stringDictionary(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, QString> dictionary;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        dictionary.insert(it.key(), it.value().toString());
    }
    return dictionary;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    settings->setValue(key, value);
    write();
}

void UserDefaults::setStringDictionary(const QString& key, const QMap<QString, QString>& dictionary)
{
    QVariantMap map;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
        map.insert(it.key(), it.value());
    setValue(key, map);
}

void UserDefaults::remove(const QString& key)
{
    settings->remove(key);
    write();
}

void UserDefaults::clear()
{
    settings->clear();
    write();
}

void UserDefaults::write()
{
    // While held, changes stay in QSettings' memory until writeHeld().
    if (!holding)
        settings->sync();
}

void UserDefaults::holdWrites()
{
    holding = true;
}

// Syncs even when holdWrites() was never called.
void UserDefaults::writeHeld()
{
    holding = false;
    settings->sync();
}

bool UserDefaults::contains(const QString& key) const
{
    return settings->contains(key);
}

QString UserDefaults::fileName() const
{
    return settings->fileName();
}
