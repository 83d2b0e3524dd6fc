// Classes: EventHolder, Site, SiteSettings.
// Site, EventHolder: what the server answers. The holder keeps the event
// being served and swaps in a new one atomically; Site maps a request to
// its reply: "/" the form, "/search" a result page, "/pictures/..." the
// data folder's pictures (with ETag, Last-Modified and 304), anything else
// 404. Site reads only the immutable event and runs on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/result_page.h"
#include "app/serve/event_index.h"
#include "app/serve/http_server.h"

namespace app::serve {

class EventHolder {
 public:
  std::shared_ptr<const Event> Get() const { return event_.load(std::memory_order_acquire); }
  void Set(std::shared_ptr<const Event> event) {
    event_.store(std::move(event), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const Event>> event_;
};

struct SiteSettings {
  int page_size = 30;
  std::string web_base = kDefaultWebBase;
};

class Site {
 public:
  Site(SiteSettings settings, const EventHolder& holder)
      : settings_(std::move(settings)), holder_(holder) {}
  void Handle(const HttpRequest& request, HttpReply* reply) const;

 private:
  void Search(const Event& event, std::string_view query, HttpReply* reply) const;
  void Picture(const Event& event, const std::vector<std::string>& parts,
               const HttpRequest& request, HttpReply* reply) const;

  SiteSettings settings_;
  const EventHolder& holder_;
};

// The ETag of a file with these properties.
std::string PictureETag(const PictureFile& file);
// Whether an If-None-Match header names etag (or is "*").
bool ETagMatches(std::string_view if_none_match, std::string_view etag);
// Seconds since 1970 of an HTTP date; -1 when it is none.
long long ParseHttpDate(std::string_view text);
std::string FormatHttpDate(long long seconds);

}  // namespace app::serve
