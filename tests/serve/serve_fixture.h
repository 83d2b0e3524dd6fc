// The web server under test: a small event imported through the window's
// logic into a data folder with pictures (a real 120x90 JPEG), a server on
// a free loopback port in this process, a raw-socket HTTP client, and the
// window's own search for comparison.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/serve/event_index.h"
#include "app/serve/http_server.h"
#include "app/serve/site.h"
#include "app/serve/web_pages.h"
#include "app/window_logic.h"
#include "common/error_state.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"
#include "testsupport/tempdir.h"

namespace app::serve {

// A 120x90 red baseline JPEG.
inline std::string RedJpeg() {
  static const unsigned char bytes[] = {
      0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
      0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c,
      0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16,
      0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40,
      0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62,
      0x67, 0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff,
      0xdb, 0x00, 0x43, 0x01, 0x11, 0x12, 0x12, 0x18, 0x15, 0x18, 0x2f, 0x1a, 0x1a, 0x2f, 0x63,
      0x42, 0x38, 0x42, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
      0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
      0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
      0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x5a,
      0x00, 0x78, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00,
      0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x05, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00,
      0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x05, 0x06, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda,
      0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x90, 0x02, 0x7b,
      0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0xff, 0xd9,
  };
  // The length comes from sizeof, so the zero bytes inside the table are kept; building the string
  // from a bare char pointer would stop at the first one.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Creates each missing parent folder first, taking the folder as the text before the last '/',
// then writes the bytes unchanged; the ASSERT returns from this helper only, so the calling test
// goes on after it.
inline void PutFile(const std::string& path, const std::string& bytes) {
  const std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a caller reads or serves it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The event: crews with a shared start number, a class in two spellings,
// texts with markup characters; photos whose thumbnails lie in folders of
// other letter case, one without thumbnail, one naming a number twice.
inline const char* kZavCsv =
    "c,prijm,jmeno,prezd,mesto,trid,typvozu\n"
    "12,Černý,Ivo,Eva,Ostrava,A7,BMW\n"
    "3,Novák,Jan,P,Brno,N4,Fiat\n"
    "120,Dvořák,Petr,Q,Plzeň,a7,Škoda\n"
    "7,<b>Bold</b>,X,Y,Z,N4,Ford & Co\n"
    "12,Druhý,Karel,R,Cheb,N4,Lada\n";
// With these two tables a search for 12 finds f1, f4 and f5 (3 photos), for 3 finds f1, f2, f5 and
// f8 (4), and for 7 finds f4 and f7; 999 is no crew's number.
inline const char* kFotkyCsv =
    "picname,action,place,nums\n"
    "f1,Šumava,Start,'3, 12'\n"
    "f2,Šumava,Cíl,3\n"
    "f3,Šumava,Kamenný most,120\n"
    "f4,rallye,start,'7,12'\n"
    "f5,rallye,Kamenný most,'12,,3'\n"
    "f6,rallye,Cíl,999\n"
    "f7,Šumava,Start,7\n"
    "f8,rallye,Start,'3,3'\n";

// An HTTP response as the client read it; header names in lower case.
struct Response {
  // Stays 0 when no header block arrived or the status line is shorter than 12 characters.
  int status = 0;
  // Keyed by lower-cased name; a repeated header keeps only its last value.
  std::map<std::string, std::string> headers;
  std::string body;
  // True only once the header block and the whole Content-Length body were read; every early
  // return leaves it false.
  bool complete = false;
};

// A header's value; empty when the response has none.
inline std::string Header(const Response& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

// A connected loopback socket with a receive timeout; -1 on failure.
inline int Connect(uint16_t port, int timeout_ms = 5000) {
  // SOCK_CLOEXEC keeps the socket out of programs started by exec, such as the one ServeProcess
  // launches.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Splits milliseconds into seconds and microseconds: 5000 gives {5, 0}, 1500 gives {1, 500000}.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // With this timeout a recv on a silent server returns -1 instead of blocking, so a server that
  // stops answering fails a test rather than stalling it.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a connection the server already closed into an error return
    // instead of a SIGPIPE that would end the test process; the loop covers partial sends.
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    // Zero or an error counts as failure; how much was sent so far is not reported.
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Reads one response from fd (bytes already read but not used stay in
// *pending). head: a response to HEAD, without body.
inline Response ReadResponse(int fd, bool head = false, std::string* pending = nullptr) {
  std::string local;
  // With pending, bytes past this response survive for the next call, which is how pipelined
  // responses on one connection are split; without it they are dropped along with local.
  std::string& buf = pending ? *pending : local;
  Response r;
  char chunk[65536];
  size_t end;
  // Reads until the blank line that ends the header block; a close, an error or the receive
  // timeout return a Response with complete false.
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return r;
    buf.append(chunk, static_cast<size_t>(n));
  }
  const std::string head_text = buf.substr(0, end);
  // Drops the header block and its CRLFCRLF, so buf now starts at the body.
  buf.erase(0, end + 4);
  size_t line_end = head_text.find("\r\n");
  const std::string status_line = head_text.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9; 12 characters is the shortest line that
  // holds a three-digit code.
  if (status_line.size() >= 12) r.status = std::atoi(status_line.c_str() + 9);
  // line_end points at the CRLF before the next header line, so each pass takes the text between
  // two CRLFs; the last line runs to the end of head_text.
  while (line_end != std::string::npos) {
    const size_t next = head_text.find("\r\n", line_end + 2);
    const std::string line = head_text.substr(
        line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      r.headers[name] = line.substr(v);
    }
    line_end = next;
  }
  size_t length = 0;
  // A HEAD or 304 response announces a length but carries no body, so its Content-Length must not
  // be waited for; a response without the header gets an empty body.
  if (!head && r.status != 304 && r.headers.count("content-length")) {
    length = std::stoull(r.headers["content-length"]);
  }
  // The header reads may already have brought part or all of the body, so only the shortfall is
  // received.
  while (buf.size() < length) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return r;
    buf.append(chunk, static_cast<size_t>(n));
  }
  r.body = buf.substr(0, length);
  // Anything after the body stays in buf for the next response.
  buf.erase(0, length);
  r.complete = true;
  return r;
}

// One request on a connection of its own.
inline Response Exchange(uint16_t port, const std::string& request, bool head = false) {
  const int fd = Connect(port);
  // A failed connect or send yields status 0 and complete false, which any status check reports.
  if (fd < 0) return {};
  Response r = SendAll(fd, request) ? ReadResponse(fd, head) : Response{};
  close(fd);
  return r;
}

inline Response Get(uint16_t port, const std::string& target, const std::string& headers = "") {
  // headers must be whole lines ending in CRLF; the final CRLF closes the header block, and Host
  // is sent because HTTP/1.1 requires it.
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
}

// The values of attribute name in html, in order (raw, still escaped).
inline std::vector<std::string> AttributeValues(const std::string& html, const std::string& name) {
  std::vector<std::string> out;
  // The leading space and the =" keep a name from matching inside a longer one; callers also pass
  // rel="next" href to get the href that follows that attribute.
  const std::string key = " " + name + "=\"";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const size_t start = at + key.size();
    out.push_back(html.substr(start, html.find('"', start) - start));
  }
  return out;
}

inline std::string Unescaped(std::string text) {
  // &amp; comes last so that only one level is undone: "&amp;lt;" becomes "&lt;", not "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::strlen(from), to);
    }
  }
  return text;
}

class ServeTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    disc_ = dir_ / "disc";
    // mkdir fails on an existing folder, so each test starts from a data folder of its own.
    ASSERT_EQ(mkdir(disc_.c_str(), 0755), 0);
    Import(kZavCsv, kFotkyCsv);
    const std::string jpeg = RedJpeg();
    // Full pictures get "full" appended so tests can tell them from thumbnails, which are the bare
    // JPEG in the male folder.
    for (const char* name : {"f1", "f2", "f3"}) {
      PutFile(disc_ + "/Šumava/" + name + ".jpg", jpeg + "full");
      PutFile(disc_ + "/Šumava/male/" + name + ".jpg", jpeg);
    }
    // These files lie in upper-case folders and names while the tables say rallye and f4, so
    // finding them needs case-insensitive lookup; f7 gets no file at all.
    for (const char* name : {"F4", "F5", "F6", "F8"}) {
      PutFile(disc_ + "/RALLYE/" + name + ".JPG", jpeg + "full");
      PutFile(disc_ + "/RALLYE/MALE/" + name + ".JPG", jpeg);
    }
  }
  void TearDown() override {
    // Stops the server first: its handler calls site_ through this, so no request may run while
    // the fixture and its base are torn down.
    server_.reset();
    AppTest::TearDown();
  }

  // Fills the tables of the data folder from the two CSV texts, as the
  // window's import does.
  void Import(const std::string& zav, const std::string& fotky) {
    // The CSV files go to dir_, beside the data folder; the import writes its tables into disc_.
    PutFile(dir_ / "zav.csv", zav);
    PutFile(dir_ / "fotky.csv", fotky);
    FakeView view;
    FakeVolumes volumes;
    Form1Logic writer(view, volumes, {"http://w/tarvo/akce/", true});
    writer.SetDataFolder(disc_);
    ASSERT_TRUE(writer.OpenForImport());
    writer.import1Click();
    // On failure prints the first message the window showed.
    ASSERT_TRUE(writer.ImportDone()) << (view.messages.empty() ? "" : view.messages[0]);
  }

  void StartServer(int page_size = 2, ServerLimits limits = {}) {
    FakeVolumes volumes;
    // Loads the tables the import wrote; outcome.message explains a failed load.
    LoadOutcome outcome = LoadEvent(disc_, volumes, FormPage);
    ASSERT_TRUE(outcome.event) << outcome.message;
    holder_.Set(outcome.event);
    // page_size is the number of photos per result page; the page count in ServePages relies on 2.
    site_ = std::make_unique<Site>(SiteSettings{page_size, "http://w/tarvo/akce/"}, holder_);
    // The access log is off for in-process servers; the command's log is checked by ServeProcess.
    limits.access_log = false;
    server_ = std::make_unique<HttpServer>(
        limits, [this](const HttpRequest& q, HttpReply* r) { site_->Handle(q, r); });
    std::string error;
    // Port 0 lets the system pick a free port; Listen must succeed before Start, and Port() then
    // reports the port chosen.
    ASSERT_TRUE(server_->Listen("127.0.0.1", 0, &error)) << error;
    server_->Start();
    port_ = server_->Port();
  }

  std::string disc_;
  EventHolder holder_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
};

}  // namespace app::serve
