// SPDX-License-Identifier: MIT
#ifndef TESTHOME_H
#define TESTHOME_H

#include <QByteArray>
#include <QTemporaryDir>

// A home directory of its own for one test case, with the host's settings
// file written from the given INI text (none when the text is null), and
// the cache folder ($XDG_CACHE_HOME) inside it.
class TestHome
{
public:
    explicit TestHome(const QByteArray &settings = QByteArray());
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const;
    // The host's settings file in the current home, this one while it lives.
    static QString settingsPath();

private:
    QTemporaryDir m_dir;
    bool m_hadHome;
    QByteArray m_previousHome;
    bool m_hadCache;
    QByteArray m_previousCache;
};

#endif
