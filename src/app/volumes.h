// Classes: MountEntry, MountedVolumes.
// The mounted volumes of this machine, as the data search sees them: the
// mount folders of /proc/self/mountinfo in byte order, each with its label
// read by libblkid from the volume's source (a block device, or the image
// file behind a loop device or a fuse mount), else the mount folder's name.
#pragma once

#include <string>
#include <vector>

#include "app/view.h"

namespace app {

// One line of mountinfo: mount folder (escapes undone) and source.
struct MountEntry {
  std::string mount_folder;
  std::string source;
  std::string fs_type;
};

// The entries of a mountinfo text, sorted by mount folder; a folder mounted
// twice keeps its last (visible) mount. Malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The label libblkid finds on the file system in a block device or an
// image file; "" when there is none or the source cannot be read.
std::string ProbeVolumeLabel(const std::string& source);

// The image file behind a loop device (/dev/loopN), "" when none.
std::string LoopBackingFile(const std::string& device);

// The real list: /proc/self/mountinfo and libblkid.
class MountedVolumes : public VolumeList {
 public:
  std::vector<Volume> Volumes() override;
};

}  // namespace app
