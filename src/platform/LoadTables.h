#pragma once
// The program's relocation tables are read once, by the dynamic linker,
// before main() runs. Their pages stay mapped (and counted as the program's
// memory) for its whole life unless they are given back.

#include <cstddef>
#include <cstdint>

struct MappedRange {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

// Gives back the whole pages of the running program's relocation tables;
// read again, they come back from the program file. Returns what was given
// back (empty when the program has none, or they share no whole page).
MappedRange ReleaseRelocationTables();
