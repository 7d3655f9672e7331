// The Edit menu: cut, copy and paste on the active box, through the system
// clipboard, with the size limit on pasting.

#include <QApplication>
#include <QClipboard>

#include "notepad/core/notepadfile.h"
#include "notepad/notepadwindow.h"
#include "ui/messages.h"
#include "ui/shell.h"

namespace talvorin::notepad {

using ui::Prompter;

void NotepadWindow::editItem(int index)
{
    NotepadBox* box = activeBox();
    QClipboard* clipboard = QApplication::clipboard();
    switch (index) {
    case 0:  // cut
    case 1:  // copy
        clipboard->clear();
        clipboard->setText(box->selectedExternalText());
        if (index == 0)
            box->replaceSelectedEditorText(QString());
        return;
    case 2: {  // paste
        const QString pasted = externalToEditor(clipboard->text());
        if (box->byteLength() + byteCount(pasted, box->lineEnd()) > static_cast<qsizetype>(kSizeLimit)) {
            shell_.prompter().message(this, Prompter::Icon::None, ui::kMessageTitle, kTooLargeToPaste,
                                      Prompter::Buttons::Ok);
            return;
        }
        box->replaceSelectedEditorText(pasted);
        return;
    }
    default:
        return;
    }
}

}  // namespace talvorin::notepad
