// SPDX-License-Identifier: MIT
#ifndef OFFEREDINTERFACE_H
#define OFFEREDINTERFACE_H

#include "playlistformat.h"

#include <QObject>

// The other interface that the plugin object behind the format offers, or
// null: a host reaches the optional ones through the object, as the player
// reaches PlaylistFormat.
template <typename Interface> Interface *offeredInterface(PlaylistFormat *format)
{
    return qobject_cast<Interface *>(dynamic_cast<QObject *>(format));
}

#endif
