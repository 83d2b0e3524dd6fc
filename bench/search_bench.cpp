// The photo search of the main window on a generated event of 100,000
// photos (one to four start numbers each) and 300 crews, each figure next
// to its floor measured in the same run:
//   - the result page of a search with no condition, and with one start
//     number, against the engine's exclusive walk of the photo table plus
//     one index Find for each start number of each selected photo, without
//     any page text;
//   - for reference, the same walk and lookups through the two table
//     components (what the dataset layer adds, without page text);
//   - building the three condition lists against walking both tables
//     through the engine and collating and sorting their values;
//   - on a second event of 1,000,000 photos, the whole page of a search
//     that selects every photo streamed to /dev/null (Search + WriteResult)
//     against a floor that walks the photo table through the engine,
//     formats every block with its crew lines (one Find per start number)
//     and writes the same 64 KiB pieces; and the peak resident memory of a
//     real `fotocd search` child doing the same.
// Each benchmark times its figure and its floor in turns and reports the
// ratio (x_floor) of their medians.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/list_collation.h"
#include "app/result_page.h"
#include "app/window_logic.h"
#include "app/start_numbers.h"
#include "dataset/dbf_dataset.h"
#include "dataset/table_component.h"
#include "engine/work_areas.h"
#include "common/error_state.h"
#include "index/session.h"
#include "index/index_engine.h"
#include "measure.h"
#include "tablegen.h"

namespace {

constexpr uint32_t kPhotos = 100000;
constexpr uint32_t kManyPhotos = 1000000;
constexpr uint32_t kCrews = 300;
const char* const kNumber = "17";

std::string TempFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "/";
}

const std::string& Folder() {
  static const std::string folder = TempFolder("tzbench_search");
  return folder;
}

const std::string& ManyFolder() {
  static const std::string folder = TempFolder("tzbench_search_many");
  return folder;
}

// Photos name one to four start numbers of 1 to 300 (some of them without
// a crew: the crews hold 1 to 300 without every seventh number).
std::string PhotoNums(uint32_t i) {
  std::string nums;
  const uint32_t count = 1 + (i * 2654435761u >> 7) % 4;
  for (uint32_t k = 0; k < count; ++k) {
    if (k) nums += ",";
    nums += std::to_string(1 + (i * 7919u + k * 104729u) % 300);
  }
  return nums;
}

void MakeEvent(const std::string& folder, uint32_t photos) {
  std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
  static const char* actions[] = {"RZ1", "RZ2", "RZ3", "servis", "start", "cil"};
  static const char* places[] = {"Horn\xA1 Lhota", "Skalka", "B\xFD" "ezov\xA0", "L\xA0zn\xD8", "skalka"};
  bench::WriteCharTable(folder + "fotky.dbf", {{"PICNAME", 10}, {"ACTION", 12}, {"PLACE", 18}, {"NUMS", 35}},
                        photos, [](uint32_t i, char* rec) {
                          bench::PutText(rec + 1, "f" + std::to_string(i + 1), 10);
                          bench::PutText(rec + 11, actions[i % 6], 12);
                          bench::PutText(rec + 23, places[(i / 7) % 5], 18);
                          bench::PutText(rec + 41, PhotoNums(i), 35);
                        });
  static const char* classes[] = {"A1", "A2", "N3", "H4", "S1600"};
  bench::WriteCharTable(folder + "zav.dbf",
                        {{"C", 5}, {"PRIJM", 15}, {"JMENO", 15}, {"PREZD", 15}, {"MESTO", 20}, {"TRID", 8},
                         {"TYPVOZU", 34}},
                        kCrews, [](uint32_t i, char* rec) {
                          // Start numbers 1.. skipping every seventh, in scattered order.
                          uint32_t n = 1 + (i * 37) % kCrews;
                          if (n % 7 == 0) n += 400;
                          bench::PutText(rec + 1, std::to_string(n), 5);
                          bench::PutText(rec + 6, "Nov\xA0k" + std::to_string(i), 15);
                          bench::PutText(rec + 21, "Jan", 15);
                          bench::PutText(rec + 36, "Petr Kos", 15);
                          bench::PutText(rec + 51, "Brno", 20);
                          bench::PutText(rec + 71, classes[i % 5], 8);
                          bench::PutText(rec + 79, "Skoda Fabia", 34);
                        });
  // The index zav.MDX: built by the component's first open.
  tz::dataset::TTzDbf zav;
  zav.SetDbfFileName(folder + "zav.dbf");
  zav.SetIndexList({"C,F,F,c", ""});
  zav.SetExclusive(true);
  zav.Open();
}

