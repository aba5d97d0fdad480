#include "fuzzentries.h"

#include "fakedecoder.h"
#include "mediafile.h"
#include "records.h"

FuzzEntries::FuzzEntries(const QStringList &fields)
{
    QList<Records::Entry> entries;
    QList<int> positions; // each record's place in the list
    QList<bool> tagged;
    QStringList titles;
    for (int i = 0; i + 2 < fields.size(); i += 3) {
        const QString &length = fields.at(i + 2);
        if (!length.isEmpty()) {
            bool number = false;
            const int value = length.toInt(&number);
            // The tag's title only marks a record with a tag: the entry's
            // own title is set below.
            entries.append({number ? QStringLiteral("tagged") : QString(), fields.at(i + 1), value});
            positions.append(int(m_list.size()));
            tagged.append(number);
            titles.append(fields.at(i));
        }
        m_list.append(nullptr);
    }
    FakeDecoder::reset();
    m_records = std::make_unique<Records>(entries);
    const QList<MediaFile *> records = m_records->list();
    for (int i = 0; i < records.size(); ++i) {
        if (tagged.at(i))
            records.at(i)->changeTitle(titles.at(i));
        m_list[positions.at(i)] = records.at(i);
    }
}

FuzzEntries::~FuzzEntries() = default;

QList<MediaFile *> FuzzEntries::list() const
{
    return m_list;
}
