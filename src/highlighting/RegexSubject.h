// The subject text handed to QRegularExpression. PCRE2 refuses a whole
// subject that holds an unpaired surrogate (every match fails); such units
// are replaced by U+FFFD in a copy of the same length, so positions stay put
// and the rest of the text is still matched.
#pragma once

#include <QString>
#include <QStringView>

class RegexSubject
{
public:
    explicit RegexSubject(QStringView text);

    QStringView view() const { return repaired.isNull() ? original : QStringView(repaired); }

private:
    QStringView original;
    QString repaired;
};
