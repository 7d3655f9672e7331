#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <vector>

namespace talvorin::ui {

class Prompter;

// Lets one command run at a time, for every window of the program. A
// command yields to the event loop (the working indicator, a sharing job,
// its own dialogs), so while it runs the guard holds the input aimed at
// every registered window and its menus: clicks, keys, shortcuts and drags
// are dropped, with one beep for each dropped press. Windows still paint.
// The command's own dialogs are windows of their own and stay usable.
//
// It also gives every window, registered or not, the Enter key on a
// focused button, and gives the focus back to the control that started a
// command once the command is over.
class CommandGuard : public QObject {
    Q_OBJECT
public:
    // `prompter` gives the beep. The guard watches the whole application
    // from its construction to its destruction.
    explicit CommandGuard(Prompter& prompter, QObject* parent = nullptr);
    ~CommandGuard() override;

    // A top-level window to hold while a command runs. It leaves by being
    // destroyed.
    void addWindow(QWidget* window);

    bool busy() const { return busy_; }

    // Runs `command` unless one is running already (then it does nothing
    // and returns false). A command started from within a command, like a
    // question asked on the way, is part of it and is called directly.
    bool run(const std::function<void()>& command);

    // Ends the program (or whatever `action` does) as soon as the running
    // command is over; at once when none runs. Commands look at
    // endRequested() to stop at their next safe point.
    void endAfterCommand(std::function<void()> action);
    // May be asked from a command's worker thread.
    bool endRequested() const { return ending_.load(std::memory_order_acquire); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isHeld(QObject* target) const;

    Prompter& prompter_;
    std::vector<QPointer<QWidget>> windows_;
    bool busy_ = false;
    std::function<void()> pendingEnd_;
    std::atomic<bool> ending_{false};
};

}  // namespace talvorin::ui
