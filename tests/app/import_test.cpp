// The import of zav.csv and fotky.csv: the demo's files, the import's
// splitting rules on real tables, and refusals that leave every file as it
// was.
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include "app/import_files.h"
#include "app/event_tables.h"
#include "platform/faultenv.h"
#include <signal.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include "app_fixture.h"
#include "dataset/table_component.h"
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
  // A failure that ends in an exception (the window shows its message)
  // counts as a failed import.
  bool RunImport(EmptyImport empty = EmptyImport::kRefuse) {
    FakeVolumes volumes;
    Form1Logic logic(view_, volumes, {kDefaultWebBase, true, empty});
    logic.SetDataFolder(dir_.path());
    try {
      if (!logic.OpenForImport()) return false;
      logic.import1Click();
    } catch (const std::exception& e) {
      view_.messages.push_back(e.what());
      return false;
    }
    cuts_.clear();
    for (const std::string& cut : logic.ImportCuts()) cuts_.push_back(plat::AnsiToUtf8(cut));
    return logic.ImportDone();
  }
  std::vector<std::string> cuts_;
  // The records of a table as "field|field|..." lines, in file order.
  std::vector<std::string> Rows(const char* table) {
    tz::dataset::TTzDbf t;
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
  // The three files of an event, and whether the hidden folder of an
  // unfinished replacement is there.
  std::vector<std::string> EventFiles() {
    std::vector<std::string> files;
    for (const char* f : {"zav.dbf", "fotky.dbf", "zav.MDX"}) files.push_back(Bytes(Path(f)));
    return files;
  }
  bool Leftovers() { return access(Path(".fotocd-new").c_str(), F_OK) == 0; }
  FakeView view_;
};

