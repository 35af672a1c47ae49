#include "platform/Platform.h"

#include <sys/mman.h>

void AdviseLargePages([[maybe_unused]] void* Data, [[maybe_unused]] std::size_t Size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t LargePage = 2u << 20;
    if (Size < 2 * LargePage)
        return;
    // Only whole large pages inside the buffer can be advised.
    const auto Begin = reinterpret_cast<std::uintptr_t>(Data);
    const std::uintptr_t First = (Begin + LargePage - 1) & ~(LargePage - 1);
    const std::uintptr_t Last = (Begin + Size) & ~(LargePage - 1);
    if (Last > First)
        madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
#endif
}
