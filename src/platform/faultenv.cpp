// The fault-injecting Env: forwards everything to another Env and makes
// chosen calls fail with a chosen code before they reach the disc.
#include "platform/faultenv.h"

#include <utility>

#include "platform/doserr.h"

namespace plat {
namespace {

// A File of the base Env whose calls are counted and failed by the FaultEnv
// that opened it.
class FaultFile : public File {
 public:
  // Holds the base File it owns and a share of the opening FaultEnv's link, through which every
  // counted call reaches that Env's rules.
  FaultFile(std::unique_ptr<File> base, std::shared_ptr<FaultEnv*> link)
      : base_(std::move(base)), link_(std::move(link)) {}

  // Path, Tell and Size go straight to the base File: they are neither counted nor ever failed.
  const std::string& Path() const override { return base_->Path(); }
  uint64_t Tell() const override { return base_->Tell(); }
  uint16_t Size(uint64_t* size) override { return base_->Size(size); }

  uint16_t Seek(uint64_t offset) override {
    if (uint16_t rc = Hit(FaultOp::kSeek)) return rc;
    return base_->Seek(offset);
  }
  uint16_t Read(void* buf, size_t n, size_t* got) override {
    // A failed read reports zero bytes through got, when given, and leaves buf untouched, since
    // the base File is never called.
    if (uint16_t rc = Hit(FaultOp::kRead)) {
      if (got) *got = 0;
      return rc;
    }
    return base_->Read(buf, n, got);
  }
  uint16_t Write(const void* buf, size_t n) override {
    if (uint16_t rc = Hit(FaultOp::kWrite)) return rc;
    return base_->Write(buf, n);
  }
  uint16_t Truncate(uint64_t size) override {
    if (uint16_t rc = Hit(FaultOp::kTruncate)) return rc;
    return base_->Truncate(size);
  }
  uint16_t Flush() override {
    if (uint16_t rc = Hit(FaultOp::kFlush)) return rc;
    return base_->Flush();
  }
  uint16_t Lock(uint64_t offset, uint64_t length) override {
    if (uint16_t rc = Hit(FaultOp::kLock)) return rc;
    return base_->Lock(offset, length);
  }
  uint16_t Unlock(uint64_t offset, uint64_t length) override {
    if (uint16_t rc = Hit(FaultOp::kUnlock)) return rc;
    return base_->Unlock(offset, length);
  }

 private:
  // Once the FaultEnv is destroyed the link holds null, so calls on a File that outlived it are
  // neither counted nor failed and answer kOk.
  uint16_t Hit(FaultOp op) { return *link_ ? (*link_)->Hit(op) : uint16_t{kOk}; }

  std::unique_ptr<File> base_;
  std::shared_ptr<FaultEnv*> link_;
};

}  // namespace

FaultEnv::FaultEnv(Env& base) : EnvWrapper(base), link_(std::make_shared<FaultEnv*>(this)) {}

FaultEnv::~FaultEnv() { *link_ = nullptr; }

// Replaces any earlier rule for op. Counting starts at the next call: n = 3 gives remaining 2, so
// two calls pass and the third fails; n of 1, 0 or less fails the very next call.
void FaultEnv::FailNth(FaultOp op, int n, uint16_t code, bool sticky) {
  Rule& rule = rules_[op];
  rule.remaining = n > 1 ? n - 1 : 0;
  rule.code = code;
  rule.sticky = sticky;
  rule.armed = true;
}

// Drops the rules only; the counts read by Calls keep growing.
void FaultEnv::Clear() { rules_.clear(); }

int FaultEnv::Calls(FaultOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// Every call is counted, even with no rule. A non-sticky rule disarms itself when it fires; a
// sticky one stays armed with remaining 0, so every later call returns code.
uint16_t FaultEnv::Hit(FaultOp op) {
  ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end() || !it->second.armed) return kOk;
  Rule& rule = it->second;
  if (rule.remaining > 0) {
    --rule.remaining;
    return kOk;
  }
  if (!rule.sticky) rule.armed = false;
  return rule.code;
}

// A null out is rejected before counting. The fault is checked before the base Env is called, so a
// failed Open never touches the disc and out stays unchanged; a base failure is passed through.
uint16_t FaultEnv::Open(const std::string& path, int mode, std::unique_ptr<File>* out) {
  if (!out) return kErrGeneralFailure;
  if (uint16_t rc = Hit(FaultOp::kOpen)) return rc;
  std::unique_ptr<File> file;
  if (uint16_t rc = target().Open(path, mode, &file)) return rc;
  *out = std::make_unique<FaultFile>(std::move(file), link_);
  return kOk;
}

// Same order as Open, counted as kCreate.
uint16_t FaultEnv::Create(const std::string& path, int mode, std::unique_ptr<File>* out) {
  if (!out) return kErrGeneralFailure;
  if (uint16_t rc = Hit(FaultOp::kCreate)) return rc;
  std::unique_ptr<File> file;
  if (uint16_t rc = target().Create(path, mode, &file)) return rc;
  *out = std::make_unique<FaultFile>(std::move(file), link_);
  return kOk;
}

uint16_t FaultEnv::Rename(const std::string& from, const std::string& to) {
  if (uint16_t rc = Hit(FaultOp::kRename)) return rc;
  return target().Rename(from, to);
}

uint16_t FaultEnv::Replace(const std::string& from, const std::string& to) {
  if (uint16_t rc = Hit(FaultOp::kRename)) return rc;
  return target().Replace(from, to);
}

uint16_t FaultEnv::CreateFolder(const std::string& path) {
  if (uint16_t rc = Hit(FaultOp::kFolder)) return rc;
  return target().CreateFolder(path);
}

uint16_t FaultEnv::RemoveFolder(const std::string& path) {
  if (uint16_t rc = Hit(FaultOp::kFolder)) return rc;
  return target().RemoveFolder(path);
}

uint16_t FaultEnv::Erase(const std::string& path) {
  if (uint16_t rc = Hit(FaultOp::kErase)) return rc;
  return target().Erase(path);
}

}  // namespace plat
