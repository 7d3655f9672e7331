#include "ui/shownnames.h"

#include <QLocale>
#include <QStringList>

namespace talvorin::ui {

namespace {

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

QString shownName(const QString& name)
{
    bool quote = false;
    for (const QChar c : name)
        quote = quote || c.isSpace() || c == QLatin1Char('"');
    if (!quote)
        return name;
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString shownSelection(const jobs::Selection& selection)
{
    if (selection.empty())
        return {};
    if (!selection.multiple())
        return shownName(fromStd(selection.paths().front().string()));
    QStringList parts{shownName(fromStd(selection.directory))};
    for (const std::string& name : selection.names)
        parts << shownName(fromStd(name));
    return parts.join(QLatin1Char(' '));
}

QString listedSelection(const jobs::Selection& selection)
{
    if (!selection.multiple())
        return shownSelection(selection);
    QString out = shownName(fromStd(selection.directory));
    const std::size_t count = selection.names.size();
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = shownName(fromStd(selection.names[i]));
        if (i > 0 && out.size() + 1 + name.size() > kListedCharacters) {
            const std::size_t more = count - i;
            return out + (more == 1 ? QStringLiteral(" \u2026 and 1 more file")
                                    : QStringLiteral(" \u2026 and %1 more files").arg(more));
        }
        out += QLatin1Char(' ') + name;
    }
    return out;
}

QString selectionSummary(const jobs::Selection& selection)
{
    if (selection.empty())
        return QStringLiteral("No file selected");
    if (!selection.multiple())
        return QStringLiteral("1 file selected: %1").arg(shownSelection(selection));
    return QStringLiteral("%1 files selected in %2")
        .arg(QLocale().toString(static_cast<qulonglong>(selection.names.size())),
             shownName(fromStd(selection.directory)));
}

}  // namespace talvorin::ui
