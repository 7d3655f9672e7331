/*
 * Classifies events for a filter that holds input, and lets Enter click a focused button. The
 * deliberate inputs are a subset of the user inputs, and no state is kept between calls.
 */
#include "ui/inputevents.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace talvorin::ui {

bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

bool isDeliberateInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        return true;
    case QEvent::KeyPress:
        return !static_cast<const QKeyEvent*>(event)->isAutoRepeat();
    default:
        return false;
    }
}

bool clickFocusedButtonOnEnter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // The keypad's Enter carries KeypadModifier, so that one is ignored; Enter with Ctrl, Alt or
    // Shift is left to others.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Check boxes and radio buttons are abstract buttons too, but Enter does not click them.
    if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
        return false;
    // Keys go to the focused widget, so the button is the focused one.
    if (!button->isEnabled() || !button->isVisible())
        return false;
    // Slots connected directly run before click() returns and may delete the button, so it is not
    // touched afterwards.
    button->click();
    return true;
}

}  // namespace talvorin::ui