class NullView : public app::View {
 public:
  void AddItem(app::ListId list, const std::string& text) override { items[static_cast<int>(list)].push_back(text); }
  void AddItems(app::ListId list, const std::vector<std::string>& texts) override {
    auto& v = items[static_cast<int>(list)];
    v.insert(v.end(), texts.begin(), texts.end());
  }
  int ItemCount(app::ListId list) const override { return static_cast<int>(items[static_cast<int>(list)].size()); }
  int ItemIndex(app::ListId list) const override { return selected[static_cast<int>(list)]; }
  void SetItemIndex(app::ListId list, int index) override { selected[static_cast<int>(list)] = index; }
  std::string ItemText(app::ListId list, int index) const override {
    const auto& v = items[static_cast<int>(list)];
    return index >= 0 && index < static_cast<int>(v.size()) ? v[index] : std::string();
  }
  std::string EditText(app::ListId list) const override { return ItemText(list, ItemIndex(list)); }
  void SetStatusText(const std::string& text) override { status = text; }
  int MessageBox(const std::string&, const std::string&, int) override { return app::kIdOk; }
  void ProcessMessages() override {}
  void ShowPage(const std::string& page) override { page_size = page.size(); }
  void Clear() {
    for (auto& v : items) v.clear();
  }
  std::vector<std::string> items[3];
  int selected[3] = {0, 0, 0};
  std::string status;
  size_t page_size = 0;
};

class NoVolumes : public app::VolumeList {
 public:
  std::vector<app::Volume> Volumes() override { return {}; }
};

// ---- Floors: the engine alone ------------------------------------------------------

// The floors walk the tables the window opened (exclusively, so they
// cannot be opened a second time), through the engine alone.
struct EngineTables {
  int fotky = 0, zav = 0;
};

// The walk and the lookups of one search; an empty number selects every
// photo.
size_t FloorSearch(const EngineTables& t, const std::string& number) {
  static std::vector<std::string_view> numbers;
  size_t found = 0;
  tz::engine::Select(t.fotky);
  const int nums_field = tz::engine::FieldNo("NUMS");
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    const std::string nums = tz::engine::GetFieldText(nums_field);
    app::PhotoStartNumbers(nums, &numbers);
    if (!number.empty() && std::find(numbers.begin(), numbers.end(), number) == numbers.end()) continue;
    tz::engine::Select(t.zav);
    for (std::string_view n : numbers) found += tz::index::Find(std::string(n));
    tz::engine::Select(t.fotky);
  }
  return found;
}

// Walks both tables and collates and sorts the lists' values.
size_t FloorLists(const EngineTables& t, const app::ListCollator& collator) {
  app::ListCollector numbers, classes, places;
  tz::engine::Select(t.zav);
  const int c = tz::engine::FieldNo("C"), prijm = tz::engine::FieldNo("PRIJM"),
            jmeno = tz::engine::FieldNo("JMENO"), trid = tz::engine::FieldNo("TRID");
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    numbers.Add(app::PadStartNumber(tz::engine::GetFieldText(c)) + " - " +
                tz::engine::GetFieldText(prijm) + " " + tz::engine::GetFieldText(jmeno));
    classes.Add(tz::engine::GetFieldText(trid));
  }
  tz::engine::Select(t.fotky);
  const int place = tz::engine::FieldNo("PLACE");
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1))
    places.Add(tz::engine::GetFieldText(place));
  return numbers.Sorted(collator).size() + classes.Sorted(collator).size() + places.Sorted(collator).size();
}

// ---- The window's logic --------------------------------------------------------------

struct Window {
  NullView view;
  NoVolumes volumes;
  app::Form1Logic logic{view, volumes};
  explicit Window(const std::string& number = "", const std::string& folder = Folder()) {
    logic.SetDataFolder(folder);
    logic.FormShow();
    for (size_t i = 1; i < view.items[0].size() && !number.empty(); ++i) {
      if (app::StartNumberOf(view.items[0][i]) == number) view.selected[0] = static_cast<int>(i);
    }
  }
};

// The same walk and lookups through the two table components, without page
// text: what the dataset layer adds to the engine's floor.
size_t ComponentSearch(tz::dataset::TTzDbf& fotky, tz::dataset::TTzDbf& zav) {
  static std::vector<std::string_view> numbers;
  static std::string nums;
  size_t found = 0;
  tz::dataset::DataField* field = fotky.FieldByName("NUMS");
  for (fotky.First(); !fotky.Eof(); fotky.Next()) {
    field->GetText(&nums);
    app::PhotoStartNumbers(nums, &numbers);
    for (std::string_view n : numbers) found += zav.Find(std::string(n));
  }
  return found;
}

// ---- Timing -----------------------------------------------------------------------------
// Each figure and its floor run in the same benchmark: a warm-up pass of
// each, then passes in turns (a disturbance of the machine falls on both),
// each reported as the median of its passes.

template <typename Subject, typename Floor>
void Measure(benchmark::State& state, Subject&& subject, Floor&& floor) {
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor([&] { return bench::Time(subject); },
                                                       [&] { return bench::Time(floor); }, 7);
    state.SetIterationTime(f.seconds);
    state.counters["floor_ms"] = f.floor * 1e3;
    state.counters["x_floor"] = f.floor > 0 ? f.seconds / f.floor : 0;
  }
}

EngineTables Areas(Window& w) { return {w.logic.TzDb_Fotky().WorkArea(), w.logic.TzDb_Zav().WorkArea()}; }

