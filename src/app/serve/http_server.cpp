// The HTTP server on Boost.Beast: one event loop a thread, the listening
// socket on the first, connections handed round the loops; per connection
// a parser with limits, a deadline on every read and write, and a
// lingering close after a refusal so that the client reads it.
#include "app/serve/http_server.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace app::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The Date header's text, made once a second on each thread.
const std::string& HttpDateNow() {
  // Each thread keeps its own cached text, so no lock is needed. Because made starts at 0, the
  // first call on a thread always formats. The returned reference stays valid until a later call
  // on the same thread moves to a new second; SetHeaders copies it into the header at once.
  thread_local time_t made = 0;
  thread_local std::string text;
  const time_t now = time(nullptr);
  if (now != made) {
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buf;
    made = now;
  }
  return text;
}

// A request text as the access log shows it: control bytes replaced, cut.
std::string LogSafe(std::string_view text) {
  // Only the first 400 bytes are kept, and "..." marks a cut, so a 500-byte target logs as 400
  // bytes plus "...". Control bytes, DEL and the double quote become '?', because Log wraps the
  // line in quotes. Bytes from 0x80 up pass unchanged.
  std::string out;
  for (char c : text.substr(0, 400)) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b == 0x7F || c == '"' ? '?' : c);
  }
  if (text.size() > 400) out += "...";
  return out;
}

// Covers the statuses that Refuse and the 500 fallbacks produce. Any other status gives "", so a
// refusal body would read "NNN \n".
const char* ReasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

}  // namespace

class Session;

struct HttpServer::Impl {
  Impl(ServerLimits l, HttpHandler h) : limits(l), handler(std::move(h)) {}

  void Accept();
  void Log(const std::string& address, const std::string& request_line, int status, uint64_t bytes,
           Clock::time_point start);
  void Forget(std::list<std::weak_ptr<Session>>::iterator it);

  ServerLimits limits;
  HttpHandler handler;
  // Set by Stop and read without the mutex by sessions on every loop thread.
  std::atomic<bool> stopping{false};

  // The sessions; declared before the loops so that sessions destroyed
  // with a loop's pending work still find them.
  std::mutex mutex;
  // The condition is signalled by Forget so that Stop can wait for live to reach 0. The list holds
  // weak_ptrs, so it never keeps a session alive. mutex guards sessions and live.
  std::condition_variable drained;
  std::list<std::weak_ptr<Session>> sessions;
  size_t live = 0;
  // Serializes writes to stderr, so lines from different loops never interleave.
  std::mutex log_mutex;

  // There is one io_context per thread, created with concurrency hint 1. Each has a work guard so
  // that run() keeps going while no connection is pending.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<net::steady_timer> accept_retry;
  // The round-robin counter. Only Accept touches it, and every Accept call runs on context 0's
  // thread.
  size_t next = 0;
  bool started = false, stopped = false;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // remote_endpoint can fail if the peer has already gone; the log then shows "-".
  Session(HttpServer::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    beast::error_code ec;
    const auto endpoint = stream_.socket().remote_endpoint(ec);
    address_ = ec ? "-" : endpoint.address().to_string();
  }
  // Relies on Register having stored it_. Accept does that under the mutex right after
  // construction. Because Forget takes the mutex, no one may drop the last reference to a session
  // while holding it.
  ~Session() { server_.Forget(it_); }

  void Register(std::list<std::weak_ptr<Session>>::iterator it) { it_ = it; }
  net::any_io_executor Executor() { return stream_.get_executor(); }

