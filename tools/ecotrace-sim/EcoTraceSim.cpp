/*
 * Runs an HTTP server that plays a remote registration service and can misbehave on demand. start
 * launches a listening thread; each request reaches handle, which sends /_sim/ paths to
 * handleControl, acts out a failure planned for the path, or lets replyNormal check the token and
 * get an answer from operationAnswer. Service requests are kept through record for later queries.
 * mutex_ guards the shared records, failures, tokens and replies; keyMutex_ covers a whole keyed
 * operation and is taken before mutex_. Delayed replies sleep on wake_, through which stop and
 * releaseHangs end them early.
 */
#include "EcoTraceSim.h"

#include <httplib.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ecotracesim {

namespace {
// Serves both parseMode and modeName, so a mode left out here can be neither chosen by text nor
// named. The map is static, which keeps the pointers that modeName returns valid.
const std::map<std::string, Mode> &modeNames()
{
    static const std::map<std::string, Mode> m{
        {"ok", Mode::Ok},
        {"refuse", Mode::Refuse},
        {"hang", Mode::Hang},
        {"slow", Mode::Slow},
        {"drip", Mode::Drip},
        {"endless", Mode::Endless},
        {"error", Mode::ErrorJson},
        {"page", Mode::ErrorPage},
        {"error-empty", Mode::ErrorEmpty},
        {"garbage", Mode::Garbage},
        {"success-false", Mode::SuccessFalse},
        {"unclear", Mode::Unclear},
        {"empty", Mode::Empty},
        {"lost-reply", Mode::LostReply},
    };
    return m;
}

std::string jsonEscape(const std::string &s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // pass this test and UTF-8 letters would be broken into escapes.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool endsWith(const std::string &s, const std::string &suffix)
{
    // The size is tested first because the subtraction would wrap round for a suffix longer than
    // the text.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char *kAuthPath = "/Ecotrace/Autenticacao";
const char *kRestAuthPath = "/auth/get-token";
} // namespace

// Ignores ASCII case and leaves `out` untouched when the name is unknown.
bool parseMode(const std::string &text, Mode &out)
{
    const auto it = modeNames().find(lower(text));
    if (it == modeNames().end())
        return false;
    out = it->second;
    return true;
}

const char *modeName(Mode m)
{
    for (const auto &[name, mode] : modeNames())
        if (mode == m)
            return name.c_str();
    return "?";
}

Simulator::Simulator(Options options) : options_(std::move(options)) {}

Simulator::~Simulator()
{
    stop();
}

std::string Simulator::baseUrl() const
{
    return "http://" + options_.host + ":" + std::to_string(port_);
}

// Binds first, then listens on a thread of its own. While running, a second call just returns the
// port. start and stop change server_ and thread_ without holding mutex_, so callers must not run
// them at the same time.
int Simulator::start()
{
    if (running_)
        return port_;
    server_ = std::make_unique<httplib::Server>();
    // One request per connection, so stopping never waits on an idle keep-alive connection.
    server_->set_keep_alive_max_count(1);
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    // A port from an earlier run wins, then the configured one, then one the system picks. A
    // restart therefore keeps baseUrl valid: if the system first gave 40123, the next start asks
    // for 40123 again.
    const int bound = port_ ? (server_->bind_to_port(options_.host, port_) ? port_ : -1)
                     : options_.port ? (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1)
                                     : server_->bind_to_any_port(options_.host);
    if (bound <= 0) {
        // running_ is still false here, so start may be called again after the exception.
        server_.reset();
        throw std::runtime_error("cannot listen on " + options_.host);
    }
    port_ = bound;
    {
        // Cleared before the listening thread exists; otherwise delayed replies after a restart
        // would give up at once.
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    listenEnded_ = false;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // The server's stop() does nothing before it listens, and joining would then wait forever:
    // a stop right after this start must find it listening.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running_ = true;
    return port_;
}

// The order matters. Waiting handlers are woken before the join, because the listening thread ends
// only after its handlers have returned, and a hang could hold it for an hour. For the same reason
// an observer must not call stop: it would wait for itself. server_ is freed last, since the
// thread uses it until joined.
void Simulator::stop()
{
    if (!running_)
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    running_ = false;
}

// Records, tokens and planned failures survive being down, and coming up again uses the same port.
void Simulator::setDown(bool down)
{
    if (down)
        stop();
    else
        start();
}

// A path has one failure at a time: a new one replaces the old together with its remaining count.
// Mode::Ok leaves the path answering normally.
void Simulator::setFailure(const std::string &path, const Failure &f)
{
    std::lock_guard lock(mutex_);
    failures_[path] = f;
}

void Simulator::clearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Ends only the waits in progress. Each wait compares the generation with the one it began with,
// so a request that arrives later hangs as planned.
void Simulator::releaseHangs()
{
    {
        std::lock_guard lock(mutex_);
        ++hangGeneration_;
    }
    wake_.notify_all();
}

// The body then answers accepted requests to this path with status 200; an empty body brings the
// built-in answer back.
void Simulator::setReply(const std::string &path, const std::string &body)
{
    std::lock_guard lock(mutex_);
    replies_[path] = body;
}

std::vector<Request> Simulator::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// `path` must be given without a query string, which is recorded separately.
std::vector<Request> Simulator::requestsTo(const std::string &path) const
{
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const Request &r : requests_)
        if (r.path == path)
            out.push_back(r);
    return out;
}

void Simulator::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// `applied` is set only where replyNormal has run operationAnswer, so a repeated key or a
// simulated error adds nothing. An empty key counts the applied requests that carried none.
int Simulator::appliedCount(const std::string &idempotencyKey) const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Request &r : requests_)
        if (r.applied && r.idempotencyKey == idempotencyKey)
            ++n;
    return n;
}

