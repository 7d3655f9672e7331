/*
 * Builds a widget's palette from one background colour, and separately measures how well two
 * colours stand apart: contrastRatio compares the values that relativeLuminance computes from the
 * sRGB channels.
 */
#include "ui/classiccolours.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace talvorin::ui {

void useClassicColours(QWidget* widget, const QColor& background)
{
    // QPalette(colour) derives a whole light-on-dark or dark-on-light set,
    // disabled text included, from the one colour.
    const QPalette classic(background);
    // Starting from the widget's own palette keeps the roles not listed below, the selection
    // colours among them.
    QPalette pal = widget->palette();
    constexpr QPalette::ColorRole kRoles[] = {
        QPalette::Window,   QPalette::WindowText, QPalette::Button, QPalette::ButtonText,
        QPalette::Light,    QPalette::Midlight,   QPalette::Mid,    QPalette::Dark,
        QPalette::Shadow,   QPalette::Base,       QPalette::AlternateBase, QPalette::Text,
        QPalette::BrightText, QPalette::PlaceholderText,
    };
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto role : kRoles)
            pal.setBrush(group, role, classic.brush(group, role));
    widget->setPalette(pal);
}

double relativeLuminance(const QColor& colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The 0.05 keeps the divisor above zero: white and black give 1.05 / 0.05 = 21, in either
    // order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace talvorin::ui
