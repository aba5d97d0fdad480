// SPDX-License-Identifier: MIT
#ifndef PROGRESSLINE_H
#define PROGRESSLINE_H

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// While it lives, shows how far a long piece of work has come: when standard
// error is a terminal and warnings are shown, a line "<what>: done/total
// (rate/s)" from the first second on, renewed a few times a second and
// cleared at the end; never in a pipe or a file. The total may grow as
// work is found.
class ProgressLine
{
public:
    ProgressLine(const QString &what, const std::atomic<qint64> &total, const std::atomic<qint64> &done);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

private:
    void show();

    const QString m_what;
    const std::atomic<qint64> &m_total;
    const std::atomic<qint64> &m_done;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_finishing = false;
    std::thread m_thread;
};

#endif
