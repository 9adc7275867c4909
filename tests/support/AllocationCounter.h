#pragma once

/** How many blocks from operator new are alive now. Counted only in test
    programs that link AllocationCounter.cpp, which replaces the global
    operator new and delete. */
long long liveAllocations() noexcept;
