// The notepad's Print and its OPTIONS menu: the text and background
// colours, the font and word wrap. All of it acts on the active box.

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QTextBlock>
#include <QTextLayout>

#include "notepad/palettedialog.h"
#include "notepad/lineprinter.h"
#include "notepad/printdialog.h"
#include "notepad/notepadwindow.h"
#include "ui/messages.h"
#include "ui/shell.h"

namespace talvorin::notepad {

namespace {

const char* const kCopiesOutOfRange = "THE NUMBER OF COPIES MUST BE FROM 0 TO 32767. NOTHING WAS PRINTED.";
const char* const kChooseQueue = "NO PRINTER IS SET AS THE DEFAULT. PRINT ON:";

// The four font attributes a box shows: name, size, weight and slant.
void applyFont(const QFont& from, NotepadBox& to)
{
    QFont f = to.font();
    f.setFamily(from.family());
    if (from.pointSizeF() > 0)
        f.setPointSizeF(from.pointSizeF());
    else if (from.pixelSize() > 0)
        f.setPixelSize(from.pixelSize());
    f.setWeight(from.weight());
    f.setItalic(from.italic());
    to.setFont(f);
}

void setColour(NotepadBox& box, QPalette::ColorRole role, const QColor& colour)
{
    QPalette pal = box.palette();
    pal.setColor(role, colour);
    box.setPalette(pal);
}

}  // namespace

QStringList NotepadWindow::printLines(bool selection) const
{
    NotepadBox* b = activeBox();
    if (selection)
        return b->textCursor().selectedText().split(kBreak);
    QStringList lines;
    const bool wraps = b->lineWrapMode() != QPlainTextEdit::NoWrap;
    QAbstractTextDocumentLayout* layout = b->document()->documentLayout();
    for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (wraps) {
            layout->blockBoundingRect(block);  // lays the block out if it is not yet
            const QTextLayout* blockLayout = block.layout();
            if (blockLayout && blockLayout->lineCount() > 0) {
                for (int i = 0; i < blockLayout->lineCount(); ++i) {
                    const QTextLine line = blockLayout->lineAt(i);
                    lines << text.mid(line.textStart(), line.textLength());
                }
                continue;
            }
        }
        lines << text;
    }
    return lines;
}

void NotepadWindow::print()
{
    state_.printCopies = 1;
    state_.printSelection = false;
    bool outOfRange = false;
    {
        PrintDialog dialog(state_, this);
        dialog.exec();
        outOfRange = dialog.copiesOutOfRange();
    }
    NotepadBox* box = activeBox();
    box->setFocus();
    if (outOfRange) {
        shell_.prompter().error(this, ui::kMessageTitle, QString::fromLatin1(kCopiesOutOfRange));
        return;
    }
    if (state_.printCopies <= 0)
        return;
    // Queues, but none the default: the user picks one, rather than being
    // told that no printer is set up.
    const QStringList queues = printer_->queuesToOffer();
    if (!queues.isEmpty()) {
        const QString queue = shell_.prompter().choice(this, ui::kMessageTitle, QString::fromLatin1(kChooseQueue),
                                                       queues, queues.contains(lastQueue_) ? lastQueue_ : queues.front());
        if (queue.isEmpty())
            return;
        lastQueue_ = queue;
    }
    printer_->setQueue(queues.isEmpty() ? QString() : lastQueue_);
    // Taken once: every copy prints the same lines.
    const QStringList lines = paperLines(printLines(state_.printSelection), !state_.printSelection);
    for (int copy = 0; copy < state_.printCopies; ++copy) {
        const QString error = printer_->printJob(lines);
        if (error.isEmpty())
            continue;
        QString report = error.toUpper();
        if (copy > 0)
            report += QStringLiteral(" COPIES PRINTED BEFORE THE ERROR: %1.").arg(copy);
        shell_.prompter().error(this, ui::kMessageTitle, report);
        return;
    }
}

void NotepadWindow::chooseColour(bool foreground)
{
    {
        PaletteDialog palette(state_.chosenColour,
                          foreground ? QStringLiteral("Foreground Color Palette")
                                     : QStringLiteral("Background Color Palette"),
                          this);
        palette.exec();
    }
    if (state_.chosenColour == -1)
        return;
    setColour(*activeBox(), foreground ? QPalette::Text : QPalette::Base,
              PaletteDialog::fromValue(state_.chosenColour));
}

void NotepadWindow::chooseFont()
{
    NotepadBox* box = activeBox();
    const auto font = shell_.prompter().font(this, box->font());
    if (!font || font->family().isEmpty())
        return;
    applyFont(*font, *box);
}

// Shows the other box with the look and the text of this one. The newly
// shown box keeps its own size until the window is next resized.
void NotepadWindow::wordWrap()
{
    const int from = box(0)->isHidden() ? 1 : 0;
    const int to = 1 - from;
    NotepadBox& source = *box(from);
    NotepadBox& target = *box(to);
    state_.notepadActiveBox = to;
    source.hide();
    target.show();
    applyFont(source.font(), target);
    setColour(target, QPalette::Base, source.palette().color(QPalette::Base));
    setColour(target, QPalette::Text, source.palette().color(QPalette::Text));
    // Setting a text equal to the one the box holds is no change: it runs
    // no change rule, so switching back and forth after a save asks nothing.
    const QString text = source.editorText();
    if (target.editorText() != text || target.lineEnd() != source.lineEnd())
        target.setEditorText(text, source.lineEnd());  // runs the change rule
    target.moveCursor(QTextCursor::Start);
    target.setFocus();
}

}  // namespace talvorin::notepad
