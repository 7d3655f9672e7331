/*
 * Builds a fixed dark QPalette and returns it by value, so each caller gets a copy of its own to
 * change or apply.
 */
#pragma once

#include <QPalette>

namespace talvorin::testing {

// A dark scheme as the desktop themes give it: light text on dark grey.
inline QPalette darkPalette()
{
    // Roles not set below, such as Link, keep the default palette's colours.
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor white(255, 255, 255);
    const QColor disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, Qt::red);
    // The bevel shades keep their order around Button's 53: 80, 66, then 44, 25 and black.
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(44, 44, 44));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::PlaceholderText, disabled);
    // Must follow the calls above: setColor without a group fills all groups, Disabled too, and
    // would turn these greys white again.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

}  // namespace talvorin::testing
