// Mounted volumes and their labels. The label comes from the file system
// itself (libblkid), because machines without udev report none through the
// usual desktop services; a volume whose source cannot be read (an ordinary
// user may not open /dev/sr0 on some systems) falls back to the name of its
// mount folder, which desktops derive from the label.
#include "app/volumes.h"

#include <blkid/blkid.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace app {
namespace {

// mountinfo writes blank, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsKind(const std::string& path, mode_t kind) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string BaseName(const std::string& folder) {
  size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::string LabelOf(const MountEntry& entry) {
  std::string label;
  if (!entry.source.empty() && entry.source[0] == '/') {
    if (IsKind(entry.source, S_IFBLK)) {
      label = ProbeVolumeLabel(entry.source);
      std::string image = LoopBackingFile(entry.source);
      if (label.empty() && !image.empty()) label = ProbeVolumeLabel(image);
    } else if (IsKind(entry.source, S_IFREG)) {
      label = ProbeVolumeLabel(entry.source);  // fuse mounts of an image file
    }
  }
  if (label.empty()) label = BaseName(entry.mount_folder);
  return label;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::map<std::string, MountEntry> by_folder;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-folder options [optional...] - type source super
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    auto dash = std::find(w.begin(), w.end(), "-");
    if (w.size() < 5 || dash == w.end() || dash - w.begin() < 6 || w.end() - dash < 3) continue;
    MountEntry entry{Unescape(w[4]), Unescape(dash[2]), Unescape(dash[1])};
    by_folder[entry.mount_folder] = entry;
  }
  std::vector<MountEntry> out;
  for (auto& [folder, entry] : by_folder) out.push_back(entry);
  return out;
}

std::string ProbeVolumeLabel(const std::string& source) {
  blkid_probe probe = blkid_new_probe_from_filename(source.c_str());
  if (probe == nullptr) return {};
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  std::string label;
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 &&
      blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value != nullptr) {
    label = value;
  }
  blkid_free_probe(probe);
  return label;
}

std::string LoopBackingFile(const std::string& device) {
  const std::string name = BaseName(device);
  if (name.rfind("loop", 0) != 0) return {};
  std::string file = ReadFirstLine("/sys/block/" + name + "/loop/backing_file");
  return IsKind(file, S_IFREG) ? file : std::string();
}

std::vector<Volume> MountedVolumes::Volumes() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Volume> out;
  for (const MountEntry& entry : ParseMountInfo(text.str())) {
    out.push_back({entry.mount_folder, LabelOf(entry)});
  }
  return out;
}

}  // namespace app
