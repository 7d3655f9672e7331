/*
 * Zeroes the current contents of a QString or QByteArray before clear() lets go of them; the size
 * is in bytes, two per QChar.
 */
#include "ui/zerosecret.h"

#include <QByteArray>
#include <QString>

#include "common/securezero.h"

namespace talvorin::ui {

void zeroSecret(QString& secret)
{
    if (!secret.isEmpty())
        secureZero(secret.data(), static_cast<std::size_t>(secret.size()) * sizeof(QChar));
    secret.clear();
}

void zeroSecret(QByteArray& secret)
{
    if (!secret.isEmpty())
        secureZero(secret.data(), static_cast<std::size_t>(secret.size()));
    secret.clear();
}

}  // namespace talvorin::ui
