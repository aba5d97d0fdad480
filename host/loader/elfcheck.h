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

// Checks an ELF library, as opened, before any of its code runs, even on
// trial, for what the dynamic linker takes on trust and a trial load could
// not tell. The dynamic linker checks little more of the ELF header than
// its kind; it maps the segments as the program headers describe them,
// follows the dynamic section's addresses into the mapped image, writes
// where the relocations say and calls the initializers. What a damaged
// library then does depends on what else is mapped where it leads: one
// that the dynamic linker would map over other memory, or follow out of
// its image, may pass its trial and crash the host, or corrupt its memory,
// so it is refused here. Every segment must lie inside the file, since a
// copy cut short is mapped all the same and dies of SIGBUS only once the
// missing part is touched; the loadable ones in order, the others inside
// them; every table that the dynamic section names, with the entries that
// lead elsewhere, inside the image. What the dynamic linker refuses with
// a reason of its own, or what fails the same way wherever it is loaded,
// is left to the trial load.
class ElfCheck
{
public:
    // False, with problem() saying why, when the file is no library that
    // the dynamic linker could load, even on trial, safely. Call once.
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

    // The loadable segment whose memory, or whose part from the file,
    // holds the range, with at least the flags given.
    const ElfW(Phdr) * loadHolding(quint64 address, quint64 size, Part part, ElfW(Word) flags = 0) const;
    // Whether the segment's whole pages lie in the pages that the image's
    // loadable segments reach into.
    bool wholePagesInImage(const ElfW(Phdr) & segment) const;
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
