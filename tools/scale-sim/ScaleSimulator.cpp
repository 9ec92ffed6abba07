/*
 * Plays a simulated weighing over time and puts it on the wire. Elapsed time is turned into a
 * reading, the reading into a frame of the chosen dialect, and the frame, perhaps spoiled with
 * junk, is written to the station. Two paths lead there: the timer pushes frames to the open
 * links, while the request dialects send nothing until "{RW}" arrives and then answer the link
 * that asked. Both paths share one random generator and the cached side weights, so the order of
 * calls affects the numbers drawn. A link is opened first and start() then sets time zero;
 * dropLink() needs the running event loop to bring the link back.
 */
#include "ScaleSimulator.h"

#include "scale/Dialects.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace scalesim {

namespace {

// Writes text into the body from a 1-based position. Characters that fall outside the body are
// skipped one by one, so the frame keeps its length: in a body of 5, "0001214" at position 3
// leaves only "000".
void place(QByteArray &body, int pos, const QByteArray &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const int at = pos - 1 + i;
        if (at >= 0 && at < body.size())
            body[at] = text[i];
    }
}

// Gives the weight as an integer with implied decimals, padded with zeros on the left: 121.4 with
// one decimal and width 7 becomes 1214, then "0001214". The field has no room for a sign, so a
// weight below zero reads as zero.
QByteArray digits(double weight, int decimals, int width)
{
    const qint64 v = std::llround(std::max(0.0, weight) * std::pow(10.0, decimals));
    QByteArray d = QByteArray::number(v);
    if (d.size() > width)
        return QByteArray(width, '9'); // the display is full
    return d.rightJustified(width, '0');
}

} // namespace

// The generator is seeded from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before rng_ in the class.
Simulator::Simulator(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), rng_(options_.profile.seed)
{
    // An interval of 0 would make the timer fire on every pass of the event loop, hence at least 1
    // ms.
    timer_.setInterval(std::max(1, options_.frameIntervalMs));
    connect(&timer_, &QTimer::timeout, this, &Simulator::tick);
}

Simulator::~Simulator()
{
    stop();
    // Sockets still open say "disconnected" while the server deletes them; by then the
    // client list is being torn down, so nobody may listen any more.
    for (const Client &c : clients_)
        QObject::disconnect(c.socket, nullptr, this, nullptr);
    // The sockets belong to the server, so the list of plain pointers to them is emptied before
    // the server goes.
    clients_.clear();
    server_.reset();
    closePty();
}

// Rounds to what the display can show, so random and swinging weights carry no hidden digits:
// 97.26 with one decimal becomes 973 / 10 = 97.3.
double Simulator::quantized(double w) const
{
    const double f = std::pow(10.0, options_.layout.decimals);
    return std::round(w * f) / f;
}

// Weights are made on first use and kept, so a side reads the same however often it is asked for.
// The loop fills the gaps in order when a later side is asked for first. A given list repeats:
// with 121.4 and 118.9, side 3 has i = 2, and 2 % 2 = 0 gives 121.4 again. Sides below 1 weigh 0.
double Simulator::sideWeight(int side)
{
    const Profile &p = options_.profile;
    while (static_cast<int>(sideWeights_.size()) < side) {
        const size_t i = sideWeights_.size();
        if (!p.weights.isEmpty())
            sideWeights_.push_back(p.weights[static_cast<qsizetype>(i % static_cast<size_t>(p.weights.size()))]);
        else
            sideWeights_.push_back(quantized(p.minWeight + rng_.generateDouble() * (p.maxWeight - p.minWeight)));
    }
    return side >= 1 ? sideWeights_[static_cast<size_t>(side - 1)] : 0.0;
}

