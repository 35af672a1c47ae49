/*
 * Asks the kernel to back the whole 2 MiB pages inside a large buffer with transparent huge pages,
 * where the platform defines MADV_HUGEPAGE, and finds the last occurrence of a byte in a text with
 * memrchr.
 */
#include "platform/Platform.h"

#include <cstring>
#include <sys/mman.h>

void AdviseLargePages([[maybe_unused]] void* Data, [[maybe_unused]] std::size_t Size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t LargePage = 2u << 20;
    // Buffers under two large pages are skipped, since they may hold no whole aligned large page
    // at all.
    if (Size < 2 * LargePage)
        return;
    // Only whole large pages inside the buffer can be advised.
    const auto Begin = reinterpret_cast<std::uintptr_t>(Data);
    // First rounds the start up and Last rounds the end down to 2 MiB; e.g. a 5 MiB buffer
    // starting at 1 MiB gives First 2 MiB, Last 6 MiB and advises 4 MiB.
    const std::uintptr_t First = (Begin + LargePage - 1) & ~(LargePage - 1);
    const std::uintptr_t Last = (Begin + Size) & ~(LargePage - 1);
    if (Last > First)
        madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
#endif
}

std::size_t FindLastByte(std::string_view Bytes, char Byte)
{
    if (Bytes.empty())
        return std::string_view::npos;
    // The byte is passed as unsigned char, so bytes above 0x7F are matched too.
    const void* Found = memrchr(Bytes.data(), static_cast<unsigned char>(Byte), Bytes.size());
    return Found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(Found) - Bytes.data());
}
