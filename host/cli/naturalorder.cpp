// SPDX-License-Identifier: MIT
#include "naturalorder.h"

#include <QFile>
#include <QLocale>

// Compares names through a collator built from the user's locale and handed in by the caller, and
// falls back on a plain comparison where the collator finds no difference.
QCollator NaturalOrder::collator()
{
    // Qt compares code units in the C locale, whatever the collator is told.
    const QLocale user;
    QCollator collator(user.language() == QLocale::C ? QLocale(QLocale::English) : user);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool NaturalOrder::less(const QCollator &collator, const QString &first, const QString &second)
{
    const int order = collator.compare(first, second);
    return order != 0 ? order < 0 : first < second;
}

bool NaturalOrder::less(const QCollator &collator, const QByteArray &first, const QByteArray &second)
{
    // Decoded for the collator only: a tie is settled on the raw bytes, so "A" and "a" still have
    // an order.
    const int order = collator.compare(QFile::decodeName(first), QFile::decodeName(second));
    return order != 0 ? order < 0 : first < second;
}
