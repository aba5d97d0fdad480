// SPDX-License-Identifier: MIT
#include "elfcheck.h"

#include "readonlyfile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

// The running program's own ELF header, which the link editor defines at
// the start of its image: a library must be of its class, byte order and
// machine.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

constexpr quint64 wordSize = sizeof(ElfW(Addr));
// A library's name or search path longer than this is read cut short.
constexpr quint64 longestName = 4096;
constexpr size_t readBlockBytes = 4096;
// The high bit of a symbol's version index marks the version hidden.
constexpr quint64 versionIndexMask = 0x7fff;

struct TagName
{
    qint64 tag;
    const char *name;
    const char *table; // what the tag's address holds, if it is one
};

constexpr TagName tagNames[] = {{DT_NEEDED, "DT_NEEDED", nullptr}, {DT_PLTRELSZ, "DT_PLTRELSZ", nullptr},
    {DT_HASH, "DT_HASH", "hash table"}, {DT_STRTAB, "DT_STRTAB", "string table"},
    {DT_SYMTAB, "DT_SYMTAB", "symbol table"}, {DT_RELA, "DT_RELA", "relocation table"},
    {DT_RELASZ, "DT_RELASZ", nullptr}, {DT_RELAENT, "DT_RELAENT", nullptr}, {DT_STRSZ, "DT_STRSZ", nullptr},
    {DT_SYMENT, "DT_SYMENT", nullptr}, {DT_INIT, "DT_INIT", "initializer"}, {DT_FINI, "DT_FINI", "finalizer"},
    {DT_SONAME, "DT_SONAME", nullptr}, {DT_RPATH, "DT_RPATH", nullptr},
    {DT_REL, "DT_REL", "relocation table"}, {DT_RELSZ, "DT_RELSZ", nullptr},
    {DT_RELENT, "DT_RELENT", nullptr}, {DT_PLTREL, "DT_PLTREL", nullptr},
    {DT_JMPREL, "DT_JMPREL", "PLT relocation table"}, {DT_INIT_ARRAY, "DT_INIT_ARRAY", "initializer array"},
    {DT_FINI_ARRAY, "DT_FINI_ARRAY", "finalizer array"}, {DT_INIT_ARRAYSZ, "DT_INIT_ARRAYSZ", nullptr},
    {DT_FINI_ARRAYSZ, "DT_FINI_ARRAYSZ", nullptr}, {DT_RUNPATH, "DT_RUNPATH", nullptr},
    {DT_PREINIT_ARRAY, "DT_PREINIT_ARRAY", "pre-initializer array"},
    {DT_PREINIT_ARRAYSZ, "DT_PREINIT_ARRAYSZ", nullptr}, {DT_RELRSZ, "DT_RELRSZ", nullptr},
    {DT_RELR, "DT_RELR", "relative relocation table"}, {DT_RELRENT, "DT_RELRENT", nullptr},
    {DT_GNU_HASH, "DT_GNU_HASH", "GNU hash table"}, {DT_VERSYM, "DT_VERSYM", "symbol versions"},
    {DT_RELACOUNT, "DT_RELACOUNT", nullptr}, {DT_RELCOUNT, "DT_RELCOUNT", nullptr},
    {DT_VERDEF, "DT_VERDEF", "version definitions"}, {DT_VERDEFNUM, "DT_VERDEFNUM", nullptr},
    {DT_VERNEED, "DT_VERNEED", "version needs"}, {DT_VERNEEDNUM, "DT_VERNEEDNUM", nullptr},
    {DT_AUXILIARY, "DT_AUXILIARY", nullptr}, {DT_FILTER, "DT_FILTER", nullptr}};

// The entries whose value is the offset of a string in the string table.
constexpr qint64 nameTags[] = {DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH, DT_AUXILIARY, DT_FILTER};

