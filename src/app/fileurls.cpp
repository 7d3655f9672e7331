/*
 * Unescapes the URL's fully encoded path, plain ASCII, straight to bytes, without decoding text.
 */
#include "app/fileurls.h"

#include <QByteArray>

namespace talvorin::app {

std::string localFileBytes(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

}  // namespace talvorin::app
