#include "ui/shownnames.h"

#include <QLocale>
#include <algorithm>
#include <QStringList>

#include <filesystem>

#include "jobs/wipe.h"
#include "textcrypt/lenientutf8.h"

namespace talvorin::ui {

namespace {

// Where lenient decoding puts a byte that is not UTF-8 (U+DC00 + byte).
constexpr char32_t kStrayByteBase = 0xDC00;

QString hexByte(unsigned byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Past kListedCharacters the rest of the names are counted, not listed: in
// a message's capital words, or in a tooltip's own.
template <class Show>
QString listed(const jobs::Selection& selection, Show show, bool capitals)
{
    QString out = show(selection.directory);
    const std::size_t count = selection.names.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = show(selection.names[i]);
        if (i > 0 && out.size() + 1 + name.size() > kListedCharacters) {
            const std::size_t more = count - i;
            const QString counted = more == 1 ? QStringLiteral(" \u2026 and 1 more file")
                                              : QStringLiteral(" \u2026 and %1 more files").arg(more);
            return out + (capitals ? counted.toUpper() : counted);
        }
        out += QLatin1Char(' ') + name;
    }
    return out;
}

}  // namespace

QString shownBytes(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char32_t c : textcrypt::decodeLenientUtf8(bytes)) {
        if (c >= kStrayByteBase && c <= kStrayByteBase + 0xFF)
            out += hexByte(static_cast<unsigned>(c - kStrayByteBase));
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += hexByte(static_cast<unsigned>(c));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString shownName(const QString& name)
{
    bool quote = false;
    for (const QChar c : name)
        quote = quote || c.isSpace() || c == QLatin1Char('"');
    return quote ? quoted(name) : name;
}

QString shownSelection(const jobs::Selection& selection)
{
    if (selection.empty())
        return {};
    if (!selection.multiple())
        return shownName(shownBytes(selection.paths().front().native()));
    QStringList parts{shownName(shownBytes(selection.directory))};
    for (const std::string& name : selection.names)
        parts << shownName(shownBytes(name));
    return parts.join(QLatin1Char(' '));
}

QString listedSelection(const jobs::Selection& selection)
{
    if (!selection.multiple())
        return shownSelection(selection);
    return listed(selection, [](std::string_view b) { return shownName(shownBytes(b)); }, false);
}

QString quotedName(std::string_view bytes)
{
    return quoted(shownBytes(bytes));
}

QString quotedSelection(const jobs::Selection& selection)
{
    if (selection.empty())
        return {};
    if (!selection.multiple())
        return quotedName(selection.paths().front().native());
    return listed(selection, quotedName, true);
}

QString namedMessage(std::string_view path, std::string_view message)
{
    if (path.empty() || !message.starts_with(path))
        return shownBytes(message);
    std::string_view rest = message.substr(path.size());
    // "<path>: ..." or "<path> (NOW <wipe file>): ..."
    if (!rest.starts_with(": ") && !rest.starts_with(" ("))
        return shownBytes(message);
    QString shown = quotedName(path);
    // The wipe's own name for the file, in the report's text, is as much a
    // name on disk: "<path> (NOW <wipe file>): ..." or "<path>: <wipe file> ...".
    // Only the name the wipe gives a file in its own directory is taken as
    // one, so no text that merely looks like a path is quoted.
    const std::string wipeFile = (std::filesystem::path(path).parent_path() / jobs::kWipeName).native();
    for (const std::string_view lead : {std::string_view(" (NOW "), std::string_view(": ")}) {
        const std::string_view after = rest.substr(std::min(rest.size(), lead.size()));
        if (rest.starts_with(lead) && after.starts_with(wipeFile) && after.size() > wipeFile.size() &&
            (after[wipeFile.size()] == ')' || after[wipeFile.size()] == ' ')) {
            shown += shownBytes(lead) + quotedName(wipeFile);
            rest = after.substr(wipeFile.size());
            break;
        }
    }
    return shown + shownBytes(rest);
}

QString selectionSummary(const jobs::Selection& selection)
{
    if (selection.empty())
        return QStringLiteral("No file selected");
    if (!selection.multiple())
        return QStringLiteral("1 file selected: %1").arg(shownSelection(selection));
    return QStringLiteral("%1 files selected in %2")
        .arg(QLocale().toString(static_cast<qulonglong>(selection.names.size())),
             shownName(shownBytes(selection.directory)));
}

}  // namespace talvorin::ui
