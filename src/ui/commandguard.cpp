#include "ui/commandguard.h"

#include <QApplication>
#include <QMenu>
#include <utility>

#include "ui/inputevents.h"
#include "ui/prompter.h"

namespace talvorin::ui {

CommandGuard::CommandGuard(Prompter& prompter, QObject* parent) : QObject(parent), prompter_(prompter)
{
    qApp->installEventFilter(this);
}

CommandGuard::~CommandGuard()
{
    qApp->removeEventFilter(this);
}

void CommandGuard::addWindow(QWidget* window)
{
    windows_.emplace_back(window);
}

bool CommandGuard::run(const std::function<void()>& command)
{
    if (busy_)
        return false;
    busy_ = true;
    // Hiding the pressed button (ENCRYPT, say) moves the focus along the
    // chain; it comes back here, so a second key press acts on the same
    // control again and not on its neighbour.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    command();
    busy_ = false;
    if (focus && focus->isVisible() && focus->isEnabled()) {
        QWidget* now = QApplication::focusWidget();
        if (!now || now->window() == focus->window())
            focus->setFocus(Qt::OtherFocusReason);
    }
    if (pendingEnd_) {
        auto end = std::exchange(pendingEnd_, nullptr);
        ending_.store(false, std::memory_order_release);
        run(end);
    }
    return true;
}

void CommandGuard::endAfterCommand(std::function<void()> action)
{
    if (!busy_) {
        run(action);
        return;
    }
    pendingEnd_ = std::move(action);
    ending_.store(static_cast<bool>(pendingEnd_), std::memory_order_release);
}

// A target is held when it lies in a registered window, or in a menu that
// one of them owns (its bar's drop-downs, a context menu of its controls).
// The command's own dialogs are top-level windows of their own and pass,
// and so do the menus they own.
bool CommandGuard::isHeld(QObject* target) const
{
    QObject* o = target;
    while (o && !o->isWidgetType())
        o = o->parent();  // an action: its menu or bar
    auto* w = static_cast<QWidget*>(o);
    while (w) {
        QWidget* top = w->window();
        if (!qobject_cast<QMenu*>(top)) {
            for (const auto& held : windows_)
                if (held == top)
                    return true;
            return false;
        }
        w = top->parentWidget();
    }
    return false;
}

bool CommandGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (busy_ && isUserInput(event->type()) && isHeld(watched)) {
        if (isDeliberateInput(event))
            prompter_.beep();
        // Accepted so that it goes no further up; a drag is refused.
        const auto t = event->type();
        event->setAccepted(t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop);
        return true;
    }
    if (clickFocusedButtonOnEnter(watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace talvorin::ui
