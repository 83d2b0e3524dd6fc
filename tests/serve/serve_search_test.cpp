// The loaded event against the window: its texts are the table component's,
// its lists the window's, its search on ids selects what the window's
// PhotoFilter selects for every combination of choices, and its photo
// blocks are the plain conversion of the table texts.
#include <gtest/gtest.h>

#include "app/list_collation.h"
#include "app/serve/request_text.h"
#include "app/window_logic.h"
#include "dataset/table_component.h"
#include "serve_fixture.h"

namespace app::serve {
namespace {

// Each test compares a served event with a Form1Logic window, both read from the same data folder
// disc_. The event comes from LoadEvent and the window from SetDataFolder followed by FormShow.
class ServeSearch : public ServeTest {
 protected:
  // The base SetUp runs first. The ASSERT_TRUE lines end the test early if the event fails to load
  // (printing the load message) or the window's tables stay closed.
  void SetUp() override {
    ServeTest::SetUp();
    FakeVolumes volumes;
    LoadOutcome outcome = LoadEvent(disc_, volumes, FormPage);
    ASSERT_TRUE(outcome.event) << outcome.message;
    event_ = outcome.event;
    window_ = std::make_unique<Form1Logic>(view_, volumes_);
    window_->SetDataFolder(disc_);
    window_->FormShow();
    ASSERT_TRUE(window_->TablesOpen());
  }
  // The window and the event are released before the base TearDown runs.
  void TearDown() override {
    window_.reset();
    event_.reset();
    ServeTest::TearDown();
  }