// The tables whose size in bytes a tag gives.
constexpr std::pair<qint64, qint64> sizedTables[] = {{DT_STRTAB, DT_STRSZ}, {DT_RELA, DT_RELASZ},
    {DT_REL, DT_RELSZ}, {DT_RELR, DT_RELRSZ}, {DT_JMPREL, DT_PLTRELSZ}, {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}, {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};

// The arrays of addresses that the dynamic linker calls.
constexpr std::pair<qint64, qint64> functionArrays[] = {{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};

// The segments that the dynamic linker, or the unwinder, reads through
// their address in the mapped image.
struct MappedSegment
{
    ElfW(Word) type;
    const char *name;
};

constexpr MappedSegment mappedSegments[]
    = {{PT_DYNAMIC, "DYNAMIC"}, {PT_PHDR, "PHDR"}, {PT_NOTE, "NOTE"}, {PT_TLS, "TLS"},
        {PT_GNU_EH_FRAME, "GNU_EH_FRAME"}, {PT_GNU_PROPERTY, "GNU_PROPERTY"}, {PT_GNU_RELRO, "GNU_RELRO"}};

const char *const endedEarly = "the file ends before its segments do";

const TagName *findTagName(qint64 tag)
{
    const auto *const found = std::find_if(
        std::begin(tagNames), std::end(tagNames), [tag](const TagName &name) { return name.tag == tag; });
    return found == std::end(tagNames) ? nullptr : found;
}

QString tagName(qint64 tag)
{
    const TagName *const found = findTagName(tag);
    return found ? QLatin1String(found->name) : QStringLiteral("tag 0x%1").arg(quint64(tag), 0, 16);
}

// "string table (DT_STRTAB)" for a table's tag, the tag's name for others.
QString describe(qint64 tag)
{
    const TagName *const found = findTagName(tag);
    if (!found || !found->table)
        return tagName(tag);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(found->table), QLatin1String(found->name));
}

// Whether [start, start + size) lies in [outerStart, outerStart + outerSize).
bool rangeWithin(quint64 start, quint64 size, quint64 outerStart, quint64 outerSize)
{
    return start >= outerStart && start - outerStart <= outerSize && size <= outerSize - (start - outerStart);
}

// The kind of relocations that this machine's dynamic linker applies: REL
// on the few machines that keep the addend in the relocated word, RELA on
// the others.
qint64 relocationKind(ElfW(Half) machine)
{
    return machine == EM_386 || machine == EM_ARM || machine == EM_MIPS ? DT_REL : DT_RELA;
}

// The symbol and the type that a relocation's info packs, as this
// machine's class packs them.
quint64 relocationSymbol(quint64 info)
{
    return wordSize == 8 ? ELF64_R_SYM(info) : ELF32_R_SYM(info);
}

quint64 relocationType(quint64 info)
{
    return wordSize == 8 ? ELF64_R_TYPE(info) : ELF32_R_TYPE(info);
}

std::optional<qint64> explicitAddend(const ElfW(Rela) & relocation)
{
    return relocation.r_addend;
}

std::optional<qint64> explicitAddend(const ElfW(Rel) &)
{
    return std::nullopt;
}

} // namespace

bool ElfCheck::check(ReadOnlyFile &file)
{
    m_file = &file;
    m_fileSize = quint64(file.size());
    return checkHeader() && checkSegments() && checkPlacement() && readDynamicSection() && checkTables()
        && checkStrings() && checkHashTable() && checkRelocations() && checkVersions() && checkSymbols()
        && checkInitializers();
}

QString ElfCheck::problem() const
{
    return m_problem;
}

QList<QByteArray> ElfCheck::neededLibraries() const
{
    return m_needed;
}

bool ElfCheck::checkHeader()
{
    const QString notElf = QStringLiteral("not an ELF file");
    if (!m_file->readAt(0, &m_header, sizeof m_header))
        return failRead(notElf);
    if (std::memcmp(m_header.e_ident, ELFMAG, SELFMAG) != 0)
        return fail(notElf);
    const ElfW(Ehdr) &host = __ehdr_start;
    if (m_header.e_ident[EI_CLASS] != host.e_ident[EI_CLASS]
        || m_header.e_ident[EI_DATA] != host.e_ident[EI_DATA] || m_header.e_machine != host.e_machine)
        return fail(QStringLiteral("an ELF file of another kind of machine"));
    if (m_header.e_ident[EI_VERSION] != EV_CURRENT || m_header.e_version != EV_CURRENT)
        return fail(QStringLiteral("an ELF file of another version"));
    if (m_header.e_type != ET_DYN)
        return fail(QStringLiteral("not a shared library"));
    if (m_header.e_phentsize != sizeof(ElfW(Phdr)))
        return fail(QStringLiteral("its program headers' size is %1, not %2")
                        .arg(m_header.e_phentsize)
                        .arg(sizeof(ElfW(Phdr))));
    if (m_header.e_phnum == 0)
        return fail(QStringLiteral("it has no program headers"));
    if (!rangeWithin(m_header.e_phoff, quint64(m_header.e_phnum) * sizeof(ElfW(Phdr)), 0, m_fileSize))
        return fail(QLatin1String(endedEarly));
    return true;
}

