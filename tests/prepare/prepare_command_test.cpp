// fotocd prepare end to end: a photographer's folders of small tagged
// pictures become a disc whose tables, pictures and thumbnails the search
// reads; refusals write nothing; broken pictures are named and left out;
// originals stay untouched; a second run redoes only what changed; the ISO
// image carries its label and the Czech names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <map>

#include "app/prepare/picture_metadata.h"
#include "prepare/camera_pictures.h"
#include "testsupport/run.h"
#include "testsupport/tempdir.h"

namespace {

using tzt::Rgb;
using tzt::Tags;

// One row of fotky.dbf as dbftool dumps it. The defaulted == lets EXPECT_EQ compare whole vectors
// of rows.
struct Row {
  std::string picname, action, place, nums;
  bool operator==(const Row&) const = default;
};

// gtest prints rows through this when a comparison fails, with the fields joined by "|".
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.picname << "|" << r.action << "|" << r.place << "|" << r.nums;
}

// Every test gets a fresh temporary folder holding zav.csv. Pictures are written under source/,
// and the command builds disc/ beside it.
class Prepare : public testing::Test {
 protected:
  Prepare() {
    // Start numbers 1 to 30 under the given column names. The rows differ only in the number, so a
    // number in a keyword is kept exactly when it is 1 to 30.
    std::string racers = "c,prijm,jmeno,prezd,mesto,trid,typvozu\n";
    for (int c = 1; c <= 30; ++c)
      racers += std::to_string(c) + ",Novák,Jan,Petr,Zlín,A7,Škoda Fabia\n";
    tzt::WriteFileBytes(dir_ / "zav.csv", racers);
  }

  std::string Source(const std::string& rel = "") const { return dir_ / ("source/" + rel); }
  std::string Disc(const std::string& rel = "") const { return dir_ / ("disc/" + rel); }

  // Writes a tagged picture of one colour, 400x300 red by default, under source/, making its
  // folders.
  void Picture(const std::string& rel, const Tags& tags = {}, Rgb colour = {200, 40, 40},
               int width = 400, int height = 300) {
    tzt::WritePicture(Source(rel), tzt::Tagged(tzt::Jpeg(tzt::Plain(width, height, colour)), tags));
  }

  // Runs the command through a shell from the temporary folder, so relative arguments such as
  // zav.csv and source/out resolve there. The test's own args come after the fixed --jobs 2, so
  // the jobs case's --jobs 0 follows it.
  tzt::RunResult Run(const std::string& args, const std::string& where = "source disc",
                     const std::string& racers = "--racers zav.csv") {
    // TZ_TOOLS_DIR is a string literal joined at compile time with the literals around it.
    // LC_ALL=C fixes the locale of the run.
    return tzt::RunCommand("cd " + tzt::ShellQuote(dir_.path()) + " && LC_ALL=C " TZ_TOOLS_DIR
                           "/fotocd prepare " + where + " " + racers + " --jobs 2 " + args);
  }

  // The photo table's rows, UTF-8, trailing blanks dropped.
  std::vector<Row> Photos() {
    // dbftool prints the table as a JSON array with one object per row, keyed by field name.
    tzt::RunResult r = tzt::RunCommand("LC_ALL=C " TZ_TOOLS_DIR "/dbftool dump " +
                                       tzt::ShellQuote(Disc("fotky.dbf")) + " --format json");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Row> rows;
    // A field missing from an object gives an undefined QJsonValue, whose toString is empty.
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array()) {
      const QJsonObject o = v.toObject();
      auto f = [&](const char* name) { return o.value(name).toString().toStdString(); };
      rows.push_back({f("PICNAME"), f("ACTION"), f("PLACE"), f("NUMS")});
    }
    return rows;
  }

  // True for any existing path, file or folder.
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  tzt::TempDir dir_;
};

