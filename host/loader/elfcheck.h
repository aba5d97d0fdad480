// SPDX-License-Identifier: MIT
#ifndef ELFCHECK_H
#define ELFCHECK_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <link.h>

#include <optional>

class ReadOnlyFile;

// Checks an ELF library, as opened, for what the dynamic linker takes on
// trust. The dynamic linker checks little more of the ELF header than its
// kind; it maps the segments as the program headers describe them, follows
// the dynamic section's addresses into the mapped image, writes where the
// relocations say and calls the initializers. A damaged library that it
// would map over other memory, or follow out of its image, is refused here
// instead of crashing the host: every segment must lie inside the file,
// the loadable ones in order and aligned, the others inside them, and
// every table that the dynamic section names, with the entries that lead
// elsewhere, inside the image.
class ElfCheck
{
public:
    // False, with problem() saying why, when the file is no library that
    // the dynamic linker could load safely. Call once.
    bool check(ReadOnlyFile &file);
    QString problem() const;
    // The libraries that it needs (DT_NEEDED), after a successful check.
    QList<QByteArray> neededLibraries() const;

private:
    enum class Part { Memory, File };
    // What a relocation of an array's entry gives it: the symbol's address,
    // or the load address when it names none, plus the addend, which is
    // the entry's own value when the relocation has none.
    struct EntryRelocation
    {
        quint64 symbol;
        std::optional<qint64> addend;
    };

    // One function a family of checks, in the order they run: each reads
    // what later ones need.
    bool checkHeader();
    bool checkSegments();
    bool checkPlacement();
    bool readDynamicSection();
    bool checkTables();
    bool checkStrings();
    bool checkHashTable();
    bool checkRelocations();
    bool checkVersions();
    bool checkSymbols();
    bool checkInitializers();

    bool checkGnuHashTable();
    bool checkSysvHashTable();
    template <typename Relocation>
    bool checkRelocationTable(qint64 tableTag, qint64 sizeTag, qint64 relativeTag);
    bool checkRelativeRelocations();
    bool checkRelocationTarget(quint64 address, const EntryRelocation &relocation);
    bool arrayEntryTarget(qint64 arrayTag, quint64 address, std::optional<quint64> *target);
    bool findFunctionStart(quint64 address, std::optional<bool> *found);
    bool findSectionStart(quint64 address, std::optional<bool> *found);
    bool findListedFunction(quint64 address, bool *listed);

    // The loadable segment whose memory, or whose part from the file,
    // holds the range, with at least the flags given.
    const ElfW(Phdr) * loadHolding(quint64 address, quint64 size, Part part, ElfW(Word) flags = 0) const;
    bool inArray(quint64 address) const;
    // Reads count records at the file offset, handing each to visit, which
    // returns false to stop.
    template <typename Record, typename Visit> bool readRecords(quint64 offset, quint64 count, Visit visit);
    // The same at the address of the table that the tag names, which must
    // lie in a loadable segment's part from the file.
    template <typename Record, typename Visit>
    bool readTable(qint64 tag, quint64 address, quint64 count, Visit visit);
    template <typename Record> bool readTableRecord(qint64 tag, quint64 address, Record *record);
    // Hands each record of a list to visit, which returns the offset of the
    // next one from it, 0 at the end; the list holds limit records at most.
    template <typename Record, typename Visit>
    bool walkList(qint64 tag, quint64 address, quint64 limit, Visit visit);
    bool readString(quint64 offset, QByteArray *text);
    bool has(qint64 tag) const;
    quint64 value(qint64 tag) const;
    bool ok() const;
    bool fail(const QString &reason);
    bool failRead(const QString &endedEarly);

    ReadOnlyFile *m_file = nullptr;
    quint64 m_fileSize = 0;
    ElfW(Ehdr) m_header = {};
    QList<ElfW(Phdr)> m_segments;
    QList<ElfW(Phdr)> m_loads;
    // The last value of each tag of the dynamic section, the one that the
    // dynamic linker uses, and every entry that names a string.
    QHash<qint64, quint64> m_entries;
    QList<ElfW(Dyn)> m_nameEntries;
    QList<QByteArray> m_needed;
    quint64 m_symbolCount = 0;
    quint64 m_highestVersion = 0;
    QHash<quint64, EntryRelocation> m_arrayRelocations;
    QString m_problem;
};

#endif
