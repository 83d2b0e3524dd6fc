// The prepare command: checks its input whole before anything is written,
// hands the pictures to worker threads (which never call the engine),
// collects their results on this thread, writes the tables through the
// engine with the atomic replacement of the event's tables, then removes
// what vanished from SOURCE and records the state for the next run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/import_files.h"
#include "app/event_tables.h"
#include "app/prepare/disc_image.h"
#include "app/prepare/picture_job.h"
#include "app/prepare/prepare.h"
#include "app/prepare/photo_rows.h"
#include "app/prepare/prepare_state.h"
#include "app/prepare/progress_line.h"
#include "app/prepare/source_scan.h"
#include "app/text_helpers.h"
#include "common/error_state.h"
#include "dataset/dbf_dataset.h"
#include "index/session.h"
#include "platform/codepage.h"

namespace app {
namespace prepare {
namespace fs = std::filesystem;
namespace {

constexpr const char* kUsage =
    "usage: fotocd prepare SOURCE DISC --racers FILE [--photos FILE] [--iso FILE]\n"
    "                      [--label TEXT] [--jobs N] [--max-size PIXELS]\n";

// Field widths of the racer table: c, prijm, jmeno, prezd, mesto, trid,
// typvozu.
constexpr size_t kRacerWidths[] = {5, 15, 15, 15, 20, 8, 34};

// Filled by ParseOptions. The optional strings stay unset when not given, so --label "" differs
// from no --label. max_size 0 means pictures are copied as they are.
struct Options {
  std::string source, disc, racers;
  std::optional<std::string> photos, iso, label;
  int jobs = 0;
  int max_size = 0;
};

void Say(const std::string& text) { std::fprintf(stderr, "fotocd prepare: %s\n", text.c_str()); }

// Status 2 marks usage errors, unlike the 1 that RunPrepare returns for refused input.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "fotocd prepare: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Digits only and at most nine of them, so std::stoi cannot overflow an int. Leading zeros pass
// ("007" gives 7). Zero or a value above limit fails.
bool PositiveNumber(const std::string& text, int limit, int* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::stoi(text);
  return *value >= 1 && *value <= limit;
}

// Returns the problem as text, empty on success; argv[0] and argv[1] are skipped. An option takes
// its value either as --x=v or from the next argument, which is taken as it is even if it starts
// with --.
std::string ParseOptions(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  std::string racers, jobs, max_size, photos, iso, label;
  std::map<std::string, std::string*> known = {{"--racers", &racers}, {"--photos", &photos},
                                               {"--iso", &iso},       {"--label", &label},
                                               {"--jobs", &jobs},     {"--max-size", &max_size}};
  std::map<std::string, bool> given;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i], value;
    // Only the "--" prefix marks an option, so "-" or "-j" is positional. A lone "--" makes every
    // later argument positional.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      if (arg == "--") {
        for (++i; i < argc; ++i) positional.push_back(argv[i]);
        break;
      }
      positional.push_back(arg);
      continue;
    }
    // Only the first '=' splits, so --label=a=b gives "a=b". "--racers=" gives an empty value,
    // which the check below refuses.
    const size_t eq = arg.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    auto it = known.find(arg);
    if (it == known.end()) return "unknown argument " + arg;
    if (!inline_value) {
      if (i + 1 >= argc) return arg + " needs a value";
      value = argv[++i];
    }
    // A repeated option is refused even when both values agree.
    if (given[arg]) return arg + " given twice";
    given[arg] = true;
    *it->second = value;
  }
  if (positional.size() != 2) return "SOURCE and DISC are needed, and nothing else";
  o->source = positional[0];
  o->disc = positional[1];
  if (o->source.empty() || o->disc.empty()) return "SOURCE and DISC are needed, and nothing else";
  if (!given["--racers"] || racers.empty()) return "--racers FILE is needed";
  o->racers = racers;
  if (given["--photos"]) o->photos = photos;
  if (given["--iso"]) o->iso = iso;
  if (given["--label"]) o->label = label;
  // hardware_concurrency may return 0, hence the floor of 1. --jobs replaces this default only
  // when it is given.
  o->jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (given["--jobs"] && !PositiveNumber(jobs, 256, &o->jobs))
    return "--jobs takes a number of 1 to 256";
  if (given["--max-size"] && !PositiveNumber(max_size, 1000000, &o->max_size))
    return "--max-size takes a number of pixels";
  return {};
}

