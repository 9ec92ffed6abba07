// Link health: the age of the last frame, stale and lost links, and reopening with backoff.
#include "scale/LinkWatch.h"

#include <QTest>

using scale::LinkWatch;
using State = LinkWatch::State;

class tst_LinkWatch : public QObject
{
    Q_OBJECT
    qint64 clock_ = 0;

    void useFakeClock(LinkWatch &w)
    {
        clock_ = 1000;
        w.now = [this] { return clock_; };
    }

private slots:
    void staleAfterTheSetUpsTime()
    {
        LinkWatch w;
        useFakeClock(w);
        w.setStaleAfter(std::chrono::seconds(3));
        QList<State> seen;
        w.onStateChanged = [&](State s) { seen << s; };
        w.start(true);
        clock_ += 2999;
        w.check();
        QCOMPARE(w.state(), State::Connected);
        QCOMPARE(w.ageMs(), 2999);
        clock_ += 1;
        w.check();
        QCOMPARE(w.state(), State::Stale);
        w.frameArrived();
        QCOMPARE(w.state(), State::Connected);
        QCOMPARE(w.ageMs(), 0);
        w.stop();
        QCOMPARE(w.ageMs(), -1);
        QCOMPARE(seen, (QList<State>{State::Connected, State::Stale, State::Connected, State::Off}));
        // Stopped: frames and losses change nothing.
        w.frameArrived();
        w.linkLost();
        QCOMPARE(w.state(), State::Off);
    }

    // 0.5 s, then doubling while every try fails; from the start again once frames flow.
    void backoffSequence()
    {
        LinkWatch w;
        int tries = 0;
        // The link stays down: every try fails quietly, the next one is scheduled.
        w.reopen = [&] { ++tries; };
        w.start(false);
        QCOMPARE(w.state(), State::Disconnected);
        QCOMPARE(w.nextRetry(), std::chrono::milliseconds(1000)); // the first wait was 0.5 s
        QTRY_COMPARE_WITH_TIMEOUT(tries, 1, 2000);
        QCOMPARE(w.nextRetry(), std::chrono::milliseconds(2000));
        QTRY_COMPARE_WITH_TIMEOUT(tries, 2, 3000);
        QCOMPARE(w.nextRetry(), std::chrono::milliseconds(4000));
        QVERIFY(w.retryInMs() > 1000);
        // Up again, and frames flow: the next loss waits 0.5 s again.
        w.linkUp();
        QCOMPARE(w.state(), State::Connected);
        QCOMPARE(w.reopenings(), 1);
        QCOMPARE(w.retryInMs(), -1);
        w.frameArrived();
        QCOMPARE(w.nextRetry(), LinkWatch::kFirstRetry);
        w.linkLost();
        QVERIFY(w.retryInMs() <= 500);
    }

    void capsAtTenSeconds()
    {
        LinkWatch w;
        useFakeClock(w);
        w.start(true);
        QList<qint64> waits;
        for (int i = 0; i < 8; ++i) {
            w.linkLost();
            waits << w.retryInMs();
            // The try came and went without a link: up and down again without a frame between.
            w.linkUp();
        }
        QCOMPARE(waits, (QList<qint64>{500, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    }

    // A connect under way reports later; nothing of it waits here.
    void reopenedLinkIsSaidOnce()
    {
        LinkWatch w;
        useFakeClock(w);
        int reopened = 0;
        w.onReopened = [&] { ++reopened; };
        w.start(true);
        w.linkUp(); // already up: nothing to say
        QCOMPARE(reopened, 0);
        w.linkLost();
        w.linkUp();
        w.linkUp();
        QCOMPARE(reopened, 1);
        QCOMPARE(w.state(), State::Connected);
        QCOMPARE(w.ageMs(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_LinkWatch)
#include "tst_LinkWatch.moc"
