// The bridge through which the rest of the system reads CSON: it hands text
// to the reader (settings/CsonParser.h), turns the reader's failures into
// errors of its own domain and reads the resulting JSON into QVariant values.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

struct CSONBackendError {
    QString domain; // "TollveraCSONBackend", or the JSON reader's own domain
    int code = 0; // 1 parse failure, 2 encoding failure (in the bridge's domain)
    QString description;
    // Where the reader stopped (from 1; columns count bytes), 0 when the
    // failure has no place, and what it found wrong there.
    int line = 0;
    int column = 0;
    QString reason;
};

// The place and cause of a refused CSON text, to follow "invalid CSON":
// " at line 12, column 5: expected '}'", or ": reason" without a place.
QString describeCSONRejection(const CSONBackendError& error);
QString describeCSONRejection(int line, int column, const QString& reason);

class TollveraCSONBackend
{
public:
    static inline const QString kErrorDomain = QStringLiteral("TollveraCSONBackend");
    static inline const QString kJSONErrorDomain = QStringLiteral("QJsonParseError");
    enum ErrorCode { ParseFailed = 1, EncodingFailed = 2 };

    // CSON text (up to its first NUL) to compact JSON text; nothing on failure.
    static std::optional<QString> normalizedJSONFromCSON(
        const QString& cson, CSONBackendError* error = nullptr);

    // CSON text to a value: a dictionary as QVariantMap, a list as QVariantList,
    // text, a number (qint64 when integral, else double), bool, or null as
    // QVariant::fromValue(nullptr). A top-level scalar is allowed. Nothing on failure.
    static std::optional<QVariant> parseCSON(const QString& cson, CSONBackendError* error = nullptr);
};
