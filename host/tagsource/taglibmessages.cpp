// SPDX-License-Identifier: MIT
#include "taglibmessages.h"

#include <QDebug>
#include <QString>

void TagLibMessages::install()
{
    // Never deleted, as TagLib may print from any thread until the process
    // ends; held here, where the leak check sees it kept.
    static TagLibMessages *const listener = new TagLibMessages;
    TagLib::setDebugListener(listener);
}

void TagLibMessages::printMessage(const TagLib::String &message)
{
    // TagLib ends each message with a line break; the host adds its own.
    QString text = QString::fromStdString(message.to8Bit(true));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    qWarning().noquote() << text;
}
