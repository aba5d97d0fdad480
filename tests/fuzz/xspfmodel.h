// SPDX-License-Identifier: MIT
#ifndef XSPFMODEL_H
#define XSPFMODEL_H

#include <QString>
#include <QStringList>

// The XSPF reader as plainly as it can be written, for the fuzz target to
// compare the plugin's answers with: expat's events recorded, then one pass
// over them with the stack of open elements. Warnings go through qWarning
// itself.
namespace XSPFModel {

// The first location of each track in the one trackList of an XSPF
// playlist, of its root's namespace whatever that is, resolved against the
// xml:base around it; each kind of oddity read past warned once. None with
// the warning "Not a playlist: line <n>: <reason>" for a text that is no
// such document or whose entities expand too far, and none without a
// warning for a blank text.
QStringList decode(const QString &text);

} // namespace XSPFModel

#endif
