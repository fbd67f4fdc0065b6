/*
 * Finds one address range that spans the program's relocation tables, and its symbol tables when
 * all binding was done at load, and lets the kernel drop the whole pages in it. dl_iterate_phdr
 * fills a LoadedProgram, its headers lead to the dynamic section, and the tags there give the
 * tables' addresses and sizes. The range must lie inside one unwritten segment before madvise is
 * called. A step that fails returns an empty range.
 */
#include "platform/LoadTables.h"

#include <algorithm>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef DT_RELRSZ
// Older elf.h headers lack the RELR tags, so the ELF numbers are supplied here.
#define DT_RELRSZ 35
#endif
#ifndef DT_RELR
#define DT_RELR 36
#endif

namespace {
struct LoadedProgram {
    // The distance between the addresses in the file and those in memory; 0 for a program loaded
    // where it was linked.
    ElfW(Addr) bias = 0;
    const ElfW(Phdr) *phdr = nullptr;
    ElfW(Half) phnum = 0;
};

int firstObject(dl_phdr_info *info, std::size_t, void *data)
{
    // The program itself comes first.
    auto *program = static_cast<LoadedProgram *>(data);
    program->bias = info->dlpi_addr;
    program->phdr = info->dlpi_phdr;
    program->phnum = info->dlpi_phnum;
    // A non-zero result ends the walk and becomes the result of dl_iterate_phdr, so the caller's
    // test for 0 means that no object was seen.
    return 1;
}

// Only pages of a segment nobody writes come back unchanged from the file;
// relocated data (written by the linker, then made read-only) would not.
bool inUnwrittenSegment(const LoadedProgram &program, std::uintptr_t start, std::uintptr_t end)
{
    for (ElfW(Half) i = 0; i < program.phnum; ++i) {
        const ElfW(Phdr) &h = program.phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W))
            continue;
        // The end is exclusive and may equal the segment's end. The file size is used, since bytes
        // past it have no file content to come back from.
        const std::uintptr_t first = program.bias + h.p_vaddr;
        if (start >= first && end <= first + h.p_filesz)
            return true;
    }
    return false;
}
} // namespace

MappedRange ReleaseLoaderTables()
{
    LoadedProgram program;
    if (dl_iterate_phdr(firstObject, &program) == 0 || !program.phdr)
        return {};
    const ElfW(Dyn) *dynamic = nullptr;
    for (ElfW(Half) i = 0; i < program.phnum; ++i)
        if (program.phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(program.bias + program.phdr[i].p_vaddr);
    if (!dynamic)
        return {};
    struct Table {
        // A size of 0 makes take skip the table. The last four have no size tag, which is why they
        // are handled apart from the others.
        std::uintptr_t start = 0, size = 0;
    } rela, relr, plt, symbols, names, versions, needed, hash;
    bool boundAtLoad = false;
    for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_RELA: rela.start = d->d_un.d_ptr; break;
        case DT_RELASZ: rela.size = d->d_un.d_val; break;
        case DT_RELR: relr.start = d->d_un.d_ptr; break;
        case DT_RELRSZ: relr.size = d->d_un.d_val; break;
        case DT_JMPREL: plt.start = d->d_un.d_ptr; break;
        case DT_PLTRELSZ: plt.size = d->d_un.d_val; break;
        case DT_SYMTAB: symbols.start = d->d_un.d_ptr; break;
        case DT_STRTAB: names.start = d->d_un.d_ptr; break;
        case DT_STRSZ: names.size = d->d_un.d_val; break;
        case DT_VERSYM: versions.start = d->d_un.d_ptr; break;
        case DT_VERNEED: needed.start = d->d_un.d_ptr; break;
        case DT_GNU_HASH: hash.start = d->d_un.d_ptr; break;
        // Either flag word can carry the bind-now mark. Without it, first calls of functions may
        // still need the symbol tables, so they stay out of the range.
        case DT_FLAGS: boundAtLoad = boundAtLoad || (d->d_un.d_val & DF_BIND_NOW); break;
        case DT_FLAGS_1: boundAtLoad = boundAtLoad || (d->d_un.d_val & DF_1_NOW); break;
        default: break;
        }
    }
    // glibc makes these addresses absolute in place while it loads.
    const auto absolute = [&](std::uintptr_t address) {
        // An address below the bias is still an offset: with bias 0x555555554000, 0x5a8 becomes
        // 0x5555555545a8, while an address already relocated passes unchanged.
        return address != 0 && address < program.bias ? address + program.bias : address;
    };
    // These starting values leave end below start when no table is taken, which the check further
    // down catches.
    std::uintptr_t start = UINTPTR_MAX, end = 0;
    const auto take = [&](const Table &t) {
        if (!t.start || !t.size)
            return;
        start = std::min(start, absolute(t.start));
        end = std::max(end, absolute(t.start) + t.size);
    };
    take(rela);
    take(relr);
    if (boundAtLoad) {
        // The symbol, version and hash tables have no size of their own:
        // they lie before the names and the relocations, whose ends close
        // the range.
        take(plt);
        take(names);
        for (const Table &t : {symbols, versions, needed, hash})
            if (t.start)
                start = std::min(start, absolute(t.start));
    }
    // The range also covers whatever lies between the tables, so it has to fit as a whole, not
    // table by table.
    if (end <= start || !inUnwrittenSegment(program, start, end))
        return {};
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds inward, so pages shared with neighbouring data stay. With 4096-byte pages, 0x15a8 to
    // 0x4d10 shrinks to 0x2000 to 0x4000; a range without a whole page ends with last <= first.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last <= first || ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) != 0)
        return {};
    return {first, std::size_t(last - first)};
}
