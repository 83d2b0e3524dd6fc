// The form and the result pages against the window: the same lists, the
// same photos in the same order over all pages, the same status and crew
// lines, for a table of condition sets.
#include <gtest/gtest.h>

#include "app/serve/request_text.h"
#include "app/window_logic.h"
#include "app/start_numbers.h"
#include "serve_fixture.h"

namespace app::serve {
namespace {

// What a search shows: per photo its event, picture name and crew lines
// (UTF-8), and the status text.
struct Shown {
  std::vector<std::vector<std::string>> photos;
  std::string status;
};

// The window writes in code page 1250; converting to UTF-8 lets its text be compared with the
// server's pages, and a failed conversion fails the test.
std::string FromPage1250(const std::string& text) {
  std::string out;
  EXPECT_TRUE(plat::ToUtf8(1250, text, &out));
  return out;
}

std::string Between(const std::string& text, size_t* at, const std::string& from,
                    const std::string& to) {
  // Searches from *at and moves *at to where to begins, so successive calls walk forward through
  // text; when from is absent it returns empty and leaves *at as it was.
  const size_t start = text.find(from, *at);
  if (start == std::string::npos) return {};
  const size_t end = text.find(to, start + from.size());
  *at = end;
  return text.substr(start + from.size(), end - start - from.size());
}

Shown WindowSearch(Form1Logic& logic, const SearchConditions& conditions) {
  Shown shown;
  // Search returns the status in the window's code page.
  shown.status = plat::AnsiToUtf8(logic.Search(conditions));
  std::string page;
  // WriteResult hands over the page in parts; they are joined before parsing.
  logic.WriteResult([&](std::string_view part) { page.append(part); });
  const std::string thumb = "height=\"90\" vspace=\"5\">";
  // Each photo block is found by the tail of its thumbnail tag; after the three Between calls at
  // lies past the block's crews, so the next find starts at the next block.
  for (size_t at = page.find(thumb); at != std::string::npos; at = page.find(thumb, at)) {
    std::string picname = Between(page, &at, thumb, "</A>");
    std::string action = Between(page, &at, "akce: ", "</font>");
    // The crews follow a label in the window's code page, written here as bytes.
    std::string crews = Between(page, &at, "\xE8\xEDsla: ", "</font><br></td>");
    // Keeps what follows the first "<br> ", dropping the label's line so only the crew lines
    // remain; crew lines are compared as markup on both sides, not unescaped.
    crews = crews.substr(crews.find("<br> ") + 5);
    shown.photos.push_back(
        {Unescaped(FromPage1250(action)), Unescaped(FromPage1250(picname)), FromPage1250(crews)});
  }
  return shown;
}

class ServePages : public ServeTest {
 protected:
  // The window on the same data folder, its lists filled.
  Form1Logic& OpenWindow() {
    // A second logic object on the same data folder, apart from the server.
    window_ = std::make_unique<Form1Logic>(view_, volumes_);
    window_->SetDataFolder(disc_);
    // FormShow fills the lists the form test compares with.
    window_->FormShow();
    EXPECT_TRUE(window_->TablesOpen());
    return *window_;
  }
  void TearDown() override {
    window_.reset();
    ServeTest::TearDown();
  }
  FakeView view_;
  FakeVolumes volumes_;
  std::unique_ptr<Form1Logic> window_;