// The dynamic linker maps the loadable segments from the first one's start
// to the last one's end, each at its offset from the first, and zeroes
// what lies past the file's part of each. Out of order, overlapping or
// wider than their memory, they would be mapped over other memory of the
// process; reaching past the file's end, they would be mapped anyway, and
// the process would die of SIGBUS when it touched the missing part.
bool ElfCheck::checkSegments()
{
    const auto checkSegment = [&](quint64, const ElfW(Phdr) & segment) {
        if (!rangeWithin(segment.p_offset, segment.p_filesz, 0, m_fileSize))
            return fail(QLatin1String(endedEarly));
        if (segment.p_vaddr + segment.p_memsz < segment.p_vaddr)
            return fail(QStringLiteral("a segment reaches past the end of the address space"));
        // The dynamic linker zeroes a loadable segment, and a thread's block
        // of a TLS one, past the part from the file.
        const bool sized = segment.p_type == PT_LOAD || segment.p_type == PT_TLS;
        if (sized && segment.p_filesz > segment.p_memsz)
            return fail(QStringLiteral("a segment has more bytes in the file than in memory"));
        if (segment.p_type == PT_LOAD) {
            if (!m_loads.isEmpty()
                && (segment.p_vaddr < m_loads.last().p_vaddr
                    || segment.p_vaddr - m_loads.last().p_vaddr < m_loads.last().p_memsz))
                return fail(QStringLiteral("its loadable segments overlap or are out of address order"));
            m_loads.append(segment);
        }
        m_segments.append(segment);
        return true;
    };
    return readRecords<ElfW(Phdr)>(m_header.e_phoff, m_header.e_phnum, checkSegment)
        && (!m_loads.isEmpty() || fail(QStringLiteral("it has no loadable segments")));
}

// The segments read through their address must lie in a loadable segment,
// their bytes in the file where that segment maps them.
bool ElfCheck::checkPlacement()
{
    int dynamicSections = 0;
    for (const ElfW(Phdr) & segment : std::as_const(m_segments)) {
        dynamicSections += segment.p_type == PT_DYNAMIC ? 1 : 0;
        const auto *const mapped = std::find_if(std::begin(mappedSegments), std::end(mappedSegments),
            [&](const MappedSegment &kind) { return kind.type == segment.p_type; });
        if (mapped == std::end(mappedSegments))
            continue;
        // Of a TLS segment only the initial image is mapped. Of a RELRO one
        // the dynamic linker protects the whole pages, so that a link editor
        // may let it reach to the end of its last page, past its load.
        const bool relro = segment.p_type == PT_GNU_RELRO;
        const quint64 size = segment.p_type == PT_TLS || relro ? segment.p_filesz : segment.p_memsz;
        const ElfW(Phdr) *const load = loadHolding(segment.p_vaddr, size, Part::Memory);
        if (!load || (relro && !wholePagesInImage(segment))
            || (segment.p_filesz > 0
                && (segment.p_offset - load->p_offset != segment.p_vaddr - load->p_vaddr
                    || !loadHolding(segment.p_vaddr, segment.p_filesz, Part::File))))
            return fail(QStringLiteral("its %1 segment lies outside its loadable segments")
                            .arg(QLatin1String(mapped->name)));
        if (segment.p_type == PT_PHDR
            && (segment.p_offset != m_header.e_phoff
                || segment.p_filesz != quint64(m_header.e_phnum) * sizeof(ElfW(Phdr))))
            return fail(QStringLiteral("its PHDR segment is not its program header table"));
    }
    if (dynamicSections == 0)
        return fail(QStringLiteral("it has no dynamic section"));
    if (dynamicSections > 1)
        return fail(QStringLiteral("it has more than one dynamic section"));
    return true;
}

