// Where the installer's 8-bit texts (windows-1252) meet Qt's strings.
//
// Design names: none; every name here is the project's own.
#pragma once

#include "platform/AnsiText.h"

#include <QString>
#include <string>

inline QString AnsiToQString(const std::string& Ansi)
{
    return QString::fromStdString(AnsiToUtf8(Ansi));
}

inline std::string QStringToAnsi(const QString& Text)
{
    return Utf8ToAnsi(Text.toStdString());
}
