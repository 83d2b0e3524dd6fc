// The window's logic on a small event: finding the data, the condition
// lists, and searches whose whole page is checked byte for byte.
#include <sys/stat.h>

#include <fstream>

#include "app/ansi_texts.h"
#include "app_fixture.h"
#include "dataset/table_component.h"

namespace app {
namespace {

// Racers chosen for edge cases: a companion quoted around a comma, class a7 in lower case against
// A7, a car text with characters the page must escape, and racer 123 with no class.
const char* const kZavCsv =
    "c,prijm,jmeno,prezd,mesto,trid,typvozu\n"
    "3,Novák,Jan,Petr Kos,Brno,A7,Fiat Uno\n"
    "7,Svoboda,Tomáš,'Dvořák, Jiří',Zlín,N4,Škoda\n"
    "12,Černý,Ivo,Eva,Ostrava,a7,BMW <M3> & \"co\"\n"
    "120,Malý,Jan,X,Y,N4,Lada\n"
    "123,Hrubý,Ota,Z,W,,Tatra\n";
// Photos chosen for edge cases: quoted numbers with a blank or an empty entry, a place spelt Start
// and start, a photo with no numbers, numbers with no racer, and a picture name with characters
// the page must escape.
const char* const kFotkyCsv =
    "picname,action,place,nums\n"
    "f1,rallye,Start,3\n"
    "f2,rallye,start,'5, 12'\n"
    "a<b&c\"d,rallye,Cíl,12\n"
    "f4,závod,Cíl,'12,,7'\n"
    "f5,rallye,Start,\n"
    "f6,rallye,Les,'1,99'\n";

// The folder is made by a shell call in single quotes, so paths here must not contain one; a
// failed ASSERT leaves only this function, not the test.
void Put(const std::string& path, const std::string& bytes) {
  std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  std::ofstream(path, std::ios::binary) << bytes;
}

class Form1 : public AppTest {
 protected:
  // Writes the import files into the working folder and imports them into
  // folder's tables.
  void MakeEvent(const std::string& folder, const std::string& zav = kZavCsv,
                 const std::string& fotky = kFotkyCsv) {
    Put(Path("zav.csv"), zav);
    Put(Path("fotky.csv"), fotky);
    FakeView view;
    FakeVolumes volumes;
    // A separate logic with its own view and volumes does the import, so the fixture's view_ sees
    // nothing of it.
    Form1Logic writer(view, volumes, {"http://w/tarvo/akce/", true, EmptyImport::kAllow});
    writer.SetDataFolder(folder);
    ASSERT_TRUE(writer.OpenForImport());
    writer.import1Click();
    ASSERT_TRUE(writer.ImportDone()) << (view.messages.empty() ? "" : view.messages[0]);
  }
  void MakeDisc() {
    disc_ = Path("disc");
    ASSERT_EQ(mkdir(disc_.c_str(), 0755), 0);
    MakeEvent(disc_);
    // Thumbnails exist only for f1, f2 and f4, in folders spelt in other letter case than the
    // actions, so every other photo is addressed on the web.
    Put(disc_ + "/RALLYE/MALE/F1.JPG", "jpg");
    Put(disc_ + "/RALLYE/MALE/f2.jpg", "jpg");
    Put(disc_ + "/závod/male/f4.jpg", "jpg");
    // The first volume's label does not qualify, so the disc must be picked from further down the
    // list.
    volumes_.volumes = {{"/nowhere", "data"}, {disc_, "FOTOCD"}};
  }
  std::unique_ptr<Form1Logic> Show() {
    auto logic = std::make_unique<Form1Logic>(view_, volumes_, Form1Settings{"http://w/tarvo/akce/", false});
    logic->FormShow();
    return logic;
  }
  FakeView view_;
  FakeVolumes volumes_;
  std::string disc_;
};

TEST_F(Form1, ListsOfTheEvent) {
  MakeDisc();
  auto logic = Show();
  ASSERT_TRUE(logic->TablesOpen());
  EXPECT_EQ(view_.Utf8Items(ListId::kStartc),
            (std::vector<std::string>{"všechny", "   3 - Novák Jan", "   7 - Svoboda Tomáš",
                                      "  12 - Černý Ivo", " 120 - Malý Jan", " 123 - Hrubý Ota"}));
  // The racer table is walked in start-number order: 12 (a7) comes first.
  EXPECT_EQ(view_.Utf8Items(ListId::kTypvozu), (std::vector<std::string>{"všechny", "a7", "N4"}));
  // Start and start fold into one entry, and the places are listed in sorted order.
  EXPECT_EQ(view_.Utf8Items(ListId::kMisto), (std::vector<std::string>{"všechny", "Cíl", "Les", "Start"}));
  for (ListId list : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) EXPECT_EQ(view_.ItemIndex(list), 0);
  // One status line naming the data folder, with a slash at the end.
  EXPECT_EQ(view_.status, (std::vector<std::string>{"cesta k datům: " + disc_ + "/"}));
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(Form1, ListsOrderAndFolding) {
  const std::string folder = Path("d");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  MakeEvent(folder,
            "c,prijm,jmeno,prezd,mesto,trid,typvozu\n"
            "123,B,B,,,ch,\n7,A,A,,,h,\n12,C,C,,,Č,\n12,C,C,,,c,\n12,D,D,,,  ,\n0,E,E,,,H,\nX,F,F,,,CH,\n",
            "picname,action,place,nums\np,a,  ,1\np,a,chata,1\np,a,hora,1\np,a,Hora,1\np,a, cesta,1\n");
  FakeView view;
  FakeVolumes volumes;
  Form1Logic logic(view, volumes);
  logic.SetDataFolder(folder);
  logic.FormShow();
  // Both racers with number 12 keep an entry, and 0 and X, which are not padded, come after the
  // padded numbers, as the padded texts compare byte by byte.
  EXPECT_EQ(view.Utf8Items(ListId::kStartc),
            (std::vector<std::string>{"všechny", "   7 - A A", "  12 - C C", "  12 - D D", " 123 - B B",
                                      "0 - E E", "X - F F"}));
  // The blank class is dropped, h with H and ch with CH fold into the spelling met first in
  // start-number text order (0, 12, 123, 7, X), and ch sorts after h as in Czech alphabetical
  // order.
  EXPECT_EQ(view.Utf8Items(ListId::kTypvozu), (std::vector<std::string>{"všechny", "c", "Č", "H", "ch"}));
  // The blank-only place is dropped, " cesta" loses its blank, hora and Hora give one entry, and
  // chata follows hora.
  EXPECT_EQ(view.Utf8Items(ListId::kMisto), (std::vector<std::string>{"všechny", "cesta", "hora", "chata"}));
}

TEST_F(Form1, EmptyTablesGiveOnlyTheFirstEntry) {
  const std::string folder = Path("e");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  MakeEvent(folder, "c,prijm,jmeno,prezd,mesto,trid,typvozu\n", "picname,action,place,nums\n");
  FakeView view;
  FakeVolumes volumes;
  Form1Logic logic(view, volumes);
  logic.SetDataFolder(folder);
  logic.FormShow();
  for (ListId list : {ListId::kStartc, ListId::kTypvozu, ListId::kMisto}) {
    EXPECT_EQ(view.Utf8Items(list), (std::vector<std::string>{"všechny"}));
    EXPECT_EQ(view.ItemIndex(list), 0);
  }
  logic.HledejClick();
  // No photo found, and no note about pictures on the web.
  EXPECT_EQ(view.status.back(), "nalezeno: 0");
}

// The page pieces, written out here from the page's description.
std::string Block(const std::string& base, const std::string& picname, const std::string& action,
                  const std::string& place, const std::string& nums, const std::string& crews) {
  // A photo's link goes to base/picname.jpg and its thumbnail to base/male/picname.jpg; the crews
  // follow the start numbers after a <br>.
  return "<table width=\"100%\" border=\"1\" cellspacing=\"0\" bgcolor=\"#336699\"><tr><td><table "
         "width=\"100%\" border=\"0\"><tr><td rowspan=\"2\" width=\"147\"><font face=\"Arial, "
         "Helvetica, sans-serif\"><A HREF=\"" +
         base + "/" + picname + ".jpg\" target=\"_blank\"><img src=\"" + base + "/male/" + picname +
         ".jpg\" width=\"120\" height=\"90\" vspace=\"5\">" + picname +
         "</A></font></td><td width=\"248\"><font face=\"Arial, Helvetica, sans-serif\">akce: " + action +
         "</font></td><td width=\"290\"><font face=\"Arial, Helvetica, sans-serif\">místo: " + place +
         "</font></td><td width=\"294\"> <font face=\"Arial, Helvetica, sans-serif\"></font> "
         "</td></tr><tr> <td colspan=\"3\"><font face=\"Arial, Helvetica, sans-serif\">startovní čísla: " +
         nums + "<br> " + crews +
         "</font><br></td></tr></table><tag:_Modify /></td></tr></table><br>";
}

// Every page opens with this head, then one block per found photo in table order.
const char* const kHead =
    "<HEAD><TITLE>SUPER TALVERON ! Vítejte ..</TITLE><META http-equiv=Content-Type content=\"text/html; "
    "charset=windows-1250\"><META content=\"Vastrel@2003\" name=Author></HEAD><body bgcolor=\"#000000\" "
    "teXt=\"#00FFFF\" link=\"#BBFFFF\" vlink=\"#99CCFF\" alink=\"#CC66FF\">";

TEST_F(Form1, SearchesAndTheirPages) {
  MakeDisc();
  // The local base uses the action as the table spells it, rallye, though the disc folder is
  // RALLYE; the web base repeats the action after the configured address.
  const std::string local = disc_ + "/rallye", web = "http://w/tarvo/akce/rallye/rallye";
  // Crew lines give first name and surname, then companion, town and car, each followed by " • ",
  // with page characters escaped.
  const std::string crew3 = "3 - Jan Novák • Petr Kos • Brno • Fiat Uno • ";
  const std::string crew7 = "7 - Tomáš Svoboda • Dvořák, Jiří • Zlín • Škoda • ";
  const std::string crew12 = "12 - Ivo Černý • Eva • Ostrava • BMW &lt;M3&gt; &amp; &quot;co&quot; • ";
  const std::map<std::string, std::string> blocks = {
      {"f1", Block(local, "f1", "rallye", "Start", "3", crew3)},
      {"f2", Block(local, "f2", "rallye", "start", "5, 12", crew12)},
      {"abcd", Block(web, "a&lt;b&amp;c&quot;d", "rallye", "Cíl", "12", crew12)},
      {"f4", Block(disc_ + "/závod", "f4", "závod", "Cíl", "12,,7", crew12 + "<br>" + crew7)},
      {"f5", Block(web, "f5", "rallye", "Start", "", "")},
      {"f6", Block(web, "f6", "rallye", "Les", "1,99", "")},
  };
  // The note follows the count whenever a found photo is addressed on the web: number 7 with class
  // N4 finds only f4, which is local, and so has none.
  const std::string note = "  (nenalezené obrázky přesměrovávám na web..)";
  const struct {
    std::string number, klass, place;  // "" keeps "všechny"; a text no entry spells is typed
    std::vector<std::string> photos;
    std::string status;
  } cases[] = {
      {"", "", "", {"f1", "f2", "abcd", "f4", "f5", "f6"}, "nalezeno: 6" + note},
      {"  12 - Černý Ivo", "", "", {"f2", "abcd", "f4"}, "nalezeno: 3" + note},
      {"", "", "Start", {"f1", "f2", "f5"}, "nalezeno: 3" + note},
      {"", "a7", "", {"f1", "f2", "abcd", "f4"}, "nalezeno: 4" + note},
      {"   7 - Svoboda Tomáš", "N4", "", {"f4"}, "nalezeno: 1"},
      {"   3 - Novák Jan", "", "Cíl", {}, "nalezeno: 0"},
      // Typed texts: a start number, a class in other letter case, a place
      // with a blank in front select their entries; a text in no list
      // selects nothing and says which list.
      {"12", "", "", {"f2", "abcd", "f4"}, "nalezeno: 3" + note},
      {" 7 ", "n4", "", {"f4"}, "nalezeno: 1"},
      {"", "", " cíl", {"abcd", "f4"}, "nalezeno: 2" + note},
      {"999", "", "", {}, "nalezeno: 0  (start č. 999 není v seznamu)"},
      {"?", "?", "?", {},
       "nalezeno: 0  (start č. ? není v seznamu)  (třída ? není v seznamu)  (místo ? není v seznamu)"},
      {"", "a7", "Cíl", {"abcd", "f4"}, "nalezeno: 2" + note},
  };
  auto logic = Show();
  for (const auto& c : cases) {
    const std::pair<ListId, std::string> choice[] = {
        {ListId::kStartc, c.number}, {ListId::kTypvozu, c.klass}, {ListId::kMisto, c.place}};
    for (const auto& [list, text] : choice) {
      if (text.empty()) view_.SetItemIndex(list, 0);
      else view_.Select(list, text);
    }
    logic->HledejClick();
    std::string want = kHead;
    for (const std::string& p : c.photos) want += blocks.at(p);
    std::string want_bytes;
    // The expected page is converted as the program's output is, to the code page named in the
    // head's charset.
    ASSERT_TRUE(plat::Utf8ToAnsi(want, &want_bytes));
    ASSERT_FALSE(view_.pages.empty());
    EXPECT_EQ(view_.pages.back(), want_bytes) << c.number << "|" << c.klass << "|" << c.place;
    EXPECT_EQ(view_.status.back(), c.status);
  }
}

// A volume is used when its label begins with fotocd in any letter case: mycd-fotocd is passed
// over, while FOTOCD2 is taken even though its folder holds no tables.
TEST_F(Form1, DataLocation) {
  const std::string found = "CD-ROM s daty nenalezeno ! (musí se jmenovat fotocd..!)";
  const struct {
    std::vector<std::pair<std::string, std::string>> volumes;  // folder below the test folder, label
    std::string used;                                           // "" when nothing opens
    std::string message;
  } cases[] = {
      {{}, "", found},
      {{{"a", "mycd-fotocd"}, {"b", "data"}}, "", found},
      {{{"a", "data"}, {"b", "fotocd_2003"}}, "b", ""},
      {{{"a", "FotoCD"}, {"b", "fotocd"}}, "a", ""},  // the first in the list
      {{{"c", "FOTOCD2"}}, "", "Soubor fotek nenalezen! DIR/c/fotky.dbf"},
      {{{"u", "FOTOCD"}}, "u", ""},  // names on disc in upper case
  };
  for (const char* f : {"a", "b"}) {
    ASSERT_EQ(mkdir(Path(f).c_str(), 0755), 0);
    MakeEvent(Path(f));
  }
  ASSERT_EQ(mkdir(Path("c").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("u").c_str(), 0755), 0);
  // Folder u holds hard links to folder a's tables under upper-case names.
  for (const char* f : {"fotky.dbf", "zav.dbf", "zav.MDX"}) {
    std::string upper = f;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(link(Path(std::string("a/") + f).c_str(), Path("u/" + upper).c_str()), 0);
  }
  for (const auto& c : cases) {
    FakeView view;
    FakeVolumes volumes;
    for (const auto& [folder, label] : c.volumes) volumes.volumes.push_back({Path(folder), label});
    Form1Logic logic(view, volumes);
    logic.FormShow();
    std::string message = c.message;
    // DIR stands for the test folder, known only at run time.
    if (message.find("DIR") != std::string::npos) message.replace(message.find("DIR"), 3, dir_.path());
    EXPECT_EQ(view.messages, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
    EXPECT_EQ(logic.TablesOpen(), !c.used.empty());
    if (!c.used.empty()) {
      EXPECT_EQ(logic.DataFolderPath(), Path(c.used) + "/");
      EXPECT_EQ(view.status, (std::vector<std::string>{"cesta k datům: " + Path(c.used) + "/"}));
      EXPECT_EQ(view.Items(ListId::kStartc).size(), 6u);
    } else {
      EXPECT_TRUE(view.Items(ListId::kStartc).empty());
      // A search on the closed tables ends with the dataset's error; nothing shows.
      EXPECT_THROW(logic.HledejClick(), tz::dataset::Exception);
      EXPECT_TRUE(view.pages.empty());
    }
  }
}

// Tables in the working folder are opened before any volume is asked for, and no data folder or
// status line is recorded.
TEST_F(Form1, WorkingFolderComesFirstAndDataOptionReplacesTheSearch) {
  MakeEvent(dir_.path());  // tables in the working folder
  {
    FakeView view;
    FakeVolumes volumes;
    volumes.volumes = {{"/elsewhere", "fotocd"}};
    Form1Logic logic(view, volumes);
    logic.FormShow();
    EXPECT_TRUE(logic.TablesOpen());
    EXPECT_EQ(volumes.calls, 0);
    EXPECT_TRUE(view.status.empty());
    EXPECT_EQ(logic.DataFolderPath(), "");
    logic.HledejClick();
    // Pictures are then addressed relative to the working folder.
    EXPECT_NE(view.pages.back().find("http://foto.example.org/tarvo/akce/rallye/rallye/f1.jpg"),
              std::string::npos);
  }
  ASSERT_EQ(mkdir(Path("x").c_str(), 0755), 0);
  MakeEvent(Path("x"));
  FakeView view;
  FakeVolumes volumes;
  Form1Logic logic(view, volumes);
  // A data folder set beforehand replaces the volume search as well, and is kept with a slash at
  // the end.
  logic.SetDataFolder(Path("x"));
  logic.FormShow();
  EXPECT_TRUE(logic.TablesOpen());
  EXPECT_EQ(volumes.calls, 0);
  EXPECT_EQ(logic.DataFolderPath(), Path("x") + "/");
}

}  // namespace
}  // namespace app
