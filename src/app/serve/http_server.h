// Classes: HttpReply, HttpRequest, HttpServer, ServerLimits.
// HttpServer: HTTP/1.1 with keep-alive on one listening socket, built on
// Boost.Beast and Asio. A fixed number of threads, each running its own
// event loop, serves a bounded number of connections; a connection that
// sends nothing, or sends its request too slowly, is closed when its time
// is up, and request lines, headers and bodies are bounded. The server
// parses and refuses malformed requests itself (400, 405, 413, 414, 431)
// and hands every GET and HEAD to one handler, which may run on any of the
// threads at once. Stop() closes the listening socket, lets the requests
// in flight finish and closes idle connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/serve/picture_files.h"

namespace app::serve {

struct HttpRequest {
  bool head = false;  // HEAD, else GET
  std::string_view target;
  std::string_view if_none_match, if_modified_since;
};

struct HttpReply {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A file sent as the body instead of body (when its descriptor is open).
  PictureFile file;
};

struct ServerLimits {
  int threads = 0;  // 0: one per core, at most 8
  size_t max_connections = 1024;
  size_t max_request_line = 8 * 1024;
  size_t max_header = 16 * 1024;  // request line and header fields
  size_t max_body = 64 * 1024;    // a body is read and ignored
  // The time a connection may take to send a whole request (and the time
  // an idle keep-alive connection is kept); the time a reply may take to
  // be taken by a slow client.
  std::chrono::milliseconds request_timeout{10000};
  std::chrono::milliseconds write_timeout{60000};
  // How long Stop() waits for the requests in flight.
  std::chrono::milliseconds stop_grace{10000};
  bool access_log = true;  // one line per request on standard error
};

using HttpHandler = std::function<void(const HttpRequest&, HttpReply*)>;

class HttpServer {
 public:
  HttpServer(ServerLimits limits, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on host:port (port 0: a free one); false with a
  // message when it cannot.
  bool Listen(const std::string& host, uint16_t port, std::string* error);
  uint16_t Port() const;
  // Starts the threads.
  void Start();
  // Closes the listening socket, finishes the requests in flight (within
  // the grace time), closes the other connections and joins the threads.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace app::serve
