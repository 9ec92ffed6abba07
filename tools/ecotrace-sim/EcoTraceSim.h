#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace ecotracesim {

// How one path answers.
enum class Mode {
    Ok,           // the normal reply
    Refuse,       // the connection is closed without a reply
    Hang,         // accepted, never answered (until the simulator stops or releaseHangs)
    Slow,         // the normal reply after delayMs
    Drip,         // the normal reply, one byte every delayMs
    Endless,      // the normal status, then a body that never ends: 64 KiB every delayMs
    ErrorJson,    // status with a JSON error body ({"error": ...} unless body is set)
    ErrorPage,    // status with an HTML page
    ErrorEmpty,   // status with an empty body
    Garbage,      // status 200 with a body that is not JSON
    SuccessFalse, // status 200 with {"msg": ..., "success": false}
    Unclear,      // status 200 with a reply that neither confirms nor refuses ("success": null)
    Empty,        // status 200 with an empty body
    LostReply,    // the request is applied as normal, then the connection is dropped unanswered
};

bool parseMode(const std::string &text, Mode &out);
const char *modeName(Mode m);

struct Failure {
    Mode mode = Mode::Ok;
    int times = -1; // how many requests it applies to; -1 = until cleared
    int status = 500;
    std::string body{}; // replaces the mode's default body
    int delayMs = 1500; // slow, drip, endless
    // Set: only requests with this Idempotency-Key (one report) meet the failure; the others
    // are answered as normal and do not count for `times`.
    std::string key{};
};

struct Request {
    std::string method;
    std::string path;
    std::string query; // the text after "?", as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    int status = 0; // 0 when no status was sent (refused, hung, lost reply)
    std::string idempotencyKey{}; // the "Idempotency-Key" header, empty when absent
    bool repeat = false;  // a key already applied: answered with its first answer, not applied again
    bool applied = false; // an operation the service carried out (a token request is not one)
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0; // 0 = any free port
    std::string user{};
    std::string password{};
    bool acceptAnyCredentials = false;
    int tokenLifetimeSeconds = 300;
};

// A stand-in for the traceability service, serving on its own thread: tokens at
// "/Ecotrace/Autenticacao" and "/auth/get-token", every other path as an operation that
// needs a valid token ("x-access-token" or "Authorization: Bearer"). Records every request.
// An operation with an "Idempotency-Key" is applied once: a later request with the same key
// gets the first answer again (a failure mode set on the path still comes first).
class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Starts serving; returns the port. Throws std::runtime_error when it cannot listen.
    int start();
    void stop();
    int port() const { return port_; }
    std::string baseUrl() const;

    // While down the port is closed, so connections are refused; the port is kept.
    void setDown(bool down);

    void setFailure(const std::string &path, const Failure &f);
    void clearFailures();
    // Wakes every hung request (they then close without a reply).
    void releaseHangs();
    // A fixed success reply for a path, instead of the generated one.
    void setReply(const std::string &path, const std::string &body);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string &path) const;
    void clearRequests();
    // How many requests with this key were applied (more than 1 would be a report counted twice).
    int appliedCount(const std::string &idempotencyKey) const;
    std::vector<std::string> issuedTokens() const;
    // Makes every token issued so far expire now.
    void expireTokens();
    int barcodesIssued() const;

    // Called for each finished request (method, target, status) from the server thread.
    void setObserver(std::function<void(const Request &)> observer);

private:
    void serve();
    void handle(const httplib::Request &req, httplib::Response &res);
    void handleControl(const httplib::Request &req, httplib::Response &res);
    // deliver false: everything but the answer (the caller drops the connection).
    void replyNormal(const httplib::Request &req, httplib::Response &res, Request &rec, bool deliver = true);
    void operationAnswer(const httplib::Request &req, int &status, std::string &body);
    bool takeFailure(const std::string &path, const std::string &key, Failure &out);
    bool tokenValid(const std::string &token);
    std::string newToken();
    bool credentialsOk(const std::string &body, bool withCnpj, std::string &why) const;
    void record(Request rec);
    bool waitInterruptibly(std::chrono::milliseconds d);
    void dropConnection(const httplib::Request &req);
    std::string recordsJson() const;

    Options options_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    bool running_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    unsigned hangGeneration_ = 0;
    std::map<std::string, Failure> failures_;
    std::map<std::string, std::string> replies_;
    std::mutex keyMutex_; // held from a key's look-up to its answer being stored
    std::map<std::string, std::pair<int, std::string>> answers_; // key -> first status and body
    std::vector<Request> requests_;
    std::map<std::string, std::chrono::steady_clock::time_point> tokens_; // token -> expiry
    std::vector<std::string> issued_;
    int barcodes_ = 0;
    unsigned long long tokenCounter_ = 0;
    std::function<void(const Request &)> observer_;
};

} // namespace ecotracesim