// The dynamic linker reads the entries up to the one that ends them,
// keeping the last of each tag.
bool ElfCheck::readDynamicSection()
{
    const auto dynamic = std::find_if(m_segments.cbegin(), m_segments.cend(),
        [](const ElfW(Phdr) & segment) { return segment.p_type == PT_DYNAMIC; });
    bool ended = false;
    return readRecords<ElfW(Dyn)>(dynamic->p_offset, dynamic->p_filesz / sizeof(ElfW(Dyn)),
               [&](quint64, const ElfW(Dyn) & entry) {
                   ended = entry.d_tag == DT_NULL;
                   if (ended)
                       return false;
                   m_entries.insert(entry.d_tag, entry.d_un.d_val);
                   if (std::find(std::begin(nameTags), std::end(nameTags), entry.d_tag) != std::end(nameTags))
                       m_nameEntries.append(entry);
                   return true;
               })
        && (ended || fail(QStringLiteral("its dynamic section has no end")));
}

// The tables that every library has, and the tables whose size a tag
// gives, which must lie in a loadable segment's part from the file.
bool ElfCheck::checkTables()
{
    for (const qint64 tag : {DT_STRTAB, DT_SYMTAB}) {
        if (!has(tag))
            return fail(QStringLiteral("it has no %1").arg(describe(tag)));
    }
    if (!has(DT_GNU_HASH) && !has(DT_HASH))
        return fail(QStringLiteral("it has no hash table (DT_GNU_HASH or DT_HASH)"));
    for (const auto &[tableTag, sizeTag] : sizedTables) {
        if (has(tableTag) && !loadHolding(value(tableTag), value(sizeTag), Part::File))
            return fail(QStringLiteral("its %1 lies outside its loadable segments").arg(describe(tableTag)));
    }
    return true;
}

// Names are read up to their NUL byte, which the table's last byte
// provides if no other does.
bool ElfCheck::checkStrings()
{
    const quint64 size = value(DT_STRSZ);
    char last = 1;
    if (size > 0 && !readTableRecord(DT_STRTAB, value(DT_STRTAB) + size - 1, &last))
        return false;
    if (last != '\0')
        return fail(QStringLiteral("its %1 does not end with a NUL byte").arg(describe(DT_STRTAB)));
    for (const ElfW(Dyn) & entry : std::as_const(m_nameEntries)) {
        if (entry.d_un.d_val >= size)
            return fail(
                QStringLiteral("its %1 entry lies outside its string table").arg(tagName(entry.d_tag)));
        QByteArray name;
        if (entry.d_tag == DT_NEEDED && !readString(entry.d_un.d_val, &name))
            return false;
        if (entry.d_tag == DT_NEEDED)
            m_needed.append(name);
    }
    return true;
}

// The hash table that the dynamic linker looks symbols up in gives the
// number of symbols that it finds by name, which no other table does;
// the relocations may name more.
bool ElfCheck::checkHashTable()
{
    return has(DT_GNU_HASH) ? checkGnuHashTable() : checkSysvHashTable();
}

