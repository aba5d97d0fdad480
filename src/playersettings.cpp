/*
 * Loads the player's settings from an ini file in the home folder. The path is classified first,
 * and keys are read only from a readable regular file; otherwise the title format takes its
 * default.
 */
#include "playersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

QString titleFormatFrom(const QVariant &value)
{
    // Invalid means the key is absent or the file was not read; a key present but empty stays
    // empty.
    if (!value.isValid())
        return QString::fromLatin1("%p - %t");
    // QSettings splits an unquoted ini value at its commas: "%p, %t" arrives as two strings and is
    // joined again here.
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", "));
    return value.toString();
}

} // namespace

PlayerSettings PlayerSettings::read()
{
    PlayerSettings settings;
    settings.filePath = QDir::homePath() + QLatin1String("/.zarn/zarnrc");
    const QFileInfo info(settings.filePath);
    // exists() follows symbolic links, so a dangling link counts as Missing.
    if (!info.exists())
        settings.fileState = FileState::Missing;
    else if (!info.isFile())
        settings.fileState = FileState::NotRegular;
    else if (!info.isReadable())
        settings.fileState = FileState::Unreadable;
    else
        settings.fileState = FileState::Read;

    QVariant titleFormat;
    if (settings.fileState == FileState::Read) {
        QSettings file(settings.filePath, QSettings::IniFormat);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        file.setIniCodec("UTF-8"); // Qt 6 reads UTF-8 always, Qt 5 Latin-1 unless told
#endif
        settings.useMetadata = file.value(QLatin1String("PlayList/load_metadata"), true).toBool();
        titleFormat = file.value(QLatin1String("PlayList/title_format"));
    }
    settings.titleFormat = titleFormatFrom(titleFormat);
    return settings;
}