  // Moves onto the loop that the socket was accepted into. Accept itself runs on context 0.
  void Run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
  }

  // On stop: a connection waiting for a request is closed; one whose
  // request is being answered finishes it.
  void StopIdle() {
    // The cancel makes OnRead see operation_aborted and close the connection. A session that is
    // writing finishes its write, and OnWrite then closes it because stopping is set.
    if (reading_) stream_.cancel();
  }

 private:
  const ServerLimits& limits() const { return server_.limits; }

  void Read() {
    if (server_.stopping) return Close();
    // A Beast parser reads only one message, so each request gets a fresh parser with the limits
    // applied again. The timeout covers the whole header and body read. Bytes already read past
    // the previous request stay in buffer_.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(limits().max_header));
    parser_->body_limit(limits().max_body);
    reading_ = true;
    stream_.expires_after(limits().request_timeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  // Whether the request line is over its limit (else the header fields
  // are): a line the parser has taken by its length; otherwise the line's
  // end among the bytes read (the parser may refuse a header that is too
  // long before it takes its first line).
  bool LineTooLong() const {
    const auto target = parser_->get().target();
    if (!target.empty()) return target.size() > limits().max_request_line;
    const auto data = buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const size_t end = text.find("\r\n");
    return end == std::string_view::npos || end > limits().max_request_line;
  }

  void OnRead(beast::error_code ec) {
    reading_ = false;
    // start_ is set here, so the logged duration covers handling and writing but not the idle wait
    // for the request. The "-" remains the logged line for refusals that come before a request is
    // parsed.
    start_ = Clock::now();
    request_line_ = "-";
    // These mean the client left, Stop cancelled the read, the deadline passed, or the message was
    // cut short; all of them close without a reply.
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == http::error::partial_message) {
      return Close();
    }
    if (ec == http::error::header_limit) return Refuse(LineTooLong() ? 414 : 431, {});
    if (ec == http::error::body_limit) return Refuse(413, {});
    if (ec) {
      // A request that breaks the message syntax is answered; a failed
      // connection is closed.
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return Refuse(400, {});
      }
      return Close();
    }
    const auto& req = parser_->get();
    // Beast stores the version as major×10+minor, so 11 gives "1.1".
    request_line_ =
        LogSafe(std::string(req.method_string()) + " " + std::string(req.target()) + " HTTP/" +
                std::to_string(req.version() / 10) + "." + std::to_string(req.version() % 10));
    // The header limit covers the whole header, so a target can pass it and still exceed the
    // request-line limit.
    if (req.target().size() > limits().max_request_line) return Refuse(414, {});
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return Refuse(405, {{"Allow", "GET, HEAD"}});
    }
    HttpRequest request;
    request.head = req.method() == http::verb::head;
    // These views point into the parser's message, which lives until the next Read replaces
    // parser_. The handler must not keep them.
    request.target = std::string_view(req.target().data(), req.target().size());
    const auto inm = req[http::field::if_none_match];
    const auto ims = req[http::field::if_modified_since];
    request.if_none_match = std::string_view(inm.data(), inm.size());
    request.if_modified_since = std::string_view(ims.data(), ims.size());
    HttpReply reply;
    try {
      server_.handler(request, &reply);
    } catch (const std::exception&) {
      // The reply is reset so that no headers, file or body the handler had already set leak into
      // the 500 reply.
      reply = HttpReply();
      reply.status = 500;
      reply.body = "500 Internal Server Error\n";
      reply.content_type = "text/plain; charset=utf-8";
    }
    // Whether the connection stays open follows the request; Write reads the result back through
    // need_eof.
    Send(reply, req.keep_alive(), req.version(), request.head);
  }

  // A refusal, then the connection is closed.
  void Refuse(int status, std::vector<std::pair<std::string, std::string>> headers) {
    HttpReply reply;
    reply.status = status;
    reply.content_type = "text/plain; charset=utf-8";
    reply.headers = std::move(headers);
    reply.body = std::to_string(status) + " " + ReasonOf(status) + "\n";
    // HEAD is known only when the parser finished the header. In that case the refusal is sent
    // without a body but with its Content-Length. Refusals are always HTTP/1.1 and close the
    // connection.
    const bool head =
        parser_ && parser_->is_header_done() && parser_->get().method() == http::verb::head;
    Send(reply, false, 11, head);
  }

  template <class Message>
  void SetHeaders(Message& res, const HttpReply& reply, bool keep_alive) {
    res.set(http::field::server, "fotocd");
    res.set(http::field::date, HttpDateNow());
    // A 304 carries no Content-Type. Headers from the reply come after Server and Date, so set
    // lets the handler replace those two.
    if (reply.status != 304) res.set(http::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) res.set(name, value);
    res.keep_alive(keep_alive);
  }

  void Send(HttpReply& reply, bool keep_alive, unsigned version, bool head) {
    status_ = reply.status;
    const auto status = static_cast<http::status>(reply.status);
    // A file is streamed only for a 200 to a GET with an open descriptor. Release hands the
    // descriptor to beast::file. If the body cannot take it, a 500 is sent instead and the
    // connection closes.
    if (reply.file.fd() >= 0 && reply.status == 200 && !head) {
      http::response<http::file_body> res{status, version};
      SetHeaders(res, reply, keep_alive);
      bytes_ = reply.file.size;
      beast::file file;
      beast::error_code ec;
      file.native_handle(reply.file.Release());
      res.body().reset(std::move(file), ec);
      if (ec) {
        HttpReply failed;
        failed.status = 500;
        failed.content_type = "text/plain; charset=utf-8";
        failed.body = "500 Internal Server Error\n";
        return Send(failed, false, version, false);
      }
      res.content_length(bytes_);
      return Write(std::move(res));
    }
    // HEAD gets the Content-Length the GET would have had, whether from the file or from the body.
    // A 304 gets no Content-Length. The log counts 0 bytes for both.
    if (head || reply.status == 304) {
      http::response<http::empty_body> res{status, version};
      SetHeaders(res, reply, keep_alive);
      bytes_ = 0;
      if (reply.status != 304) {
        res.content_length(reply.file.fd() >= 0 ? reply.file.size : reply.body.size());
      }
      return Write(std::move(res));
    }
    http::response<http::string_body> res{status, version};
    SetHeaders(res, reply, keep_alive);
    bytes_ = reply.body.size();
    res.body() = std::move(reply.body);
    // prepare_payload sets the Content-Length from the body.
    res.prepare_payload();
    Write(std::move(res));
  }

  template <class Body>
  void Write(http::response<Body>&& res) {
    // The message is kept on the heap and held in reply_ so that its buffers outlive async_write.
    // close is read before writing: need_eof is true when the reply does not keep the connection
    // alive.
    auto message = std::make_shared<http::response<Body>>(std::move(res));
    reply_ = message;
    const bool close = message->need_eof();
    stream_.expires_after(limits().write_timeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), close](beast::error_code ec, size_t) {
                        self->OnWrite(ec, close);
                      });
  }

  void OnWrite(beast::error_code ec, bool close) {
    // The log is written whether or not the write succeeded. The byte count is the body length
    // that was meant to be sent.
    if (server_.limits.access_log) {
      server_.Log(address_, request_line_, status_, bytes_, start_);
    }
    reply_.reset();
    if (ec) return Close();
    // A reply that ends the connection lingers. Otherwise the next request is read on the same
    // connection, unless the server is stopping.
    if (close) return Linger();
    if (server_.stopping) return Close();
    Read();
  }

  // After a reply that ends the connection: the sending side is shut and
  // what the client still sends is read and dropped for a moment, so that
  // closing does not reset the connection before the client has the reply.
  void Linger() {
    beast::error_code ec;
    // Only the sending side is shut, so the client sees the end of the reply while its own data is
    // still read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Close();
    linger_until_ = Clock::now() + std::chrono::seconds(1);
    Drain();
  }

  void Drain() {
    // Draining ends at the one-second deadline, after 1 MiB, or on any read error, including the
    // client's end of stream and the timeout.
    if (Clock::now() >= linger_until_ || drained_ > 1024 * 1024) return Close();
    // The deadline is absolute, so each read waits only for the time that remains.
    stream_.expires_at(linger_until_);
    stream_.async_read_some(net::buffer(drain_, sizeof drain_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->drained_ += n;
                              if (ec) return self->Close();
                              self->Drain();
                            });
  }

  // Errors are ignored. The session is destroyed once the last pending handler drops its
  // shared_ptr.
  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  HttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<void> reply_;
  std::list<std::weak_ptr<Session>>::iterator it_;
  std::string address_, request_line_;
  int status_ = 0;
  uint64_t bytes_ = 0;
  bool reading_ = false;
  Clock::time_point start_, linger_until_;
  size_t drained_ = 0;
  char drain_[4096];
};

