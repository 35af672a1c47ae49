// Builds catalog files for the tests: a header with any size field and a zlib
// body made with zlib's own compress.
#pragma once

#include "installer/Installer.h"

#include <cstdio>
#include <string>
#include <zlib.h>

inline std::string ZlibOf(const std::string& Text)
{
    uLongf Size = compressBound(static_cast<uLong>(Text.size()));
    std::string Body(Size, '\0');
    compress(reinterpret_cast<Bytef*>(Body.data()), &Size,
             reinterpret_cast<const Bytef*>(Text.data()), static_cast<uLong>(Text.size()));
    Body.resize(Size);
    return Body;
}

inline std::string SizeFieldFor(std::uint32_t Length)
{
    char Field[9];
    std::snprintf(Field, sizeof Field, "%08X", static_cast<unsigned>(Length ^ CatalogLengthMask));
    return Field;
}

// A catalog file as the site publishes it.
inline std::string CatalogFileOf(const std::string& Text)
{
    return "#CVV" + SizeFieldFor(static_cast<std::uint32_t>(Text.size())) + ZlibOf(Text);
}

inline const std::string SampleCatalog = "[versions]\r\n"
                                         "nova=1,2.0.3.94,Y,Z\r\n"
                                         "orbit=1,6.1.0.12,,\r\n"
                                         "zenith=1,3.5.5.0,dos,keep, me\r\n"
                                         "mqmenu=1,4.0.0.7\r\n";
