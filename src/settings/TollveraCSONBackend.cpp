// The CSON bridge. The reader's JSON is read with QJsonDocument after a
// strict check of its number runs, which the reader copies unchecked and
// QJsonDocument would otherwise accept in forms standard JSON rejects ("1.").
#include "settings/TollveraCSONBackend.h"

#include "settings/CsonParser.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringEncoder>

#include <exception>

namespace
{

void setError(CSONBackendError* error, const QString& domain, int code, const QString& description)
{
    if (error)
        *error = CSONBackendError {domain, code, description, 0, 0, description};
}

// The reader's message as text. An "Unexpected character" message may quote a
// single byte of a multi-byte character; that byte is shown as \xHH so the
// description stays valid text.
QString describe(const char* message)
{
    const QByteArrayView bytes(message);
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            text += QLatin1Char(char(byte));
        else
            text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper();
    }
    return text;
}

// Whether `run` is a number by the JSON grammar:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view run)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < run.size() && run[i] >= '0' && run[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < run.size() && run[i] == '-')
        ++i;
    if (i < run.size() && run[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < run.size() && run[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
        ++i;
        if (i < run.size() && (run[i] == '+' || run[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == run.size();
}

bool isNumberRunChar(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Checks every number run outside strings of the reader's compact JSON.
bool hasOnlyJSONNumbers(std::string_view json)
{
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    ++i;
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i + 1 < json.size() && isNumberRunChar(json[i + 1]))
                ++i;
            if (!isJSONNumber(json.substr(start, i + 1 - start)))
                return false;
        }
    }
    return true;
}

// Runs the reader over the text; the JSON bytes, which are valid UTF-8, or nothing.
std::optional<std::string> readerJSON(const QString& cson, CSONBackendError* error)
{
    QStringView text(cson);
    if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0)
        text = text.left(nul);

    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        // A lone surrogate in the text: there is no faithful UTF-8 for it.
        setError(error, TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::EncodingFailed,
            QStringLiteral("Unable to encode CSON text as UTF-8"));
        return std::nullopt;
    }

    std::string json;
    try {
        tollvera::CSONParser parser(bytes.toStdString());
        json = parser.parseDocument();
    } catch (const tollvera::ParserError& failure) {
        setError(error, TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::ParseFailed,
            describe(failure.what()));
        if (error) {
            error->line = int(failure.line());
            error->column = int(failure.column());
            error->reason = describe(failure.message().c_str());
        }
        return std::nullopt;
    } catch (const std::exception& exception) {
        setError(error, TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::ParseFailed,
            describe(exception.what()));
        return std::nullopt;
    } catch (...) {
        setError(error, TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::ParseFailed,
            QStringLiteral("CSON parse failed"));
        return std::nullopt;
    }

    // Only an escaped lone surrogate ("\uD800") makes the reader write bytes
    // that are not UTF-8; they are refused rather than turned into U+FFFD.
    if (!QByteArrayView(json.data(), qsizetype(json.size())).isValidUtf8()) {
        setError(error, TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::EncodingFailed,
            QStringLiteral("Unable to encode normalized JSON"));
        return std::nullopt;
    }
    return json;
}

} // namespace

QString describeCSONRejection(int line, int column, const QString& reason)
{
    // The reader's messages begin a sentence ("Expected '}'"); here they
    // follow a colon.
    QString what = reason;
    if (!what.isEmpty())
        what[0] = what[0].toLower();
    if (line <= 0)
        return QStringLiteral(": ") + what;
    return QStringLiteral(" at line %1, column %2: %3").arg(line).arg(column).arg(what);
}

QString describeCSONRejection(const CSONBackendError& error)
{
    return describeCSONRejection(error.line, error.column, error.reason);
}

std::optional<QString> TollveraCSONBackend::normalizedJSONFromCSON(
    const QString& cson, CSONBackendError* error)
{
    const std::optional<std::string> json = readerJSON(cson, error);
    if (!json)
        return std::nullopt;
    return QString::fromUtf8(json->data(), qsizetype(json->size()));
}

std::optional<QVariant> TollveraCSONBackend::parseCSON(const QString& cson, CSONBackendError* error)
{
    const std::optional<std::string> json = readerJSON(cson, error);
    if (!json)
        return std::nullopt;

    if (!hasOnlyJSONNumbers(*json)) {
        QJsonParseError parseError;
        parseError.error = QJsonParseError::IllegalNumber;
        setError(error, kJSONErrorDomain, parseError.error, parseError.errorString());
        return std::nullopt;
    }

    // QJsonDocument takes no top-level scalar, so the value is read as the one
    // element of an array. The reader nests at most 512 deep, well inside
    // QJsonDocument's own limit.
    QByteArray wrapped;
    wrapped.reserve(qsizetype(json->size()) + 2);
    wrapped += '[';
    wrapped.append(json->data(), qsizetype(json->size()));
    wrapped += ']';

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, kJSONErrorDomain, parseError.error, parseError.errorString());
        return std::nullopt;
    }
    // QJsonValue keeps integral numbers as qint64 and gives null as nullptr.
    return document.array().at(0).toVariant();
}
