// Listing and naming the photographer's pictures. Runs on the main thread
// before any worker starts; reads directory entries and file status only.
#include "app/prepare/source_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <QLocale>

#include "app/list_collation.h"
#include "app/text_helpers.h"
#include "platform/codepage.h"

namespace app::prepare {
namespace fs = std::filesystem;
namespace {

struct Entry {
  std::string name;
  bool folder = false;
  int64_t size = 0, mtime_ns = 0;
};

// The visible entries of a folder (links followed), unsorted.
bool List(const std::string& folder, std::vector<Entry>* entries, std::string* error) {
  std::error_code ec;
  fs::directory_iterator it(fs::u8path(folder), ec);
  if (ec) {
    *error = folder + ": " + ec.message();
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    Entry e;
    e.name = it->path().filename().string();
    if (e.name.empty() || e.name[0] == '.') continue;
    struct stat st;
    const std::string full = folder + "/" + e.name;
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link
    e.folder = S_ISDIR(st.st_mode);
    if (!e.folder && !S_ISREG(st.st_mode)) continue;
    e.size = st.st_size;
    e.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entries->push_back(std::move(e));
  }
  if (ec) {
    *error = folder + ": " + ec.message();
    return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A picname must also be a safe file name on every disc and in the result
// page's addresses: letters, digits and a few marks, no blanks at its ends.
bool UsablePicname(const std::string& ansi) {
  if (ansi.empty() || ansi.size() > kPicnameWidth) return false;
  if (ansi.front() == ' ' || ansi.back() == ' ') return false;
  for (unsigned char c : ansi) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("\"'<>&#%?*:\\|/+").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string Generated(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "p%04d", number);
  return buf;
}

}  // namespace

bool IsPictureName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = Lower(name.substr(dot));
  return ext == ".jpg" || ext == ".jpeg";
}

bool Spellable(const std::string& utf8, std::string* ansi) {
  std::string oem;
  return plat::Utf8ToAnsi(utf8, ansi) && plat::FromUtf8(852, utf8, &oem);
}

bool ScanSource(const std::string& source, std::vector<SourcePicture>* pictures,
                std::vector<std::string>* problems, std::string* error) {
  std::vector<Entry> events;
  if (!List(source, &events, error)) return false;
  for (const Entry& ev : events) {
    if (!ev.folder) continue;
    std::vector<Entry> inside;
    std::string problem;
    if (!List(source + "/" + ev.name, &inside, &problem)) {
      problems->push_back(problem);
      continue;
    }
    for (const Entry& e : inside) {
      if (e.folder) {
        std::vector<Entry> files;
        if (!List(source + "/" + ev.name + "/" + e.name, &files, &problem)) {
          problems->push_back(problem);
          continue;
        }
        for (const Entry& f : files) {
          if (f.folder || !IsPictureName(f.name)) continue;
          pictures->push_back({ev.name + "/" + e.name + "/" + f.name, ev.name, e.name, f.name,
                               f.size, f.mtime_ns, {}, {}, {}, {}});
        }
      } else if (IsPictureName(e.name)) {
        pictures->push_back(
            {ev.name + "/" + e.name, ev.name, {}, e.name, e.size, e.mtime_ns, {}, {}, {}, {}});
      }
    }
  }
  return true;
}

std::vector<std::string> PlanPictures(std::vector<SourcePicture>* pictures) {
  std::vector<std::string> refused;
  std::set<std::string> refused_seen;
  auto refuse = [&](const std::string& text) {
    if (refused_seen.insert(text).second) refused.push_back(text);
  };
  // Every name in the code pages first: one list of all that fail.
  std::vector<std::string> stems(pictures->size());
  for (size_t i = 0; i < pictures->size(); ++i) {
    SourcePicture& p = (*pictures)[i];
    if (!Spellable(p.event, &p.action))
      refuse(p.event + "/ (a folder name not in the code page)");
    if (!p.place_folder.empty() && !Spellable(p.place_folder, &p.folder_place))
      refuse(p.event + "/" + p.place_folder + "/ (a folder name not in the code page)");
    const std::string stem = p.file.substr(0, p.file.rfind('.'));
    if (!Spellable(stem, &stems[i])) refuse(p.rel + " (a file name not in the code page)");
  }
  if (!refused.empty()) return refused;

  // Events: the action field holds the whole name, and two events may not
  // fall together in the table or on a disc that ignores letter case.
  std::map<std::string, std::string> events;  // upper-case ANSI -> UTF-8 name
  for (const SourcePicture& p : *pictures) {
    if (p.action.size() > kActionWidth || TrimText(p.action) != p.action)
      refuse(p.event + "/ (an event name must have at most 12 characters, no blanks at its ends)");
    const std::string key = plat::AnsiUpperText(p.action);
    auto [it, added] = events.emplace(key, p.event);
    if (!added && it->second != p.event)
      refuse(p.event + "/ (differs from " + it->second + "/ only in letter case)");
  }
  if (!refused.empty()) return refused;

  // Czech order: events, then place folders (pictures directly in the event
  // first), then file names; bytes decide between texts equal in that order.
  ListCollator collator{QLocale(QLocale::Czech, QLocale::CzechRepublic)};
  std::vector<size_t> order(pictures->size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto cmp = [&](const std::string& a, const std::string& b) {
    const int c = collator.Compare(a, b);
    return c != 0 ? c : a.compare(b);
  };
  std::vector<std::string> file_ansi(pictures->size());
  for (size_t i = 0; i < pictures->size(); ++i) plat::Utf8ToAnsi((*pictures)[i].file, &file_ansi[i]);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const SourcePicture& a = (*pictures)[x];
    const SourcePicture& b = (*pictures)[y];
    if (int c = cmp(a.action, b.action)) return c < 0;
    if (a.place_folder.empty() != b.place_folder.empty()) return a.place_folder.empty();
    if (int c = cmp(a.folder_place, b.folder_place)) return c < 0;
    return cmp(file_ansi[x], file_ansi[y]) < 0;
  });
  std::vector<SourcePicture> sorted;
  std::vector<std::string> sorted_stems;
  for (size_t i : order) {
    sorted.push_back(std::move((*pictures)[i]));
    sorted_stems.push_back(stems[i]);
  }
  *pictures = std::move(sorted);