  Shown ServerSearch(std::string target, int* pages) {
    Shown shown;
    *pages = 0;
    // Follows the rel="next" link until a page has none, with at most 50 pages so a link loop
    // cannot run forever.
    while (!target.empty() && *pages < 50) {
      const Response r = Get(port_, target);
      EXPECT_EQ(r.status, 200) << target;
      EXPECT_EQ(Header(r, "content-type"), "text/html; charset=utf-8");
      ++*pages;
      const std::string& page = r.body;
      size_t at = 0;
      // Every page carries the status; the last page's value is kept.
      shown.status = Unescaped(Between(page, &at, "<p class=\"status\">", "</p>"));
      const auto actions = AttributeValues(page, "data-action");
      const auto picnames = AttributeValues(page, "data-picname");
      // data-action and data-picname must come in pairs; the k-th pair goes with the k-th crews
      // block.
      EXPECT_EQ(actions.size(), picnames.size());
      at = 0;
      for (size_t k = 0; k < actions.size(); ++k) {
        const std::string crews = Between(page, &at, "<div class=\"crews\">", "</div>");
        shown.photos.push_back({Unescaped(actions[k]), Unescaped(picnames[k]), crews});
      }
      const auto next = AttributeValues(page, "rel=\"next\" href");
      // The href is still escaped in the page, so & in its query appears as &amp; and must be
      // undone.
      target = next.empty() ? std::string() : Unescaped(next[0]);
    }
    return shown;
  }
};

TEST_F(ServePages, FormHoldsTheWindowsLists) {
  StartServer();
  OpenWindow();
  const FakeView& view = view_;

  const Response r = Get(port_, "/");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<meta name=\"viewport\""), std::string::npos);
  // Pairs each window list with the name of the form's select that should hold the same entries in
  // the same order.
  for (const auto& [list, name] : {std::pair{ListId::kStartc, "number"},
                                   {ListId::kTypvozu, "class"},
                                   {ListId::kMisto, "place"}}) {
    size_t at = 0;
    const std::string select =
        Between(r.body, &at, "<select name=\"" + std::string(name) + "\">", "</select>");
    std::vector<std::string> texts, values;
    for (size_t k = select.find("<option"); k != std::string::npos;
         k = select.find("<option", k + 1)) {
      size_t p = k;
      values.push_back(Unescaped(Between(select, &p, "value=\"", "\"")));
      texts.push_back(Unescaped(Between(select, &p, ">", "</option>")));
    }
    std::vector<std::string> expected;
    // The window's items are in its code page; the first item is the all choice, so the form's
    // first option must read všechny with an empty value.
    for (const std::string& item : view.Items(list)) expected.push_back(plat::AnsiToUtf8(item));
    EXPECT_EQ(texts, expected) << name;
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(texts[0], "všechny");
    EXPECT_EQ(values[0], "");
  }
  EXPECT_NE(r.body.find("<input type=\"text\" name=\"typed\""), std::string::npos);
  // Markup in the tables stays text.
  EXPECT_EQ(r.body.find("<b>Bold"), std::string::npos);
  // The escaped form shows the table text was kept and shown as text.
  EXPECT_NE(r.body.find("&lt;b&gt;Bold"), std::string::npos);
}

// One list's choice in a case: all, the entry at index, or a typed text.
struct Choice {
  // Index 0 of each list is the all entry, so only a positive index chooses an entry.
  int entry = 0;                // > 0: that entry
  // With entry 0 and typed null the list stays at all and no parameter is sent.
  const char* typed = nullptr;  // UTF-8
};

