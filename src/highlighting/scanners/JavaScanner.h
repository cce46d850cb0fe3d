// The string recogniser and the token rules of the Java and Kotlin scanners.
#pragma once

#include "highlighting/scanners/BraceLanguageRules.h"

#include <QStringView>

// From a double quote: three double quotes open a text block that ends
// after the next three (no escapes, line breaks inside) or runs to the
// text's end; otherwise a one-line string where a backslash escapes the next
// unit, a double quote closes it and an LF ends an unterminated one just
// before it.
qsizetype javaStringLiteralEnd(QStringView text, qsizetype position);

// A pass of Java or Kotlin: the brace-language rules of `language` with
// javaStringLiteralEnd strings (Kotlin's templates stay inside them) and
// annotations.
void scanJavaFamily(ScanContext& context, const BraceLanguage& language);
