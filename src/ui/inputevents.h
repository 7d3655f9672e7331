#pragma once

#include <QEvent>

class QObject;

namespace talvorin::ui {

// Events by which a user acts on a window: clicks, keys, shortcuts, wheel,
// context menus, drags and touches. Paints, moves of the pointer over a
// window and timers are not among them.
bool isUserInput(QEvent::Type type);

// The user inputs that count as one deliberate act (a press of a button or
// a key, not its release, not a key held down), which a held window answers
// with one beep.
bool isDeliberateInput(const QEvent* event);

// Enter or Return on a focused push or tool button presses it, in every
// window, as Space does. True when the event was used so.
bool clickFocusedButtonOnEnter(QObject* watched, QEvent* event);

}  // namespace talvorin::ui
