/*
 * Converts between the bytes of a Windows-1252 text and a QString, one character for each byte.
 */
#include "ui/text1252.h"

#include <QList>

#include "common/cp1252.h"

namespace talvorin::ui {

QString fromCp1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes)
        text.append(QChar(static_cast<char16_t>(cp1252::toUnicode(static_cast<std::uint8_t>(b)))));
    return text;
}

std::optional<QByteArray> toCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // UCS-4 joins a surrogate pair into one character, so an emoji is looked up once, as a whole.
    for (const char32_t c : text.toUcs4()) {
        const auto b = cp1252::fromUnicode(c);
        if (!b)
            return std::nullopt;
        out.append(static_cast<char>(*b));
    }
    return out;
}

}  // namespace talvorin::ui
