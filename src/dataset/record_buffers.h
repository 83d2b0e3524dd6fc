// TTzPrimDataset: the layer between the dataset base and the DBF dataset.
// It owns the layout of the record buffers and maps every hook of the base
// onto the Tzi cursor hooks, which answer numeric result codes:
//   0 success, 1401 the table could not be opened (no engine code),
//   1402 at beginning, 1403 at end, 1404 no table file name, otherwise an
//   engine error code.
//
// Record buffer layout, computed on every open:
//   [0, record size)                 data part (owned by the DBF dataset)
//   [record size, +calc size)        calculated part: per field a flag byte
//                                    and the field's data
//   [blob-slot offset, +4 per blob)  blob slots
//   [record-info offset, +6)         record number (int32) at +0, bookmark
//                                    flag at +5
//   [bookmark offset, +bookmark size) the bookmark
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dataset_base.h"

namespace tz::dataset {

// Result codes of the Tzi hooks.
enum : int {
  kTziOk = 0,
  kTziOpenFailed = 1401,
  kTziAtBegin = 1402,
  kTziAtEnd = 1403,
  kTziNoFileName = 1404,
};

class TTzPrimDataset : public DataSet {
 public:
  ~TTzPrimDataset() override;

  // Raises the general exception for a nonzero code: "Dataset error: " and
  // the code (1401 to 1403), "Missing DbfFilename property" (1404), or
  // "Dataset error: " and TziErrorText of the code.
  void CheckTziResult(int code) {
    if (code != kTziOk) RaiseTziResult(code);
  }

  // Buffer layout of the open dataset.
  uint16_t RecordSize() const { return record_size_; }
  uint16_t BufferSize() const { return buffer_size_; }
  uint16_t BookmarkOffset() const { return bookmark_offset_; }
  uint16_t RecordInfoOffset() const { return record_info_offset_; }
  int16_t BlobSlotOffset() const { return blob_slot_offset_; }

  bool BookmarkValid(const Bookmark& bookmark) override;
  int CompareBookmarks(const Bookmark& a, const Bookmark& b) override;
  int GetRecNo() override;
  void SetRecNo(int n) override;
  bool Locate(const std::string& fields, const std::vector<Value>& values,
              LocateOptions options) override;
  std::vector<Value> Lookup(const std::string& fields, const std::vector<Value>& values,
                            const std::string& result_fields) override;
  bool GetFieldData(DataField* field, void* dest) override;
  void SetFieldData(DataField* field, const void* src) override;

 protected:
  TTzPrimDataset() = default;

  // ---- Cursor hooks, in slot order ---------------------------------------------
  virtual std::string TziErrorText(int code);
  virtual bool TziIsEmpty();
  virtual int TziSetToBegin() = 0;
  virtual int TziSetToEnd() = 0;
  virtual int TziOpen() = 0;
  virtual void TziClose() = 0;
  virtual int TziGetRecordCount() = 0;
  virtual int TziForceReread() = 0;
  virtual int TziAppendRecord(uint8_t* buffer) = 0;
  virtual int TziInsertRecord(uint8_t* buffer) = 0;
  virtual int TziDeleteRecord() = 0;
  virtual int TziInitRecord(uint8_t* buffer) = 0;
  virtual int TziPostRecord(uint8_t* buffer, bool flag) = 0;
  virtual uint16_t TziGetRecordSize() = 0;
  virtual int TziGetRecord(uint8_t* buffer, int32_t* recno) = 0;
  virtual int TziGetNextRecord(uint8_t* buffer, int32_t* recno) = 0;
  virtual int TziGetPriorRecord(uint8_t* buffer, int32_t* recno) = 0;
  virtual int TziGetFieldData(DataField* field, uint8_t* buffer, void* dest, bool* blank) = 0;
  virtual int TziSetFieldData(DataField* field, uint8_t* buffer, const void* value) = 0;
  virtual int TziSetRecNo(int32_t recno) = 0;
  // found_buffer: when given and move is false, the found record is loaded
  // into it (Lookup reads its values from there).
  virtual bool TziLocateRecord(const std::string& fields, const std::vector<Value>& values,
                               bool move, LocateOptions options, uint8_t* found_buffer) = 0;
  virtual uint16_t TziGetBookmarkSize() = 0;
  virtual int TziGotoBookmark(const uint8_t* bookmark) = 0;
  virtual int TziSetToBookmark(uint8_t* dest) = 0;
  virtual int TziCompareBookmarks(const uint8_t* a, const uint8_t* b, int* result) = 0;

  // ---- Buffer operations ------------------------------------------------------------
  void SaveActiveBuffer();
  void RestoreActiveBuffer();
  void ClearActiveBuffer();
  // The buffer the field hooks work on in the current state; nullptr when
  // there is none.
  uint8_t* BufferForState();
  // The record number stored in a buffer's record-info block.
  int32_t BufferRecNo(const uint8_t* buffer) const;

  // ---- Base hooks -----------------------------------------------------------------------
  void ClearCalcFields(uint8_t* buffer) override;
  void CloseCursor() override;
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool forward) override;
  int GetRecordCount() override;
  void InternalEdit() override;
  void InternalRefresh() override;
  void OpenCursor() override;
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  void GetBookmarkData(const uint8_t* buffer, uint8_t* data) override;
  BookmarkFlag GetBookmarkFlag(const uint8_t* buffer) override;
  GetResult GetRecord(uint8_t* buffer, GetMode mode, bool check) override;
  int GetRecordSize() override { return record_size_; }
  void InternalAddRecord(uint8_t* buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(uint8_t* buffer) override;
  bool IsCursorOpen() override { return cursor_open_; }
  void SetBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  bool GetCurrentRecord(uint8_t* buffer) override;
  bool IsSequenced() override { return !Filtered(); }

 private:
  [[noreturn]] void RaiseTziResult(int code);

  uint16_t record_size_ = 0;
  uint16_t buffer_size_ = 0;
  uint16_t bookmark_offset_ = 0;
  uint16_t record_info_offset_ = 0;
  int16_t blob_slot_offset_ = 0;
  bool cursor_open_ = false;
  std::vector<uint8_t> saved_buffer_;
};

}  // namespace tz::dataset
