// Routing of requests to the form, the result pages and the pictures.
#include "app/serve/site.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "app/ansi_texts.h"
#include "app/list_collation.h"
#include "app/serve/request_text.h"
#include "app/serve/web_pages.h"
#include "app/text_helpers.h"

namespace app::serve {
namespace {

// Each thread compares with a collator of its own: the collator keeps
// state of its own and is not shared between threads.
const ListCollator& ThreadCollator() {
  // One collator is made for each thread the first time that thread runs a search, and it lasts as
  // long as the thread.
  thread_local ListCollator collator;
  return collator;
}

// Pictures up to 262144 bytes are read into the reply body; larger ones, and every HEAD request,
// go out as the open file.
constexpr uint64_t kReadWholeBytes = 256 * 1024;

// Headers are cleared so that none set before the refusal, such as Search's Cache-Control, go out
// with the refusal page.
void Refuse(HttpReply* reply, int status, std::string_view reason) {
  reply->status = status;
  reply->body = RefusalPage(status, reason);
  reply->headers.clear();
}

// The choice a list's query value makes: none for an empty value, the
// entry that the value spells exactly, else a typed text.
ListChoice ChoiceOf(ListId list, const std::string& utf8, const Event& event) {
  // The empty value is the one the form's first option sends, so it means no condition.
  if (utf8.empty()) return ListChoice::All();
  std::string ansi = Ansi(utf8);
  // An index of 0 does not count as a match here, so such a value falls through to a typed text.
  if (event.EntryIndex(list, ansi) > 0) return ListChoice::Entry(std::move(ansi));
  return ListChoice::Typed(std::move(ansi));
}

// Only 'A' to 'Z' are folded, by adding 32, so "MALE" equals "male" and ".JPG" equals ".jpg";
// bytes above 127 must be equal as they are.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The tag changes when the inode, the size or the modification time in nanoseconds changes. Inode
// 0x1a, size 1024 and a time of 1 s 5 ns give "1a-400-3b9aca05" in quotes. Three 16-digit numbers
// with their dashes and quotes take 52 characters, which fits the 80-byte buffer.
std::string PictureETag(const PictureFile& file) {
  char text[80];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx\"",
                static_cast<unsigned long long>(file.inode),
                static_cast<unsigned long long>(file.size),
                static_cast<unsigned long long>(file.mtime_sec * 1000000000LL + file.mtime_nsec));
  return text;
}

// Each comma field is trimmed of blanks and tabs and loses a "W/" prefix, so weak tags compare
// like strong ones. With `W/"a", "b"` and etag `"b"`, the second field matches.
bool ETagMatches(std::string_view if_none_match, std::string_view etag) {
  size_t at = 0;
  // The test uses <= so that the field after the last comma is checked too; after it, at is size +
  // 1 and the loop ends.
  while (at <= if_none_match.size()) {
    size_t end = if_none_match.find(',', at);
    if (end == std::string_view::npos) end = if_none_match.size();
    std::string_view tag = if_none_match.substr(at, end - at);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    at = end + 1;
  }
  return false;
}

// Only the fixed form with "GMT" is read, and the whole text must be used. "Thu, 01 Jan 1970
// 00:01:40 GMT" gives 100. A trailing blank, another date form or more than 64 characters gives
// -1.
long long ParseHttpDate(std::string_view text) {
  if (text.empty() || text.size() > 64) return -1;
  // strptime needs a zero-terminated text, which a string_view does not promise.
  const std::string copy(text);
  struct tm tm = {};
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return -1;
  // timegm reads the fields as UTC, not as local time.
  return static_cast<long long>(timegm(&tm));
}

// The same form ParseHttpDate reads, in UTC, so a Last-Modified value sent back in
// If-Modified-Since parses to the same second.
std::string FormatHttpDate(long long seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::shared_ptr<const std::string> PageCache::Find(const std::shared_ptr<const Event>& event,
                                                   std::string_view query) {
  // A cache of size 0 never keeps anything, so the lock is skipped.
  if (capacity_ == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Events are compared by pointer. The cache holds the last event it saw, so an event that has
  // been replaced stays in memory until a request for the new one arrives.
  if (event != event_) {
    // Another event is served now: the pages of the last one, and the
    // event with them, go.
    pages_.clear();
    bytes_ = 0;
    event_ = event;
    return nullptr;
  }
  auto it = pages_.find(query);
  return it == pages_.end() ? nullptr : it->second;
}

// Keep may run at the same time in two threads that built the same page; emplace keeps the first
// page, and only that page's bytes are counted.
void PageCache::Keep(const std::shared_ptr<const Event>& event, std::string_view query,
                     std::shared_ptr<const std::string> page) {
  const size_t bytes = query.size() + page->size();
  // A page larger than the whole cache is never kept, so it cannot empty the cache for nothing.
  if (bytes > capacity_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Pages are not dropped one by one: when the next page would pass the capacity, all of them go.
  // For example, with 32 MiB nearly full, one more page empties the cache and is then kept alone.
  if (event != event_ || bytes_ + bytes > capacity_) {
    pages_.clear();
    bytes_ = 0;
    event_ = event;
  }
  if (pages_.emplace(std::string(query), std::move(page)).second) bytes_ += bytes;
}

void Site::Handle(const HttpRequest& request, HttpReply* reply) const {
  // The event is read once, so the whole request uses one copy even if a reload swaps in another
  // meanwhile.
  const std::shared_ptr<const Event> event = holder_.Get();
  const Target target = SplitTarget(request.target);
  const auto parts = PathComponents(target.path);
  // A malformed path is refused before the event is checked, so it gets 400 even while no event is
  // loaded.
  if (!parts) return Refuse(reply, 400, "Bad Request");
  if (!event) return Refuse(reply, 503, "Service Unavailable");
  // A path whose only component is empty is the root.
  if (parts->size() == 1 && (*parts)[0].empty()) {
    reply->body = event->FormPage();
    reply->headers.emplace_back("Cache-Control", "no-cache");
    return;
  }
  if (parts->size() == 1 && (*parts)[0] == "search") return Search(event, target.query, reply);
  // At least "pictures", the event and a file name; Picture checks the exact shape.
  if (parts->size() >= 3 && (*parts)[0] == "pictures")
    return Picture(*event, *parts, request, reply);
  Refuse(reply, 404, "Not Found");
}

void Site::Search(const std::shared_ptr<const Event>& shared, std::string_view query,
                  HttpReply* reply) const {
  // Search sets this header first; Refuse clears it again if the query turns out bad.
  reply->headers.emplace_back("Cache-Control", "no-cache");
  // The key is the raw query text, so the same fields in another order or with other encoding make
  // separate entries. A bad query is never kept, because Refuse returns before Keep.
  if (auto page = pages_.Find(shared, query)) {
    reply->body = *page;
    return;
  }
  const Event& event = *shared;
  const auto fields = ParseQuery(query);
  if (!fields) return Refuse(reply, 400, "Bad Request");
  ResultQuery q;
  // Names that are not known are ignored. When a name comes twice, the later value wins.
  for (const auto& [name, value] : *fields) {
    if (name == "number") q.number = value;
    if (name == "typed") q.typed = value;
    if (name == "class") q.klass = value;
    if (name == "place") q.place = value;
    if (name == "page") {
      long page = 0;
      // from_chars takes no '+' and no blanks, so "+2", "2x" and "0" are refused, as is anything
      // above 1000000.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), page);
      if (ec != std::errc() || end != value.data() + value.size() || page < 1 || page > 1000000) {
        return Refuse(reply, 400, "Bad Request");
      }
      q.page = page;
    }
  }
  SearchConditions conditions;
  conditions.number = ChoiceOf(ListId::kStartc, q.number, event);
  // A start number typed into the text field stands for the list's choice.
  if (!TrimText(Ansi(q.typed)).empty()) conditions.number = ListChoice::Typed(Ansi(q.typed));
  conditions.klass = ChoiceOf(ListId::kTypvozu, q.klass, event);
  conditions.place = ChoiceOf(ListId::kMisto, q.place, event);
  const Event::Found found = event.Search(conditions, ThreadCollator());
  // The page is shared so that the cache can keep it; the reply gets its own copy.
  auto page = std::make_shared<const std::string>(
      ResultPage(event, found, q, settings_.page_size, settings_.web_base));
  reply->body = *page;
  pages_.Keep(shared, query, std::move(page));
}

void Site::Picture(const Event& event, const std::vector<std::string>& parts,
                   const HttpRequest& request, HttpReply* reply) const {
  // /pictures/<event>/<picname>.jpg and /pictures/<event>/male/<picname>.jpg
  const bool thumbnail = parts.size() == 4 && EqualIgnoringAsciiCase(parts[2], "male");
  const std::string& name = parts.back();
  // At least one character before ".jpg", so "x.JPG" passes and ".jpg" alone does not.
  if ((parts.size() != 3 && !thumbnail) || name.size() < 5 ||
      !EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".jpg")) {
    return Refuse(reply, 404, "Not Found");
  }
  PictureFile file;
  // Without the leading "pictures", the rest ([event, name] or [event, male, name]) is looked up
  // below the event's picture root.
  const std::vector<std::string> below(parts.begin() + 1, parts.end());
  if (OpenPicture(event.PictureRoot(), below, &file) != PictureLookup::kFound) {
    return Refuse(reply, 404, "Not Found");
  }
  const std::string etag = PictureETag(file);
  // These headers replace any set before, and they go out with a 304 too.
  reply->headers = {{"ETag", etag},
                    {"Last-Modified", FormatHttpDate(file.mtime_sec)},
                    {"Cache-Control", "public, max-age=86400"}};
  reply->content_type = file.mime;
  // If-None-Match decides when present; If-Modified-Since is used only without it. For a file
  // changed at second 100, a date of 100 or later gives 304. A date that does not parse gives -1,
  // which is below any mtime_sec of 0 or more, so the picture is sent.
  const bool not_modified = !request.if_none_match.empty()
                                ? ETagMatches(request.if_none_match, etag)
                                : ParseHttpDate(request.if_modified_since) >= file.mtime_sec &&
                                      file.mtime_sec >= 0 && !request.if_modified_since.empty();
  if (not_modified) {
    reply->status = 304;
    return;
  }
  // A thumbnail goes out from memory in one piece; a large picture is
  // sent from its file.
  if (!request.head && file.size <= kReadWholeBytes) {
    reply->body.resize(file.size);
    size_t got = 0;
    while (got < file.size) {
      const ssize_t n =
          pread(file.fd(), reply->body.data() + got, file.size - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == file.size) return;
    // When the file gave fewer bytes than its size, the part read is dropped and the file itself
    // is sent.
    reply->body.clear();
  }
  // The reply takes over the open file when the picture is large, for HEAD, or after a short read.
  reply->file = std::move(file);
}

}  // namespace app::serve
