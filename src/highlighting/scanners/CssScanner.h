// The recognisers of the CSS scanner.
#pragma once

#include <QStringView>

// The end of the run of ASCII letters, digits, "_" and "-" that starts at
// `position` (the position itself when the run is empty).
qsizetype cssNameEnd(QStringView text, qsizetype position);

// Where a number starts: scan::numberEnd, then its unit or "%" (a run of
// ASCII letters, "_" and "%"), as in "12px", "50%" or ".5em".
qsizetype cssNumberEnd(QStringView text, qsizetype position);
