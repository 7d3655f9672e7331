#pragma once

#include <QRect>

namespace talvorin::ui {

// Windows are laid out in twips; 15 of them make one logical pixel. Rounded
// to the nearest pixel, halves away from zero, so a negative place (the
// trash frame's -60) lands where its positive mirror would.
constexpr int px(int twips)
{
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}

constexpr QRect twipRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

}  // namespace talvorin::ui