// A bloom filter of some words, which the dynamic linker indexes by their
// count less one, one bucket a hash value with
// the first symbol of its chain, and the chains, one word a symbol from
// the first hashed one on, the last of a chain marked by its lowest bit.
bool ElfCheck::checkGnuHashTable()
{
    struct Header
    {
        quint32 buckets;
        quint32 firstSymbol;
        quint32 bloomWords;
        quint32 bloomShift;
    } header;
    const QString damaged = QStringLiteral("its %1 is damaged").arg(describe(DT_GNU_HASH));
    const quint64 address = value(DT_GNU_HASH);
    if (!readTableRecord(DT_GNU_HASH, address, &header))
        return false;
    if (header.bloomWords == 0)
        return fail(damaged);
    const quint64 buckets = address + sizeof header + quint64(header.bloomWords) * wordSize;
    quint32 lastChain = 0;
    if (!readTable<quint32>(DT_GNU_HASH, buckets, header.buckets, [&](quint64, quint32 bucket) {
            if (bucket != 0 && bucket < header.firstSymbol)
                return fail(damaged);
            lastChain = std::max(lastChain, bucket);
            return true;
        }))
        return false;
    m_symbolCount = header.firstSymbol;
    if (lastChain == 0)
        return true;
    // The chains follow each other in the order of their buckets, and every
    // walk along them ends at the end of the last one at the latest.
    const quint64 chain = buckets + quint64(header.buckets) * sizeof(quint32)
        + quint64(lastChain - header.firstSymbol) * sizeof(quint32);
    const ElfW(Phdr) *const load = loadHolding(chain, sizeof(quint32), Part::File);
    if (!load)
        return fail(damaged);
    bool ended = false;
    return readTable<quint32>(DT_GNU_HASH, chain, (load->p_vaddr + load->p_filesz - chain) / sizeof(quint32),
               [&](quint64 index, quint32 hash) {
                   ended = (hash & 1) != 0;
                   m_symbolCount = lastChain + index + 1;
                   return !ended;
               })
        && (ended || fail(damaged));
}

// The number of buckets and of chain entries, one for every symbol, the
// buckets and the chains; each symbol is on one chain at most, so that
// every walk ends.
bool ElfCheck::checkSysvHashTable()
{
    const QString damaged = QStringLiteral("its %1 is damaged").arg(describe(DT_HASH));
    const quint64 address = value(DT_HASH);
    std::array<quint32, 2> counts;
    if (!readTableRecord(DT_HASH, address, &counts))
        return false;
    const auto [bucketCount, chainCount] = counts;
    std::vector<quint32> words;
    if (!readTable<quint32>(
            DT_HASH, address + sizeof counts, quint64(bucketCount) + chainCount, [&](quint64, quint32 word) {
                words.push_back(word);
                return true;
            }))
        return false;
    std::vector<bool> chained(chainCount);
    for (quint32 bucket = 0; bucket < bucketCount; ++bucket) {
        for (quint32 symbol = words[bucket]; symbol != 0; symbol = words[bucketCount + symbol]) {
            if (symbol >= chainCount || chained[symbol])
                return fail(damaged);
            chained[symbol] = true;
        }
    }
    m_symbolCount = chainCount;
    return true;
}

// Relocations of the kind that this machine's dynamic linker applies; one
// of another kind is never read.
bool ElfCheck::checkRelocations()
{
    if (relocationKind(m_header.e_machine) == DT_RELA) {
        if (!checkRelocationTable<ElfW(Rela)>(DT_RELA, DT_RELASZ, DT_RELACOUNT)
            || !checkRelocationTable<ElfW(Rela)>(DT_JMPREL, DT_PLTRELSZ, DT_NULL))
            return false;
    } else if (!checkRelocationTable<ElfW(Rel)>(DT_REL, DT_RELSZ, DT_RELCOUNT)
        || !checkRelocationTable<ElfW(Rel)>(DT_JMPREL, DT_PLTRELSZ, DT_NULL)) {
        return false;
    }
    return checkRelativeRelocations();
}

// The dynamic linker applies the table's first relocations, as many as the
// relative tag says, as relative ones without looking at their type or
// symbol: they must all be of one type and name no symbol.
template <typename Relocation>
bool ElfCheck::checkRelocationTable(qint64 tableTag, qint64 sizeTag, qint64 relativeTag)
{
    if (!has(tableTag))
        return true;
    const quint64 relativeCount = value(relativeTag);
    quint64 relativeType = 0;
    return readTable<Relocation>(tableTag, value(tableTag), value(sizeTag) / sizeof(Relocation),
        [&](quint64 index, const Relocation &relocation) {
            const quint64 symbol = relocationSymbol(relocation.r_info);
            const quint64 type = relocationType(relocation.r_info);
            if (index == 0)
                relativeType = type;
            if (index < relativeCount && (symbol != 0 || type != relativeType))
                return fail(QStringLiteral("its %1 counts relocations that are not relative")
                                .arg(tagName(relativeTag)));
            // A relative relocation writes the library's base plus its
            // addend: an address outside the image is no pointer of the
            // library's, and what the code then reads there depends on
            // where the system maps what.
            const std::optional<qint64> addend = explicitAddend(relocation);
            if (index < relativeCount && addend && !loadHolding(quint64(*addend), 0, Part::Memory))
                return fail(QStringLiteral("a relative relocation points outside its loadable segments"));
            // The symbols that relocations name, hashed or not, must all be there.
            m_symbolCount = std::max(m_symbolCount, symbol + 1);
            // A relocation of type 0 writes nothing, on every machine.
            return type == 0
                || checkRelocationTarget(relocation.r_offset, {symbol, explicitAddend(relocation)});
        });
}

