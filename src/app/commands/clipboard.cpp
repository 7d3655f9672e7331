#include "app/commands/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace talvorin::app::commands {

namespace {
constexpr const char* kCannotRead = "THE CLIPBOARD CANNOT BE READ.";
constexpr const char* kCannotWrite = "THE CLIPBOARD CANNOT BE WRITTEN.";
}  // namespace

Result<QString> SystemClipboard::text()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return Status::error(kCannotRead);
    // No data, or data without text (a picture), is a clipboard without
    // text. Qt reports no read failure: an owner that does not answer in
    // time gives no data either.
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return QString();
    return clipboard->text(QClipboard::Clipboard);
}

Status SystemClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return Status::error(kCannotWrite);
    // No clear first: setting replaces the content in one step, so a failed
    // write leaves the old content where it was.
    clipboard->setText(text, QClipboard::Clipboard);
    // Qt reports no failure (on X11 another program may keep the selection);
    // what the clipboard now gives back tells.
    if (clipboard->text(QClipboard::Clipboard) != text)
        return Status::error(kCannotWrite);
    return Status::ok();
}

}  // namespace talvorin::app::commands
