#include "playersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

QString titleFormatFrom(const QVariant &value)
{
    if (!value.isValid())
        return QString::fromLatin1("%p - %t");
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
    if (!info.exists())
        settings.fileState = FileState::Missing;
    else if (!info.isFile())
        settings.fileState = FileState::NotRegular;
    else
        settings.fileState = FileState::Read;

    QVariant titleFormat;
    if (settings.fileState == FileState::Read) {
        const QSettings file(settings.filePath, QSettings::IniFormat);
        settings.useMetadata = file.value(QLatin1String("PlayList/load_metadata"), true).toBool();
        titleFormat = file.value(QLatin1String("PlayList/title_format"));
    }
    settings.titleFormat = titleFormatFrom(titleFormat);
    return settings;
}
