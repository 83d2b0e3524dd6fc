// Escaping of table texts into the result page.
#include <gtest/gtest.h>

#include "app/page.h"
#include "platform/codepage.h"

namespace app {
namespace {

class Page : public ::testing::Test {
 protected:
  void SetUp() override { plat::InitCodePages({852, 1250}); }
  PageWriter writer_{"http://w/tarvo/akce/"};
};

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

TEST_F(Page, BlockOnTheWeb) {
  std::string page;
  writer_.AppendBlockStart(&page, {"f<1", "RZ 1", "m", "3, 7"}, "/d/", false);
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
  EXPECT_EQ(PageWriter::Head().substr(0, 48), "<HEAD><TITLE>SUPER TALVERON ! V\xEDtejte ..</TITLE>");
  EXPECT_EQ(PageWriter::Head().size(), 254u);
}

}  // namespace
}  // namespace app
