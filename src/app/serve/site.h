// Classes: EventHolder, Site, SiteSettings.
// Site, EventHolder: what the server answers. The holder keeps the event
// being served and swaps in a new one atomically; Site maps a request to
// its reply: "/" the form, "/search" a result page, "/pictures/..." the
// data folder's pictures (with ETag, Last-Modified and 304), anything else
// 404. Site reads only the immutable event and runs on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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
  // The bytes of result pages kept made (0: none kept).
  size_t page_cache_bytes = 32 << 20;
};

// Result pages made for one event, by their query as it came: the event
// does not change, so a kept page is the page. The first request for
// another event drops them all (and the old event with them); when full,
// all are dropped. Any thread.
class PageCache {
 public:
  explicit PageCache(size_t bytes) : capacity_(bytes) {}
  std::shared_ptr<const std::string> Find(const std::shared_ptr<const Event>& event,
                                          std::string_view query);
  void Keep(const std::shared_ptr<const Event>& event, std::string_view query,
            std::shared_ptr<const std::string> page);

 private:
  std::mutex mutex_;
  size_t capacity_, bytes_ = 0;
  std::shared_ptr<const Event> event_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>, TextHash, std::equal_to<>>
      pages_;
};

class Site {
 public:
  Site(SiteSettings settings, const EventHolder& holder)
      : settings_(std::move(settings)), holder_(holder), pages_(settings_.page_cache_bytes) {}
  void Handle(const HttpRequest& request, HttpReply* reply) const;

 private:
  void Search(const std::shared_ptr<const Event>& event, std::string_view query,
              HttpReply* reply) const;
  void Picture(const Event& event, const std::vector<std::string>& parts,
               const HttpRequest& request, HttpReply* reply) const;

  SiteSettings settings_;
  const EventHolder& holder_;
  mutable PageCache pages_;
};

// The ETag of a file with these properties.
std::string PictureETag(const PictureFile& file);
// Whether an If-None-Match header names etag (or is "*").
bool ETagMatches(std::string_view if_none_match, std::string_view etag);
// Seconds since 1970 of an HTTP date; -1 when it is none.
long long ParseHttpDate(std::string_view text);
std::string FormatHttpDate(long long seconds);

}  // namespace app::serve