TEST_F(Prepare, TagsFoldersAndPhotoLinesMakeTheRows) {
  Tags a1;
  // "#12", " 2 " and "12" give the numbers 12 and 2, each once, in that order. "rallye" and
  // "Novák" are no start numbers.
  a1.iptc_keywords = {"#12", "rallye", "Novák", " 2 ", "12"};
  a1.iptc_sublocation = "Skalka";
  Picture("RZ1/a1.jpg", a1);
  // Without tags, the place comes from the place folder "Horní Lhota".
  Picture("RZ1/Horní Lhota/a2.jpg");
  Tags a3;
  a3.xmp_subjects = {"5", "Šumava"};
  a3.xmp_location = "Lázně";
  Picture("RZ1/Horní Lhota/a3.jpg", a3);
  Tags b1;
  b1.iptc_sublocation = "Br\xE1na";  // Latin-1, no character-set record
  Picture("RZ2/b1.jpg", b1);
  Tags b2;
  b2.iptc_utf8 = true;
  b2.iptc_sublocation = "Kamenný most u Velké Lhoty";
  // The numbers 10 to 30 do not all fit NUMS. Ten to 21 is twelve two-digit numbers plus eleven
  // commas, exactly 35 characters, and ",22" would make 38. The place keeps its first 18
  // characters, "Kamenný most u Vel".
  for (int c = 10; c <= 30; ++c) b2.iptc_keywords.push_back(std::to_string(c));
  Picture("RZ2/b2.jpg", b2);
  Tags b3;
  b3.iptc_keywords = {"2"};
  b3.iptc_sublocation = "Skalka";
  Picture("RZ2/b3.jpg", b3);
  // The photo lines override the tags: b3 gets the place Náměstí Míru and the numbers 4,12 instead
  // of Skalka and 2. The quotes keep "4,12" in one field. zz matches no picture, so it is reported
  // and adds no row.
  tzt::WriteFileBytes(dir_ / "fotky.csv",
                      "picname,action,place,nums\nb3,RZ2,Náměstí Míru,'4,12'\nzz,RZ2,Nikde,1\n");

  tzt::RunResult r = Run("--photos fotky.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Photos(), (std::vector<Row>{
                          {"a1", "RZ1", "Skalka", "12,2"},
                          {"a2", "RZ1", "Horní Lhota", ""},
                          {"a3", "RZ1", "Lázně", "5"},
                          {"b1", "RZ2", "Brána", ""},
                          {"b2", "RZ2", "Kamenný most u Vel", "10,11,12,13,14,15,16,17,18,19,20,21"},
                          {"b3", "RZ2", "Náměstí Míru", "4,12"},
                      }));
  EXPECT_NE(r.err.find("RZ2/b2.jpg: more start numbers than fit into 35 characters"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("RZ2/b2.jpg: the place \"Kamenný most u Velké Lhoty\" is cut"),
            std::string::npos);
  EXPECT_NE(r.err.find("RZ2/zz names no picture"), std::string::npos);
  // Refused photo lines and cut values are reported on stderr, and the summary on stdout. zz is
  // not counted.
  EXPECT_NE(r.out.find("6 pictures on the disc"), std::string::npos) << r.out;
  // The racer table and its index serve the window's join.
  EXPECT_TRUE(Exists(Disc("zav.dbf")));
  // Copies are the originals byte for byte; thumbnails are 120x90.
  EXPECT_EQ(tzt::ReadFileBytes(Disc("RZ1/a3.jpg")), tzt::ReadFileBytes(Source("RZ1/Horní Lhota/a3.jpg")));
  const auto thumb = tzt::DecodeFile(Disc("RZ1/male/a3.jpg"));
  EXPECT_EQ(thumb.width, 120);
  EXPECT_EQ(thumb.height, 90);

  // The window's search finds the photos of a start number on the disc.
  tzt::RunResult s = tzt::RunCommand("LC_ALL=C " TZ_TOOLS_DIR "/fotocd search --data " +
                                     tzt::ShellQuote(Disc()) + " --number 12");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("male/a1.jpg"), std::string::npos);
  EXPECT_NE(s.out.find("male/b3.jpg"), std::string::npos);
  EXPECT_EQ(s.out.find("male/a2.jpg"), std::string::npos);
}