TEST_F(Import, DemoFilesRebuildTheDemoTables) {
  for (const char* f : {"zav.csv", "fotky.csv"}) Write(f, Bytes(std::string(TZ_SOURCE_DIR) + "/demo/" + f));
  ASSERT_TRUE(RunImport()) << (view_.messages.empty() ? "" : view_.messages[0]);
  EXPECT_EQ(view_.status, (std::vector<std::string>{"cesta k datům: " + dir_.path() + "/", "Import zahajen..",
                                                     "Import ukoncen..  (zkrácené hodnoty: 4)"}));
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
        "3,'c,d,e,f,g,h,i\r\n"
        "4,a,b,c,d,e,f");  // no line break at the end
  Write("fotky.csv", "\npicname,action,place,nums\np,a,b,'1, 2'\n");
  ASSERT_TRUE(RunImport()) << (view_.messages.empty() ? "" : view_.messages[0]);
  EXPECT_EQ(Rows("zav.dbf"), (std::vector<std::string>{
                                 "1|Novák, Jan|J|P|M|T|V",
                                 // The open quote runs into the next line: its
                                 // first commas do not split.
                                 "2|a|b|c|d|e|ope",
                                 "3,'c|d|e|f|g|h|i",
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

TEST_F(Import, ValuesAreFittedAndEveryCutReported) {
  const std::string zav_head = "c,prijm,jmeno,prezd,mesto,trid,typvozu\n";
  const std::string fotky_head = "picname,action,place,nums\n";
  const struct {
    std::string zav, fotky;
    bool done;
    std::vector<std::string> rows;  // of the table the case is about
    std::vector<std::string> cuts;  // or the refusal
  } cases[] = {
      // Start numbers keep only whole entries: 123 is not cut into 12.
      {"5,A,B,C,D,E,F\n", "f,a,p,'1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,22,23,123'\n", true,
       {"f|a|p|1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
       {"fotky.csv, řádek 2, pole nums: uloženo \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\""}},
      // Other texts are cut to their field, each cut named.
      {"5,A,B,C,D,E,F\n", "abcdefghijkl,Rallye Šumava 2024,p,5\n", true, {"abcdefghij|Rallye Šumav|p|5"},
       {"fotky.csv, řádek 2, pole picname: uloženo \"abcdefghij\"",
        "fotky.csv, řádek 2, pole action: uloženo \"Rallye Šumav\""}},
      // A start number longer than its field refuses the file.
      {"123456,A,B,C,D,E,F\n", "f,a,p,5\n", false, {},
       {"Soubor zav.csv, řádek 2: c \"123456\" je delší než 5 znaků, import neproveden."}},
  };
  for (const auto& c : cases) {
    view_ = FakeView();
    Write("zav.csv", zav_head + c.zav);
    Write("fotky.csv", fotky_head + c.fotky);
    EXPECT_EQ(RunImport(), c.done);
    std::vector<std::string> said;
    if (c.done) {
      said = cuts_;
      EXPECT_EQ(Rows("fotky.dbf"), c.rows);
      EXPECT_EQ(view_.status.back(), "Import ukoncen..  (zkrácené hodnoty: " + std::to_string(c.cuts.size()) + ")");
    } else {
      said = view_.messages;
    }
    EXPECT_EQ(said, c.cuts);
  }
}

TEST_F(Import, EmptyNulAndUtf16Files) {
  const std::string zav = "c,prijm,jmeno,prezd,mesto,trid,typvozu\n5,A,B,C,D,E,F\n";
  Write("zav.csv", zav);
  Write("fotky.csv", "picname,action,place,nums\nf,a,p,5\n");
  ASSERT_TRUE(RunImport());
  const std::vector<std::string> before = EventFiles();
  auto utf16 = [](const std::string& ascii_and_s, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned char ch : ascii_and_s) {
      // "S" stands for Š (U+0160) in the cases below.
      const unsigned cp = ch == 'S' ? 0x160u : ch;
      const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const struct {
    std::string fotky;
    std::string message;  // "" when the import goes through
    std::string row;
  } cases[] = {
      {"picname,action,place,nums\n", "Soubor fotky.csv neobsahuje žádná data, import neproveden.", ""},
      {std::string(64, '\0'), "Soubor fotky.csv není textový soubor, import neproveden.", ""},
      {"'", "Soubor fotky.csv neobsahuje žádná data, import neproveden.", ""},
      {"", "Soubor fotky.csv neobsahuje žádná data, import neproveden.", ""},
      {std::string("picname,action,place,nums\nf,a") + '\0' + "b,p,5\n",
       "Soubor fotky.csv, řádek 2: znak NUL uvnitř pole, import neproveden.", ""},
      {utf16("picname,action,place,nums\r\nf,Sumava,p,5\r\n", false), "", "f|Šumava|p|5"},
      {utf16("picname,action,place,nums\nf,Sumava,p,5\n", true), "", "f|Šumava|p|5"},
  };
  for (const auto& c : cases) {
    view_ = FakeView();
    Write("fotky.csv", c.fotky);
    const bool done = RunImport();
    EXPECT_EQ(done, c.message.empty()) << c.message;
    if (!c.message.empty()) {
      EXPECT_EQ(view_.messages, (std::vector<std::string>{c.message}));
      EXPECT_EQ(EventFiles(), before) << c.message;
    } else {
      EXPECT_EQ(Rows("fotky.dbf"), (std::vector<std::string>{c.row}));
    }
  }
  // The window asks before a file without data empties its table.
  Write("fotky.csv", "picname,action,place,nums\n");
  view_ = FakeView();
  EXPECT_FALSE(RunImport(EmptyImport::kAsk));
  EXPECT_EQ(view_.messages.size(), 2u);  // the question, then the refusal
  EXPECT_EQ(view_.messages.front(), "Soubor fotky.csv neobsahuje žádná data. Opravdu vyprázdnit tabulku?");
}

// Every file call of the import fails in turn: the old event stays byte for
// byte, or (a failure while the finished files are swapped in) the next
// open completes the new one; no hidden folder is left either way.
TEST_F(Import, EveryFailingFileCallLeavesOldOrNewEvent) {
  Write("zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n5,A,B,C,D,E,F\n");
  Write("fotky.csv", "picname,action,place,nums\nf,a,p,5\n");
  ASSERT_TRUE(RunImport());
  const std::vector<std::string> old_event = EventFiles();
  Write("zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n1,A,B,C,D,E,F\n2,G,H,I,J,K,L\n7,x,y,z,w,v,u\n");
  Write("fotky.csv", "picname,action,place,nums\nf1,a,p,'1,2'\nf2,a,q,7\n");
  auto restore = [&] {
    const char* names[] = {"zav.dbf", "fotky.dbf", "zav.MDX"};
    for (size_t i = 0; i < 3; ++i) Write(names[i], old_event[i]);
  };
  ASSERT_TRUE(RunImport());
  const std::vector<std::string> new_event = EventFiles();
  ASSERT_NE(new_event, old_event);

  int injected = 0;
  for (plat::FaultOp op : {plat::FaultOp::kOpen, plat::FaultOp::kCreate, plat::FaultOp::kWrite,
                           plat::FaultOp::kFlush, plat::FaultOp::kRename, plat::FaultOp::kFolder,
                           plat::FaultOp::kErase, plat::FaultOp::kTruncate}) {
    for (int n = 1;; ++n) {
      restore();
      plat::FaultEnv env(plat::RealEnv());
      env.FailNth(op, n, 29);
      bool done = false;
      {
        plat::ScopedEnv scoped(env);
        view_ = FakeView();
        done = RunImport();
      }
      const bool fired = env.Calls(op) >= n;
      FinishTableReplacement(dir_.path() + "/");
      const std::vector<std::string> now = EventFiles();
      EXPECT_FALSE(Leftovers()) << static_cast<int>(op) << " " << n;
      if (done) {
        EXPECT_EQ(now, new_event) << static_cast<int>(op) << " " << n;
      } else {
        EXPECT_TRUE(now == old_event || now == new_event) << static_cast<int>(op) << " " << n;
        EXPECT_FALSE(view_.messages.empty());
      }
      if (!fired) break;
      ++injected;
    }
  }
  EXPECT_GT(injected, 20);
}

// A real small disc: an import whose tables do not fit is refused before
// anything is written, saying how much room it needs.
TEST_F(Import, FullDiscIsRefusedUpFront) {
  const std::string disc = Path("disc");
  ASSERT_EQ(mkdir(disc.c_str(), 0755), 0);
  if (geteuid() != 0 || system(("mount -t tmpfs -o size=3m tmpfs " + tzt::ShellQuote(disc) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { system(("umount " + tzt::ShellQuote(path)).c_str()); }
  } unmount{disc};
  const std::string run = "cd " + tzt::ShellQuote(disc) + " && LC_ALL=C " TZ_TOOLS_DIR "/fotocd import --data .";
  std::ofstream(disc + "/zav.csv") << "c,prijm,jmeno,prezd,mesto,trid,typvozu\n5,A,B,C,D,E,F\n";
  std::ofstream(disc + "/fotky.csv") << "picname,action,place,nums\nf,a,p,5\n";
  ASSERT_EQ(tzt::RunCommand(run).status, 0);
  std::vector<std::string> before;
  for (const char* f : {"zav.dbf", "fotky.dbf", "zav.MDX"}) before.push_back(Bytes(disc + "/" + f));
  std::string fotky = "picname,action,place,nums\n";
  for (int i = 1; i <= 60000; ++i) fotky += "f" + std::to_string(i) + ",Šumava,Start,5\n";
  std::ofstream(disc + "/fotky.csv") << fotky;
  tzt::RunResult r = tzt::RunCommand(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Na disku není dost místa: import potřebuje "), std::string::npos) << r.err;
  std::vector<std::string> after;
  for (const char* f : {"zav.dbf", "fotky.dbf", "zav.MDX"}) after.push_back(Bytes(disc + "/" + f));
  EXPECT_EQ(after, before);
  EXPECT_NE(access((disc + "/.fotocd-new").c_str(), F_OK), 0);
}

// A real import killed at moments spread over its run: after the next open
// both tables are the old ones or both the new ones, each sound.
TEST_F(Import, KilledImportLeavesOldOrNewEvent) {
  Write("zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n5,A,B,C,D,E,F\n");
  Write("fotky.csv", "picname,action,place,nums\nf,a,p,5\n");
  ASSERT_TRUE(RunImport());
  const std::vector<std::string> old_event = EventFiles();
  std::string zav = "c,prijm,jmeno,prezd,mesto,trid,typvozu\n", fotky = "picname,action,place,nums\n";
  for (int i = 1; i <= 300; ++i) zav += std::to_string(i) + ",Příjmení,Jméno,Spolujezdec,Město,A7,Vůz\n";
  for (int i = 1; i <= 20000; ++i) {
    fotky += "f" + std::to_string(i) + ",Šumava,Místo " + std::to_string(i % 40) + "," + std::to_string(i % 300 + 1) + "\n";
  }
  Write("zav.csv", zav);
  Write("fotky.csv", fotky);
  const std::string import = "LC_ALL=C exec " TZ_TOOLS_DIR "/fotocd import --data .";
  auto start = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", (import + " 2>import.log").c_str(), nullptr);
      _exit(127);
    }
    return pid;
  };
  // One whole run gives the new event and its duration.
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start(), &status, 0);
  const auto whole = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Bytes(Path("import.log"));
  const std::vector<std::string> new_event = EventFiles();
  auto restore = [&] {
    const char* names[] = {"zav.dbf", "fotky.dbf", "zav.MDX"};
    for (size_t i = 0; i < 3; ++i) Write(names[i], old_event[i]);
  };
  int olds = 0, news = 0;
  constexpr int kKills = 24;
  for (int k = 1; k <= kKills; ++k) {
    restore();
    const pid_t pid = start();
    // Spread over a little more than one run, so that the last kills
    // fall during or after the swap even when this run is slower.
    std::this_thread::sleep_for(whole * k * 5 / (kKills * 4));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // The next open finishes or removes what the kill left.
    tzt::RunResult lists = tzt::RunCommand("LC_ALL=C " TZ_TOOLS_DIR "/fotocd lists --data " + tzt::ShellQuote(dir_.path()));
    EXPECT_EQ(lists.status, 0) << k << lists.err;
    const std::vector<std::string> now = EventFiles();
    const bool is_old = now == old_event;
    const bool is_new = now[0] == new_event[0] && now[1] == new_event[1];
    EXPECT_TRUE(is_old || is_new) << "kill " << k;
    olds += is_old;
    news += is_new;
    EXPECT_FALSE(Leftovers());
    for (const char* table : {"zav.dbf", "fotky.dbf"}) {
      EXPECT_EQ(tzt::RunCommand(std::string(TZ_TOOLS_DIR) + "/dbftool check " + tzt::ShellQuote(Path(table))).out,
                "ok\n")
          << "kill " << k << " " << table;
    }
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

}  // namespace
}  // namespace app