std::vector<std::string> Simulator::issuedTokens() const
{
    std::lock_guard lock(mutex_);
    return issued_;
}

void Simulator::expireTokens()
{
    std::lock_guard lock(mutex_);
    // tokenValid wants the time to be strictly before the expiry, so an expiry of now already
    // refuses the token.
    const auto now = std::chrono::steady_clock::now();
    for (auto &t : tokens_)
        t.second = now;
}

int Simulator::barcodesIssued() const
{
    std::lock_guard lock(mutex_);
    return barcodes_;
}

void Simulator::setObserver(std::function<void(const Request &)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Finds the failure planned for this path, provided its key is empty or equals the request's. A
// positive `times` counts down with each match: with 2, the first call leaves 1, the second
// removes the entry and the third finds nothing. Zero or less stays until cleared or replaced. A
// request with a different key uses up no count.
bool Simulator::takeFailure(const std::string &path, const std::string &key, Failure &out)
{
    std::lock_guard lock(mutex_);
    const auto it = failures_.find(path);
    if (it == failures_.end() || it->second.mode == Mode::Ok || (!it->second.key.empty() && it->second.key != key))
        return false;
    out = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        failures_.erase(it);
    return true;
}

// Returns true only if the wait was not cut short; false tells the caller to give up the reply
// because of stop or releaseHangs.
bool Simulator::waitInterruptibly(std::chrono::milliseconds d)
{
    std::unique_lock lock(mutex_);
    const unsigned gen = hangGeneration_;
    // mutex_ is released while sleeping, so other requests go on. The condition is also tested
    // before sleeping, so a stop already under way ends the wait immediately.
    wake_.wait_for(lock, d, [&] { return stopping_ || hangGeneration_ != gen; });
    return !stopping_ && hangGeneration_ == gen;
}

// Gives 20 hex digits: 16 random ones and 4 from a counter that wraps after FFFF. The generator is
// per thread and needs no lock, but the counter and the token containers do, so the caller must
// not hold mutex_.
std::string Simulator::newToken()
{
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(mutex_);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%04llx", static_cast<unsigned long long>(rng()), ++tokenCounter_ & 0xFFFF);
    const std::string token = buf;
    tokens_[token] = std::chrono::steady_clock::now() + std::chrono::seconds(options_.tokenLifetimeSeconds);
    issued_.push_back(token);
    return token;
}

bool Simulator::tokenValid(const std::string &token)
{
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find(token);
    return it != tokens_.end() && std::chrono::steady_clock::now() < it->second;
}

// Tests the JSON, then the presence of the fields, then their values. acceptAnyCredentials skips
// the values alone, so a body without a password is still refused. For cnpj only its presence
// counts. `why` is set only on failure.
bool Simulator::credentialsOk(const std::string &body, bool withCnpj, std::string &why) const
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        why = "corpo inválido";
        return false;
    }
    const QJsonObject o = doc.object();
    if (!o.contains(QStringLiteral("email")) || !o.contains(QStringLiteral("password")) ||
        (withCnpj && !o.contains(QStringLiteral("cnpj")))) {
        why = "campos ausentes";
        return false;
    }
    if (options_.acceptAnyCredentials)
        return true;
    if (o.value(QStringLiteral("email")).toString().toStdString() != options_.user ||
        o.value(QStringLiteral("password")).toString().toStdString() != options_.password) {
        why = "Credenciais inválidas";
        return false;
    }
    return true;
}