// Compares whole path elements, not text, so /a/bc is not inside /a/b. A path is inside itself, so
// the same folder given as SOURCE and DISC is refused. The empty last element of a trailing
// separator is passed over, so /d/x counts as inside /d/.
bool Inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// weakly_canonical resolves links and ".." for the part that exists, so a DISC that does not exist
// yet still compares correctly with SOURCE. On error the plain absolute path is used.
fs::path Canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::u8path(path)), ec);
  return ec ? fs::absolute(fs::u8path(path)) : p;
}

// Reads one import-format file; its name comes as UTF-8.
bool ReadCsv(const std::string& utf8_name, size_t fields, std::vector<CsvLine>* rows) {
  // ReadCsvFile takes a code-page name and reports in the code page, hence the conversion each
  // way.
  std::string name, message;
  if (!plat::Utf8ToAnsi(utf8_name, &name)) {
    Say(utf8_name + ": the file name cannot be written in the code page");
    return false;
  }
  if (!ReadCsvFile(name, fields, rows, &message)) {
    Say(plat::AnsiToUtf8(message));
    return false;
  }
  return true;
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::u8path(path), ec);
  return !ec;
}

// Code-page text such as picnames and table values back to UTF-8, for paths and messages.
std::string Ansi8(const std::string& ansi) { return plat::AnsiToUtf8(ansi); }

// One --photos line. used marks a line that matched a picture, so the lines left unused can be
// reported at the end.
struct PhotoLine {
  std::string place, nums;
  std::string named;  // action/picname as the line gives them, UTF-8
  bool used = false;
};

// The outputs of a picture on the disc, UTF-8 paths.
std::string PictureOut(const std::string& disc, const std::string& event,
                       const std::string& picname) {
  // picname is code-page text and is converted; event goes into the path as given.
  return disc + "/" + event + "/" + Ansi8(picname) + ".jpg";
}
std::string ThumbnailOut(const std::string& disc, const std::string& event,
                         const std::string& picname) {
  return disc + "/" + event + "/male/" + Ansi8(picname) + ".jpg";
}

// The steady clock, so elapsed times do not jump when the wall clock is set.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs the jobs on `workers` threads; this thread only draws progress.
std::vector<PictureResult> RunJobs(const std::vector<PictureJob>& jobs, int workers,
                                   ProgressLine* progress, double start) {
  // results has one slot per job, and each index goes to exactly one worker through fetch_add, so
  // writing results needs no lock.
  std::vector<PictureResult> results(jobs.size());
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      PictureResult r;
      // An exception becomes a failed result, so one picture can neither end the thread nor leave
      // done short, which would keep the wait below looping forever.
      try {
        r = ProcessPicture(jobs[i]);
      } catch (const std::exception& e) {
        r.ok = false;
        r.error = e.what();
      }
      results[i] = std::move(r);
      // done is counted under the mutex, after the result is stored; the results themselves are
      // read only after join.
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
      changed.notify_one();
    }
  };
  std::vector<std::thread> threads;
  // No more threads than jobs. With no jobs none start, done equals jobs.size() at once, and the
  // wait loop is skipped.
  const int n = std::max(1, std::min<int>(workers, static_cast<int>(jobs.size())));
  for (int t = 0; t < n && !jobs.empty(); ++t) threads.emplace_back(work);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (done < jobs.size()) {
      // Wakes on a finished picture or after 200 ms, so the elapsed time still refreshes. The lock
      // is dropped while drawing so workers are not held up.
      changed.wait_for(lock, std::chrono::milliseconds(200));
      const size_t now = done;
      lock.unlock();
      progress->Show(static_cast<int>(now), Seconds() - start);
      lock.lock();
    }
  }
  for (std::thread& t : threads) t.join();
  return results;
}

}  // namespace

}  // namespace prepare

