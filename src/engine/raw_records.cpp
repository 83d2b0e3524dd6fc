// Raw record images and the end of the table file: what the index engine
// needs to take back an edit whose keys it could not bring up to date, so
// that the table file holds again exactly the bytes it held before.
#include <algorithm>
#include <string>

#include "engine/work_areas.h"
#include "engine/work_area_internal.h"
#include "common/error_state.h"
#include "platform/doserr.h"

namespace tz::engine {

using internal::WorkArea;

namespace {

// Byte offset of record n, counted from 1: the header length plus n-1 record lengths, with a
// negative header length taken as 0. Example: header 65, rec_len 20, n 3 gives 65 + 2*20 = 105.
uint64_t OffsetOf(const DbfHandle& h, int32_t n) {
  return static_cast<uint64_t>(std::max(h.header_len, 0)) +
         static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(h.rec_len);
}

// The count is refreshed from the file size first, so records appended by another process count.
// Fails with kBeyondRange outside 1..rec_count, or when the record length is 0.
bool InRange(WorkArea& a, int32_t n, const char* operation) {
  internal::RefreshCount(a);
  if (n >= 1 && n <= a.dbf.rec_count && a.dbf.rec_len > 0) return true;
  ReportError(err::kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + a.dbf.file_name + ") [" +
                       operation + "]");
  return false;
}

}  // namespace

// Reads record n's raw bytes with one direct file read, not through the read-ahead block. *bytes
// stays untouched on every failure.
bool ReadRecordImage(int32_t n, std::string* bytes) {
  WorkArea* a = internal::InUse("ReadRecordImage");
  if (a == nullptr) return false;
  DbfHandle& h = a->dbf;
  if (!InRange(*a, n, "ReadRecordImage")) return false;
  std::string image(h.rec_len, '\0');
  size_t got = 0;
  uint16_t rc = h.file ? h.file->ReadAt(OffsetOf(h, n), image.data(), image.size(), &got)
                       : uint16_t{plat::kErrInvalidHandle};
  // A short read with no error code still fails, so a returned image always has exactly rec_len
  // bytes.
  if (rc == 0 && got < image.size()) rc = err::kUnexpectedEnd;
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [ReadRecordImage]");
    return false;
  }
  *bytes = std::move(image);
  return true;
}

bool RestoreRecordImage(int32_t n, const std::string& bytes) {
  WorkArea* a = internal::InUse("RestoreRecordImage");
  if (a == nullptr) return false;
  DbfHandle& h = a->dbf;
  if (!InRange(*a, n, "RestoreRecordImage")) return false;
  // The image must be exactly one record long; any other size is refused before anything is
  // written.
  if (bytes.size() != h.rec_len) {
    ReportError(err::kInvalidParameter, "Record image of " + std::to_string(bytes.size()) + " bytes for " +
                         h.file_name + " [RestoreRecordImage]");
    return false;
  }
  // The read-ahead block may hold the record as it was overwritten.
  h.cache_count = 0;
  uint16_t rc = h.file ? h.file->WriteAt(OffsetOf(h, n), bytes.data(), bytes.size())
                       : uint16_t{plat::kErrInvalidHandle};
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [RestoreRecordImage]");
    return false;
  }
  // An appended table keeps that state; any other state becomes rewritten.
  if (h.state != kDbfAppended) h.state = kDbfRewritten;
  // Rereads the record just written, so the decoded buffer matches the restored bytes.
  return internal::ReadAndUnpack(*a, n);
}

// Saves the file size, up to rec_len bytes lying past the last counted record, and the first 32
// header bytes (shared, non-dBase II tables only), with the count and state. Restoring these
// undoes a one-record append.
bool ReadTableEnd(TableEnd* end) {
  WorkArea* a = internal::InUse("ReadTableEnd");
  if (a == nullptr) return false;
  DbfHandle& h = a->dbf;
  *end = TableEnd{};
  internal::RefreshCount(*a);
  uint16_t rc = h.file ? h.file->Size(&end->size) : uint16_t{plat::kErrInvalidHandle};
  const uint64_t off = OffsetOf(h, std::max(h.rec_count, 0) + 1);
  if (rc == 0 && end->size > off) {
    // An append of one record overwrites rec_len bytes from here.
    end->tail.resize(static_cast<size_t>(std::min<uint64_t>(end->size - off, h.rec_len)));
    size_t got = 0;
    rc = h.file->ReadAt(off, end->tail.data(), end->tail.size(), &got);
    // Keeps only the bytes the read actually returned.
    end->tail.resize(got);
  }
  if (rc == 0 && !a->exclusive && h.layout != DbfLayout::kDbase2) {
    end->header.resize(32);
    size_t got = 0;
    rc = h.file->ReadAt(0, end->header.data(), end->header.size(), &got);
    // A short header read leaves header empty, and RestoreTableEnd then writes no header.
    if (got != end->header.size()) end->header.clear();
  }
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [ReadTableEnd]");
    return false;
  }
  end->rec_count = h.rec_count;
  end->state = h.state;
  end->valid = true;
  return true;
}

// The order matters: tail bytes first, then truncation to the saved size, then the header.
// Afterwards the area stands past the last record at eof with a blank record.
bool RestoreTableEnd(const TableEnd& end) {
  WorkArea* a = internal::InUse("RestoreTableEnd");
  if (a == nullptr) return false;
  DbfHandle& h = a->dbf;
  if (!end.valid || !h.file) return false;
  h.cache_count = 0;
  // The offset comes from the saved count, the same place ReadTableEnd read the tail from.
  const uint64_t off = OffsetOf(h, std::max(end.rec_count, 0) + 1);
  uint16_t rc = 0;
  if (!end.tail.empty()) rc = h.file->WriteAt(off, end.tail.data(), end.tail.size());
  if (rc == 0) rc = h.file->Truncate(end.size);
  if (rc == 0 && !end.header.empty()) rc = h.file->WriteAt(0, end.header.data(), end.header.size());
  if (rc != 0) {
    ReportError(rc, "File:  " + h.file_name + " [RestoreTableEnd]");
    return false;
  }
  h.rec_count = end.rec_count;
  h.state = end.state;
  h.current = h.rec_count + 1;
  h.eof = true;
  internal::ClearRecordOf(*a);
  return true;
}

}  // namespace tz::engine