TEST_F(ServePages, ResultsAreTheWindowsOverAllPages) {
  StartServer(2);
  Form1Logic& window = OpenWindow();
  const FakeView& view = view_;

  const struct {
    Choice number, klass, place;
    // -1 means only agreement with the window is checked, not a count.
    int found;
  } cases[] = {
      {{}, {}, {}, 8},
      {{1}, {}, {}, -1},
      {{0, "12"}, {}, {}, 3},
      {{0, " 3 "}, {}, {}, 4},
      {{0, "120"}, {}, {}, 1},
      {{0, "999"}, {}, {}, 0},
      {{}, {0, "a7"}, {}, -1},
      {{}, {1}, {}, -1},
      {{}, {2}, {}, -1},
      {{}, {}, {0, "  kamenný MOST"}, 2},
      {{}, {}, {3}, -1},
      {{0, "3"}, {}, {0, "start"}, 2},
      {{0, "12"}, {0, "N4"}, {}, -1},
      {{}, {0, "zzz"}, {0, "nikde"}, 0},
  };
  for (const auto& c : cases) {
    SearchConditions conditions;
    // Each chosen list appends a parameter and an &, so the query may end in &; a case with no
    // choice sends /search? alone.
    std::string query = "/search?";
    for (const auto& [list, choice, field, slot] :
         {std::tuple{ListId::kStartc, c.number, "number", &conditions.number},
          std::tuple{ListId::kTypvozu, c.klass, "class", &conditions.klass},
          std::tuple{ListId::kMisto, c.place, "place", &conditions.place}}) {
      // An entry is sent in UTF-8, percent-encoded, while the window gets its raw list item.
      if (choice.entry > 0) {
        const std::string entry = view.Items(list).at(static_cast<size_t>(choice.entry));
        *slot = ListChoice::Entry(entry);
        query += std::string(field) + "=";
        AppendPercentEncoded(&query, plat::AnsiToUtf8(entry));
        query += "&";
      } else if (choice.typed) {
        std::string ansi;
        ASSERT_TRUE(plat::Utf8ToAnsi(choice.typed, &ansi));
        *slot = ListChoice::Typed(ansi);
        // A typed start number goes in the typed field, other typed texts in the list's own field;
        // the window gets the text in its code page.
        query += list == ListId::kStartc ? std::string("typed=") : std::string(field) + "=";
        AppendPercentEncoded(&query, choice.typed);
        query += "&";
      }
    }
    SCOPED_TRACE(query);
    const Shown expected = WindowSearch(window, conditions);
    int pages = 0;
    const Shown got = ServerSearch(query, &pages);
    EXPECT_EQ(got.status, expected.status);
    ASSERT_EQ(got.photos, expected.photos);
    if (c.found >= 0) {
      EXPECT_EQ(got.photos.size(), static_cast<size_t>(c.found));
    }
    // With 2 photos per page the server needs ceil(n / 2) pages and at least one: 8 photos give 4
    // pages, 3 give 2, 0 give 1.
    EXPECT_EQ(pages, std::max<int>(1, (static_cast<int>(expected.photos.size()) + 1) / 2));
  }
  // The typed text in no list names its list in the status.
  int pages = 0;
  // 999 is in no list, so the status names the start number list.
  EXPECT_EQ(ServerSearch("/search?typed=999", &pages).status,
            "nalezeno: 0  (start č. 999 není v seznamu)");
}

TEST_F(ServePages, PhotoBlocksAddressPicturesAsTheWindowDoes) {
  // 30 per page keeps both photos for 7 on one page.
  StartServer(30);
  const Response r = Get(port_, "/search?typed=7");
  ASSERT_EQ(r.status, 200);
  // f4 has its thumbnail (RALLYE/MALE/F4.JPG, other letter case); f7 has
  // none and is addressed on the web.
  EXPECT_NE(r.body.find("<a href=\"/pictures/rallye/f4.jpg\" target=\"_blank\">"
                        "<img src=\"/pictures/rallye/male/f4.jpg\" width=\"120\" height=\"90\""),
            std::string::npos)
      << r.body;
  // f7 has no local file, so its block points under the web base given in SiteSettings, with the
  // folder names percent-encoded.
  EXPECT_NE(r.body.find("<a href=\"http://w/tarvo/akce/%C5%A0umava/%C5%A0umava/f7.jpg\""),
            std::string::npos);
  EXPECT_NE(r.body.find("<img src=\"http://w/tarvo/akce/%C5%A0umava/%C5%A0umava/male/f7.jpg\""),
            std::string::npos);
  EXPECT_NE(r.body.find("nalezeno: 2  (nenalezené obrázky přesměrovávám na web..)"),
            std::string::npos);
  // Bad queries are refused, unknown fields ignored.
  EXPECT_EQ(Get(port_, "/search?page=0").status, 400);
  EXPECT_EQ(Get(port_, "/search?page=x").status, 400);
  EXPECT_EQ(Get(port_, "/search?typed=%ZZ").status, 400);
  EXPECT_EQ(Get(port_, "/search?typed=%FF").status, 400);
  // An unknown field does not refuse the query, and a page number past the end is still answered
  // with 200.
  EXPECT_EQ(Get(port_, "/search?utm=1&page=99").status, 200);
}

}  // namespace
}  // namespace app::serve
