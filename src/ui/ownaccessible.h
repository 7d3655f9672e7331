#pragma once

#include <QAccessible>
#include <QObject>

namespace talvorin::ui {

// Makes assistive technology see `object` through `Interface`, which
// `factory` builds for its class. The factory goes in once per program; an
// interface Qt made while the object was still being built is its base
// class's, so it is dropped and the next query makes the object's own.
template <class Interface, QAccessible::InterfaceFactory factory>
void useOwnAccessible(QObject* object)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
        made && !dynamic_cast<Interface*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace talvorin::ui