// A packed table of relative relocations: an even entry is the address of
// a word to relocate, an odd one a bitmap of the words that follow.
bool ElfCheck::checkRelativeRelocations()
{
    if (!has(DT_RELR))
        return true;
    constexpr quint64 bitmapWords = 8 * sizeof(ElfW(Relr)) - 1;
    const EntryRelocation relative{0, std::nullopt};
    quint64 next = 0;
    return readTable<ElfW(Relr)>(
        DT_RELR, value(DT_RELR), value(DT_RELRSZ) / sizeof(ElfW(Relr)), [&](quint64, ElfW(Relr) entry) {
            if ((entry & 1) == 0) {
                next = entry + wordSize;
                return checkRelocationTarget(entry, relative);
            }
            for (quint64 bit = 1; bit <= bitmapWords; ++bit) {
                if (((entry >> bit) & 1) != 0
                    && !checkRelocationTarget(next + (bit - 1) * wordSize, relative))
                    return false;
            }
            next += bitmapWords * wordSize;
            return true;
        });
}

bool ElfCheck::checkRelocationTarget(quint64 address, const EntryRelocation &relocation)
{
    // With text relocations, the dynamic linker makes every segment writable while it relocates.
    const ElfW(Word) flags = has(DT_TEXTREL) || (value(DT_FLAGS) & DF_TEXTREL) != 0 ? 0 : PF_W;
    if (!loadHolding(address, wordSize, Part::Memory, flags))
        return fail(QStringLiteral("a relocation writes outside its writable segments"));
    if (inArray(address))
        m_arrayRelocations.insert(address, relocation);
    return true;
}

// The dynamic linker walks the lists of version needs and definitions up
// to the record that gives no next one, and keeps a version for every
// index they give: a symbol's version index must be one of those.
bool ElfCheck::checkVersions()
{
    const quint64 strings = value(DT_STRSZ);
    // Ends a walk for the reason.
    const auto stop = [this](const QString &reason) -> quint64 {
        fail(reason);
        return 0;
    };
    const QString noName = QStringLiteral("its %1 name no string of its string table");
    if (has(DT_VERNEED)
        && !walkList<ElfW(Verneed)>(DT_VERNEED, value(DT_VERNEED), value(DT_VERNEEDNUM),
            [&](quint64 address, const ElfW(Verneed) & need) -> quint64 {
                QByteArray library;
                if (need.vn_file >= strings)
                    return stop(noName.arg(describe(DT_VERNEED)));
                if (!readString(need.vn_file, &library))
                    return 0;
                // The dynamic linker finds the library among those loaded for this one.
                if (!m_needed.contains(library))
                    return stop(QStringLiteral("its %1 name a library that it does not need")
                                    .arg(describe(DT_VERNEED)));
                walkList<ElfW(Vernaux)>(DT_VERNEED, address + need.vn_aux, need.vn_cnt,
                    [&](quint64, const ElfW(Vernaux) & version) -> quint64 {
                        if (version.vna_name >= strings)
                            return stop(noName.arg(describe(DT_VERNEED)));
                        m_highestVersion
                            = std::max<quint64>(m_highestVersion, version.vna_other & versionIndexMask);
                        return version.vna_next;
                    });
                return need.vn_next;
            }))
        return false;
    return !has(DT_VERDEF)
        || walkList<ElfW(Verdef)>(DT_VERDEF, value(DT_VERDEF), value(DT_VERDEFNUM),
            [&](quint64 address, const ElfW(Verdef) & definition) -> quint64 {
                ElfW(Verdaux) name;
                if (!readTableRecord(DT_VERDEF, address + definition.vd_aux, &name))
                    return 0;
                if (name.vda_name >= strings)
                    return stop(noName.arg(describe(DT_VERDEF)));
                m_highestVersion = std::max<quint64>(m_highestVersion, definition.vd_ndx & versionIndexMask);
                return definition.vd_next;
            });
}

