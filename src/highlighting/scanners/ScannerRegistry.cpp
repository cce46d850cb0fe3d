// The dispatch table from language id to scanner. One line per id; an id
// whose scanner is not written yet is null and falls back to the mode-driven
// colouring. The blank lines keep edits to neighbouring rows from colliding
// when several people add scanners at once.
#include "highlighting/scanners/ScannerRegistry.h"

#include "highlighting/scanners/Scanners.h"

namespace
{

void scanCSON(ScanContext& context)
{
    scanJSON(context, true);
}
void scanPlainJSON(ScanContext& context)
{
    scanJSON(context, false);
}

struct ScannerEntry {
    QStringView id;
    ScannerFunction scanner;
};

// clang-format off
const ScannerEntry kScanners[] = {
    {u"cpp", scanCpp},

    {u"cson", scanCSON},

    {u"javascript", scanJavaScript},

    {u"json", scanPlainJSON},

    {u"python", scanPython},

    {u"swift", scanSwift},

    {u"rust", scanRust},

    {u"perl", scanPerl},

    {u"html", scanHTML},

    {u"java", scanJava},

    {u"go", scanGo},

    {u"typescript", scanJavaScript},

    {u"shell", scanShell},

    {u"css", scanCSS},

    {u"markdown", scanMarkdown},

    {u"csharp", scanCSharp},

    {u"kotlin", scanKotlin},

    {u"sql", scanSQL},

    {u"yaml", scanYAML},

    {u"toml", scanTOML},
};
// clang-format on

} // namespace

ScannerFunction scannerForLanguage(QStringView languageId)
{
    for (const ScannerEntry& entry : kScanners) {
        if (entry.id == languageId)
            return entry.scanner;
    }
    return nullptr;
}