// Uses the same cycle arithmetic as readingAt() but draws no random numbers, so asking does not
// disturb the sequence. With the default times a cycle lasts 5000 ms: at 6600 ms the index is 1
// and the phase 1600, so side 2 is on the hook with 3400 ms left. In steady mode it returns 0,
// although readingAt() reports side 1.
int Simulator::sideNow(qint64 *msLeft) const
{
    const Profile &p = options_.profile;
    if (msLeft)
        *msLeft = 0;
    if (!clock_.isValid() || p.steady)
        return 0;
    const qint64 ms = clock_.elapsed();
    const qint64 cycle = std::max<qint64>(1, qint64(p.emptyMs) + p.settleMs + p.stableMs);
    const qint64 index = ms / cycle;
    const qint64 phase = ms % cycle;
    if ((p.sides > 0 && index >= p.sides) || phase < p.emptyMs)
        return 0;
    if (msLeft)
        *msLeft = cycle - phase;
    return static_cast<int>(index) + 1;
}

// Splits the time into cycles of empty, settling and stable, and picks the reading by the phase
// within the cycle. It is not a pure function: while a side settles, each call draws new noise, so
// two calls for the same moment can differ.
Reading Simulator::readingAt(qint64 ms)
{
    const Profile &p = options_.profile;
    if (p.steady)
        return {sideWeight(1), true, 1, false};
    // Widening before the sum keeps three large int times from overflowing, and the minimum of 1
    // avoids a division by zero when all of them are 0.
    const qint64 cycle = std::max<qint64>(1, qint64(p.emptyMs) + p.settleMs + p.stableMs);
    const qint64 index = ms / cycle;
    const qint64 phase = ms % cycle;
    // The play is finished only after one more empty phase following the last side. With two sides
    // and the default times the hook is empty from 10000 ms, and finished turns true at 11500 ms.
    if (p.sides > 0 && index >= p.sides)
        return {p.emptyWeight, true, 0, index > p.sides || phase >= p.emptyMs};
    if (phase < p.emptyMs)
        return {p.emptyWeight, true, 0, false};
    const int side = static_cast<int>(index) + 1;
    const double w = sideWeight(side);
    if (phase < p.emptyMs + p.settleMs) {
        // Swinging on the hook: a damped oscillation plus noise.
        const double t = static_cast<double>(phase - p.emptyMs);
        // The swing starts at up to 12 % of the weight, has a period of 400 ms and has shrunk to
        // about 5 % of that size (e to the -3) when settling ends. For 118.9 kg at t = 100 ms the
        // sine is 1, so it adds 0.12 * 118.9 * 0.819, about 11.7 kg.
        const double swing = 0.12 * w * std::exp(-3.0 * t / std::max(1, p.settleMs))
                             * std::sin(2 * std::numbers::pi * t / 400.0);
        const double noise = p.noise * (rng_.generateDouble() * 2 - 1);
        return {quantized(std::max(0.0, w + swing + noise)), false, side, false};
    }
    return {w, true, side, false};
}

