/*
 * Overwrites the contents of a QString or QByteArray with zeros, then empties it; the zeroing must
 * come first, while the buffer is still held.
 */
#include "ui/wipe.h"

#include <QByteArray>
#include <QString>

#include "common/securezero.h"

namespace talvorin::ui {

void wipe(QString& secret)
{
    if (!secret.isEmpty())
        secureZero(secret.data(), static_cast<std::size_t>(secret.size()) * sizeof(QChar));
    secret.clear();
}

void wipe(QByteArray& secret)
{
    if (!secret.isEmpty())
        secureZero(secret.data(), static_cast<std::size_t>(secret.size()));
    secret.clear();
}

}  // namespace talvorin::ui