void Simulator::record(Request rec)
{
    std::function<void(const Request &)> obs;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(rec);
        // Copied under the lock and called outside it, so the observer may use requests() and
        // other methods that take mutex_. It runs on the handler's thread, and a slow observer
        // delays the reply.
        obs = observer_;
    }
    if (obs)
        obs(rec);
}

// Closes the connection of this request under the server's feet, so the client gets no reply.
void Simulator::dropConnection(const httplib::Request &req)
{
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Bounds the scan below, as the descriptor limit can be very large or unlimited.
    const int maxFd = lim.rlim_cur > 65536 ? 65536 : static_cast<int>(lim.rlim_cur);
    for (int fd = 3; fd < maxFd; ++fd) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET)
            continue;
        len = sizeof peer;
        // The listening socket has no peer and is passed over here.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        // The direction matters when client and server share a process: the client's own socket
        // has these two ports swapped and does not match.
        if (ntohs(local.sin_port) == port_ && ntohs(peer.sin_port) == req.remote_port) {
            // A linger time of zero makes the later close reset the connection. The socket is shut
            // down here, not closed, because the server still owns the descriptor; closing it
            // twice could hit another connection that was given the same number.
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

// Reports the size of each body instead of its text, and no headers.
std::string Simulator::recordsJson() const
{
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    out << "[";
    bool first = true;
    for (const Request &r : requests_) {
        out << (first ? "" : ",") << "{\"method\":\"" << jsonEscape(r.method) << "\",\"path\":\""
            << jsonEscape(r.path) << "\",\"query\":\"" << jsonEscape(r.query) << "\",\"status\":" << r.status
            << ",\"bodyBytes\":" << r.body.size() << ",\"key\":\"" << jsonEscape(r.idempotencyKey)
            << "\",\"repeat\":" << (r.repeat ? "true" : "false") << ",\"applied\":" << (r.applied ? "true" : "false")
            << "}";
        first = false;
    }
    out << "]";
    return out.str();
}

// handle comes here before anything else, so control requests need no token, are not recorded and
// cannot meet a planned failure.
void Simulator::handleControl(const httplib::Request &req, httplib::Response &res)
{
    if (req.path == "/_sim/requests") {
        res.set_content(recordsJson(), "application/json");
        return;
    }
    if (req.path == "/_sim/reset" && req.method == "POST") {
        clearFailures();
        clearRequests();
        {
            // With both locks held, no keyed request can be between looking up its key and storing
            // its answer; scoped_lock takes the two without risk of deadlock. If the answers
            // stayed, a key used before the reset would get its old answer back. Tokens, fixed
            // replies and the barcode count are kept.
            std::scoped_lock lock(keyMutex_, mutex_);
            answers_.clear();
        }
        res.set_content("{\"success\":true}", "application/json");
        return;
    }
    // For example, path=/x&mode=error&times=2&status=503 makes the next two requests to /x fail
    // with 503 and a JSON error. Parameters left out keep the defaults of Failure.
    if (req.path == "/_sim/failure" && req.method == "POST") {
        Failure f;
        if (!req.has_param("path") || !parseMode(req.get_param_value("mode"), f.mode)) {
            res.status = 400;
            res.set_content("{\"error\":\"path and mode are required\"}", "application/json");
            return;
        }
        if (req.has_param("times"))
            f.times = std::stoi(req.get_param_value("times"));
        if (req.has_param("status"))
            f.status = std::stoi(req.get_param_value("status"));
        if (req.has_param("delay"))
            f.delayMs = std::stoi(req.get_param_value("delay"));
        if (req.has_param("key"))
            f.key = req.get_param_value("key");
        setFailure(req.get_param_value("path"), f);
        res.set_content("{\"success\":true}", "application/json");
        return;
    }
    res.status = 404;
    res.set_content("{\"error\":\"unknown control path\"}", "application/json");
}

// A planned failure acts before the token check, so it also hits requests that would be refused.
// Modes that write their own answer bypass replyNormal and store nothing under the key, so a later
// retry with that key is still carried out as new.
void Simulator::handle(const httplib::Request &req, httplib::Response &res)
{
    if (req.path.rfind("/_sim/", 0) == 0) {
        handleControl(req, res);
        return;
    }
    Request rec;
    rec.method = req.method;
    rec.path = req.path;
    // Cut from the raw target, so the query is recorded still percent-encoded.
    const auto q = req.target.find('?');
    rec.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    // Lowercase names let the key be found however the client spelled the header.
    for (const auto &[name, value] : req.headers)
        rec.headers[lower(name)] = value;
    rec.body = req.body;
    if (const auto it = rec.headers.find("idempotency-key"); it != rec.headers.end())
        rec.idempotencyKey = it->second;

    Failure f;
    if (takeFailure(req.path, rec.idempotencyKey, f)) {
        switch (f.mode) {
        case Mode::Ok:
            break;
        case Mode::Refuse:
            record(rec);
            dropConnection(req);
            return;
        case Mode::Hang:
            // Recorded before the wait, so the request is visible while its client still hangs.
            record(rec);
            waitInterruptibly(std::chrono::hours(1));
            dropConnection(req);
            return;
        case Mode::Slow:
            // Here the record comes after the delay, and a wait cut short means the operation is
            // not carried out.
            if (!waitInterruptibly(std::chrono::milliseconds(f.delayMs))) {
                record(rec);
                dropConnection(req);
                return;
            }
            replyNormal(req, res, rec);
            return;
        case Mode::Drip: {
            replyNormal(req, res, rec);
            // The provider runs after this handler has returned, so it shares ownership of a copy
            // of the body. One byte goes out per call, each after the delay: 50 bytes at 100 ms
            // take about 5 seconds. The full length is announced up front, so a wait cut short
            // leaves the client with an incomplete body.
            auto body = std::make_shared<std::string>(res.body);
            const int delay = f.delayMs;
            res.body.clear();
            res.set_content_provider(
                body->size(), res.get_header_value("Content-Type"),
                [this, body, delay](size_t offset, size_t, httplib::DataSink &sink) {
                    if (!waitInterruptibly(std::chrono::milliseconds(delay)))
                        return false;
                    sink.write(body->data() + offset, 1);
                    return true;
                });
            return;
        }
        case Mode::Endless: {
            replyNormal(req, res, rec);
            const int delay = f.delayMs;
            res.body.clear();
            res.headers.erase("Content-Type");
            // Chunked, so no length ever says where it ends; the client hanging up or a
            // released hang ends it. The server compresses a plain "application/json" stream,
            // and this one would then sit in the compressor instead of reaching the client.
            res.set_chunked_content_provider(
                "application/json; charset=utf-8", [this, delay, first = true](size_t, httplib::DataSink &sink) mutable {
                    static const std::string chunk(64 * 1024, 'x');
                    if (!waitInterruptibly(std::chrono::milliseconds(delay)))
                        return false;
                    // The stream opens a JSON string and never closes it: these 8 bytes go out
                    // once, then 64 KiB of filler after each delay. `first` belongs to the lambda,
                    // so every response has its own.
                    if (first) {
                        first = false;
                        if (!sink.write("{\"msg\":\"", 8))
                            return false;
                    }
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
        case Mode::ErrorJson:
            res.status = f.status;
            res.set_content(f.body.empty() ? "{\"error\":\"Falha simulada no serviço\"}" : f.body,
                            "application/json");
            rec.status = res.status;
            record(rec);
            return;
        case Mode::ErrorPage:
            res.status = f.status;
            res.set_content(f.body.empty() ? "<html><body><h1>Erro interno</h1></body></html>" : f.body,
                            "text/html");
            rec.status = res.status;
            record(rec);
            return;
        case Mode::ErrorEmpty:
            res.status = f.status;
            res.set_content("", "application/json");
            rec.status = res.status;
            record(rec);
            return;
        case Mode::Garbage:
            res.status = 200;
            res.set_content(f.body.empty() ? "<<não é JSON>>" : f.body, "text/plain");
            rec.status = 200;
            record(rec);
            return;
        case Mode::SuccessFalse:
            res.status = 200;
            res.set_content(f.body.empty() ? "{\"msg\":\"Registro recusado pelo serviço\",\"success\":false}" : f.body,
                            "application/json");
            rec.status = 200;
            record(rec);
            return;
        case Mode::Unclear:
            res.status = 200;
            res.set_content(f.body.empty() ? "{\"msg\":\"Processamento em análise\",\"success\":null}" : f.body,
                            "application/json");
            rec.status = 200;
            record(rec);
            return;
        case Mode::Empty:
            res.status = 200;
            res.set_content("", "application/json");
            rec.status = 200;
            record(rec);
            return;
        case Mode::LostReply:
            // An accepted operation is carried out and its answer stored under the key, but the
            // client hears nothing. A retry with the same key gets the stored answer and is marked
            // `repeat`; a retry without a key is applied a second time.
            replyNormal(req, res, rec, false);
            dropConnection(req);
            return;
        }
    }
    replyNormal(req, res, rec);
}

// Every way through ends in one call of the local finish, which records the request, so the caller
// must not record it again. `rec` has to be complete before that call.
void Simulator::replyNormal(const httplib::Request &req, httplib::Response &res, Request &rec, bool deliver)
{
    auto finish = [&](int status, const std::string &body) {
        if (deliver) {
            res.status = status;
            res.set_content(body, "application/json");
        }
        // Status 0 in a record means that no reply was delivered.
        rec.status = deliver ? status : 0;
        record(rec);
    };
    std::string why;
    if (req.path == kAuthPath || req.path == kRestAuthPath) {
        const bool rest = req.path == kRestAuthPath;
        if (req.method != "POST") {
            finish(405, "{\"error\":\"método não permitido\"}");
            return;
        }
        if (!credentialsOk(req.body, !rest, why)) {
            // The two sign-in paths name the error field differently, and only kAuthPath asks for
            // cnpj.
            finish(401, rest ? "{\"message\":\"" + jsonEscape(why) + "\"}" : "{\"error\":\"" + jsonEscape(why) + "\"}");
            return;
        }
        finish(200, "{\"token\":\"" + newToken() + "\",\"success\":true}");
        return;
    }

    // x-access-token wins, and Authorization is read only when it is empty. "Bearer " has 7
    // characters, so "Bearer ab12" gives "ab12".
    std::string token = req.get_header_value("x-access-token");
    const std::string auth = req.get_header_value("Authorization");
    if (token.empty() && auth.rfind("Bearer ", 0) == 0)
        token = auth.substr(7);
    if (!tokenValid(token)) {
        finish(401, "{\"error\":\"Token inválido ou expirado\",\"success\":false}");
        return;
    }
    int status = 200;
    std::string body;
    // Without a key nothing ties a retry to the first attempt, so each such request is applied.
    if (rec.idempotencyKey.empty()) {
        operationAnswer(req, status, body);
        rec.applied = true;
        finish(status, body);
        return;
    }
    // A key is looked up and its answer stored under one lock, so two requests with the same key
    // at the same time are still applied once.
    std::lock_guard keyed(keyMutex_);
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        // The key alone decides: path and body are not compared with those of the first request.
        if (const auto it = answers_.find(rec.idempotencyKey); it != answers_.end()) {
            known = true;
            status = it->second.first;
            body = it->second.second;
        }
    }
    if (known) {
        rec.repeat = true;
    } else {
        // operationAnswer locks mutex_ itself, so only keyMutex_ may be held here.
        operationAnswer(req, status, body);
        rec.applied = true;
        // This guard ends with the branch, before finish, whose call of record locks mutex_ again.
        std::lock_guard lock(mutex_);
        answers_[rec.idempotencyKey] = {status, body};
    }
    finish(status, body);
}

// A fixed reply for the path comes first, then the built-in answers chosen by the end of the path;
// other paths get a plain success.
void Simulator::operationAnswer(const httplib::Request &req, int &status, std::string &body)
{
    auto finish = [&](int s, const std::string &b) {
        status = s;
        body = b;
    };
    std::string fixed;
    {
        std::lock_guard lock(mutex_);
        const auto it = replies_.find(req.path);
        if (it != replies_.end())
            fixed = it->second;
    }
    if (!fixed.empty()) {
        finish(200, fixed);
        return;
    }
    if (endsWith(req.path, "SolicitaCodigoBarras")) {
        int n;
        {
            std::lock_guard lock(mutex_);
            // Reached only when a barcode answer is built, so repeats of a key and fixed replies
            // use up no number.
            n = ++barcodes_;
        }
        const std::string seq = req.has_param("in_nr_sequencial") ? req.get_param_value("in_nr_sequencial") : "0";
        const std::string lote = req.has_param("in_nr_lote_abate") ? req.get_param_value("in_nr_lote_abate") : "";
        const std::string lado = req.has_param("in_nr_lado") ? req.get_param_value("in_nr_lado") : "1";
        const std::string data = req.has_param("in_dt_abate") ? req.get_param_value("in_dt_abate") : "2000-01-01";
        std::ostringstream inner;
        // The barcode is 789 followed by 100000 + n, so n = 1 gives 789100001. The sequence and
        // side go in as bare numbers, so an empty parameter becomes 0 or 1; nothing after the
        // colon would break the JSON.
        inner << "{\"cod_barra\":\"789" << 100000 + n << "\",\"dt_abate\":\"" << data
              << "T00:00:00.000Z\",\"nr_sequencial\":" << (seq.empty() ? "0" : seq) << ",\"nr_lote_abate\":\""
              << jsonEscape(lote) << "\",\"tipo_selo\":\"A\",\"pesoVivo\":480.5,\"pesoCarcaca\":260.25,"
              << "\"pesoPagadoria\":255,\"nr_lado\":" << (lado.empty() ? "1" : lado) << "}";
        // msg carries a JSON text inside a JSON string, hence the second escaping. The client has
        // to parse msg once more to reach cod_barra.
        finish(200, "{\"msg\":\"" + jsonEscape(inner.str()) + "\",\"success\":true}");
        return;
    }
    if (endsWith(req.path, "ConsultaSequencial")) {
        finish(200, "{\"msg\":\"Sequencial encontrado\",\"success\":true,\"data\":{\"sequenceNr\":\"" +
                        jsonEscape(req.get_param_value("sequenceNr")) + "\"}}");
        return;
    }
    finish(200, "{\"msg\":\"Registro recebido\",\"success\":true}");
}

} // namespace ecotracesim