  std::shared_ptr<const Event> event_;
  // view_ and volumes_ are declared before window_, which is built from them, so they are
  // destroyed after it.
  FakeView view_;
  FakeVolumes volumes_;
  std::unique_ptr<Form1Logic> window_;
};

// The table is read in record order, so record i must carry the same four texts as photo i of the
// event.
TEST_F(ServeSearch, TextsAndListsAreTheWindows) {
  tz::dataset::TTzDbf& fotky = window_->TzDb_Fotky();
  std::string value[4];
  uint32_t i = 0;
  for (fotky.First(); !fotky.Eof(); fotky.Next(), ++i) {
    // If the table has more records than the event has photos, this stops the test before the
    // event is asked for a photo past its end.
    ASSERT_LT(i, event_->PhotoCount());
    int f = 0;
    // The names are read in this order into value[0] to value[3], and the checks below rely on
    // that order.
    for (const char* name : {"PICNAME", "ACTION", "PLACE", "NUMS"}) {
      fotky.FieldByName(name)->GetText(&value[f++]);
    }
    EXPECT_EQ(event_->Picname(i), value[0]);
    EXPECT_EQ(event_->Action(i), value[1]);
    EXPECT_EQ(event_->Place(i), value[2]);
    EXPECT_EQ(event_->Nums(i), value[3]);
  }
  // Equal counts show the event has no photos beyond the table's records.
  EXPECT_EQ(i, event_->PhotoCount());
  for (ListId list : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
    EXPECT_EQ(event_->Lists().Of(list), view_.Items(list));
  }
}

// Runs every combination of the three choices and checks that the event's Search and the window's
// PhotoFilter select the same photos and report the same status.
TEST_F(ServeSearch, EverySearchSelectsWhatTheWindowsFilterSelects) {
  const ListCollator collator;
  const ConditionLists& lists = event_->Lists();
  // Each list: all, every entry, and typed texts (in the list in other
  // spellings, "všechny", in no list).
  auto choices = [&](ListId list, std::vector<const char*> typed) {
    // Index 0 of each list is not added as an entry, so the choices are All(), entries 1 onward,
    // then the typed texts.
    std::vector<ListChoice> out = {ListChoice::All()};
    for (size_t k = 1; k < lists.Of(list).size(); ++k) {
      out.push_back(ListChoice::Entry(lists.Of(list)[k]));
    }
    for (const char* text : typed) {
      std::string ansi;
      // The typed literals are UTF-8, and they are converted to the ANSI page before becoming
      // typed choices.
      EXPECT_TRUE(plat::Utf8ToAnsi(text, &ansi));
      out.push_back(ListChoice::Typed(ansi));
    }
    return out;
  };
  // The lists sizes decide the number of searches. The typed texts alone give 8 choices for the
  // number, 4 for the class and 4 for the place, so 8 x 4 x 4 = 128 searches before any list
  // entries are added.
  const auto numbers = choices(ListId::kStartc, {"12", " 3 ", "120", "999", "", "VŠECHNY", "1"});
  const auto classes = choices(ListId::kTypvozu, {"a7", " n4", "zzz"});
  const auto places = choices(ListId::kMisto, {"  kamenný MOST", "START", "nikde"});
  int searches = 0, none = 0, every = 0;
  for (const ListChoice& number : numbers) {
    for (const ListChoice& klass : classes) {
      for (const ListChoice& place : places) {
        const SearchConditions conditions{number, klass, place};
        SCOPED_TRACE(number.text + " / " + klass.text + " / " + place.text);
        // The window's rule, photo by photo.
        const SearchCriteria criteria = ResolveConditions(conditions, lists, collator);
        // An empty class means no class is chosen, so an empty set is passed and the window is not
        // asked for the class's numbers.
        const std::unordered_set<std::string> class_numbers =
            criteria.klass.empty() ? std::unordered_set<std::string>()
                                   : window_->StartNumbersOfClass(criteria.klass);
        // The filter is given the address of class_numbers, which lives until the loop over the
        // photos has finished.
        PhotoFilter filter(criteria, collator, &class_numbers);
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < event_->PhotoCount(); ++i) {
          if (filter.Matches(event_->Nums(i), event_->Place(i))) expected.push_back(i);
        }
        const Event::Found got = event_->Search(conditions, collator);
        // ASSERT_EQ stops the whole product at the first mismatch, under the trace of its three
        // texts.
        ASSERT_EQ(got.photos, expected);
        EXPECT_EQ(got.status, window_->Search(conditions));
        ++searches;
        none += expected.empty();
        every += expected.size() == event_->PhotoCount();
      }
    }
  }
  // The table reaches every kind of result: none, some, all.
  EXPECT_GT(searches, 300);
  // These three checks, taken together, show that at least one search found nothing, one found
  // every photo, and one found some but not all.
  EXPECT_GT(none, 0);
  EXPECT_GT(every, 0);
  EXPECT_LT(none + every, searches);
}

// The block of photo i made the plain way: each table text converted to
// UTF-8 whole, then escaped or percent-encoded.
std::string PlainBlock(const Event& e, uint32_t i, const std::string& web_base) {
  // The whole text is converted to UTF-8 before escaping, as the block's attributes and texts
  // expect.
  auto html = [](std::string_view ansi) {
    std::string out;
    AppendHtmlEscaped(&out, plat::AnsiToUtf8(ansi));
    return out;
  };
  // Addresses are cut to 255 bytes before conversion. A 300-byte action contributes its first 255
  // bytes only.
  auto address = [](std::string_view ansi) {
    std::string out;
    AppendPercentEncoded(&out,
                         plat::AnsiToUtf8(ansi.substr(0, std::min<size_t>(ansi.size(), 255))));
    return out;
  };
  // Shown texts are cut to at most 255 bytes; shorter ones pass unchanged.
  auto cut = [](std::string_view ansi) {
    return ansi.substr(0, std::min<size_t>(ansi.size(), 255));
  };
  // A photo with a local thumbnail is addressed as "/pictures/<action>". Otherwise the escaped web
  // base is followed by the action twice, joined by a slash.
  const std::string base = e.ThumbnailLocal(i)
                               ? "/pictures/" + address(e.Action(i))
                               : html(web_base) + address(e.Action(i)) + "/" + address(e.Action(i));
  // The crew lines come from the event's own AppendCrewLines, so only the surrounding markup is
  // rebuilt here.
  std::string crews;
  e.AppendCrewLines(i, &crews);
  // The data attributes carry the full texts, while the alt text and the info lines use the cut
  // ones. The full picture is at base/picname.jpg and the 120 by 90 thumbnail at
  // base/male/picname.jpg.
  return "<div class=\"photo\" data-action=\"" + html(e.Action(i)) + "\" data-picname=\"" +
         html(e.Picname(i)) + "\"><a href=\"" + base + "/" + address(e.Picname(i)) +
         ".jpg\" target=\"_blank\"><img src=\"" + base + "/male/" + address(e.Picname(i)) +
         ".jpg\" width=\"120\" height=\"90\" alt=\"" + html(cut(e.Picname(i))) +
         "\"></a><div class=\"info\"><div>" + html(cut(e.Picname(i))) +
         "</div><div>akce: " + html(cut(e.Action(i))) +
         "</div><div>místo: " + html(cut(e.Place(i))) +
         "</div><div>startovní čísla: " + html(cut(e.Nums(i))) + "</div><div class=\"crews\">" +
         crews + "</div></div></div>";
}

TEST_F(ServeSearch, PhotoBlocksAreThePlainConversionOfTheTexts) {
  // Texts with markup, Czech letters and dots.
  window_.reset();
  // The nums column holds quoted lists with commas, an empty item ("12,,3") and a repeated number
  // ("7,7").
  Import(kZavCsv,
         "picname,action,place,nums\n"
         "f1,Šumava,Start,'3, 12'\n"
         "<x>&amp;,..,a>b,7\n"
         "..,.,Cíl,'12,,3'\n"
         "žluťoučký kůň,Šumava,Kamenný most,120\n"
         "a.b,r&d,<>,'7,7'\n");
  FakeVolumes volumes;
  LoadOutcome outcome = LoadEvent(disc_, volumes, FormPage);
  ASSERT_TRUE(outcome.event) << outcome.message;
  const Event& e = *outcome.event;
  ASSERT_EQ(e.PhotoCount(), 5u);
  // Default conditions must select all five photos.
  SearchConditions all;
  const Event::Found found = e.Search(all, ListCollator());
  ASSERT_EQ(found.photos.size(), 5u);
  // The web base contains '&', so its escaping inside the block is exercised as well.
  const std::string page = ResultPage(e, found, ResultQuery{}, 30, "http://w/a&b/");
  for (uint32_t i = 0; i < e.PhotoCount(); ++i) {
    // Each plain block must appear whole in the page. On failure, the index, the expected block
    // and the page are printed.
    EXPECT_NE(page.find(PlainBlock(e, i, "http://w/a&b/")), std::string::npos)
        << i << "\n"
        << PlainBlock(e, i, "http://w/a&b/") << "\n"
        << page;
  }
}

TEST_F(ServeSearch, KeptPagesGoWithTheirEvent) {
  window_.reset();
  // The server is started after the window is closed, so only the served side answers here.
  StartServer(30);
  const Response first = Get(port_, "/search?typed=12");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("nalezeno: 3"), std::string::npos);
  // Asking the same query again gives exactly the same page.
  EXPECT_EQ(Get(port_, "/search?typed=12").body, first.body);
  // Another event in the same folder, swapped in as a reload does.
  Import(kZavCsv, "picname,action,place,nums\nf9,rallye,Start,12\n");
  FakeVolumes volumes;
  LoadOutcome outcome = LoadEvent(disc_, volumes, FormPage);
  ASSERT_TRUE(outcome.event) << outcome.message;
  holder_.Set(outcome.event);
  const Response second = Get(port_, "/search?typed=12");
  // A page kept from the first event would still say 3 found. One found shows that kept pages
  // follow the event that is now held.
  EXPECT_NE(second.body.find("nalezeno: 1"), std::string::npos) << second.body;
  EXPECT_NE(second.body.find("data-picname=\"f9\""), std::string::npos);
  // A query spelled otherwise is a page of its own, the same one.
  EXPECT_EQ(Get(port_, "/search?typed=+12").body, second.body);
}

}  // namespace
}  // namespace app::serve
