// SPDX-License-Identifier: MIT
#ifndef NATURALORDER_H
#define NATURALORDER_H

#include <QByteArray>
#include <QCollator>
#include <QString>

// The order in which file managers show names: numbers by their value ("2"
// before "10"), letters without regard to their case, in the user's
// language; names that still compare equal in the order of their code
// units, so that the order is total and the same on every run.
namespace NaturalOrder {

QCollator collator();
bool less(const QCollator &collator, const QString &first, const QString &second);
// Names as the system's bytes, compared as text.
bool less(const QCollator &collator, const QByteArray &first, const QByteArray &second);

} // namespace NaturalOrder

#endif
