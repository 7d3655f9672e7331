/*
 * Converts between a file's Windows-1252 bytes and the text an editor shows. Control characters
 * become visible pictures, and line ends of the file's kind become kBreak; in a CR LF text a lone
 * LF is shown as a picture and so survives a save. The same LineEnd must be given in both
 * directions, or the line ends change. Clipboard text takes a path of its own, where a line end of
 * any kind breaks.
 */
#include "notepad/notepadtext.h"

#include "common/cp1252.h"

namespace talvorin::notepad {

namespace {

constexpr char16_t kPictureBase = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

bool isPictured(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7F;
}

QChar pictureOf(char16_t c)
{
    // Pictures follow the order of their controls, so 0x01 becomes U+2401. 0x7F lies outside that
    // run and needs its own.
    return QChar(c == 0x7F ? kDeletePicture : static_cast<char16_t>(kPictureBase + c));
}

// The control a picture stands for, or 0xFFFF for any other character.
char16_t controlOf(char16_t c)
{
    if (c >= kPictureBase && c < kPictureBase + 0x20)
        return static_cast<char16_t>(c - kPictureBase);
    if (c == kDeletePicture)
        return 0x7F;
    // 0 cannot mean "none", as it is the control that U+2400 stands for.
    return 0xFFFF;
}

// Breaks lines at `end` only, or with no `end` at a line end of any kind.
QString toEditor(const QString& text, std::optional<LineEnd> end)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool crLf = c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n';
        bool breaks = false;
        if (!end)
            breaks = c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
        else if (*end == LineEnd::CrLf)
            breaks = crLf;
        else
            breaks = c == (*end == LineEnd::Lf ? u'\n' : u'\r');
        // For "a\r\nb\nc", CrLf gives one break and U+240A for the lone LF; no `end` gives two
        // breaks. The extra step over the LF keeps a CR LF from counting twice.
        if (breaks) {
            out.append(kBreak);
            if (crLf)
                ++i;
        } else if (isPictured(c)) {
            out.append(pictureOf(c));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

}  // namespace

// Goes by presence, not by number: a single CR LF decides, even among many lone LFs. It must be
// tested first, since it contains both other kinds. Bytes without a line end get CrLf.
LineEnd dominantLineEnd(const QByteArray& bytes)
{
    if (bytes.contains("\r\n"))
        return LineEnd::CrLf;
    if (bytes.contains('\n'))
        return LineEnd::Lf;
    if (bytes.contains('\r'))
        return LineEnd::Cr;
    return LineEnd::CrLf;
}

QString lineEndCharacters(LineEnd end)
{
    switch (end) {
    case LineEnd::CrLf: return QStringLiteral("\r\n");
    case LineEnd::Lf: return QStringLiteral("\n");
    case LineEnd::Cr: return QStringLiteral("\r");
    }
    return {};
}

QString charactersToEditor(const QString& characters, LineEnd end)
{
    return toEditor(characters, end);
}

QString editorToCharacters(const QString& editor, LineEnd end)
{
    const QString lineEnd = lineEndCharacters(end);
    QString out;
    out.reserve(editor.size() + editor.size() / 8);
    for (const QChar ch : editor) {
        const char16_t c = ch.unicode();
        if (ch == kBreak)
            out.append(lineEnd);
        else if (const char16_t control = controlOf(c); control != 0xFFFF)
            out.append(QChar(control));
        else
            out.append(ch);
    }
    return out;
}

QString bytesToEditor(const QByteArray& bytes, LineEnd end)
{
    QString characters;
    characters.reserve(bytes.size());
    // The cast to unsigned matters: where char is signed, a byte from 0x80 up would be negative.
    for (const char b : bytes)
        characters.append(QChar(static_cast<char16_t>(cp1252::toUnicode(static_cast<std::uint8_t>(b)))));
    return charactersToEditor(characters, end);
}

Encoded editorToBytes(const QString& editor, LineEnd end)
{
    const QByteArray lineEnd = lineEndCharacters(end).toLatin1();
    QByteArray out;
    out.reserve(editor.size() + editor.size() / 8);
    const qsizetype n = editor.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = editor.at(i);
        if (ch == kBreak) {
            out.append(lineEnd);
            continue;
        }
        if (const char16_t control = controlOf(ch.unicode()); control != 0xFFFF) {
            out.append(static_cast<char>(control));
            continue;
        }
        char32_t code = ch.unicode();
        if (ch.isHighSurrogate() && i + 1 < n && editor.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(ch, editor.at(i + 1));
        const auto b = cp1252::fromUnicode(code);
        // The first character without a byte ends the conversion, returning its index in the
        // editor text and no bytes: "a", a break and a Greek omega give 2. Surrogates always stop
        // here, so each unit that passes is one character.
        if (!b || ch.isSurrogate())
            return {std::nullopt, i};
        out.append(static_cast<char>(*b));
    }
    return {std::move(out), -1};
}

// Counts without encoding, as each unit is one byte except a break in CrLf: "ab", break, "c" is 4
// units and 5 bytes.
qsizetype byteCount(const QString& editor, LineEnd end)
{
    const qsizetype extra = end == LineEnd::CrLf ? editor.count(kBreak) : 0;
    return editor.size() + extra;
}

QString externalToEditor(const QString& text)
{
    return toEditor(text, std::nullopt);
}

QString editorToExternal(const QString& editor)
{
    // Pictures stay pictures, so text copied out and pasted back through externalToEditor is
    // unchanged.
    QString out = editor;
    out.replace(kBreak, QLatin1Char('\n'));
    return out;
}

bool isControlPicture(QChar c)
{
    return controlOf(c.unicode()) != 0xFFFF;
}

}  // namespace talvorin::notepad
