// Classes: FaultEnv.
// An Env that forwards to another (EnvWrapper) and fails chosen calls, so that tests can
// prove every write path survives a failing disc: "fail the 3rd write with
// code 101". Counting starts when the rule is set; each rule fires once
// unless `sticky` is set, in which case every later call fails too.
#pragma once

#include <map>
#include <memory>

#include "platform/env.h"

namespace plat {

enum class FaultOp { kOpen, kCreate, kRead, kWrite, kFlush, kLock, kUnlock, kSeek, kTruncate, kErase,
                     kRename, kFolder };

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& base);
  ~FaultEnv() override;
  FaultEnv(const FaultEnv&) = delete;
  FaultEnv& operator=(const FaultEnv&) = delete;

  // The n-th call (1-based, counted from now) of op fails with code.
  void FailNth(FaultOp op, int n, uint16_t code, bool sticky = false);
  void Clear();
  // How many calls of op were made since construction.
  int Calls(FaultOp op) const;

  uint16_t Open(const std::string& path, int mode, std::unique_ptr<File>* out) override;
  uint16_t Create(const std::string& path, int mode, std::unique_ptr<File>* out) override;
  uint16_t Erase(const std::string& path) override;
  // Rename and Replace count as kRename; CreateFolder and RemoveFolder as
  // kFolder.
  uint16_t Rename(const std::string& from, const std::string& to) override;
  uint16_t Replace(const std::string& from, const std::string& to) override;
  uint16_t CreateFolder(const std::string& path) override;
  uint16_t RemoveFolder(const std::string& path) override;

  // Counts a call of op and answers the code it must fail with, or 0.
  uint16_t Hit(FaultOp op);

 private:
  struct Rule {
    int remaining = 0;  // calls to let through before failing
    uint16_t code = 0;
    bool sticky = false;
    bool armed = false;
  };
  std::map<FaultOp, Rule> rules_;
  std::map<FaultOp, int> calls_;
  // Shared with the Files this Env opened; cleared when the Env goes, so a
  // File that outlives it simply stops failing.
  std::shared_ptr<FaultEnv*> link_;
};

}  // namespace plat
