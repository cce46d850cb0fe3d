/*
 * Registers this object as QDesktopServices' URL handler for each scheme given to the constructor,
 * and unregisters those schemes on destruction.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace testsupport
{

UrlRecorder::UrlRecorder(const QStringList& schemes)
    : schemes(schemes)
{
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace testsupport
