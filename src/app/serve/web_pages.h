// Classes: ResultQuery.
// The server's pages, UTF-8 and made for a phone (viewport, blocks that
// stack, thumbnails at 120x90, text that wraps): the form with the
// window's three lists, the result page of one search shown in pages of a
// fixed number of photos, and the short pages of refusals. Every table
// text is HTML-escaped; every table text inside an address is
// percent-encoded as one component.
#pragma once

#include <string>
#include <string_view>

#include "app/serve/event_index.h"

namespace app::serve {

// The query of a result page as it came (UTF-8, decoded).
struct ResultQuery {
  std::string number, typed, klass, place;
  long page = 1;  // from 1
};

std::string FormPage(const Event& event);

// Page query.page of found, page_size photos a page. web_base: where
// pictures whose thumbnail is missing locally are addressed.
std::string ResultPage(const Event& event, const Event::Found& found, const ResultQuery& query,
                       int page_size, std::string_view web_base);

// The address of a result page.
std::string ResultAddress(const ResultQuery& query, long page);

// A short page for a refusal: the status line's text.
std::string RefusalPage(int status, std::string_view reason);

}  // namespace app::serve
