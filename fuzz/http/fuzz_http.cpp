// Feeds arbitrary bytes, cut into lines as libcurl hands them over, to the
// header policy that judges every answer's head.
#include "web/HttpAnswer.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Bytes, std::size_t Size)
{
    std::string_view Data(reinterpret_cast<const char*>(Bytes), Size);
    THttpAnswer Answer;
    while (!Data.empty()) {
        const std::size_t End = Data.find('\n');
        const std::size_t Take = End == std::string_view::npos ? Data.size() : End + 1;
        Answer.Line(Data.substr(0, Take));
        Data.remove_prefix(Take);
        if (Answer.Length() < -1 || (Answer.Status() != 0 && Answer.Status() < 100) ||
            Answer.Status() > 999 || (Answer.Final() && Answer.Status() < 200))
            std::abort();
    }
    return 0;
}
