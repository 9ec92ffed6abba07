/*
 * Loads the whole file into memory and walks its section headers to each dynamic symbol table,
 * whose sh_link gives the string table with the names. Headers and symbols are copied out through
 * one bounds-checked helper, at, so a truncated file ends in an exception.
 */
#include "ElfSymbols.h"

#include <QFile>

#include <elf.h>

#include <cstring>
#include <stdexcept>

namespace testlib {

QSet<QString> definedDynamicSymbols(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.toStdString());
    const QByteArray image = f.readAll();
    auto at = [&image](quint64 offset, quint64 size) {
        // Comparing with the space left avoids adding offset and size, which could wrap around. In
        // a 100-byte file, offset 90 with size 20 fails, as 20 > 10.
        if (offset > quint64(image.size()) || size > quint64(image.size()) - offset)
            throw std::runtime_error("ELF structure outside the file");
        return image.constData() + offset;
    };

    Elf64_Ehdr eh;
    // Copied, not cast, because the bytes at a file offset need not be aligned for the struct.
    std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");

    auto section = [&](unsigned index) {
        Elf64_Shdr sh;
        std::memcpy(&sh, at(eh.e_shoff + quint64(index) * eh.e_shentsize, sizeof sh), sizeof sh);
        return sh;
    };

    QSet<QString> names;
    bool found = false;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        found = true;
        const Elf64_Shdr strtab = section(sh.sh_link);
        const char *strings = at(strtab.sh_offset, strtab.sh_size);
        const quint64 count = sh.sh_size / sizeof(Elf64_Sym);
        for (quint64 n = 0; n < count; ++n) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(sh.sh_offset + n * sizeof sym, sizeof sym), sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // SHN_UNDEF marks symbols the library imports; local ones are skipped as well.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            if (sym.st_name >= strtab.sh_size)
                throw std::runtime_error("symbol name outside its table");
            names.insert(QString::fromLatin1(strings + sym.st_name));
        }
    }
    if (!found)
        throw std::runtime_error("no dynamic symbol table");
    return names;
}

} // namespace testlib
