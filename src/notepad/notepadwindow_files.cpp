// The notepad's file operations: its own Open/New, Close, Save and Exit,
// and the load and the main-window save that the main window runs.

#include <filesystem>

#include "jobs/selection.h"
#include "notepad/core/notepadfile.h"
#include "notepad/notepadwindow.h"
#include "ui/filefilters.h"
#include "ui/messages.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::notepad {

using ui::Prompter;

namespace {

QString unsavableCharacter(const QString& editor, qsizetype at)
{
    const char32_t code = editor.at(at).isHighSurrogate() && at + 1 < editor.size()
                              ? QChar::surrogateToUcs4(editor.at(at), editor.at(at + 1))
                              : editor.at(at).unicode();
    return QStringLiteral("THE TEXT HOLDS A CHARACTER THAT A FILE OF THIS EDITOR CANNOT HOLD (U+%1). "
                          "IT IS NOW SELECTED; REPLACE IT, THEN SAVE AGAIN.")
        .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace

void NotepadWindow::load(const std::filesystem::path& path, const char* tooLargeReport, bool beepFirst)
{
    auto loaded = loadFile(env_, path);
    if (!loaded) {
        shell_.prompter().error(this, ui::kMessageTitle, QString::fromStdString(loaded.message()));
        return;
    }
    if (loaded.value().tooLarge) {
        if (beepFirst)
            shell_.prompter().beep();
        shell_.prompter().error(this, ui::kMessageTitle, QString::fromLatin1(tooLargeReport));
        empty(kUntitledCaption);
        refusedFile_ = path;
        return;
    }
    activeBox()->setBytes(QByteArray::fromStdString(loaded.value().bytes));
    showFileCaption(path);
    state_.notepadChanged = false;
    refusedFile_.clear();
}

// What the save-as dialog starts with: the selected file, or the last name
// saved. Never a file whose text the notepad does not hold (one too large
// to load, or a selection of several): Enter, Enter would replace it with
// what was typed. Its directory is offered instead, with no name.
std::filesystem::path NotepadWindow::proposedSaveName() const
{
    const jobs::Selection& s = state_.selection;
    if (s.multiple())
        return s.directoryWithSeparator();
    const std::filesystem::path proposed = s.empty() ? state_.lastSaveName : s.paths().front();
    if (!refusedFile_.empty() && proposed == refusedFile_) {
        std::error_code ignored;
        return std::filesystem::absolute(proposed, ignored).remove_filename();
    }
    return proposed;
}

void NotepadWindow::setSelection(const std::filesystem::path& path)
{
    state_.selection = path.empty() ? jobs::Selection{} : jobs::Selection::single(path);
    shell_.showSelection();
    emit selectionChanged();
}

void NotepadWindow::notepadOpen()
{
    if (!maybeSave())
        return;
    // The selection stays until a name is chosen: a cancelled dialog
    // changes nothing, so the file label never names a file that is not
    // selected.
    const std::filesystem::path file = shell_.prompter().openFile(this, QStringLiteral("Open"), ui::notepadOpenFilters());
    if (file.empty())
        return;
    setSelection(file);
    load(file, kFileTooLarge);
}

void NotepadWindow::notepadClose()
{
    if (!maybeSave())
        return;
    empty(kUntitledCaption);
    setSelection({});
}

void NotepadWindow::notepadExit()
{
    if (!maybeSave())
        return;
    empty(kUntitledCaption);
    // The selection stays, so PAD ON shows the file again.
    closeWindow();
}

std::filesystem::path NotepadWindow::notepadSave()
{
    return save(SaveKind::Notepad, this);
}

std::filesystem::path NotepadWindow::mainWindowSave()
{
    return save(SaveKind::MainWindow, shell_.dialogParent());
}

// Both saves: the save-as dialog until a name is accepted, the overwrite
// question for a file that holds something, then the safe replacement.
std::filesystem::path NotepadWindow::save(SaveKind kind, QWidget* parent)
{
    NotepadBox* box = activeBox();
    const Encoded encoded = box->bytes();
    if (!encoded.bytes) {
        // Nothing of the text may be replaced silently: the user sees where.
        const QString text = box->editorText();
        QTextCursor c = box->textCursor();
        c.setPosition(static_cast<int>(encoded.badPosition));
        c.setPosition(static_cast<int>(encoded.badPosition + (text.at(encoded.badPosition).isHighSurrogate() ? 2 : 1)),
                      QTextCursor::KeepAnchor);
        box->setTextCursor(c);
        shell_.prompter().error(parent, ui::kMessageTitle, unsavableCharacter(text, encoded.badPosition));
        return {};
    }

    std::filesystem::path proposed = proposedSaveName();
    const bool wasChanged = state_.notepadChanged;
    for (;;) {
        const std::filesystem::path file =
            shell_.prompter().saveFile(parent, QStringLiteral("Save As"), ui::mainDialogFilters(), proposed);
        if (file.empty()) {
            shell_.prompter().beep();
            return {};
        }
        state_.lastSaveName = file;
        if (kind == SaveKind::Notepad)
            state_.notepadChanged = false;

        auto length = existingLength(file);
        if (!length) {
            shell_.prompter().error(parent, ui::kMessageTitle, QString::fromStdString(length.message()));
            return {};
        }
        if (length.value() > 0) {
            const auto answer = shell_.prompter().message(
                parent, Prompter::Icon::Question, ui::kMessageTitle, QStringLiteral("Overwrite %1?").arg(ui::shownName(ui::shownBytes(file.native()))),
                kind == SaveKind::Notepad ? Prompter::Buttons::YesNo : Prompter::Buttons::YesNoCancel,
                Prompter::Answer::No);
            if (answer == Prompter::Answer::Cancel)
                return {};
            if (answer != Prompter::Answer::Yes) {
                proposed = file;
                continue;
            }
            if (kind == SaveKind::MainWindow) {
                // The label names the file now; the selection goes with it,
                // so the label never shows a file the commands would not use.
                setSelection(file);
                showFileCaption(file);
            }
        }

        if (Status s = saveFile(env_, file, std::string_view(encoded.bytes->constData(),
                                                                     static_cast<std::size_t>(encoded.bytes->size())));
            !s) {
            // The old file is intact, and the text is still unsaved.
            if (kind == SaveKind::Notepad)
                state_.notepadChanged = wasChanged;
            shell_.prompter().error(parent, ui::kMessageTitle, QString::fromStdString(s.message()));
            return {};
        }
        if (file == refusedFile_)
            refusedFile_.clear();  // it holds the notepad's text now
        if (kind == SaveKind::Notepad) {
            showFileCaption(file);
            setSelection(file);
        }
        return file;
    }
}

}  // namespace talvorin::notepad