// Every case starts from one good picture and adds its own trouble. Bad input ends with status 1
// and bad arguments with status 2. The message must name the cause, and neither disc nor
// source/out may appear.
TEST_F(Prepare, RefusedInputWritesNothing) {
  Picture("RZ1/a.jpg");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string args, where, racers;
    int status;
    std::string message;
  } cases[] = {
      {"unspellable folder", [&] { Picture("東京/b.jpg"); }, "", "source disc", "--racers zav.csv",
       1, "東京/"},
      {"unspellable file", [&] { Picture("RZ1/Ελλάδα.jpg"); }, "", "source disc",
       "--racers zav.csv", 1, "RZ1/Ελλάδα.jpg"},
      {"racers missing", [] {}, "", "source disc", "--racers nothing.csv", 1, "nothing.csv"},
      {"no racers", [] {}, "", "source disc", "", 2, "--racers"},
      {"disc inside source", [] {}, "", "source source/out", "--racers zav.csv", 2,
       "inside each other"},
      {"jobs", [] {}, "--jobs 0", "source disc", "--racers zav.csv", 2, "--jobs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole source is removed and made again, so a picture added by one case cannot reach the
    // next.
    std::filesystem::remove_all(Source());
    Picture("RZ1/a.jpg");
    c.arrange();
    tzt::RunResult r = Run(c.args, c.where, c.racers);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Disc())) << "DISC was made";
    EXPECT_FALSE(Exists(Source("out")));
  }
}

TEST_F(Prepare, BrokenPicturesAreNamedAndLeftOutOriginalsStayUntouched) {
  Picture("RZ1/good.jpg");
  Picture("RZ1/IMG_20240601_120000.jpg");  // too long for picname
  Picture("RZ1/Skalka/good.JPG");          // same name as another of the event
  const std::string whole = tzt::Jpeg(tzt::Plain(400, 300, {1, 2, 3}));
  // Two thirds of the bytes leave out the end of the JPEG, so the picture counts as truncated.
  tzt::WritePicture(Source("RZ1/cut.jpg"), whole.substr(0, whole.size() * 2 / 3));
  tzt::WritePicture(Source("RZ1/text.jpg"), "this is no picture\n");
  // Files that are not .jpg, and hidden files, are neither processed nor mentioned.
  tzt::WritePicture(Source("RZ1/notes.txt"), "ignored");
  tzt::WritePicture(Source("RZ1/.hidden.jpg"), "ignored");
  // Old times on every original, to see that they stay.
  std::map<std::string, std::string> bytes;
  // Every original gets an old time, 1000000000 seconds, and its bytes are recorded to compare
  // after the run.
  for (const auto& e : std::filesystem::recursive_directory_iterator(Source())) {
    if (!e.is_regular_file()) continue;
    struct utimbuf t = {1000000000, 1000000000};
    ASSERT_EQ(::utime(e.path().c_str(), &t), 0);
    bytes[e.path().string()] = tzt::ReadFileBytes(e.path().string());
  }

  tzt::RunResult r = Run("");
  // Status 1 reports left-out pictures, yet the disc is still made for the rest.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("RZ1/cut.jpg: left out: the picture is truncated"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("RZ1/text.jpg: left out: not a JPEG picture"), std::string::npos);
  EXPECT_EQ(r.err.find("notes.txt"), std::string::npos);
  EXPECT_EQ(r.err.find("hidden"), std::string::npos);
  // In the sorted RZ1 the order is cut, good, IMG, text, Skalka/good.JPG. Generated names count
  // the left-out pictures too, so the IMG file gets p0003 and Skalka/good.JPG gets p0005.
  EXPECT_NE(r.err.find("RZ1/IMG_20240601_120000.jpg: named p0003"), std::string::npos);
  EXPECT_NE(r.err.find("RZ1/Skalka/good.JPG: named p0005"), std::string::npos);
  std::vector<std::string> names;
  for (const Row& row : Photos()) names.push_back(row.picname);
  EXPECT_EQ(names, (std::vector<std::string>{"good", "p0003", "p0005"}));
  EXPECT_TRUE(Exists(Disc("RZ1/male/p0005.jpg")));

  // Neither the times nor the bytes of any original may change.
  for (const auto& [path, content] : bytes) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000) << path;
    EXPECT_EQ(tzt::ReadFileBytes(path), content) << path;
  }
}

