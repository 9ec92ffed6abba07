#include "scale/LinkWatch.h"

#include "core/Guard.h"

#include <QElapsedTimer>

#include <algorithm>

namespace scale
{

LinkWatch::LinkWatch(QObject *parent) : QObject(parent)
{
    now = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid())
            clock->start();
        return clock->elapsed();
    };
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this, core::guarded([this](auto &&...) {
        check();
        if (onTick)
            onTick();
    }));
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, core::guarded([this](auto &&...) { attempt(); }));
}

void LinkWatch::setState(State s)
{
    if (s == state_)
        return;
    state_ = s;
    if (onStateChanged)
        onStateChanged(s);
}

void LinkWatch::start(bool linkOpen)
{
    retry_ = kFirstRetry;
    lastFrame_ = now();
    tick_.start();
    setState(State::Connected);
    if (!linkOpen)
        linkLost();
}

void LinkWatch::stop()
{
    tick_.stop();
    retryTimer_.stop();
    retryAt_ = -1;
    setState(State::Off);
}

void LinkWatch::frameArrived()
{
    if (state_ == State::Off)
        return;
    lastFrame_ = now();
    // Frames flow again: the next loss starts its backoff from the beginning.
    retry_ = kFirstRetry;
    setState(State::Connected);
}

void LinkWatch::linkLost()
{
    if (state_ == State::Off || retryTimer_.isActive())
        return;
    // Scheduled first, so whoever hears of the change can say when the next try is.
    schedule();
    setState(State::Disconnected);
}

void LinkWatch::linkUp()
{
    if (state_ != State::Disconnected)
        return;
    retryTimer_.stop();
    retryAt_ = -1;
    ++reopenings_;
    // The age counts from the link, not from the frames before the loss.
    lastFrame_ = now();
    setState(State::Connected);
    if (onReopened)
        onReopened();
}

void LinkWatch::schedule()
{
    const auto wait = retry_;
    retry_ = std::min(retry_ * 2, kMaxRetry);
    retryAt_ = now() + wait.count();
    retryTimer_.start(wait);
}

void LinkWatch::attempt()
{
    retryAt_ = -1;
    if (state_ != State::Disconnected)
        return;
    if (reopen)
        reopen();
    // Open now (the reopening said so through linkUp()), or a connect under way that reports
    // later: the next try is scheduled all the same, in case nothing ever reports.
    if (state_ == State::Disconnected)
        schedule();
}

void LinkWatch::check()
{
    if (state_ != State::Connected && state_ != State::Stale)
        return;
    setState(now() - lastFrame_ >= staleAfter_.count() ? State::Stale : State::Connected);
}

qint64 LinkWatch::ageMs() const
{
    return state_ == State::Off ? -1 : std::max<qint64>(0, now() - lastFrame_);
}

qint64 LinkWatch::retryInMs() const
{
    return retryAt_ < 0 ? -1 : std::max<qint64>(0, retryAt_ - now());
}

} // namespace scale
