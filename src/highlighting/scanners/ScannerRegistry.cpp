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
    {u"cpp", nullptr},

    {u"cson", scanCSON},

    {u"javascript", scanJavaScript},

    {u"json", scanPlainJSON},

    {u"python", scanPython},

    {u"swift", scanSwift},

    {u"rust", nullptr},

    {u"perl", nullptr},

    {u"html", nullptr},

    {u"java", nullptr},

    {u"go", nullptr},

    {u"typescript", scanJavaScript},

    {u"shell", nullptr},

    {u"css", nullptr},

    {u"markdown", scanMarkdown},

    {u"csharp", nullptr},

    {u"kotlin", nullptr},

    {u"sql", scanSQL},

    {u"yaml", nullptr},

    {u"toml", nullptr},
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
