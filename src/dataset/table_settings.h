// TTzCDataSet: the settings that describe a DBF table (file name, field
// list, deleted-record visibility, code page, progress display, read-only)
// and the operations the window uses directly: emptying the table, a
// record filter given as a callback, and re-synchronising after a key
// lookup.
#pragma once

#include <functional>
#include <string>

#include "dataset/dbf_dataset.h"

namespace tz::dataset {

class TTzCDataSet : public TTzDataSet {
 public:
  ~TTzCDataSet() override;

  // Trims the name and gives it the extension "DBF" when it has none (a
  // name ending with "." keeps that dot); closes an open table and opens it
  // again under the new name.
  void SetDbfFileName(const std::string& name);
  // True: navigation skips records marked deleted (applied at once).
  void SetHideDeletedRecs(bool on);
  // True: the dataset refuses changes and the file is opened read-only.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }
  bool CanModify() override { return !read_only_; }

  // Empties the table file; raises on a read-only dataset or when the
  // engine could not empty it.
  void Zap();
  // Installs (or, with an empty function, removes) a record filter; the
  // callback reads the record under test through the dataset's fields.
  void SetFilterToCB(std::function<bool()> callback);
  // The platform's First.
  void MoveFirst() { First(); }
  // After a key lookup: past the end gives Last, otherwise the engine's
  // record is shown.
  void ResyncAfterSeek();

 protected:
  explicit TTzCDataSet(bool structure_only) : TTzDataSet(structure_only) {}
  void BeforeTableClose() override { filter_ = nullptr; }
  bool TziIsEmpty() override;

 private:
  // The engine's filter entry: presents the engine's record, asks the
  // callback, restores the active buffer.
  bool FilterEntry();

  bool read_only_ = false;
  bool in_filter_ = false;
  std::function<bool()> filter_;
};

}  // namespace tz::dataset
