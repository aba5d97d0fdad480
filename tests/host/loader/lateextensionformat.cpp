// SPDX-License-Identifier: MIT
// A plugin whose format fails only where it is asked of its second
// extension, as a damaged plugin may: its name and first extension answer,
// so that a trial load must ask every extension to see it.
#include "playlistformat.h"

#include <QObject>

#include <cstdlib>

class LateExtensionFormat : public QObject, public PlaylistFormat
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat)

public:
    QStringList decode(const QString &) override { return {}; }
    QString encode(const QList<MediaFile *> &) override { return {}; }
    QStringList getExtensions() const override { return {QStringLiteral("early"), QStringLiteral("late")}; }
    bool hasFormat(const QString &extension) override
    {
        if (extension == QLatin1String("late"))
            std::abort();
        return extension == QLatin1String("early");
    }
    QString name() const override { return QStringLiteral("LateExtensionFormat"); }
};

#include "lateextensionformat.moc"