// Has a side effect in the counter dialect, where building a frame can advance the counter.
// Generic, counter and Tru-Test frames leave the switch with a body that gets the start character
// and trailer at the end; the other dialects return complete frames of their own, to which neither
// is added.
QByteArray Simulator::frame(const Reading &r)
{
    const FrameLayout &l = options_.layout;
    QByteArray body(std::max(0, l.length), ' ');
    switch (options_.dialect) {
    case Dialect::Generic:
        if (l.stablePos > 0)
            place(body, l.stablePos, QByteArray(1, char((r.stable ? l.stableChar : l.unstableChar).toLatin1())));
        place(body, l.weightPos, digits(r.weight, l.decimals, l.weightLen));
        break;
    case Dialect::Counter:
        // The counter moves when the scale captures a weighing; frames repeat that capture.
        if (r.side > 0 && r.stable && r.side != lastCaptured_) {
            // Remembering the side makes its later stable frames repeat the capture instead of
            // counting again. Until the first capture the frames carry counter 0 and weight 0;
            // after 121.4 kg has been captured they carry "1 0001214".
            lastCaptured_ = r.side;
            ++counter_;
            counterWeight_ = r.weight;
        }
        place(body, l.counterPos, QByteArray::number(counter_) + ' ' + digits(counterWeight_, l.decimals, l.weightLen));
        break;
    case Dialect::TruTest: {
        const QByteArray text = '[' + QByteArray(r.stable ? "" : "U") + QByteArray::number(r.weight, 'f', l.decimals) + ']';
        // The last argument also cuts a text longer than the frame, so the length is fixed both
        // ways: "[121.4]" gets five blanks at length 12.
        body = text.leftJustified(std::max(0, l.length), ' ', true);
        break;
    }
    case Dialect::Toledo:
        return scale::toledo::encode({.peso = l.net ? r.weight - l.tare : r.weight,
                                      .tara = l.tare,
                                      .decimals = l.decimals,
                                      .increment = l.increment,
                                      .liquido = l.net,
                                      .movimento = !r.stable,
                                      .checksum = l.checksum});
    case Dialect::StGs: {
        // "ST,GS,+0158.35kg" CR LF: the field is the sign and seven characters with the point.
        const double w = l.net ? r.weight - l.tare : r.weight;
        // The sign is written separately, so the absolute value is padded; otherwise zeros would
        // end up in front of a minus. A net weight of 5 - 7.5 gives '-' and "00002.5".
        const QByteArray number = QByteArray::number(std::abs(w), 'f', l.decimals).rightJustified(7, '0');
        return QByteArray(r.stable ? "ST," : "US,") + (l.net ? "NT," : "GS,") + (w < 0 ? '-' : '+') + number + "kg\r\n";
    }
    case Dialect::Bracket:
        // Unpadded: the length of the reply follows the number.
        return '[' + QByteArray(r.stable ? "" : "U") + QByteArray::number(r.weight, 'f', l.decimals) + ']';
    }
    return char(l.startChar) + body + l.trailer;
}

// Spoils a frame by putting bytes in front of it; the whole frame still follows. With garbage at 0
// no random number is drawn, so the weights and noise are those of an undisturbed run.
QByteArray Simulator::withGarbage(const QByteArray &f)
{
    if (options_.garbage <= 0 || rng_.generateDouble() >= options_.garbage)
        return f;
    if (rng_.bounded(2) == 0) {
        QByteArray junk;
        const int n = 1 + static_cast<int>(rng_.bounded(30));
        while (junk.size() < n) {
            const char c = char(0x20 + rng_.bounded(0xE0));
            // The start character is left out of the junk, so a reader looking for it finds the
            // real frame first.
            if (c != char(options_.layout.startChar))
                junk.append(c);
        }
        return junk + f;
    }
    // The beginning of the frame, at least one byte and at most all but the last, is followed by
    // the complete frame, like a transmission cut off and begun again.
    return f.left(1 + static_cast<int>(rng_.bounded(std::max(1, int(f.size()) - 1)))) + f;
}

bool Simulator::listenTcp(const QHostAddress &address, quint16 port)
{
    server_ = std::make_unique<QTcpServer>();
    if (!server_->listen(address, port))
        return false;
    tcpAddress_ = address;
    // With port 0 the system picks the port, so the real one is kept; dropLink() needs it to
    // listen on the same port again.
    tcpPort_ = server_->serverPort();
    connect(server_.get(), &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *s = server_->nextPendingConnection()) {
            clients_.push_back({s, {}});
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                for (Client &c : clients_)
                    if (c.socket == s) {
                        // Each client collects its own bytes, since a request may arrive in pieces
                        // and must not mix with another client's.
                        c.pending += s->readAll();
                        answerRequests(c.pending, [s](const QByteArray &b) { s->write(b); });
                    }
            });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                std::erase_if(clients_, [s](const Client &c) { return c.socket == s; });
                // Deletion waits for the event loop because the socket is still emitting its
                // signal here.
                s->deleteLater();
            });
        }
    });
    return true;
}

quint16 Simulator::tcpPort() const
{
    return tcpPort_;
}

