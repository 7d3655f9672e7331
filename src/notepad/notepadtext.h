#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// How the notepad shows a file's bytes, and back. Each byte is its
// Windows-1252 character (common/cp1252, the program's one mapping). One
// byte sequence, the file's line end, is a line break in the editor; every
// other CR or LF, and the other controls a text widget would act on or drop
// (0x00-0x1F but TAB, and 0x7F), show as their control pictures U+2400 + b
// (U+2421 for 0x7F). So an unedited file saves back byte for byte, and an
// edit changes only the bytes edited.
//
// "Editor text" below is that form: U+2029 for a break, pictures for the
// controls; "characters" is the bytes' own characters, line ends and
// controls as they are.
namespace talvorin::notepad {

enum class LineEnd { CrLf, Lf, Cr };

inline constexpr QChar kBreak = QChar::ParagraphSeparator;

// The file's line end: CR LF if it has any, else LF if it has any, else CR
// if it has any; CR LF for a file without line ends (the platform's text boxes).
LineEnd dominantLineEnd(const QByteArray& bytes);
QString lineEndCharacters(LineEnd end);

// Characters (bytes as Windows-1252, or any text from outside) as editor
// text, breaking lines only at `end`.
QString charactersToEditor(const QString& characters, LineEnd end);
// And back: a break is `end`, a picture its control.
QString editorToCharacters(const QString& editor, LineEnd end);

QString bytesToEditor(const QByteArray& bytes, LineEnd end);

struct Encoded {
    std::optional<QByteArray> bytes;  // nothing when a character has no byte
    qsizetype badPosition = -1;       // then: its index in the editor text
};
Encoded editorToBytes(const QString& editor, LineEnd end);

// What a file's bytes would count: a break counts as its line end's bytes.
qsizetype byteCount(const QString& editor, LineEnd end);

// Whether `c` is the picture of a control byte in editor text.
bool isControlPicture(QChar c);

// Text pasted or dropped in: a line end of any kind is a break, controls
// are pictures.
QString externalToEditor(const QString& text);
// Text copied out: the breaks as the platform's line end.
QString editorToExternal(const QString& editor);

}  // namespace talvorin::notepad