  // Picnames: the file's name where it is usable and the first of its
  // event; else "p" and the picture's running number in its event.
  size_t begin = 0;
  while (begin < pictures->size()) {
    size_t end = begin;
    while (end < pictures->size() && (*pictures)[end].action == (*pictures)[begin].action) ++end;
    std::set<std::string> taken;
    std::vector<bool> kept(end - begin, false);
    for (size_t i = begin; i < end; ++i) {
      SourcePicture& p = (*pictures)[i];
      const std::string& stem = sorted_stems[i];
      if (!UsablePicname(stem)) {
        p.rename_reason = stem.size() > kPicnameWidth
                              ? "its name is longer than 10 characters"
                              : "its name holds blanks at its ends or characters unfit for a "
                                "file name on the disc";
        continue;
      }
      if (!taken.insert(plat::AnsiUpperText(stem)).second) {
        p.rename_reason = "another picture of the event has the same name";
        continue;
      }
      p.picname = stem;
      kept[i - begin] = true;
    }
    for (size_t i = begin; i < end; ++i) {
      if (kept[i - begin]) continue;
      int number = static_cast<int>(i - begin + 1);
      std::string name = Generated(number);
      while (!taken.insert(plat::AnsiUpperText(name)).second) {
        number += static_cast<int>(end - begin);
        name = Generated(number);
      }
      (*pictures)[i].picname = name;
    }
    begin = end;
  }
  return refused;
}

}  // namespace app::prepare
