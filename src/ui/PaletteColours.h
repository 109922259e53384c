// Colours that stay readable in any palette, light or dark: a wanted hue (the link's blue, a
// warning's brown, a failure's red) made lighter on a dark background or darker on a light one
// until it stands out from what it is drawn on. Pure functions; main thread.
#pragma once

#include <QColor>
#include <QPalette>

namespace vornix {

// How far two colours stand apart for the eye: 1 (the same) to 21 (black on white), as the
// usual accessibility rules count it (4.5 for text, 3 for lines and large text).
double contrastRatio(const QColor& a, const QColor& b);

inline constexpr double TEXT_CONTRAST = 4.5;
inline constexpr double GRAPHICS_CONTRAST = 3.0;

// `wanted` when it stands out from `background` by `ratio`; otherwise the nearest colour of its
// hue that does (white or black if none does).
QColor readableOn(const QColor& wanted, const QColor& background, double ratio = TEXT_CONTRAST);

// Text on the palette's window background (its active colours: a control switched off for a
// moment keeps them).
QColor linkColour(const QPalette& palette);
QColor warningColour(const QPalette& palette);
QColor failureColour(const QPalette& palette);

}  // namespace vornix
