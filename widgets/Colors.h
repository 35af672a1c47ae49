// The named colours the installer's windows are designed with. They keep the
// values of the classic Windows palette so that the look matches the designs.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QColor>

inline const QColor clBlack{0x00, 0x00, 0x00};
inline const QColor clWhite{0xFF, 0xFF, 0xFF};
inline const QColor clRed{0xFF, 0x00, 0x00};
inline const QColor clMaroon{0x80, 0x00, 0x00};
inline const QColor clNavy{0x00, 0x00, 0x80};
inline const QColor clBlue{0x00, 0x00, 0xFF};
inline const QColor clTeal{0x00, 0x80, 0x80};
inline const QColor clGray{0x80, 0x80, 0x80};
inline const QColor clSilver{0xC0, 0xC0, 0xC0};
inline const QColor clCream{0xFF, 0xFB, 0xF0};
inline const QColor clSkyBlue{0xA6, 0xCA, 0xF0};
inline const QColor clBtnFace{0xF0, 0xF0, 0xF0};