void BM_SearchAll(benchmark::State& state) {
  Window w;
  const EngineTables t = Areas(w);
  Measure(state, [&] { w.logic.HledejClick(); }, [&] { benchmark::DoNotOptimize(FloorSearch(t, "")); });
  state.counters["page_MB"] = static_cast<double>(w.view.page_size) / 1e6;
  state.SetLabel(w.view.status);
}
void BM_SearchAllComponents(benchmark::State& state) {
  Window w;
  const EngineTables t = Areas(w);
  Measure(state, [&] { benchmark::DoNotOptimize(ComponentSearch(w.logic.TzDb_Fotky(), w.logic.TzDb_Zav())); },
          [&] { benchmark::DoNotOptimize(FloorSearch(t, "")); });
}
void BM_SearchNumber(benchmark::State& state) {
  Window w(kNumber);
  const EngineTables t = Areas(w);
  Measure(state, [&] { w.logic.HledejClick(); }, [&] { benchmark::DoNotOptimize(FloorSearch(t, kNumber)); });
  state.SetLabel(w.view.status);
}
void BM_Lists(benchmark::State& state) {
  app::ListCollator collator;
  Window w;
  const EngineTables t = Areas(w);
  Measure(state,
          [&] {
            w.view.Clear();
            w.logic.Plnenipodminek1Click();
          },
          [&] { benchmark::DoNotOptimize(FloorLists(t, collator)); });
}

// Writes pieces of a page to /dev/null as the command line writes them to
// its standard output.
struct NullOutput {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  NullOutput() = default;
  NullOutput(const NullOutput&) = delete;
  NullOutput& operator=(const NullOutput&) = delete;
  ~NullOutput() { close(fd); }
  void operator()(std::string_view piece) const {
    if (write(fd, piece.data(), piece.size()) < 0) std::abort();
  }
};

// Walks every photo through the engine and formats its block with the
// crews of its start numbers, handing the page on in 64 KiB pieces.
void FloorPage(const EngineTables& t, const std::string& folder, const NullOutput& out) {
  static std::vector<std::string_view> numbers;
  app::PageWriter writer(app::kDefaultWebBase);
  std::string page(app::PageWriter::Head());
  tz::engine::Select(t.fotky);
  const int picname = tz::engine::FieldNo("PICNAME"), action = tz::engine::FieldNo("ACTION"),
            place = tz::engine::FieldNo("PLACE"), nums = tz::engine::FieldNo("NUMS");
  tz::engine::Select(t.zav);
  const int c = tz::engine::FieldNo("C"), jmeno = tz::engine::FieldNo("JMENO"),
            prijm = tz::engine::FieldNo("PRIJM"), prezd = tz::engine::FieldNo("PREZD"),
            mesto = tz::engine::FieldNo("MESTO"), typvozu = tz::engine::FieldNo("TYPVOZU");
  tz::engine::Select(t.fotky);
  for (tz::engine::GoTop(); !tz::engine::dEOF(); tz::engine::SKIP(1)) {
    const std::string p = tz::engine::GetFieldText(picname), a = tz::engine::GetFieldText(action),
                      l = tz::engine::GetFieldText(place), n = tz::engine::GetFieldText(nums);
    writer.AppendBlockStart(&page, {p, a, l, n}, folder, false);
    app::PhotoStartNumbers(n, &numbers);
    tz::engine::Select(t.zav);
    bool first = true;
    for (std::string_view number : numbers) {
      if (!tz::index::Find(std::string(number))) continue;
      writer.AppendCrewLine(&page,
                            {tz::engine::GetFieldText(c), tz::engine::GetFieldText(jmeno),
                             tz::engine::GetFieldText(prijm), tz::engine::GetFieldText(prezd),
                             tz::engine::GetFieldText(mesto), tz::engine::GetFieldText(typvozu)},
                            first);
      first = false;
    }
    tz::engine::Select(t.fotky);
    app::PageWriter::AppendBlockEnd(&page);
    if (page.size() >= (1u << 16)) {
      out(page);
      page.clear();
    }
  }
  out(page);
}

// Peak resident memory (MB) of a real `fotocd search` child that writes
// the page of every photo of folder to /dev/null.
double FotocdPeakMegabytes(const std::string& folder) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(TZ_FOTOCD, "fotocd", "search", "--data", folder.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss / 1024.0 : -1;
}

void BM_StreamEveryPhotoOfAMillion(benchmark::State& state) {
  // Before the window's logic holds the tables exclusively.
  const double peak = FotocdPeakMegabytes(ManyFolder());
  Window w("", ManyFolder());
  const EngineTables t = Areas(w);
  const NullOutput out;
  Measure(state,
          [&] {
            w.logic.Search({});
            w.logic.WriteResult([&out](std::string_view piece) { out(piece); });
          },
          [&] { FloorPage(t, ManyFolder(), out); });
  state.SetLabel(w.view.status);
  state.counters["fotocd_peak_MB"] = peak;
}

}  // namespace

BENCHMARK(BM_StreamEveryPhotoOfAMillion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllComponents)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNumber)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  tz::EngineSession session(tz::dataset::DatasetStartup);
  tz::SetRaiseErrors(true);
  MakeEvent(Folder(), kPhotos);
  MakeEvent(ManyFolder(), kManyPhotos);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
