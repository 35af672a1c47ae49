// Feeds arbitrary bytes to the answer-head reader as a server might send them.
#include "web/HttpHead.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Bytes, std::size_t Size)
{
    const std::string_view Data(reinterpret_cast<const char*>(Bytes), Size);
    const std::size_t End = FindHeadEnd(Data);
    if (End != std::string_view::npos && (End > Size || End < 2 || Data[End - 1] != '\n'))
        std::abort();
    const THttpHead Head =
        ParseHttpHead(Data.substr(0, End == std::string_view::npos ? Size : End));
    if (Head.Valid && (Head.Status < 100 || Head.Status > 999 || Head.ContentLength < -1))
        std::abort();
    return 0;
}
