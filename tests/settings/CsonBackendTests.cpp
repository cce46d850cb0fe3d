// The CSON bridge: JSON text and values out, errors with domain and code in
// the places the settings code relies on.
#include <gtest/gtest.h>

#include "settings/TollveraCSONBackend.h"

#include <QVariantList>
#include <QVariantMap>

namespace
{

// Runs parseCSON on text that must fail and hands back the error it filled in. The input is added
// to the failure message, so a loop over a table names the case that went wrong.
CSONBackendError parseError(const QString& cson)
{
    CSONBackendError error;
    EXPECT_FALSE(TollveraCSONBackend::parseCSON(cson, &error).has_value()) << cson.toStdString();
    return error;
}

TEST(CsonBackend, NormalizesToCompactJSONText)
{
    // The comment is dropped, the missing separator between members becomes a comma, all white
    // space goes, and the non-ASCII text is written out as is rather than as an escape.
    EXPECT_EQ(TollveraCSONBackend::normalizedJSONFromCSON(u"{name: \"é\" list: [1 2] # c\n}"_qs),
        u"{\"name\":\"é\",\"list\":[1,2]}"_qs);
    // The text is read only up to a NUL character.
    EXPECT_EQ(TollveraCSONBackend::normalizedJSONFromCSON(QString::fromUtf8("[1]\0 garbage", 12)), u"[1]"_qs);
    // A text whose first character is NUL reads as empty, and an empty document gives no JSON at
    // all.
    EXPECT_EQ(TollveraCSONBackend::normalizedJSONFromCSON(QString::fromUtf8("\0", 1)), std::nullopt);
}

TEST(CsonBackend, ParsesValuesOfEveryKind)
{
    // The map holds one value of each kind. The unquoted word "bare" becomes a string, and "none"
    // becomes null.
    const auto value = TollveraCSONBackend::parseCSON(uR"({
        text: "a\tb"  word: bare  int: 42  negative: -7  big: 9007199254740993
        real: 2.5  exp: -1.5e-3  yes: true  no: false  nothing: none
        list: [1 "two" [3]]  nested: {inner: {}}
    })"_qs);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->typeId(), QMetaType::QVariantMap);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value("text"), QVariant(u"a\tb"_qs));
    EXPECT_EQ(map.value("word"), QVariant(u"bare"_qs));
    // Whole numbers come back as LongLong, not as int or double. That is why the list comparison
    // below uses LL literals.
    EXPECT_EQ(map.value("int").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("int").toLongLong(), 42);
    EXPECT_EQ(map.value("negative").toLongLong(), -7);
    // Integers stay exact beyond a double's 53 bits.
    EXPECT_EQ(map.value("big").typeId(), QMetaType::LongLong);
    // 9007199254740993 is 2^53 + 1, which a double would round to 2^53. Only an integer path keeps
    // the final 3.
    EXPECT_EQ(map.value("big").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(map.value("real").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(map.value("real").toDouble(), 2.5);
    // -1.5e-3 is -0.0015, read as a Double.
    EXPECT_DOUBLE_EQ(map.value("exp").toDouble(), -0.0015);
    EXPECT_EQ(map.value("yes"), QVariant(true));
    EXPECT_EQ(map.value("no"), QVariant(false));
    // none becomes a QVariant holding nullptr, of type Nullptr, rather than an invalid QVariant.
    EXPECT_EQ(map.value("nothing").typeId(), QMetaType::Nullptr);
    EXPECT_EQ(map.value("list"), QVariant(QVariantList {1LL, u"two"_qs, QVariantList {3LL}}));
    EXPECT_EQ(map.value("nested").toMap().value("inner").typeId(), QMetaType::QVariantMap);
}

TEST(CsonBackend, AllowsScalarDocuments)
{
    // A document may be a single value of any kind, not only a map. Both none and null read as
    // null.
    EXPECT_EQ(TollveraCSONBackend::parseCSON(u"none"_qs)->typeId(), QMetaType::Nullptr);
    EXPECT_EQ(TollveraCSONBackend::parseCSON(u"null"_qs)->typeId(), QMetaType::Nullptr);
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"\"text\""_qs), QVariant(u"text"_qs));
    // A bare word as the whole document becomes a string, the same as inside a map.
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"word"_qs), QVariant(u"word"_qs));
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"-12"_qs), QVariant(-12LL));
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"true"_qs), QVariant(true));
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"[]"_qs), QVariant(QVariantList {}));
}

