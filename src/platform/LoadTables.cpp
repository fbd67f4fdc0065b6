#include "platform/LoadTables.h"

#include <algorithm>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef DT_RELRSZ
#define DT_RELRSZ 35
#endif
#ifndef DT_RELR
#define DT_RELR 36
#endif

namespace {
struct LoadedProgram {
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
        const std::uintptr_t first = program.bias + h.p_vaddr;
        if (start >= first && end <= first + h.p_filesz)
            return true;
    }
    return false;
}
} // namespace

MappedRange ReleaseRelocationTables()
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
    std::uintptr_t rela = 0, relaSize = 0, relr = 0, relrSize = 0;
    for (const ElfW(Dyn) *d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_RELA: rela = d->d_un.d_ptr; break;
        case DT_RELASZ: relaSize = d->d_un.d_val; break;
        case DT_RELR: relr = d->d_un.d_ptr; break;
        case DT_RELRSZ: relrSize = d->d_un.d_val; break;
        default: break;
        }
    }
    // glibc makes these addresses absolute in place while it loads.
    const auto absolute = [&](std::uintptr_t address) {
        return address != 0 && address < program.bias ? address + program.bias : address;
    };
    rela = relaSize ? absolute(rela) : 0;
    relr = relrSize ? absolute(relr) : 0;
    std::uintptr_t start = 0, end = 0;
    if (rela && relr && (relr >= rela + relaSize ? relr - (rela + relaSize) : rela - (relr + relrSize)) < 64) {
        // Side by side (the linker's usual order): one range.
        start = std::min(rela, relr);
        end = std::max(rela + relaSize, relr + relrSize);
    } else if (rela) {
        start = rela;
        end = rela + relaSize;
    } else if (relr) {
        start = relr;
        end = relr + relrSize;
    }
    if (!start || !inUnwrittenSegment(program, start, end))
        return {};
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last <= first || ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) != 0)
        return {};
    return {first, std::size_t(last - first)};
}
