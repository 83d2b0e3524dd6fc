// A disc that fills up in the middle of an append: the write that fails,
// and every later one, leave the table file byte for byte as it was, and
// the table takes records again once there is room.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/work_areas.h"
#include "engine_fixture.h"
#include "platform/doserr.h"
#include "platform/env.h"

namespace tzt {
namespace {

// Files whose writes stop at a given file size, as on a full disc: the bytes
// that fit are written, then the write fails.
class FullDiscEnv : public plat::EnvWrapper {
 public:
  explicit FullDiscEnv(plat::Env& base) : EnvWrapper(base) {}
  uint64_t limit = UINT64_MAX;

  uint16_t Open(const std::string& path, int mode, std::unique_ptr<plat::File>* out) override {
    std::unique_ptr<plat::File> file;
    const uint16_t rc = target().Open(path, mode, &file);
    if (rc == 0) *out = std::make_unique<LimitedFile>(std::move(file), this);
    return rc;
  }

 private:
  class LimitedFile : public plat::File {
   public:
    LimitedFile(std::unique_ptr<plat::File> base, FullDiscEnv* env)
        : base_(std::move(base)), env_(env) {}
    const std::string& Path() const override { return base_->Path(); }
    uint16_t Seek(uint64_t offset) override { return base_->Seek(offset); }
    uint64_t Tell() const override { return base_->Tell(); }
    uint16_t Read(void* buf, size_t n, size_t* got) override { return base_->Read(buf, n, got); }
    uint16_t Write(const void* buf, size_t n) override {
      const uint64_t pos = base_->Tell();
      if (pos + n <= env_->limit) return base_->Write(buf, n);
      if (pos < env_->limit) base_->Write(buf, static_cast<size_t>(env_->limit - pos));
      return plat::kErrDiskWrite;
    }
    uint16_t Size(uint64_t* size) override { return base_->Size(size); }
    uint16_t Truncate(uint64_t size) override { return base_->Truncate(size); }
    uint16_t Flush() override { return base_->Flush(); }
    uint16_t Lock(uint64_t offset, uint64_t length) override { return base_->Lock(offset, length); }
    uint16_t Unlock(uint64_t offset, uint64_t length) override {
      return base_->Unlock(offset, length);
    }

   private:
    std::unique_ptr<plat::File> base_;
    FullDiscEnv* env_;
  };
};

class FullDiscTest : public EngineTest {};

TEST_F(FullDiscTest, AFailedAppendLeavesTheFileAsItWas) {
  for (const char* opts : {"", " EXCLUSIVE"}) {
    for (bool marker : {true, false}) {
      SCOPED_TRACE(std::string("open") + opts + (marker ? ", with marker" : ", without marker"));
      const std::string original =
          Dbf3({{"NAME", 'C', 5}, {"NUM", 'N', 4}}, {" ABCDE  12", " FGHIJ  34"}, 3, marker);
      const std::string path = Write("t.dbf", original);
      FullDiscEnv env(plat::CurrentEnv());
      plat::ScopedEnv scoped(env);
      tz::engine::USE(path + opts);
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      // Room for 7 bytes of the 10-byte record.
      env.limit = original.size() - (marker ? 1 : 0) + 7;
      for (int attempt = 1; attempt <= 2; ++attempt) {
        if (*opts == '\0') {
          ASSERT_TRUE(tz::engine::ALock());
        }
        tz::engine::ClearRecord();
        tz::engine::SetFieldText(1, "NEW");
        tz::engine::Append();
        EXPECT_EQ(tz::ErrorCode(), plat::kErrDiskWrite) << "attempt " << attempt;
        tz::engine::Unlock();
        EXPECT_EQ(Read("t.dbf"), original) << "attempt " << attempt;
        EXPECT_EQ(tz::engine::RecCount(), 2);
      }
      env.limit = UINT64_MAX;
      if (*opts == '\0') {
        ASSERT_TRUE(tz::engine::ALock());
      }
      tz::engine::ClearRecord();
      tz::engine::SetFieldText(1, "NEW");
      tz::engine::Append();
      ASSERT_EQ(tz::ErrorCode(), 0) << tz::ErrorMessage();
      tz::engine::CloseArea();
      const std::string after = Read("t.dbf");
      EXPECT_EQ(Get32(after, 4), 3u);
      EXPECT_EQ(after.substr(after.size() - 11), " NEW     0\x1A");
    }
  }
}

}  // namespace
}  // namespace tzt
