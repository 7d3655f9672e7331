#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>

class QFrame;
class QLabel;
class QProgressBar;

namespace talvorin::app {

// How far a sharing job has come, shown over the working panel's own
// picture and caption: the file's name, a bar for its bytes and, for
// several files, "file 3 of 12". It shows only once the command has worked
// for longer than the delay, so a short command looks as it always did.
class WorkingProgress : public QWidget {
    Q_OBJECT
public:
    // Lies over the whole of `panel`, hidden.
    explicit WorkingProgress(QFrame* panel);

    // A command begins its files: hidden, the delay counted from now.
    void start();
    // The file in hand: `done` of `total` bytes, file `index` of `count`.
    void report(const QString& file, std::size_t index, std::size_t count, std::uint64_t done,
                std::uint64_t total);
    // The command is over.
    void stop();

    void setDelay(int milliseconds) { delayMs_ = milliseconds; }

private:
    QElapsedTimer clock_;
    int delayMs_ = 500;
    QLabel* name_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QString fullName_;
};

}  // namespace talvorin::app