// The dynamic linker compares the names of symbols as it looks them up or
// relocates, resolves defined ones to addresses in the image and takes
// their version index to be one that the lists gave.
bool ElfCheck::checkSymbols()
{
    const quint64 strings = value(DT_STRSZ);
    if (!readTable<ElfW(Sym)>(
            DT_SYMTAB, value(DT_SYMTAB), m_symbolCount, [&](quint64 index, const ElfW(Sym) & symbol) {
                if (symbol.st_name >= strings)
                    return fail(
                        QStringLiteral("its symbol %1 names no string of its string table").arg(index));
                // Thread-local and absolute symbols' values are no addresses in
                // the image. Both classes keep the type in the same bits.
                const bool placed = symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE
                    && ELF64_ST_TYPE(symbol.st_info) != STT_TLS;
                if (placed && !loadHolding(symbol.st_value, 0, Part::Memory))
                    return fail(
                        QStringLiteral("its symbol %1 lies outside its loadable segments").arg(index));
                return true;
            }))
        return false;
    return !has(DT_VERSYM)
        || readTable<ElfW(Half)>(
            DT_VERSYM, value(DT_VERSYM), m_symbolCount, [&](quint64 index, ElfW(Half) version) {
                if ((version & versionIndexMask) > m_highestVersion)
                    return fail(
                        QStringLiteral("its symbol %1 has the version %2, which it neither defines nor needs")
                            .arg(index)
                            .arg(version & versionIndexMask));
                return true;
            });
}

// The dynamic linker calls the initializer, the finalizer and every entry
// of their arrays: each must lead into an executable segment.
bool ElfCheck::checkInitializers()
{
    for (const qint64 tag : {DT_INIT, DT_FINI}) {
        if (!has(tag))
            continue;
        if (!loadHolding(value(tag), 1, Part::Memory, PF_X))
            return fail(QStringLiteral("its %1 lies outside its executable segments").arg(describe(tag)));
    }
    for (const auto &[arrayTag, sizeTag] : functionArrays) {
        for (quint64 entry = 0; has(arrayTag) && entry < value(sizeTag) / wordSize; ++entry) {
            std::optional<quint64> target;
            if (!arrayEntryTarget(arrayTag, value(arrayTag) + entry * wordSize, &target))
                return false;
            if (target && !loadHolding(*target, 1, Part::Memory, PF_X))
                return fail(QStringLiteral("an entry of its %1 leads outside its executable segments")
                                .arg(describe(arrayTag)));
        }
    }
    return true;
}

// Where the entry leads once relocated; nowhere known when its relocation
// names a symbol that another library defines.
bool ElfCheck::arrayEntryTarget(qint64 arrayTag, quint64 address, std::optional<quint64> *target)
{
    const auto relocation = m_arrayRelocations.constFind(address);
    if (relocation == m_arrayRelocations.cend())
        return fail(QStringLiteral("an entry of its %1 is not relocated").arg(describe(arrayTag)));
    quint64 result = 0;
    if (relocation->addend)
        result = quint64(*relocation->addend);
    else if (!readTableRecord(arrayTag, address, &result))
        return false;
    if (relocation->symbol != 0) {
        ElfW(Sym) symbol;
        if (!readTableRecord(DT_SYMTAB, value(DT_SYMTAB) + relocation->symbol * sizeof symbol, &symbol))
            return false;
        if (symbol.st_shndx == SHN_UNDEF)
            return true;
        result += symbol.st_value;
    }
    *target = result;
    return true;
}

