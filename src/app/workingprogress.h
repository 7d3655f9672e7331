#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>

#include "ui/shell.h"

class QFrame;
class QLabel;
class QProgressBar;

namespace talvorin::app {

// "3.4 of 80 MB": `done` in the unit of `total`, with a decimal below ten.
QString amountOf(std::uint64_t done, std::uint64_t total);

// How far a command has come, shown over the working panel's own picture
// and caption: the file's name, a bar for the command's bytes and a count,
// "12 of 200 files, 3.4 of 80 MB" (the bytes alone for one file; the files
// alone for a command that counts them); before a file command begins,
// while it looks at its files, "1200 of 20000 files checked", the bar by
// files. It shows
// only once the command has worked for longer than the delay, so a short
// command looks as it always did.
class WorkingProgress : public QWidget {
    Q_OBJECT
public:
    // Lies over the whole of `panel`, hidden.
    explicit WorkingProgress(QFrame* panel);

    // A command begins its files: hidden, the delay counted from now.
    void start();
    void report(const ui::JobProgress& progress);
    // The command is over.
    void stop();
    // The user closed the window: the program ends after the file in hand,
    // which the piece names so; false when it runs on after all.
    void setClosing(bool closing);

    void setDelay(int milliseconds) { delayMs_ = milliseconds; }

private:
    QElapsedTimer clock_;
    int delayMs_ = 500;
    QLabel* name_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QString fullName_;
    QString countText_;
    bool closing_ = false;

    void showName();
    void showCaption();
};

}  // namespace talvorin::app
