// Classes: ELockFailed, TTzBlobStream, TTzDbf, TTzFileDataSet.
// TTzFileDataSet and TTzDbf: a dataset bound to a real DBF file and its
// production index. Opening creates a missing table from DbfFields, opens
// the table through the engine's structured open and opens or builds the
// index (.MDX) by IndexList and CreateIndex; Find, FindExact and Locate look
// keys up; record writes go through the engine's locks with a retry event.
// TTzBlobStream streams the memo of a memo field of the active record.
//
// Typical use:
//   TTzDbf racers;
//   racers.SetName("TzDb_Zav");
//   racers.SetDbfFileName(folder + "zav.dbf");
//   racers.SetIndexList({"C,F,F,c", ""});
//   racers.SetExclusive(true);
//   racers.SetReadOnly(true);
//   racers.Open();
//   if (racers.Find("12")) name = racers.FieldByName("prijm")->AsString();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/table_settings.h"

namespace tz::dataset {

// When the index file is built on open.
enum TCreateIndexType : uint8_t {
  ciNotFound,      // when it is missing or unusable
  ciAlways,        // on every open
  ciVerifyHeader,  // when its tags differ from IndexList
  ciNever,         // never: open what is there
};

// Asked before an index file is built; can_make starts true.
using TBeforeMakeIndexEvent = std::function<void(const std::string& name, bool& can_make)>;
// Told after an index file was built.
using TAfterMakeIndexEvent = std::function<void(const std::string& name)>;
// A lock for a write failed; set retry to try again.
using TTzLockFailedEvent = std::function<void(DataSet& sender, bool& retry)>;

// Raised when a locked write gives up ("Lock failed [Insert]" etc.): the
// record was not written and the dataset keeps its edit or insert state.
class ELockFailed : public Exception {
 public:
  using Exception::Exception;
};

class TTzFileDataSet : public TTzCDataSet {
 public:
  // structure_only: the form-designer mode that only reads the field list.
  explicit TTzFileDataSet(bool structure_only = false);
  ~TTzFileDataSet() override;

  // ---- Properties -----------------------------------------------------------------------
  bool AutoFixRecCount() const { return auto_fix_rec_count_; }
  // True: the record count is taken from the file size when opening.
  void SetAutoFixRecCount(bool on) { auto_fix_rec_count_ = on; }
  TCreateIndexType CreateIndex() const { return create_index_; }
  void SetCreateIndex(TCreateIndexType mode) { create_index_ = mode; }
  bool CreateIfNotFound() const { return create_if_not_found_; }
  // True: a missing table file is created from DbfFields on open.
  void SetCreateIfNotFound(bool on) { create_if_not_found_ = on; }
  bool Exclusive() const { return exclusive_; }
  // Open the table exclusively; on an open table it closes and reopens it.
  void SetExclusive(bool on);
  // Two lines per tag: "NAME,D,U,key expression" (D, U: T or F for
  // descending and unique) and the FOR condition (empty for none).
  const std::vector<std::string>& IndexList() const { return index_list_; }
  void SetIndexList(const std::vector<std::string>& lines) { index_list_ = lines; }
  // The index file: DbfFileName with the extension "MDX", unless another
  // file was named (for a table whose folder cannot hold its index, as a
  // read-only disc written without it: the index is built elsewhere).
  std::string IndexFileName() const;
  void SetIndexFileName(const std::string& path) { index_file_name_ = path; }

  // ---- Events -----------------------------------------------------------------------------
  TBeforeMakeIndexEvent OnBeforeMakeIndex;
  TAfterMakeIndexEvent OnAfterMakeIndex;
  TTzLockFailedEvent OnALockFailedOnInsert;
  TTzLockFailedEvent OnRLockFailedOnDelete;
  TTzLockFailedEvent OnRLockFailedOnPost;
  TTzLockFailedEvent OnRLockFailedOnRestore;

  // ---- Key lookup --------------------------------------------------------------------------
  // Looks the key (its first 100 characters) up in the active index order
  // as the leading part of an index key and moves there; false (dataset at
  // its last record) when nothing matches.
  bool Find(const std::string& key);
  // Find where only whole keys match.
  bool FindExact(const std::string& key);
  // With an active index order the values are one key for FindExact (Find
  // with partial_key); without one, a search by field values.
  bool Locate(const std::string& fields, const std::vector<Value>& values,
              LocateOptions options) override;

  // ---- Slots ----------------------------------------------------------------------------------
  bool OpenTableFile(const std::string& name) override;
  bool IsRunMode() override;
  bool s_AppendWithLock() override;
  bool s_DeleteWithLock() override;
  bool s_RestoreWithLock() override;
  bool s_ReplaceWithLock() override;
  std::unique_ptr<BlobStream> CreateBlobStream(DataField* field, BlobStream::Mode mode) override;

 protected:
  bool IsSequenced() override;

 private:
  friend class TTzBlobStream;
  enum class LockKind { kAppend, kRecord };
  bool LockedWrite(const char* operation, const char* word, LockKind lock,
                   void (*engine_operation)(), bool leave_invisible,
                   const TTzLockFailedEvent& event);
  void OpenIndex();
  // The table header's production-index flag (left alone on a read-only
  // table).
  void MarkProductionIndex(bool on);
  // SetIndexTo; a damaged index (222, 266) raises EDerodError.
  void OpenIndexFile(const std::string& mdx);
  void BuildIndex(const std::string& mdx);
  bool Seek(const std::string& key, bool exact, const char* operation);

  bool auto_fix_rec_count_ = false;
  TCreateIndexType create_index_ = ciNotFound;
  bool create_if_not_found_ = true;
  bool exclusive_ = false;
  std::vector<std::string> index_list_;
  std::string index_file_name_;
};

// The component placed on a window.
class TTzDbf : public TTzFileDataSet {
 public:
  using TTzFileDataSet::TTzFileDataSet;
};

// A stream over the memo of one memo field of the active record. Writing
// needs the dataset in edit or insert state; the new memo reaches the
// record when the stream is destroyed.
class TTzBlobStream : public BlobStream {
 public:
  TTzBlobStream(DataField* field, TTzFileDataSet* dataset, Mode mode);
  ~TTzBlobStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;

 private:
  DataField* field_;
  TTzFileDataSet* dataset_;
  bool writing_;
  bool modified_ = false;
  bool open_ = false;
  int32_t reference_ = 0;
};

}  // namespace tz::dataset