const ElfW(Phdr) * ElfCheck::loadHolding(quint64 address, quint64 size, Part part, ElfW(Word) flags) const
{
    for (const ElfW(Phdr) & load : m_loads) {
        if ((load.p_flags & flags) == flags
            && rangeWithin(address, size, load.p_vaddr, part == Part::File ? load.p_filesz : load.p_memsz))
            return &load;
    }
    return nullptr;
}

bool ElfCheck::wholePagesInImage(const ElfW(Phdr) & segment) const
{
    const auto pageSize = quint64(::sysconf(_SC_PAGESIZE));
    const ElfW(Phdr) &last = m_loads.last();
    const quint64 imageEnd = last.p_vaddr + last.p_memsz;
    const quint64 lastPageEnd
        = imageEnd % pageSize == 0 ? imageEnd : imageEnd - imageEnd % pageSize + pageSize;
    const quint64 end = segment.p_vaddr + segment.p_memsz;
    return end - end % pageSize <= lastPageEnd;
}

bool ElfCheck::inArray(quint64 address) const
{
    return std::any_of(std::begin(functionArrays), std::end(functionArrays), [&](const auto &array) {
        return has(array.first) && rangeWithin(address, wordSize, value(array.first), value(array.second));
    });
}

template <typename Record, typename Visit>
bool ElfCheck::readRecords(quint64 offset, quint64 count, Visit visit)
{
    std::array<Record, std::max<size_t>(1, readBlockBytes / sizeof(Record))> block;
    for (quint64 first = 0; first < count; first += block.size()) {
        const auto records = size_t(std::min<quint64>(block.size(), count - first));
        if (!m_file->readAt(offset + first * sizeof(Record), block.data(), records * sizeof(Record)))
            return failRead(QLatin1String(endedEarly));
        for (size_t index = 0; index < records; ++index) {
            if (!visit(first + index, block[index]))
                return ok();
        }
    }
    return true;
}

template <typename Record, typename Visit>
bool ElfCheck::readTable(qint64 tag, quint64 address, quint64 count, Visit visit)
{
    const ElfW(Phdr) *const load = count <= m_fileSize / sizeof(Record)
        ? loadHolding(address, count * sizeof(Record), Part::File)
        : nullptr;
    if (!load)
        return fail(QStringLiteral("its %1 lies outside its loadable segments").arg(describe(tag)));
    return readRecords<Record>(load->p_offset + (address - load->p_vaddr), count, visit);
}

template <typename Record> bool ElfCheck::readTableRecord(qint64 tag, quint64 address, Record *record)
{
    return readTable<Record>(tag, address, 1, [record](quint64, const Record &read) {
        *record = read;
        return true;
    });
}

// The dynamic linker walks the list up to the record that gives no next
// one; the list's count, which it does not read, bounds the walk here.
template <typename Record, typename Visit>
bool ElfCheck::walkList(qint64 tag, quint64 address, quint64 limit, Visit visit)
{
    for (quint64 walked = 0; walked < limit; ++walked) {
        Record record;
        if (!readTableRecord(tag, address, &record))
            return false;
        const quint64 next = visit(address, record);
        if (!ok())
            return false;
        if (next == 0)
            return true;
        if (next > ~address)
            break;
        address += next;
    }
    return fail(QStringLiteral("its %1 are damaged").arg(describe(tag)));
}

bool ElfCheck::readString(quint64 offset, QByteArray *text)
{
    const quint64 length = std::min(longestName, value(DT_STRSZ) - offset);
    return readTable<char>(DT_STRTAB, value(DT_STRTAB) + offset, length, [text](quint64, char byte) {
        if (byte != '\0')
            text->append(byte);
        return byte != '\0';
    });
}

bool ElfCheck::has(qint64 tag) const
{
    return m_entries.contains(tag);
}

quint64 ElfCheck::value(qint64 tag) const
{
    return m_entries.value(tag);
}

bool ElfCheck::ok() const
{
    return m_problem.isEmpty();
}

bool ElfCheck::fail(const QString &reason)
{
    m_problem = QStringLiteral("not a loadable library: ") + reason;
    return false;
}

bool ElfCheck::failRead(const QString &endedEarly)
{
    if (m_file->systemError() == 0)
        return fail(endedEarly);
    m_problem = QStringLiteral("cannot read it: %1").arg(m_file->errorString());
    return false;
}