// The iterator comes from Register, so erasing takes constant time. The notify wakes Stop's wait
// on live.
void HttpServer::Impl::Forget(std::list<std::weak_ptr<Session>>::iterator it) {
  std::lock_guard<std::mutex> lock(mutex);
  sessions.erase(it);
  --live;
  drained.notify_all();
}

void HttpServer::Impl::Log(const std::string& address, const std::string& request_line, int status,
                           uint64_t bytes, Clock::time_point start) {
  // Each line gives the UTC time with milliseconds and "Z", then the address, the quoted request
  // line, the status, the bytes and the microseconds taken.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  const auto now = std::chrono::system_clock::now();
  const time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm tm;
  gmtime_r(&secs, &tm);
  char when[40];
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  char line[1024];
  const int n =
      std::snprintf(line, sizeof line, "%s.%03dZ %s \"%s\" %d %llu %lld\n", when,
                    static_cast<int>(millis), address.c_str(), request_line.c_str(), status,
                    static_cast<unsigned long long>(bytes), static_cast<long long>(micros));
  std::lock_guard<std::mutex> lock(log_mutex);
  // snprintf returns the length it would have written, so a line cut to the 1024-byte buffer is
  // written as its first 1023 bytes.
  std::fwrite(line, 1, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)), stderr);
}

