// Escaping of table texts into the result page.
#include <gtest/gtest.h>

#include "app/result_page.h"
#include "platform/codepage.h"

namespace app {
namespace {

class Page : public ::testing::Test {
 protected:
  void SetUp() override { plat::InitCodePages({852, 1250}); }
  // Every test uses this base for web addresses; local addresses take the folder passed per call.
  PageWriter writer_{"http://w/tarvo/akce/"};
};

// Text escaping turns the five HTML specials into entities. Address escaping also percent-encodes
// %, # and ?: "%&" stays "%&amp;" as text but becomes "%25&amp;" as an address. Both append to the
// given string, and an empty input appends nothing.
TEST_F(Page, TextsAndAddressesAreEscaped) {
  const struct {
    std::string in, text, address;
  } cases[] = {
      {"Nov\xE1k", "Nov\xE1k", "Nov\xE1k"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"50%#1?x", "50%#1?x", "50%25%231%3Fx"},
      {"%&", "%&amp;", "%25&amp;"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string text, address;
    writer_.AppendText(&text, c.in);
    writer_.AppendAddress(&address, c.in);
    EXPECT_EQ(text, c.text) << c.in;
    EXPECT_EQ(address, c.address) << c.in;
  }
}

// An event or picture name stays one component of its picture addresses,
// on the disc and on the web alike; the caption shows it as it is.
TEST_F(Page, NamesStayOneAddressComponent) {
  // A local link is folder/action/picname, while a web link is base/action/action/picname. A name
  // of only "." or ".." is fully encoded as %2E, and a slash or backslash inside a name becomes
  // %2F or %5C. "..." and ".a" pass unchanged.
  const struct {
    std::string action, picname, local, web;
  } cases[] = {
      {"../..", "up", "/d/..%2F../up", "http://w/tarvo/akce/..%2F../..%2F../up"},
      {"..", "x", "/d/%2E%2E/x", "http://w/tarvo/akce/%2E%2E/%2E%2E/x"},
      {".", "..", "/d/%2E/%2E%2E", "http://w/tarvo/akce/%2E/%2E/%2E%2E"},
      {"a\\b", "c/d", "/d/a%5Cb/c%2Fd", "http://w/tarvo/akce/a%5Cb/a%5Cb/c%2Fd"},
      {"...", ".a", "/d/.../.a", "http://w/tarvo/akce/.../.../.a"},
      {"rallye", "f1", "/d/rallye/f1", "http://w/tarvo/akce/rallye/rallye/f1"},
  };
  for (const auto& c : cases) {
    for (bool local : {true, false}) {
      std::string page;
      writer_.AppendBlockStart(&page, {c.picname, c.action, "", ""}, "/d/", local);
      const std::string want = local ? c.local : c.web;
      // The thumbnail inserts /male before the last component: "/d/rallye/f1" becomes
      // "/d/rallye/male/f1".
      const size_t slash = want.rfind('/');
      const std::string thumb = want.substr(0, slash) + "/male" + want.substr(slash);
      EXPECT_NE(page.find("HREF=\"" + want + ".jpg\""), std::string::npos) << c.action << " " << page;
      EXPECT_NE(page.find("src=\"" + thumb + ".jpg\""), std::string::npos) << c.action << " " << page;
    }
  }
}

TEST_F(Page, BlockOnTheWeb) {
  std::string page;
  // The block takes picname, action, place and start numbers in that order. The space in "RZ 1"
  // stays unencoded in the web address, while "<" in the name becomes "&lt;".
  writer_.AppendBlockStart(&page, {"f<1", "RZ 1", "m", "3, 7"}, "/d/", false);
  // Crew fields print in the order given, each followed by the same separator, so empty fields
  // still leave their separators.
  writer_.AppendCrewLine(&page, {"3", "Jan", "Nov\xE1k", "Petr", "Brno", "Fiat"}, true);
  writer_.AppendCrewLine(&page, {"7", "A", "B", "", "", ""}, false);
  PageWriter::AppendBlockEnd(&page);
  EXPECT_EQ(page,
            "<table width=\"100%\" border=\"1\" cellspacing=\"0\" bgcolor=\"#336699\"><tr><td>"
            "<table width=\"100%\" border=\"0\"><tr><td rowspan=\"2\" width=\"147\">"
            "<font face=\"Arial, Helvetica, sans-serif\"><A HREF=\"http://w/tarvo/akce/RZ 1/RZ 1/f&lt;1"
            ".jpg\" target=\"_blank\"><img src=\"http://w/tarvo/akce/RZ 1/RZ 1/male/f&lt;1"
            ".jpg\" width=\"120\" height=\"90\" vspace=\"5\">f&lt;1</A></font></td>"
            "<td width=\"248\"><font face=\"Arial, Helvetica, sans-serif\">akce: RZ 1</font></td>"
            "<td width=\"290\"><font face=\"Arial, Helvetica, sans-serif\">m\xEDsto: m</font></td>"
            "<td width=\"294\"> <font face=\"Arial, Helvetica, sans-serif\"></font> </td></tr><tr> "
            "<td colspan=\"3\"><font face=\"Arial, Helvetica, sans-serif\">startovn\xED \xE8\xEDsla: 3, 7<br> "
            "3 - Jan Nov\xE1k \x95 Petr \x95 Brno \x95 Fiat \x95 <br>7 - A B \x95  \x95  \x95  \x95 "
            "</font><br></td></tr></table><tag:_Modify /></td></tr></table><br>");
}

TEST_F(Page, HeadIsTheFixedPiece) {
  // The head is a fixed 254-byte piece whose first 48 bytes are the title line.
  EXPECT_EQ(PageWriter::Head().substr(0, 48), "<HEAD><TITLE>SUPER TALVERON ! V\xEDtejte ..</TITLE>");
  EXPECT_EQ(PageWriter::Head().size(), 254u);
}

}  // namespace
}  // namespace app
