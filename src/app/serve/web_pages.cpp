// The form, the result page and the refusal pages.
#include "app/serve/web_pages.h"

#include <algorithm>

#include "app/serve/request_text.h"
#include "app/text_helpers.h"
#include "platform/codepage.h"

namespace app::serve {
namespace {

// Every page starts with this text, which opens the body, and ends with kTail.
constexpr std::string_view kHead =
    "<!DOCTYPE html><html lang=\"cs\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>SUPER TALVERON ! Vítejte ..</title><style>"
    "body{margin:0;padding:8px;background:#000;color:#0ff;"
    "font-family:Arial,Helvetica,sans-serif;font-size:16px;overflow-wrap:anywhere}"
    "a{color:#bff}a:visited{color:#9cf}"
    "form{display:flex;flex-direction:column;gap:10px;max-width:32em}"
    "label{display:flex;flex-direction:column;gap:4px}"
    "select,input,button{font-size:16px;width:100%;box-sizing:border-box;padding:6px}"
    ".status{font-weight:bold;margin:8px 0}"
    ".photo{display:flex;flex-wrap:wrap;gap:8px;background:#369;border:1px solid #9cf;"
    "margin:0 0 10px;padding:6px}"
    ".photo img{display:block;width:120px;height:90px}"
    ".photo .info{flex:1 1 14em;min-width:0}"
    ".crews{margin-top:4px}nav{margin:12px 0 24px}"
    "</style></head><body>";
constexpr std::string_view kTail = "</body></html>";

void AppendSelect(std::string* out, const char* name, const char* label,
                  const std::vector<std::string>& entries) {
  // The first option gets an empty value, which ChoiceOf reads as no condition; the others send
  // their entry converted from ANSI to UTF-8.
  out->append("<label>").append(label).append("<select name=\"").append(name).append("\">");
  for (size_t i = 0; i < entries.size(); ++i) {
    out->append("<option value=\"");
    if (i > 0) AppendHtmlEscaped(out, plat::AnsiToUtf8(entries[i]));
    out->append("\">");
    AppendHtmlEscaped(out, plat::AnsiToUtf8(entries[i]));
    out->append("</option>");
  }
  out->append("</select></label>");
}

// The picture addresses of photo i: below /pictures/ when its thumbnail
// is on the disc, else on the web base, as in the window.
void AppendPictureBase(std::string* out, const Event& event, uint32_t i,
                       std::string_view web_base) {
  // For an action address "a1", the local base is "/pictures/a1"; otherwise it is the web base
  // followed by "a1/a1".
  if (event.ThumbnailLocal(i)) {
    out->append("/pictures/");
    out->append(event.ActionAddress(i));
  } else {
    AppendHtmlEscaped(out, web_base);
    out->append(event.ActionAddress(i));
    out->push_back('/');
    out->append(event.ActionAddress(i));
  }
}

// One photo's block. Table texts come converted and escaped from the
// event's page texts; what the page shows is cut to 255 characters as in
// the window, the attributes hold the whole values.
void AppendPhoto(std::string* out, const Event& event, uint32_t i, std::string_view web_base) {
  const PageTexts& texts = event.Texts();
  const std::string_view picname = event.Picname(i);
  // Only the first 255 bytes of the picture name are shown and used in the addresses.
  const std::string_view shown = picname.substr(0, std::min(picname.size(), kShortText));
  const std::string_view nums = event.Nums(i);
  out->append("<div class=\"photo\" data-action=\"");
  out->append(event.ActionHtml(i));
  out->append("\" data-picname=\"");
  texts.AppendHtml(out, picname);
  out->append("\"><a href=\"");
  AppendPictureBase(out, event, i, web_base);
  out->push_back('/');
  // The full picture is at base/name.jpg and its thumbnail at base/male/name.jpg, the two shapes
  // Site::Picture answers below /pictures/.
  texts.AppendAddress(out, shown);
  out->append(".jpg\" target=\"_blank\"><img src=\"");
  AppendPictureBase(out, event, i, web_base);
  out->append("/male/");
  texts.AppendAddress(out, shown);
  out->append(".jpg\" width=\"120\" height=\"90\" alt=\"");
  texts.AppendHtml(out, shown);
  out->append("\"></a><div class=\"info\"><div>");
  texts.AppendHtml(out, shown);
  out->append("</div><div>akce: ");
  out->append(event.ActionShown(i));
  out->append("</div><div>místo: ");
  out->append(event.PlaceShown(i));
  out->append("</div><div>startovní čísla: ");
  texts.AppendHtml(out, nums.substr(0, std::min(nums.size(), kShortText)));
  out->append("</div><div class=\"crews\">");
  // Crew lines come straight from the event, which writes them itself.
  event.AppendCrewLines(i, out);
  out->append("</div></div></div>");
}

}  // namespace

// The field names number, typed, class and place are the ones Site::Search reads. The form uses
// GET, so the query in the address is the result-page cache key.
std::string FormPage(const Event& event) {
  std::string out(kHead);
  const ConditionLists& lists = event.Lists();
  out.append("<form action=\"/search\" method=\"get\">");
  AppendSelect(&out, "number", "Startovní číslo", lists.startc);
  out.append(
      "<label>nebo napište startovní číslo<input type=\"text\" name=\"typed\" "
      "inputmode=\"numeric\" autocomplete=\"off\"></label>");
  AppendSelect(&out, "class", "Třída", lists.typvozu);
  AppendSelect(&out, "place", "Místo", lists.misto);
  out.append("<button type=\"submit\">Hledej !</button></form>");
  out.append(kTail);
  return out;
}

// Empty fields are left out and the page number comes last, so number "12", typed "", class "" and
// place "" on page 2 give "/search?number=12&page=2".
std::string ResultAddress(const ResultQuery& query, long page) {
  std::string out = "/search?";
  for (const auto& [name, value] : {std::pair{"number", &query.number},
                                    {"typed", &query.typed},
                                    {"class", &query.klass},
                                    {"place", &query.place}}) {
    if (value->empty()) continue;
    out.append(name).push_back('=');
    AppendPercentEncoded(&out, *value);
    out.push_back('&');
  }
  out.append("page=").append(std::to_string(page));
  return out;
}

std::string ResultPage(const Event& event, const Event::Found& found, const ResultQuery& query,
                       int page_size, std::string_view web_base) {
  std::string out(kHead);
  // About 1 KiB is set aside for each photo, plus 4 KiB for the rest, to save regrowth.
  out.reserve(4096 + static_cast<size_t>(page_size) * 1024);
  out.append("<p><a href=\"/\">nové hledání</a></p><p class=\"status\">");
  AppendHtmlEscaped(&out, plat::AnsiToUtf8(found.status));
  out.append("</p>");
  // A page size below 1 counts as 1.
  const size_t size = static_cast<size_t>(std::max(page_size, 1));
  const size_t total = found.photos.size();
  // The page index is compared before it is multiplied, so large page numbers cannot overflow.
  // With 65 photos and 30 a page, page 3 shows 60 to 64; page 4 fails the test (3 < 3) and shows
  // nothing.
  const size_t first = static_cast<size_t>(query.page - 1) < total / size + 1
                           ? static_cast<size_t>(query.page - 1) * size
                           : total;
  const size_t end = std::min(total, first + size);
  for (size_t k = first; k < end; ++k) AppendPhoto(&out, event, found.photos[k], web_base);
  // A "next" link appears only while photos remain. The address is escaped because it holds '&'.
  if (end < total) {
    out.append("<nav><a rel=\"next\" href=\"");
    AppendHtmlEscaped(&out, ResultAddress(query, query.page + 1));
    out.append("\">další</a></nav>");
  }
  out.append(kTail);
  return out;
}

// The reason is escaped like any other text shown on a page.
std::string RefusalPage(int status, std::string_view reason) {
  std::string out(kHead);
  out.append("<p>").append(std::to_string(status)).push_back(' ');
  AppendHtmlEscaped(&out, reason);
  out.append("</p><p><a href=\"/\">hledání</a></p>");
  out.append(kTail);
  return out;
}

}  // namespace app::serve