QString Simulator::openPty()
{
    char name[256] = {};
    // Both ends stay open here. Holding the slave end keeps the master from reporting a hang-up
    // while no station has the device open.
    if (::openpty(&ptyMaster_, &ptySlave_, name, nullptr, nullptr) != 0)
        return {};
    if (!ptyLink_.isEmpty()) {
        // Only a link of ours is replaced; anything else at the path stays and the open fails.
        if (QFileInfo(ptyLink_).isSymLink())
            QFile::remove(ptyLink_);
        if (!QFile::link(QString::fromLocal8Bit(name), ptyLink_))
            return {};
    }
    // Raw from the start, so nothing is echoed back before the station opens its side.
    termios t{};
    if (::tcgetattr(ptySlave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(ptySlave_, TCSANOW, &t);
    }
    ::fcntl(ptyMaster_, F_SETFL, ::fcntl(ptyMaster_, F_GETFL) | O_NONBLOCK);
    ptyNotifier_ = std::make_unique<QSocketNotifier>(ptyMaster_, QSocketNotifier::Read);
    connect(ptyNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buf[512];
        const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
        if (n > 0) {
            ptyPending_.append(buf, n);
            answerRequests(ptyPending_, [this](const QByteArray &b) {
                [[maybe_unused]] const ssize_t w = ::write(ptyMaster_, b.constData(), size_t(b.size()));
            });
        }
    });
    return QString::fromLocal8Bit(name);
}

// Also serves when nothing is open, as descriptors at -1 are skipped. The notifier goes before the
// descriptor it watches, and the collected bytes are dropped so half a request cannot join the
// next link's input.
void Simulator::closePty()
{
    ptyNotifier_.reset();
    if (ptyMaster_ >= 0)
        ::close(ptyMaster_);
    if (ptySlave_ >= 0)
        ::close(ptySlave_);
    ptyMaster_ = ptySlave_ = -1;
    ptyPending_.clear();
}

void Simulator::dropLink(int downMs)
{
    // A second call during an outage is ignored and not counted, so only one restore is ever
    // pending.
    if (down_)
        return;
    down_ = true;
    ++drops_;
    // Read before closePty() resets the descriptor, since the restore below must know whether
    // there was a terminal.
    const bool pty = ptyMaster_ >= 0;
    if (pty) {
        // The cable is pulled: the station's side of the terminal hangs up.
        closePty();
        if (!ptyLink_.isEmpty() && QFileInfo(ptyLink_).isSymLink())
            QFile::remove(ptyLink_);
    }
    if (server_) {
        server_->close();
        // Aborting says "disconnected" at once, and that takes the client off the list.
        QList<QTcpSocket *> sockets;
        for (const Client &c : clients_)
            sockets << c.socket;
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }
    emit linkDropped();
    // The server object stays while it is closed, so its connections to this class still hold when
    // it listens again. The new terminal may get another device name, so the link path is reported
    // if there is one. The text stays empty when nothing could be reopened.
    QTimer::singleShot(std::max(0, downMs), this, [this, pty] {
        down_ = false;
        QString where;
        if (pty) {
            where = openPty();
            if (!ptyLink_.isEmpty() && !where.isEmpty())
                where = ptyLink_;
        }
        if (server_ && server_->listen(tcpAddress_, tcpPort_))
            where = QStringLiteral("%1:%2").arg(tcpAddress_.toString()).arg(tcpPort_);
        emit linkRestored(where);
    });
}

// Answers every complete request in the collected bytes and leaves the rest for the next call:
// "x{RW}{R" gives one answer and keeps "{R". Each answer takes a fresh reading. The other dialects
// expect no input, so theirs is thrown away rather than left to grow.
void Simulator::answerRequests(QByteArray &pending, const std::function<void(const QByteArray &)> &write)
{
    if (options_.dialect != Dialect::TruTest && options_.dialect != Dialect::Bracket) {
        pending.clear();
        return;
    }
    static const QByteArray request = QByteArrayLiteral("{RW}");
    qsizetype at = 0;
    while ((at = pending.indexOf(request)) >= 0) {
        pending.remove(0, at + request.size());
        write(withGarbage(frame(readingAt(clock_.elapsed()))));
    }
    if (pending.size() > 8)
        pending = pending.right(3); // keep what may be the start of a request
}

