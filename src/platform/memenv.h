// Classes: MemEnv.
// An Env that keeps its files and folders in memory, for tests of the engine
// and of the logic above it on a disc that exists only in the test: a data
// disc that spells FOTKY.DBF and RALLYE/MALE/F001.JPG, a read-only disc, a
// full disc. It keeps the sharing rules, byte-range locks, letter-case
// resolution and error codes of the real Env, within one process (a forked
// child gets a copy, not the same files).
//
// Paths are made absolute against the Env's own current folder ("/" unless
// set). The temporary folder "/tmp/" exists from the start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace plat {

class MemEnv : public Env {
 public:
  MemEnv();
  ~MemEnv() override;
  MemEnv(const MemEnv&) = delete;
  MemEnv& operator=(const MemEnv&) = delete;

  // Setting up the disc (no sharing or read-only rules apply here).
  // Makes a folder and every missing folder above it.
  uint16_t MakeFolder(const std::string& path);
  // Writes a whole file, making the folders above it.
  uint16_t PutFile(const std::string& path, const std::string& bytes);
  // The whole file at exactly this path; false when there is none.
  bool GetFile(const std::string& path, std::string* bytes) const;
  // A read-only file opens only for reading and cannot be erased or
  // renamed; nothing can be created in, erased from or renamed in a
  // read-only folder.
  uint16_t SetReadOnly(const std::string& path, bool read_only);
  // A write-protected disc refuses every change with 19.
  void SetWriteProtected(bool on);
  // Room for file data on the disc; writes beyond it answer 101.
  void SetCapacity(uint64_t bytes);
  void SetCurrentFolder(const std::string& path);

  uint16_t Open(const std::string& path, int mode, std::unique_ptr<File>* out) override;
  uint16_t Create(const std::string& path, int mode, std::unique_ptr<File>* out) override;
  uint16_t Erase(const std::string& path) override;
  uint16_t Rename(const std::string& from, const std::string& to) override;
  uint16_t Replace(const std::string& from, const std::string& to) override;
  uint16_t CreateFolder(const std::string& path) override;
  uint16_t RemoveFolder(const std::string& path) override;
  uint16_t Stat(const std::string& path, DirEntry* out) override;
  uint16_t ListNames(const std::string& folder, std::vector<std::string>* out) override;
  uint16_t TempFile(const std::string& prefix, std::string* path) override;
  std::string TempFolder() override;
  uint16_t DiskFree(const std::string& path, uint64_t* bytes) override;
  std::string CurrentFolder() override;

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the Files, which may outlive the Env
};

}  // namespace plat