TEST(CsonBackend, ReaderFailuresAreCodeOneWithPosition)
{
    const CSONBackendError error = parseError(u"{\n  a: 1\n  b: 2\n  c: [12;]\n}"_qs);
    // Errors found while reading carry the backend's own domain and code 1.
    EXPECT_EQ(error.domain, u"TollveraCSONBackend"_qs);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.description, u"Unexpected character ';' at 4:9"_qs);

    CSONBackendError jsonError;
    // normalizedJSONFromCSON reports through the same error type. "{a: 1" ends after 5 bytes, so
    // the missing '}' is expected at column 6.
    EXPECT_FALSE(TollveraCSONBackend::normalizedJSONFromCSON(u"{a: 1"_qs, &jsonError));
    EXPECT_EQ(jsonError.code, 1);
    EXPECT_EQ(jsonError.description, u"Expected '}' at 1:6"_qs);

    // The error argument is optional.
    EXPECT_FALSE(TollveraCSONBackend::parseCSON(u"{"_qs).has_value());
}

TEST(CsonBackend, QuotedNonASCIIByteStaysValidText)
{
    // The unquoted word begins with a non-ASCII character, so reading fails at its first byte,
    // column 2 after '['. That byte is shown as a hex escape, so the description stays valid text.
    const CSONBackendError error = parseError(u"[é]"_qs);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.description, u"Unexpected character '\\xC3' at 1:2"_qs);
}

TEST(CsonBackend, InvalidNumberRunsFailInTheJSONReader)
{
    // The reader copies number runs unchecked; strict JSON reading rejects them,
    // including the forms QJsonDocument alone would let through.
    for (const QString& cson :
        {u"1.2.3"_qs, u"-"_qs, u"1-2"_qs, u"[1.]"_qs, u"{a: 1.e5}"_qs, u"01"_qs, u"[-.5]"_qs}) {
        // These texts pass the reader and fail in the strict JSON step. So the domain is not the
        // backend's, the code is nonzero, and the description is not empty.
        const CSONBackendError error = parseError(cson);
        EXPECT_NE(error.domain, u"TollveraCSONBackend"_qs) << cson.toStdString();
        EXPECT_NE(error.code, 0) << cson.toStdString();
        EXPECT_FALSE(error.description.isEmpty()) << cson.toStdString();
        // The reader itself accepted the text.
        EXPECT_TRUE(TollveraCSONBackend::normalizedJSONFromCSON(cson).has_value()) << cson.toStdString();
    }
    // Digits inside strings are not number runs.
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(u"[\"1.2.3\" \"a\\\"1.\"]"_qs),
        QVariant(QVariantList {u"1.2.3"_qs, u"a\"1."_qs}));
}

TEST(CsonBackend, TextThatIsNotUnicodeIsAnEncodingError)
{
    // An escaped lone surrogate has no UTF-8 form: refused, never U+FFFD.
    for (const QString& cson : {uR"("\uD800")"_qs, uR"({k: "a\uDC00b"})"_qs}) {
        // Each case gets a fresh error, so no field is left over from the case before.
        CSONBackendError error;
        EXPECT_FALSE(TollveraCSONBackend::normalizedJSONFromCSON(cson, &error).has_value());
        EXPECT_EQ(error.domain, u"TollveraCSONBackend"_qs);
        // Code 2 marks the encoding step and sets it apart from code 1, which reader failures get.
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.description, u"Unable to encode normalized JSON"_qs);
        // parseCSON goes through the same encoding step and so fails with the same code.
        EXPECT_EQ(parseError(cson).code, 2);
    }
    // So is a lone surrogate in the text itself.
    QString text = u"[\"x"_qs;
    // 0xD83D is a high surrogate with no low surrogate after it.
    text += QChar(0xD83D);
    text += u"\"]"_qs;
    // A raw lone surrogate fails as well. Only the domain and code are checked here, not the
    // description.
    const CSONBackendError error = parseError(text);
    EXPECT_EQ(error.domain, u"TollveraCSONBackend"_qs);
    EXPECT_EQ(error.code, 2);
    // A proper pair, escaped or not, is fine.
    EXPECT_EQ(*TollveraCSONBackend::parseCSON(uR"(["\uD83D\uDE00" "😀"])"_qs),
        QVariant(QVariantList {u"😀"_qs, u"😀"_qs}));
}

TEST(CsonBackend, DeepDocumentsFailCleanly)
{
    // 600 levels is more than the cap of 512. The error is raised at the 513th '[', which is
    // column 513.
    const QString deep = QString(600, u'[') + QString(600, u']');
    const CSONBackendError error = parseError(deep);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.description, u"Nesting deeper than 512 levels at 1:513"_qs);

    // Exactly 512 levels is the deepest document that is still accepted.
    const QString deepest = QString(512, u'[') + QString(512, u']');
    EXPECT_TRUE(TollveraCSONBackend::parseCSON(deepest).has_value());
}

} // namespace
