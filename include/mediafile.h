// SPDX-License-Identifier: MIT
#ifndef MEDIAFILE_H
#define MEDIAFILE_H

#include <QString>
#include <QtGlobal>

class FileTag;

// The host's record of one playlist entry. Its layout is the host's: the
// nine fields, their order and their types must not change.
class Q_DECL_EXPORT MediaFile
{
public:
    // Marks the host keeps on an entry; the record only stores the value.
    enum FLAGS : quint32 { FREE = 0 };

    // Reads "PlayList/load_metadata" (default true) and "PlayList/title_format"
    // (default "%p - %t") from ~/.zarn/zarnrc; with the switch on and a path
    // that is no stream ("http://..."), asks Decoder::createTag for the tag.
    explicit MediaFile(const QString &path);
    ~MediaFile();
    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;

    QString path() const;
    QString title() const;
    // The text after the path's last "/".
    QString fileName() const;
    // The tag's length, or 0 without a tag.
    int length() const;
    uint year() const;
    bool isSelected() const;
    void setSelected(bool selected);
    bool isCurrent();
    void setCurrent(bool current);
    FLAGS flag() const;
    void setFlag(FLAGS flag);
    // Lasts until the title is next built from the tag.
    void changeTitle(const QString &title);

    // Builds the title from the tag and the title format, and takes the tag's
    // year; without a tag, with an empty one or with the switch off, or when
    // the title would grow beyond a megabyte, the title is the path's file
    // name, or a stream's whole path.
    void readMetadata();
    // Reads the tag anew from the file, whatever the switch says, and builds
    // the title; streams are left alone.
    void updateTags();
    // Takes a copy of the given tag, none when it is null or empty, and
    // builds the title. The entry's own tag may be given.
    void updateTags(const FileTag *tag);

private:
    QString m_path;
    QString m_title;
    uint m_year;
    FileTag *m_tag;
    bool m_selected;
    bool m_current;
    bool m_useMetadata;
    QString m_titleFormat;
    FLAGS m_flag;
};

#endif
