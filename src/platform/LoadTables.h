#pragma once
// The dynamic linker reads the program's own tables (its relocations and,
// where every symbol is bound at load, its symbols, their names and
// versions) while it loads the program. Their pages stay mapped, and
// counted as the program's memory, for its whole life unless given back.

#include <cstddef>
#include <cstdint>

struct MappedRange {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

// Gives back the whole pages of the running program's loader tables: the
// relocation tables always; with every symbol bound at load (linked with
// -z now) the symbol tables too, which only a module loaded later looks up
// again. Pages read again come back from the program file. Returns what
// was given back (empty when there is nothing to give back).
MappedRange ReleaseLoaderTables();
