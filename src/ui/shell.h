#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

#include "common/env.h"
#include "ui/appstate.h"
#include "ui/messages.h"
#include "ui/notepadport.h"
#include "ui/prompter.h"

class QWidget;

namespace talvorin::ui {

// How far a file command has come: the file in hand, `index` of the
// command's `count` files (from 1), and the bytes of that file and of all
// the command's files. A command whose files take no time by their size
// (a delete) counts them instead: each file is one of `allTotal`. While
// `checking`, the command looks at its files before it asks anything:
// `index` of them are checked, and no bytes are counted.
struct JobProgress {
    QString file;
    std::size_t index = 0;
    std::size_t count = 0;
    std::uint64_t fileDone = 0;
    std::uint64_t fileTotal = 0;
    std::uint64_t allDone = 0;
    std::uint64_t allTotal = 0;
    bool inBytes = true;
    bool checking = false;
};

// What a command may ask of the application. Commands talk to this and to
// AppState only, never to a window's widgets; the main window implements
// it, and a test may stand in for it.
class Shell {
public:
    virtual ~Shell() = default;

    // The program-wide state. A command that changes what a control shows
    // says so through the show... calls below.
    virtual AppState& state() = 0;
    virtual Prompter& prompter() = 0;
    // The window the command's dialogs belong to.
    virtual QWidget* dialogParent() = 0;
    // The user asked to end the program while this command runs: it stops
    // at its next safe point. May be asked from the command's worker thread.
    virtual bool endRequested() = 0;

    // The working indicator: hides ENCRYPT and DECRYPT, shows "Working!" in
    // their place and lets it paint before the work starts; and back.
    virtual void showWorking() = 0;
    virtual void hideWorking() = 0;
    // How far the running command has come; told every few tenths of a
    // second while it works.
    virtual void showJobProgress(const JobProgress& progress) = 0;
    // Lets the window system run `times` rounds of pending events.
    virtual void yieldToEvents(int times) = 0;

    // The file label shows state().selection.
    virtual void showSelection() = 0;
    // The backup controls: the box ticked as given (it is ticked while the
    // option is on and while it is being chosen), the menu mark as
    // state().backup.
    virtual void showBackupOption(bool boxTicked) = 0;

    // The notepad, as far as the commands may reach it.
    virtual NotepadPort& notepadPort() = 0;

    // The system calls through which the notepad's saves, delete, wipe and
    // file commands change the disk, and through which a file command
    // first looks at its files; a test may make one of them fail or wait.
    virtual Env& fileEnv() = 0;

    // The common error report: an exclamation box with OK.
    void reportError(const QString& text)
    {
        prompter().error(dialogParent(), QString::fromLatin1(kMessageTitle), text);
    }
};

}  // namespace talvorin::ui
