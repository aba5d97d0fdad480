#include "taglibmessages.h"

#include <QDebug>
#include <QString>

#include <mutex>

void TagLibMessages::install()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Never deleted: TagLib may print from any thread until the process ends.
        TagLib::setDebugListener(new TagLibMessages);
    });
}

void TagLibMessages::printMessage(const TagLib::String &message)
{
    // TagLib ends each message with a line break; the host adds its own.
    QString text = QString::fromStdString(message.to8Bit(true));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    qWarning().noquote() << text;
}
