// The fotocd command line: subcommands, output forms and exit statuses.
#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

// Each test gets its own temporary folder, and every command runs from inside it, so relative
// names such as "disc" or "." resolve there.
class Cli : public ::testing::Test {
 protected:
  // The folder path is shell-quoted but args is pasted in as it is, so callers quote their own
  // arguments. LC_ALL=C runs the tool under the C locale rather than the caller's locale.
  tzt::RunResult Run(const std::string& args) {
    return tzt::RunCommand("cd " + tzt::ShellQuote(dir_.path()) + " && LC_ALL=C " + TZ_TOOLS_DIR "/fotocd " + args);
  }
  // Binary mode writes the bytes unchanged, so the \r\n and non-ASCII bytes in the tests reach the
  // file exactly.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << bytes;
  }
  // Drops one trailing newline, then keeps what follows the last remaining newline: "a\nb\n" gives
  // "b", and text without a newline comes back whole.
  static std::string LastLine(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
  }
  tzt::TempDir dir_;
};

TEST_F(Cli, ImportListsAndSearch) {
  // The CSV files sit in the working folder while --data names the subfolder disc that receives
  // the tables. Crews 12 and 3 come out as "3" before "12" in lists because the numbers are
  // right-aligned with spaces.
  Write("zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n12,Černý,Ivo,Eva,Ostrava,A7,BMW\n3,Novák,Jan,P,B,N4,Fiat\n");
  // The quoted nums field '3, 12' holds two start numbers, so f1 belongs to both crews while f2
  // has only crew 3.
  Write("fotky.csv", "picname,action,place,nums\nf1,rallye,Start,'3, 12'\nf2,rallye,Cíl,3\n");
  ASSERT_EQ(system(("mkdir " + tzt::ShellQuote(dir_.path() + "/disc")).c_str()), 0);
  tzt::RunResult r = Run("import --data disc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LastLine(r.err), "Import ukoncen..");

  // Each list is printed as "name\tvalue" lines headed by its "všechny" entry; the typvozu list
  // shows the trid column values A7 and N4.
  r = Run("lists --data disc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "startc\tvšechny\nstartc\t   3 - Novák Jan\nstartc\t  12 - Černý Ivo\n"
            "typvozu\tvšechny\ntypvozu\tA7\ntypvozu\tN4\nmisto\tvšechny\nmisto\tCíl\nmisto\tStart\n");

  // Number 12 with place "start" matches only f1, because the place compares without case. The web
  // link is the base, then the action twice, then male for the thumbnail.
  r = Run("search --data disc --number 12 --place start --web-base http://h/tarvo/akce/");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<HEAD><TITLE>SUPER TALVERON ! V\xEDtejte ..</TITLE>", 0), 0u);
  EXPECT_NE(r.out.find("http://h/tarvo/akce/rallye/rallye/male/f1.jpg"), std::string::npos);
  EXPECT_EQ(r.out.find("f2.jpg"), std::string::npos);
  EXPECT_EQ(LastLine(r.err), "nalezeno: 1  (nenalezené obrázky přesměrovávám na web..)");

  // Lower-case "a7" matches crew 12's A7 without case, and only f1 carries number 12, so one
  // picture is found.
  r = Run("search --data disc --class a7");
  EXPECT_EQ(LastLine(r.err), "nalezeno: 1  (nenalezené obrázky přesměrovávám na web..)");
}

// Status 1 marks missing or unreadable data; status 2 marks an unknown subcommand or option.
TEST_F(Cli, StatusesOfFailures) {
  const struct {
    std::string args;
    int status;
    std::string last_err;
  } cases[] = {
      {"lists", 1, "CD-ROM s daty nenalezeno ! (musí se jmenovat fotocd..!)"},
      {"lists --data .", 1, "Soubor fotek nenalezen! " + dir_.path() + "/fotky.dbf"},
      {"search --bogus 1", 2, "Without a subcommand the window opens."},
      {"frobnicate", 2, "Without a subcommand the window opens."},
      {"import --data .", 1, "Soubor zav.csv nelze přečíst, import neproveden."},
  };
  for (const auto& c : cases) {
    tzt::RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // find, not equality, so the expected text may sit anywhere in stderr.
    EXPECT_NE(r.err.find(c.last_err), std::string::npos) << c.args << "\n" << r.err;
  }
}

}  // namespace
