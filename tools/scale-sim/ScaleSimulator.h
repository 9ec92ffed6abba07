#pragma once

#include "scale/Rotinas.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace scalesim {

enum class Dialect { Generic, Counter, TruTest, Toledo, StGs, Bracket };

// Where things sit in a frame. Positions are 1-based and counted after the start character.
struct FrameLayout {
    int startChar = 2;       // STX
    int length = 12;         // characters after the start character
    int weightPos = 3;
    int weightLen = 7;
    int decimals = 1;
    int stablePos = 1;       // generic: where the stability character goes (0: none)
    QChar stableChar = u'E';
    QChar unstableChar = u'O';
    int counterPos = 1;      // counter dialect: the counter, a blank, then the weight
    QByteArray trailer = QByteArrayLiteral("\r\n"); // sent after every frame, outside its length
    // Named dialects (toledo, stgs): the indicator's own settings.
    bool checksum = false; // toledo: the checksum byte after CR
    bool net = false;      // net mode: the weight less the tare is shown, flagged net
    double tare = 0;
    int increment = 1;     // toledo: 1 = x1, 2 = x2, 3 = x5
};

// What hangs on the hook over time: empty, a side settling, the side stable, removed, next.
struct Profile {
    QVector<double> weights; // played in order (and repeated); empty: random in [minWeight, maxWeight]
    double minWeight = 80;
    double maxWeight = 160;
    int emptyMs = 1500;
    int settleMs = 1500;
    int stableMs = 2000;
    double noise = 0.3;      // kg of random noise while settling
    int sides = 0;           // stop after this many sides (0: go on until stopped)
    double emptyWeight = 0;  // what the empty hook reads (a drift below zero, say)
    quint32 seed = 1;
    bool steady = false;     // no carcasses: the first weight, stable, forever
};

struct Options {
    Dialect dialect = Dialect::Generic;
    FrameLayout layout;
    Profile profile;
    int frameIntervalMs = 100; // generic and counter frames; Tru-Test answers "{RW}" instead
    double garbage = 0;        // chance per frame of junk bytes or a cut frame
};

struct Reading {
    double weight = 0;
    bool stable = true;
    int side = 0;       // 1-based side on the hook, 0 while empty
    bool finished = false;
};

// A simulated scale: the reading at any moment, the frames that carry it, and the links
// (a TCP server, a pseudo-terminal) that send them.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(Options options, QObject *parent = nullptr);
    ~Simulator() override;

    const Options &options() const { return options_; }

    // The reading `ms` milliseconds after the start.
    Reading readingAt(qint64 ms);
    // The side on the hook now (0 while empty or before the start) and how long it stays there.
    int sideNow(qint64 *msLeft = nullptr) const;
    // The weight of a side (1-based).
    double sideWeight(int side);
    // One frame as sent on the wire for this reading (start character, body, trailer).
    QByteArray frame(const Reading &r);

    // Serves on a loopback (or the given) address; port 0 picks one. False when it cannot listen.
    bool listenTcp(const QHostAddress &address, quint16 port);
    quint16 tcpPort() const;
    // Creates a pseudo-terminal and returns the device path the station opens; empty on failure.
    // With a link path set, a symbolic link there points to it (made again after every drop).
    QString openPty();
    void setPtyLink(const QString &path) { ptyLink_ = path; }

    // The link goes down for `downMs`: the pseudo-terminal is closed and made again at the same
    // link path, or the TCP server closes its connections and stops listening, then listens on
    // the same port again.
    void dropLink(int downMs);
    int drops() const { return drops_; }

    void start();
    void stop();

    // The station configuration that reads these frames.
    TParametrizacaoPeriferico stationParameters() const;

signals:
    void sideSettled(int side, double weight);
    void finished();
    void linkDropped();
    void linkRestored(const QString &where);

private:
    void tick();
    void send(const QByteArray &bytes);
    void answerRequests(QByteArray &pending, const std::function<void(const QByteArray &)> &write);
    QByteArray withGarbage(const QByteArray &frame);
    double quantized(double w) const;

    Options options_;
    QRandomGenerator rng_;
    std::vector<double> sideWeights_;
    QElapsedTimer clock_;
    QTimer timer_;
    int lastSide_ = 0;
    int counter_ = 0;
    int lastCaptured_ = 0;
    double counterWeight_ = 0;
    bool finishedSent_ = false;

    std::unique_ptr<QTcpServer> server_;
    struct Client {
        QTcpSocket *socket;
        QByteArray pending;
    };
    std::vector<Client> clients_;
    void closePty();
    void restoreLink();

    QString ptyLink_;
    QHostAddress tcpAddress_;
    quint16 tcpPort_ = 0;
    bool down_ = false;
    int drops_ = 0;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::unique_ptr<QSocketNotifier> ptyNotifier_;
    QByteArray ptyPending_;
};

} // namespace scalesim