void Simulator::send(const QByteArray &bytes)
{
    for (const Client &c : clients_)
        if (c.socket->state() == QAbstractSocket::ConnectedState)
            c.socket->write(bytes);
    if (ptyMaster_ >= 0) {
        // Nobody reading: the terminal's buffer fills and frames are dropped, as on a real line.
        [[maybe_unused]] const ssize_t w = ::write(ptyMaster_, bytes.constData(), size_t(bytes.size()));
    }
}

void Simulator::start()
{
    clock_.start();
    timer_.start();
}

// Stops only the timed frames and signals. The clock and the links go on, so requests are still
// answered.
void Simulator::stop()
{
    timer_.stop();
}

// Each side and the end are announced once, however many ticks see them. A side is announced only
// if a tick falls within its stable phase, so the interval must not exceed that phase if none is
// to be missed. Request dialects need the tick too, for these signals. While the link is down no
// frame is built, so the counter does not move either.
void Simulator::tick()
{
    const Reading r = readingAt(clock_.elapsed());
    if (r.side > 0 && r.stable && r.side != lastSide_) {
        lastSide_ = r.side;
        emit sideSettled(r.side, r.weight);
    }
    if (r.finished && !finishedSent_) {
        finishedSent_ = true;
        emit finished();
    }
    if (options_.dialect != Dialect::TruTest && options_.dialect != Dialect::Bracket && !down_)
        send(withGarbage(frame(r)));
}

// Translates the options into the station's own settings, so a new dialect needs a case both here
// and in frame(). The address and port come from the live server, so call this while it is
// listening.
TParametrizacaoPeriferico Simulator::stationParameters() const
{
    const FrameLayout &l = options_.layout;
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.CaracterInicio = l.startChar;
    p.TamanhoBuffer = l.length;
    p.PosicoesInicioPeso = l.weightPos;
    p.TamanhoString = l.weightLen;
    p.NumeroDecimais = l.decimals;
    p.QuantidadeVerificacaoPeso = 3;
    p.TempoEspera = 0;
    switch (options_.dialect) {
    case Dialect::Generic:
        p.UtilizaEstabilizacaoBalanca = l.stablePos > 0 ? 1 : 0;
        p.PosicoesInicioEstab = l.stablePos;
        p.CaracterEstab = QString(l.stableChar);
        break;
    case Dialect::Counter:
        p.UtilizaEstabilizacaoBalanca = 1;
        p.FormaEnvioPeso = 1;
        p.PosicaoInicioIndicadorPesagem = l.counterPos;
        break;
    case Dialect::TruTest:
        p.UtilizaEstabilizacaoBalanca = 1;
        p.protocoloCapturaPeso = 2;
        // The station does the asking in this dialect, so the frame interval becomes its waiting
        // time between requests.
        p.TempoEspera = options_.frameIntervalMs;
        break;
    case Dialect::Toledo:
        p.protocoloCapturaPeso = l.checksum ? scale::kProtocoloToledoChecksum : scale::kProtocoloToledo;
        break;
    case Dialect::StGs:
        p.protocoloCapturaPeso = scale::kProtocoloStGs;
        break;
    case Dialect::Bracket:
        p.protocoloCapturaPeso = scale::kProtocoloColchetes;
        p.TempoEspera = options_.frameIntervalMs;
        break;
    }
    if (server_) {
        p.balancaComunicacao = QStringLiteral("T");
        p.balancaIP = server_->serverAddress().toString();
        // The field is a signed 16-bit number, so ports above 32767 turn negative: 40000 is stored
        // as -25536. Converting back to quint16 restores the port.
        p.balancaIpPorta = static_cast<qint16>(server_->serverPort());
    } else {
        p.balancaComunicacao = QStringLiteral("S");
    }
    return p;
}

} // namespace scalesim
