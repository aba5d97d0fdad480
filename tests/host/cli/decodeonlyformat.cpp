// SPDX-License-Identifier: MIT
// A plugin whose object offers PlaylistFormat alone, as a plugin built
// before the entry interface does: the built M3U plugin's operations under
// another name, so that a test sees the host fall back to decode.
#include "playlistformat.h"

#include <QObject>
#include <QPluginLoader>

class DecodeOnlyFormat : public QObject, public PlaylistFormat
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat)

public:
    DecodeOnlyFormat()
        : m_loader(QStringLiteral(M3U_PLUGIN_PATH))
        , m_format(qobject_cast<PlaylistFormat *>(m_loader.instance()))
    {
        if (!m_format)
            qFatal("cannot load the M3U plugin: %s", qPrintable(m_loader.errorString()));
    }

    QStringList decode(const QString &contents) override { return m_format->decode(contents); }
    QString encode(const QList<MediaFile *> &files) override { return m_format->encode(files); }
    QStringList getExtensions() const override { return m_format->getExtensions(); }
    bool hasFormat(const QString &extension) override { return m_format->hasFormat(extension); }
    QString name() const override { return QStringLiteral("DecodeOnlyFormat"); }

private:
    QPluginLoader m_loader;
    PlaylistFormat *m_format;
};

#include "decodeonlyformat.moc"
