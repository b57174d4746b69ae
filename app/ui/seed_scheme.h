/*
 * Holds one packed colour per role in a plain record and offers two such records, one for light
 * and one for dark, through accessors that return const references.
 */
#pragma once
// The colour roles of the Material 3 tonal scheme generated from the brand seed, light and dark.
// The values live in seed_scheme.cpp, generated once by scripts/generate_seed_scheme.mjs.

#include <QRgb>

// An "on" role is the colour of text and icons drawn over the role it names. All fields share one
// type, so a positional initialiser depends on their order: swapping two would still compile and
// exchange their colours. A role left unset stays 0, which is fully transparent black.
struct ColorRoles {
    QRgb primary = 0;
    QRgb onPrimary = 0;
    QRgb primaryContainer = 0;
    QRgb onPrimaryContainer = 0;
    QRgb inversePrimary = 0;
    QRgb primaryFixed = 0;
    QRgb primaryFixedDim = 0;
    QRgb onPrimaryFixed = 0;
    QRgb onPrimaryFixedVariant = 0;
    QRgb secondary = 0;
    QRgb onSecondary = 0;
    QRgb secondaryContainer = 0;
    QRgb onSecondaryContainer = 0;
    QRgb secondaryFixed = 0;
    QRgb secondaryFixedDim = 0;
    QRgb onSecondaryFixed = 0;
    QRgb onSecondaryFixedVariant = 0;
    QRgb tertiary = 0;
    QRgb onTertiary = 0;
    QRgb tertiaryContainer = 0;
    QRgb onTertiaryContainer = 0;
    QRgb tertiaryFixed = 0;
    QRgb tertiaryFixedDim = 0;
    QRgb onTertiaryFixed = 0;
    QRgb onTertiaryFixedVariant = 0;
    QRgb error = 0;
    QRgb onError = 0;
    QRgb errorContainer = 0;
    QRgb onErrorContainer = 0;
    QRgb surface = 0;
    QRgb onSurface = 0;
    QRgb surfaceDim = 0;
    QRgb surfaceBright = 0;
    QRgb surfaceContainerLowest = 0;
    QRgb surfaceContainerLow = 0;
    QRgb surfaceContainer = 0;
    QRgb surfaceContainerHigh = 0;
    QRgb surfaceContainerHighest = 0;
    QRgb surfaceVariant = 0;
    QRgb onSurfaceVariant = 0;
    QRgb inverseSurface = 0;
    QRgb onInverseSurface = 0;
    QRgb outline = 0;
    QRgb outlineVariant = 0;
    QRgb shadow = 0;
    QRgb scrim = 0;
    QRgb surfaceTint = 0;
};

namespace seed_scheme {
// Callers get a read-only reference, not a copy of their own.
const ColorRoles &light();
const ColorRoles &dark();
} // namespace seed_scheme