void HttpServer::Impl::Accept() {
  // The new socket belongs to the chosen context. With four loops, connections go to loops 0, 1,
  // 2, 3, 0 in turn.
  net::io_context& context = *contexts[next++ % contexts.size()];
  acceptor->async_accept(context, [this](beast::error_code ec, tcp::socket socket) {
    // A closed acceptor means Stop (or a failed Listen), and then no further accept is started.
    if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors or similar: try again in a moment rather than
      // spinning.
      accept_retry->expires_after(std::chrono::milliseconds(50));
      accept_retry->async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && acceptor->is_open()) Accept();
      });
      return;
    }
    std::shared_ptr<Session> session;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Stop sets stopping before it takes this mutex to snapshot sessions. So a session created
      // here either appears in that snapshot or sees stopping and is never made.
      if (!stopping && live < limits.max_connections) {
        beast::error_code opt_ec;
        socket.set_option(tcp::no_delay(true), opt_ec);
        session = std::make_shared<Session>(*this, std::move(socket));
        ++live;
        session->Register(sessions.insert(sessions.end(), session));
      }
    }
    // Run is called after the lock is released.
    if (session) session->Run();
    // A connection over the bound is closed as it comes (the socket goes).
    Accept();
  });
}

HttpServer::HttpServer(ServerLimits limits, HttpHandler handler)
    : impl_(std::make_unique<Impl>(limits, std::move(handler))) {
  // When the count is unset, the hardware thread count is used, clamped to 1..8. Sixteen cores
  // give 8 loops, and an unknown count (0) gives 1.
  int threads = limits.threads;
  if (threads <= 0)
    threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
  for (int i = 0; i < threads; ++i) {
    impl_->contexts.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->contexts.back()));
  }
  // Both the acceptor and the retry timer live on context 0, so every Accept handler runs on that
  // loop's thread.
  impl_->acceptor = std::make_unique<tcp::acceptor>(*impl_->contexts[0]);
  impl_->accept_retry = std::make_unique<net::steady_timer>(*impl_->contexts[0]);
}

HttpServer::~HttpServer() {
  Stop();
  // Sessions still held by pending work go with their loops, while the
  // list they leave is still there.
  impl_->acceptor.reset();
  impl_->accept_retry.reset();
  impl_->guards.clear();
  impl_->contexts.clear();
}

bool HttpServer::Listen(const std::string& host, uint16_t port, std::string* error) {
  beast::error_code ec;
  // Only "localhost" is mapped to an address; any other host name is refused as not being an IP
  // address.
  const auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    *error = "cannot listen on " + host + ": not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, port);
  tcp::acceptor& acceptor = *impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // reuse_address lets a restarted server bind while old connections on the port linger. On
  // failure the acceptor is closed so that a later Listen can open it again.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1024, ec);
  if (ec) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    beast::error_code close_ec;
    acceptor.close(close_ec);
    return false;
  }
  return true;
}

uint16_t HttpServer::Port() const {
  beast::error_code ec;
  const auto endpoint = impl_->acceptor->local_endpoint(ec);
  // When bound to port 0, this reports the port the system chose. It gives 0 if the acceptor has
  // no local endpoint.
  return ec ? 0 : endpoint.port();
}

void HttpServer::Start() {
  if (impl_->started) return;
  impl_->started = true;
  // The first accept is queued before the threads start, so loop 0 picks it up as soon as it runs.
  // A second Start does nothing.
  net::post(*impl_->contexts[0], [impl = impl_.get()] { impl->Accept(); });
  for (auto& context : impl_->contexts) {
    impl_->threads.emplace_back([c = context.get()] { c->run(); });
  }
}

void HttpServer::Stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  // The acceptor and timer are used only on loop 0, so closing them is posted there.
  net::post(*s.contexts[0], [&s] {
    beast::error_code ec;
    s.acceptor->close(ec);
    s.accept_retry->cancel();
  });
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& weak : s.sessions) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) {
    // StopIdle runs on the session's own loop, which is the only thread that touches its stream
    // and reading_.
    net::post(session->Executor(), [session] { session->StopIdle(); });
  }
  // These references are dropped before the wait, or they would keep live above 0. They are
  // dropped outside the mutex because the last one runs Forget, which takes it.
  open.clear();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    // Waits at most stop_grace. After that the loops are stopped whether or not every session has
    // finished.
    s.drained.wait_for(lock, s.limits.stop_grace, [&s] { return s.live == 0; });
  }
  for (auto& context : s.contexts) context->stop();
  for (auto& thread : s.threads) thread.join();
  s.threads.clear();
}

}  // namespace app::serve