TEST_F(Prepare, ThumbnailsComeFromPreviewsOrPixelsTurnedAsTagged) {
  // The 160x120 preview has the picture's 4:3 shape, so the thumbnail is taken from it and comes
  // out green, not red.
  Tags with_preview;  // a red picture whose camera embedded a green preview
  with_preview.exif_thumbnail = tzt::Jpeg(tzt::Plain(160, 120, {0, 200, 0}));
  Picture("E/preview.jpg", with_preview);
  Tags square_preview;  // a preview of another shape is not the picture
  // A 160x160 preview does not match the 400x300 picture, so the thumbnail is made from the pixels
  // and stays red.
  square_preview.exif_thumbnail = tzt::Jpeg(tzt::Plain(160, 160, {0, 200, 0}));
  Picture("E/square.jpg", square_preview);
  Tags turned;  // stored landscape, left red and right blue, to be turned clockwise
  turned.orientation = 6;
  // Orientation 6 turns the stored 320x240 into a 240x320 portrait. It is fitted 68 pixels wide on
  // black, starting at x 26, so x 5 and x 114 fall on the black bars.
  tzt::WritePicture(Source("E/turned.jpg"),
                    tzt::Tagged(tzt::Jpeg(tzt::Draw(320, 240, [](int x, int) {
                                  return x < 160 ? Rgb{220, 0, 0} : Rgb{0, 0, 220};
                                })),
                                turned));
  tzt::RunResult r = Run("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 thumbnails from embedded previews"), std::string::npos) << r.out;
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(tzt::DecodeFile(Disc("E/male/preview.jpg")), 60, 45),
                        {0, 200, 0}));
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(tzt::DecodeFile(Disc("E/male/square.jpg")), 60, 45),
                        {200, 40, 40}));
  const auto t = tzt::DecodeFile(Disc("E/male/turned.jpg"));
  ASSERT_EQ(t.width, 120);
  ASSERT_EQ(t.height, 90);
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 60, 10), {220, 0, 0}));   // top: the left half
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 60, 80), {0, 0, 220}));   // bottom: the right half
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 5, 45), {0, 0, 0}));      // fitted on black
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(t, 114, 45), {0, 0, 0}));
}

TEST_F(Prepare, MaxSizeReencodesLargePicturesWithTheirTags) {
  Tags tags;
  tags.iptc_keywords = {"7"};
  tags.orientation = 6;
  // With --max-size 200, the 400x300 picture is re-encoded at 200x150 and keeps its keywords and
  // its orientation tag. The 160x120 one already fits and is copied byte for byte.
  Picture("E/large.jpg", tags, {30, 120, 200}, 400, 300);
  Picture("E/small.jpg", tags, {30, 120, 200}, 160, 120);
  tzt::RunResult r = Run("--max-size 200");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto large = tzt::DecodeFile(Disc("E/large.jpg"));
  EXPECT_EQ(large.width, 200);
  EXPECT_EQ(large.height, 150);
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(large, 100, 75), {30, 120, 200}));
  app::prepare::PictureMetadata meta;
  std::string error;
  ASSERT_TRUE(app::prepare::ReadPictureMetadata(tzt::ReadFileBytes(Disc("E/large.jpg")), &meta,
                                                nullptr, &error));
  EXPECT_EQ(meta.keywords, std::vector<std::string>{"7"});
  EXPECT_EQ(meta.orientation, 6);
  EXPECT_EQ(tzt::ReadFileBytes(Disc("E/small.jpg")), tzt::ReadFileBytes(Source("E/small.jpg")));
  // Another size makes the pictures again.
  r = Run("--max-size 300");
  EXPECT_NE(r.out.find("(2 made, 0 kept"), std::string::npos) << r.out;
  EXPECT_EQ(tzt::DecodeFile(Disc("E/large.jpg")).width, 300);
}

