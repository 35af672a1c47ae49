// Feeds arbitrary bytes to the PE version reader as an image in memory.
#include "platform/PeVersion.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)ReadPeFixedFileInfo(data, size);
    return 0;
}
