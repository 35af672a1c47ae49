// Fonts of the installer's windows. The designs name Windows fonts; each face
// here lists the Windows family first and then metric-compatible or similar
// families found on Linux (Liberation, DejaVu), so the look stays close.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QFont>

enum class TFontFace {
    SegoeUI,         // Segoe UI
    SegoeUISemibold, // Segoe UI Semibold
    SegoeUIBlack,    // Segoe UI Black
    Arial,
    ArialBlack,
    Tahoma,
    Verdana,
    LucidaConsole, // fixed pitch
};

// A font of the given face with its size in pixels (character height).
QFont MakeFont(TFontFace Face, int PixelSize, bool Bold = false, bool Underline = false);