int RunPrepare(int argc, char** argv) {
  using namespace prepare;
  Options o;
  if (std::string problem = ParseOptions(argc, argv, &o); !problem.empty()) return Usage(problem);
  const double start = Seconds();

  // Where things are: SOURCE a folder, DISC neither inside it nor around it.
  const fs::path source = Canonical(o.source), disc = Canonical(o.disc);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return Usage("SOURCE " + o.source + " is not a folder");
  if (fs::exists(disc, ec) && !fs::is_directory(disc, ec))
    return Usage("DISC " + o.disc + " is not a folder");
  // A path counts as inside itself, so SOURCE and DISC naming the same folder are refused here as
  // well.
  if (Inside(disc, source) || Inside(source, disc))
    return Usage("DISC and SOURCE must not lie inside each other");
  if (o.iso && Inside(Canonical(*o.iso), disc)) return Usage("the ISO image must not lie in DISC");
  const std::string source_dir = source.string(), disc_dir = disc.string();

  // The engine session stays open until return; the tables are written through it later.
  tz::EngineSession session(tz::dataset::DatasetStartup);
  // The event's tables are Czech whatever this machine's locale.
  plat::InitCodePages({852, 1250});
  // Runs here, on this thread, before any worker reads tags.
  InitMetadataReader();
  std::string disc_ansi;
  // WriteEventTables takes a code-page path. Checking the conversion now refuses the run before
  // anything is written.
  if (!plat::Utf8ToAnsi(disc_dir, &disc_ansi))
    return Usage("DISC " + o.disc + " cannot be written in the code page");

  // Everything that can refuse the run is read and checked before DISC is
  // touched.
  std::vector<CsvLine> racer_lines, photo_lines;
  if (!ReadCsv(o.racers, std::size(kRacerWidths), &racer_lines)) return 1;
  if (o.photos && !ReadCsv(*o.photos, 4, &photo_lines)) return 1;
  EventRows rows;
  std::set<std::string> start_numbers;
  // Each racer field is cut to its width, e.g. a 40-character town to its first 20. The cut is
  // reported, not refused. The trimmed start number joins start_numbers, against which keywords
  // are matched later.
  for (const CsvLine& line : racer_lines) {
    std::vector<std::string> row;
    for (size_t i = 0; i < std::size(kRacerWidths); ++i)
      row.push_back(line.fields[i].substr(0, kRacerWidths[i]));
    if (row != std::vector<std::string>(line.fields.begin(), line.fields.begin() + row.size()))
      Say(o.racers + " line " + std::to_string(line.line) + ": values cut to their fields");
    start_numbers.insert(TrimText(row[0]));
    rows.racers.push_back(std::move(row));
  }
  std::map<std::pair<std::string, std::string>, PhotoLine> photo_by_name;
  // Keyed by upper-cased (action, picname) from fields 1 and 0, so matching ignores case. A later
  // line with the same key replaces the earlier one. Fields 2 and 3 hold the place and the
  // comma-separated start numbers.
  for (const CsvLine& line : photo_lines) {
    photo_by_name[{plat::AnsiUpperText(TrimText(line.fields[1])),
                   plat::AnsiUpperText(TrimText(line.fields[0]))}] = {
        line.fields[2], line.fields[3],
        Ansi8(TrimText(line.fields[1]) + "/" + TrimText(line.fields[0])), false};
  }

  std::vector<SourcePicture> pictures;
  std::vector<std::string> problems;
  std::string error;
  // Only a SOURCE that cannot be read at all stops the run here. Unreadable subfolders land in
  // problems and are reported after the pictures.
  if (!ScanSource(source_dir, &pictures, &problems, &error)) {
    Say("cannot read SOURCE: " + error);
    return 1;
  }
  // A single refused name stops the whole run before DISC is even made.
  const std::vector<std::string> refused = PlanPictures(&pictures);
  if (!refused.empty()) {
    Say("these names cannot be used in the tables (code page 852/1250, fields action C12); "
        "nothing was written:");
    for (const std::string& r : refused) std::fprintf(stderr, "  %s\n", r.c_str());
    return 1;
  }

  if (!MakeFolder(disc_dir)) {
    Say("cannot make DISC " + disc_dir);
    return 1;
  }
  const State old_state = ReadState(disc_dir);
  std::vector<PictureJob> jobs;
  // Maps each picture to its job index; SIZE_MAX marks a picture kept from the last run.
  std::vector<size_t> job_of(pictures.size(), SIZE_MAX);
  std::vector<PictureResult> results(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    const SourcePicture& p = pictures[i];
    const std::string picture_out = PictureOut(disc_dir, p.event, p.picname);
    const std::string thumbnail_out = ThumbnailOut(disc_dir, p.event, p.picname);
    auto old = old_state.find(p.rel);
    // A picture is kept without a job only when its entry from the last run matches size,
    // modification time, max_size, event and picname, and both output files still exist. A kept
    // result takes the old keywords and place, and leaves from_preview false.
    if (old != old_state.end() && old->second.size == p.size &&
        old->second.mtime_ns == p.mtime_ns && old->second.max_size == o.max_size &&
        old->second.event == p.event && old->second.picname == p.picname &&
        IsFile(picture_out) && IsFile(thumbnail_out)) {
      results[i].ok = true;
      results[i].size = p.size;
      results[i].mtime_ns = p.mtime_ns;
      results[i].meta.keywords = old->second.keywords;
      results[i].meta.place = old->second.place;
      continue;
    }
    // create_directories makes the event folder together with its male subfolder.
    if (!MakeFolder(disc_dir + "/" + p.event + "/male")) {
      Say("cannot make the folder " + disc_dir + "/" + p.event + "/male");
      return 1;
    }
    job_of[i] = jobs.size();
    jobs.push_back({source_dir + "/" + p.rel, picture_out, thumbnail_out, o.max_size});
  }

  ProgressLine progress(stderr, static_cast<int>(jobs.size()));
  std::vector<PictureResult> done = RunJobs(jobs, o.jobs, &progress, start);
  progress.Finish();
  // Printed after Finish, so these messages do not break into the progress line.
  for (const std::string& problem : problems) Say("cannot read the folder " + problem);

  // The photo rows, in the planned order, with what the tags and the
  // --photos lines say.
  State new_state;
  int left_out = 0, from_preview = 0, made = 0, kept = 0;
  std::set<std::pair<std::string, std::string>> outputs;  // (event, picname) on the disc
  for (size_t i = 0; i < pictures.size(); ++i) {
    const SourcePicture& p = pictures[i];
    // A kept picture reads its result from results, a made one from done through job_of.
    PictureResult& r = job_of[i] == SIZE_MAX ? results[i] : done[job_of[i]];
    if (!r.ok) {
      Say(p.rel + ": left out: " + r.error);
      ++left_out;
      continue;
    }
    if (r.from_preview) ++from_preview;
    ++(job_of[i] == SIZE_MAX ? kept : made);
    if (!p.rename_reason.empty())
      Say(p.rel + ": named " + Ansi8(p.picname) + " (the picture's running number in its event) "
          "because " + p.rename_reason);
    std::string place, nums;
    // Matches by picname first, then by the file's name without extension converted to the code
    // page. E.g. IMG_0042.jpg in action X matches a line naming X and IMG_0042. A name with no dot
    // is used whole.
    auto line = photo_by_name.find({plat::AnsiUpperText(p.action), plat::AnsiUpperText(p.picname)});
    if (line == photo_by_name.end()) {
      const std::string stem = p.file.substr(0, p.file.rfind('.'));
      std::string stem_ansi;
      plat::Utf8ToAnsi(stem, &stem_ansi);
      line = photo_by_name.find({plat::AnsiUpperText(p.action), plat::AnsiUpperText(stem_ansi)});
    }
    bool cut = false;
    if (line != photo_by_name.end()) {
      line->second.used = true;
      place = TrimText(line->second.place);
      std::vector<std::string> numbers;
      std::string n = line->second.nums;
      // Splits on commas, trims each part and drops empty ones; e.g. " 12, ,7," gives 12 and 7. at
      // runs up to n.size() inclusive, so the part after the last comma is taken too.
      for (size_t at = 0; at <= n.size();) {
        const size_t comma = std::min(n.find(',', at), n.size());
        if (std::string t = TrimText(n.substr(at, comma - at)); !t.empty()) numbers.push_back(t);
        at = comma + 1;
      }
      nums = JoinNumbers(numbers, kNumsWidth, &cut);
    } else {
      // Without a --photos line, the place comes from the tags, converted lossily with a warning,
      // or else from the folder. The numbers are the keywords matched against start_numbers.
      bool lost = false;
      if (!r.meta.place.empty()) {
        place = TrimText(ToAnsiLossy(r.meta.place, &lost));
        if (lost) Say(p.rel + ": the place \"" + r.meta.place + "\" holds characters the "
                      "tables' code page lacks; they are written as \"?\"");
      } else {
        place = p.folder_place;
      }
      nums = JoinNumbers(StartNumbersIn(r.meta.keywords, start_numbers), kNumsWidth, &cut);
    }
    // After the cut the place is trimmed again, so a cut that ends in a space leaves no trailing
    // blank.
    if (place.size() > kPlaceWidth) {
      Say(p.rel + ": the place \"" + Ansi8(place) + "\" is cut to 18 characters");
      place.resize(kPlaceWidth);
      place = TrimText(place);
    }
    if (cut)
      Say(p.rel + ": more start numbers than fit into 35 characters; kept " + Ansi8(nums));
    rows.photos.push_back({p.picname, p.action, place, nums});
    outputs.insert({p.event, p.picname});
    // Each picture on the disc, kept or made, is recorded for the next run's comparison.
    new_state[p.rel] = {r.size, r.mtime_ns, o.max_size, p.event, p.picname, r.meta.keywords,
                        r.meta.place};
  }
  for (const auto& [key, line] : photo_by_name)
    if (!line.used) Say(*o.photos + ": the line of " + line.named + " names no picture");

  std::string message;
  // The tables are written before any removal, so a failure here leaves every old picture on the
  // disc.
  if (!WriteEventTables(disc_ansi + "/", rows, &message)) {
    Say("cannot write the tables: " + Ansi8(message));
    return 1;
  }
  // Only now, with the new tables in place, does what vanished go.
  int removed = 0;
  // Removes only entries whose (event, picname) has no output now. rmdir fails on a folder that
  // still holds files, so only emptied folders go. removed counts pictures actually unlinked.
  for (const auto& [key, e] : old_state) {
    if (outputs.count({e.event, e.picname})) continue;
    const std::string pic = PictureOut(disc_dir, e.event, e.picname);
    const std::string thumb = ThumbnailOut(disc_dir, e.event, e.picname);
    if (::unlink(pic.c_str()) == 0) ++removed;
    ::unlink(thumb.c_str());
    ::rmdir((disc_dir + "/" + e.event + "/male").c_str());  // only when empty
    ::rmdir((disc_dir + "/" + e.event).c_str());
  }
  // A failed state write is only reported; the disc itself is already complete.
  if (!WriteState(disc_dir, new_state, &error)) Say(error + " (the next run redoes everything)");

  if (o.iso) {
    // With no --label, the default is "fotocd " followed by the first picture's event. DiscLabel
    // cuts the label to kLabelChars, and the cut is reported.
    std::string label = o.label ? *o.label
                                : "fotocd " + (pictures.empty() ? std::string() : pictures[0].event);
    if (DiscLabel(label) != label) {
      label = DiscLabel(label);
      Say("the label is cut to " + std::to_string(kLabelChars) + " characters: " + label);
    }
    if (!MakeDiscImage(disc_dir, Canonical(*o.iso).string(), label, kStateFile, &error)) {
      Say("cannot make the ISO image: " + error);
      return 1;
    }
  }

  const double seconds = Seconds() - start;
  std::printf(
      "fotocd prepare: %zu pictures on the disc (%d made, %d kept, %d removed, %d left out; "
      "%d thumbnails from embedded previews), %zu crews, in %.1f s\n",
      rows.photos.size(), made, kept, removed, left_out, from_preview, rows.racers.size(),
      seconds);
  // Status 1 whenever a picture was left out, even though the tables and disc were written.
  return left_out > 0 ? 1 : 0;
}

}  // namespace app
