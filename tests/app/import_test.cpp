// The import of zav.csv and fotky.csv: the demo's files, the import's
// splitting rules on real tables, and refusals that leave every file as it
// was.
#include <fstream>
#include <functional>

#include "app/csvimport.h"
#include "app_fixture.h"
#include "dataset/utzfds.h"
#include "testsupport/run.h"

namespace app {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Import : public AppTest {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Runs the import into the working folder's tables; answers its success.
  bool RunImport() {
    FakeVolumes volumes;
    Form1Logic logic(view_, volumes, {kDefaultWebBase, true});
    logic.SetDataFolder(dir_.path());
    if (!logic.OpenForImport()) return false;
    logic.import1Click();
    return logic.ImportDone();
  }
  // The records of a table as "field|field|..." lines, in file order.
  std::vector<std::string> Rows(const char* table) {
    tz::TTzDbf t;
    t.SetDbfFileName(Path(table));
    t.SetReadOnly(true);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int i = 0; i < t.FieldCount(); ++i) row += (i ? "|" : "") + plat::AnsiToUtf8(t.Fields(i)->AsString());
      rows.push_back(row);
    }
    return rows;
  }
  std::string IndexCheck() {
    return tzt::RunCommand(std::string(TZ_TOOLS_DIR) + "/dbftool check " + tzt::ShellQuote(Path("zav.dbf"))).out;
  }
  FakeView view_;
};

TEST_F(Import, DemoFilesRebuildTheDemoTables) {
  for (const char* f : {"zav.csv", "fotky.csv"}) Write(f, Bytes(std::string(TZ_SOURCE_DIR) + "/demo/" + f));
  ASSERT_TRUE(RunImport()) << (view_.messages.empty() ? "" : view_.messages[0]);
  EXPECT_EQ(view_.status, (std::vector<std::string>{"cesta k datům: " + dir_.path() + "/", "Import zahajen..",
                                                     "Import ukoncen.."}));
  EXPECT_GE(view_.processed, 1);
  const std::vector<std::string> zav = Rows("zav.dbf"), fotky = Rows("fotky.dbf");
  EXPECT_EQ(zav.size(), 20u);
  EXPECT_EQ(fotky.size(), 60u);
  EXPECT_EQ(zav[0], "1|Novák|Jan|Petr Dvořák|Zlín|A7|Škoda Fabia WRC");
  EXPECT_EQ(fotky[1], "f0002|RZ2|Březová|2,3");
  EXPECT_EQ(IndexCheck(), "ok\n");
  // A second import replaces the content.
  ASSERT_TRUE(RunImport());
  EXPECT_EQ(Rows("zav.dbf").size(), 20u);
  EXPECT_EQ(IndexCheck(), "ok\n");
}

TEST_F(Import, SplittingRulesOnTheTables) {
  Write("zav.csv",
        "c,prijm,jmeno,prezd,mesto,trid,typvozu\r\n"
        "1, 'Novák, Jan' ,J,P,M,T,V,extra,extra\r\n"
        "\r\n"
        "2,a,b,c,d,e,'open\r\n"
        "3,b,'c,d,e,f,g,h,i\r\n"
        "4,a,b,c,d,e,f");  // no line break at the end
  Write("fotky.csv", "\npicname,action,place,nums\np,a,b,'1, 2'\n");
  ASSERT_TRUE(RunImport()) << (view_.messages.empty() ? "" : view_.messages[0]);
  EXPECT_EQ(Rows("zav.dbf"), (std::vector<std::string>{
                                 "1|Novák, Jan|J|P|M|T|V",
                                 // The open quote runs into the next line: its
                                 // first commas do not split.
                                 "2|a|b|c|d|e|ope",
                                 "3,b,'|d|e|f|g|h|i",
                                 "4|a|b|c|d|e|f",
                             }));
  // A break first: the empty first line is the header, the real one data.
  EXPECT_EQ(Rows("fotky.dbf"), (std::vector<std::string>{"picname|action|place|nums", "p|a|b|1, 2"}));
  EXPECT_EQ(IndexCheck(), "ok\n");
}

TEST_F(Import, RefusalsChangeNothing) {
  const std::string good_zav = "c,prijm,jmeno,prezd,mesto,trid,typvozu\n5,A,B,C,D,E,F\n";
  const std::string good_fotky = "picname,action,place,nums\nf,a,p,5\n";
  Write("zav.csv", good_zav);
  Write("fotky.csv", good_fotky);
  ASSERT_TRUE(RunImport());
  const std::vector<std::string> files = {"zav.dbf", "fotky.dbf", "zav.MDX"};
  std::vector<std::string> before;
  for (const std::string& f : files) before.push_back(Bytes(Path(f)));

  const struct {
    std::string zav, fotky;  // "-" for no file
    std::string message;
  } cases[] = {
      {"-", good_fotky, "Soubor zav.csv nelze přečíst, import neproveden."},
      {good_zav, "-", "Soubor fotky.csv nelze přečíst, import neproveden."},
      {good_zav + "6,A,B\n", good_fotky, "Soubor zav.csv, řádek 3: 3 polí, tabulka potřebuje 7, import neproveden."},
      {good_zav, good_fotky + "\ng,a,p\n", "Soubor fotky.csv, řádek 4: 3 polí, tabulka potřebuje 4, import neproveden."},
      {good_zav, good_fotky + "h,a,∞,1\n", "Soubor fotky.csv, řádek 3: znak, který tabulka neumí uložit, import neproveden."},
  };
  for (const auto& c : cases) {
    view_ = FakeView();
    for (const auto& [name, content] : {std::pair{"zav.csv", c.zav}, std::pair{"fotky.csv", c.fotky}}) {
      std::remove(Path(name).c_str());
      if (content != "-") Write(name, content);
    }
    EXPECT_FALSE(RunImport());
    EXPECT_EQ(view_.messages, (std::vector<std::string>{c.message}));
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Bytes(Path(files[i])), before[i]) << files[i];
  }
  EXPECT_EQ(IndexCheck(), "ok\n");
}

}  // namespace
}  // namespace app
