#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace talvorin::ui {

// Windows-1252 bytes (a file the notepad loads, a transformed text) as the
// text a widget shows; every byte has its character.
QString fromCp1252(const QByteArray& bytes);

// The text as Windows-1252 bytes, or nothing when a character has no byte
// in the set (a character is never silently replaced).
std::optional<QByteArray> toCp1252(const QString& text);

}  // namespace talvorin::ui
