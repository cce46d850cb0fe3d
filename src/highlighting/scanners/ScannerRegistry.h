// Which scanner colours which language id.
#pragma once

#include <QStringView>

class ScanContext;

using ScannerFunction = void (*)(ScanContext&);

// The scanner of `languageId` (compared exactly, letter case included), or
// null when the id has none and the mode-driven colouring applies.
ScannerFunction scannerForLanguage(QStringView languageId);