TEST_F(Prepare, SecondRunRedoesOnlyWhatChanged) {
  Picture("RZ1/a.jpg");
  Picture("RZ1/b.jpg");
  Picture("RZ1/c.jpg");
  Picture("RZ2/d.jpg");
  tzt::RunResult r = Run("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(4 made, 0 kept, 0 removed"), std::string::npos) << r.out;
  r = Run("");
  EXPECT_NE(r.out.find("(0 made, 4 kept, 0 removed"), std::string::npos) << r.out;

  // New pixels and a far-off time, 2000000000 seconds, make the size or time differ from what the
  // last run stored.
  Picture("RZ1/b.jpg", {}, {0, 0, 200});  // changed: new pixels, new size or time
  struct utimbuf t = {2000000000, 2000000000};
  ASSERT_EQ(::utime(Source("RZ1/b.jpg").c_str(), &t), 0);
  // Removing RZ2 removes d's copy and thumbnail from the disc: one removed.
  std::filesystem::remove_all(Source("RZ2"));
  Picture("RZ1/e.jpg");
  r = Run("");
  ASSERT_EQ(r.status, 0) << r.err;
  // b changed and e is new, so two are made; a and c are kept.
  EXPECT_NE(r.out.find("(2 made, 2 kept, 1 removed"), std::string::npos) << r.out;
  EXPECT_TRUE(tzt::Near(tzt::PixelAt(tzt::DecodeFile(Disc("RZ1/male/b.jpg")), 60, 45), {0, 0, 200}));
  EXPECT_FALSE(Exists(Disc("RZ2/d.jpg")));
  EXPECT_FALSE(Exists(Disc("RZ2/male/d.jpg")));
  std::vector<std::string> names;
  for (const Row& row : Photos()) names.push_back(row.action + "/" + row.picname);
  EXPECT_EQ(names, (std::vector<std::string>{"RZ1/a", "RZ1/b", "RZ1/c", "RZ1/e"}));
  // A thumbnail removed from the disc by hand is made again.
  std::filesystem::remove(Disc("RZ1/male/c.jpg"));
  r = Run("");
  EXPECT_NE(r.out.find("(1 made, 3 kept, 0 removed"), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(Disc("RZ1/male/c.jpg")));
}

TEST_F(Prepare, IsoImageCarriesItsLabelAndCzechNames) {
  // The image is only checked where xorriso, osirrox and blkid are installed.
  if (tzt::RunCommand("command -v xorriso && command -v osirrox && command -v blkid").status != 0)
    GTEST_SKIP() << "xorriso or blkid missing";
  Picture("Šumava/Kamenný most/žluť.jpg");
  tzt::RunResult r = Run("--iso event.iso");
  ASSERT_EQ(r.status, 0) << r.err;
  tzt::RunResult label =
      tzt::RunCommand("blkid -o value -s LABEL " + tzt::ShellQuote(dir_ / "event.iso"));
  // With the single event Šumava, the label is "fotocd Šumava". The place folder is flattened in
  // the image as on the disc.
  EXPECT_EQ(label.out, "fotocd Šumava\n");
  tzt::RunResult files = tzt::RunCommand("osirrox -no_rc -local_charset UTF-8 -indev " +
                                         tzt::ShellQuote(dir_ / "event.iso") + " -find / 2>/dev/null");
  EXPECT_NE(files.out.find("'/Šumava/žluť.jpg'"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("'/Šumava/male/žluť.jpg'"), std::string::npos);
  EXPECT_NE(files.out.find("'/fotky.dbf'"), std::string::npos);
  // Nothing named .fotocd-prepare may go into the image.
  EXPECT_EQ(files.out.find(".fotocd-prepare"), std::string::npos);
  // A longer label is cut to what Joliet holds.
  r = Run("--iso event.iso --label 'fotocd Rallye Šumava 2024'");
  ASSERT_EQ(r.status, 0) << r.err;
  label = tzt::RunCommand("blkid -o value -s LABEL " + tzt::ShellQuote(dir_ / "event.iso"));
  // Joliet holds 16 characters in a volume label, so "fotocd Rallye Šumava 2024" keeps "fotocd
  // Rallye Šu".
  EXPECT_EQ(label.out, "fotocd Rallye Šu\n");
}

}  // namespace
