// SPDX-License-Identifier: MIT
#include "progressline.h"

#include "messages.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Work done within this time needs no progress line.
constexpr std::chrono::milliseconds quietTime(1000);
constexpr std::chrono::milliseconds renewal(200);

} // namespace

ProgressLine::ProgressLine(
    const QString &what, const std::atomic<qint64> &total, const std::atomic<qint64> &done)
    : m_what(what)
    , m_total(total)
    , m_done(done)
{
    // Started in the body, once every member show uses is constructed. The counters are held by
    // reference and must outlive this object.
    if (Messages::showsProgress())
        m_thread = std::thread(&ProgressLine::show, this);
}

ProgressLine::~ProgressLine()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex, so the change cannot fall between show's check of the flag and its
        // wait, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_finished.notify_one();
    m_thread.join();
    // After the join, so that show cannot draw the line again.
    Messages::clearProgress();
}

void ProgressLine::show()
{
    const Clock::time_point began = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_finished.wait_for(lock, quietTime, [this] { return m_finishing; }))
        return;
    do {
        // At least the quiet time has passed, so the division below is never by zero; 500 done in
        // 2.5 seconds shows 200/s.
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const qint64 done = m_done.load();
        Messages::progress(QStringLiteral("%1: %2/%3 (%4/s)")
                               .arg(m_what)
                               .arg(done)
                               .arg(m_total.load())
                               .arg(qint64(double(done) / seconds)));
    } while (!m_finished.wait_for(lock, renewal, [this] { return m_finishing; }));
}
