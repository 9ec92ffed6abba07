#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace scale
{

// The health of the scale link while weighing runs: how old the last frame is, whether the
// link is up, and reopening a lost link with backoff. It never waits: a reopening is one quick
// try (a serial open, the start of a TCP connect) on a timer, and its outcome comes back through
// linkUp() or linkLost().
class LinkWatch : public QObject
{
    Q_OBJECT
    // Links reopened after a loss since the watch was made (for tools that drive the station).
    Q_PROPERTY(int reopenings READ reopenings)
public:
    enum class State {
        Off,          // weighing stopped
        Connected,    // frames arrive
        Stale,        // the link is open, but no frame for staleAfter
        Disconnected, // the link is lost; reopening
    };

    explicit LinkWatch(QObject *parent = nullptr);

    static constexpr std::chrono::milliseconds kFirstRetry{500};
    static constexpr std::chrono::milliseconds kMaxRetry{10000};
    static constexpr std::chrono::milliseconds kDefaultStaleAfter{3000};

    void setStaleAfter(std::chrono::milliseconds d) { staleAfter_ = d; }
    std::chrono::milliseconds staleAfter() const { return staleAfter_; }
    // The clock in milliseconds (tests drive it); a monotonic clock by default.
    std::function<qint64()> now;

    // One quick try at opening the link again. An open link calls linkUp(); a connect under way
    // reports through linkUp() or linkLost() later.
    std::function<void()> reopen;
    // Every change of state, and the link back after a loss.
    std::function<void(State state)> onStateChanged;
    std::function<void()> onReopened;
    // A few times a second while watching: the age shown on screen moves on.
    std::function<void()> onTick;

    // Weighing started with the link open (or not: then it is reopened like a lost one).
    void start(bool linkOpen);
    void stop();
    void frameArrived();
    void linkLost();
    // A connect under way completed.
    void linkUp();
    // Stale or not, from the clock; the tick timer calls it.
    void check();

    State state() const { return state_; }
    // Milliseconds since the last frame (since the start when none came yet); -1 when stopped.
    qint64 ageMs() const;
    // The wait before the next reopening: 0.5 s, doubling to 10 s; back to 0.5 s once frames flow.
    std::chrono::milliseconds nextRetry() const { return retry_; }
    // Milliseconds until the scheduled reopening; -1 when none is scheduled.
    qint64 retryInMs() const;
    int reopenings() const { return reopenings_; }

private:
    void setState(State s);
    void schedule();
    void attempt();

    State state_ = State::Off;
    std::chrono::milliseconds staleAfter_ = kDefaultStaleAfter;
    std::chrono::milliseconds retry_ = kFirstRetry;
    qint64 lastFrame_ = 0;
    qint64 retryAt_ = -1;
    int reopenings_ = 0;
    QTimer tick_;
    QTimer retryTimer_;
};

} // namespace scale
