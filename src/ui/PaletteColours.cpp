/*
 * Measures how far two colours stand apart by their relative luminance, and shifts a colour's
 * lightness until it stands out enough from its background. The three palette functions pass a
 * starting colour and the active window colour to readableOn(), which tests each candidate with
 * contrastRatio().
 */
#include "ui/PaletteColours.h"

#include <algorithm>
#include <cmath>

namespace vornix {

namespace {

// Undoes the sRGB transfer curve for a channel in 0..1, since luminance is a weighted sum of
// linear light.
double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

constexpr int LIGHTNESS_STEPS = 40;

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio) {
    if (contrastRatio(wanted, background) >= ratio) return wanted;
    // Away from the background: towards white on a dark one, towards black on a light one.
    const bool lighten = luminance(background) < 0.18;
    // Only the lightness moves, in 40 even steps towards white or black. From 0.4, step 10 has t =
    // 0.25 and gives 0.4 + 0.6 * 0.25 = 0.55 when lightening, 0.4 * 0.75 = 0.3 when darkening.
    const QColor hsl = wanted.toHsl();
    const double start = hsl.lightnessF();
    for (int step = 1; step <= LIGHTNESS_STEPS; ++step) {
        const double t = static_cast<double>(step) / LIGHTNESS_STEPS;
        const double lightness = lighten ? start + (1.0 - start) * t : start * (1.0 - t);
        const QColor candidate = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(),
                                                  static_cast<float>(lightness), hsl.alphaF());
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    // The result may fall short of a high `ratio`. The default 4.5 can be met on any background:
    // at the 0.18 limit white gives 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6.
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}

QColor linkColour(const QPalette& palette) {
    return readableOn(palette.color(QPalette::Active, QPalette::Link),
                      palette.color(QPalette::Active, QPalette::Window));
}

QColor warningColour(const QPalette& palette) {
    return readableOn(QColor(0x8a, 0x4b, 0x00), palette.color(QPalette::Active, QPalette::Window));
}

QColor failureColour(const QPalette& palette) {
    return readableOn(QColor(0xc0, 0x39, 0x2b), palette.color(QPalette::Active, QPalette::Window));
}

}  // namespace vornix
