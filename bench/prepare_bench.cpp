// fotocd prepare on camera-sized pictures, each figure next to its floor
// measured in the same run:
//   - 40 pictures of 4000x3000 (grain, quality 92) without embedded
//     thumbnails, 2 workers, end to end (the fotocd process making the
//     whole disc) against libjpeg-turbo's own `djpeg -scale 1/8` over the
//     same files in two processes: the decoder is the limit;
//   - the same pictures with embedded Exif thumbnails against the same
//     floor: no picture needs decoding;
//   - a repeated run with nothing changed against the first run;
//   - the peak memory of the process with 2 workers on 24 MP pictures.
// The pictures are made once per run below $TMPDIR and removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prepare/picture_image.h"
#include "measure.h"

namespace {

namespace fs = std::filesystem;
using app::prepare::RgbImage;

constexpr int kPictures = 40;
constexpr int kBigPictures = 6;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs argv, waits, answers its time, status and peak resident memory.
Run Spawn(const std::vector<std::string>& args) {
  const double t0 = bench::Now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
      ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Run r;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.seconds = bench::Now() - t0;
  r.peak_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A camera-like picture: a sky and a ground with sensor grain everywhere.
RgbImage CameraPicture(int width, int height, uint32_t seed) {
  RgbImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(static_cast<size_t>(width) * height * 3);
  uint32_t x = seed * 2654435761u + 1;
  uint8_t* p = img.pixels.data();
  for (int y = 0; y < height; ++y) {
    const int base_r = y < height / 2 ? 90 + y * 100 / height : 70;
    const int base_g = y < height / 2 ? 140 + y * 60 / height : 110 - y * 40 / height;
    const int base_b = y < height / 2 ? 220 : 60;
    for (int i = 0; i < width; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      const int grain = static_cast<int>(x & 31) - 16;
      *p++ = static_cast<uint8_t>(std::clamp(base_r + grain + (i * 40 / width), 0, 255));
      *p++ = static_cast<uint8_t>(std::clamp(base_g + grain, 0, 255));
      *p++ = static_cast<uint8_t>(std::clamp(base_b + grain - (i * 30 / width), 0, 255));
    }
  }
  return img;
}

std::string WithThumbnail(const std::string& jpeg, const RgbImage& img) {
  std::string thumb, error;
  app::prepare::EncodeJpeg(app::prepare::Resample(img, 0, 0, img.width, img.height, 160, 120), 80,
                           &thumb, &error);
  auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                         static_cast<long>(jpeg.size()));
  image->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Benchcam";
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.data()),
                                          static_cast<long>(thumb.size()));
  image->setExifData(exif);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.open();
  Exiv2::DataBuf buf = io.read(io.size());
  io.close();
  return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Pictures {
  std::string root;
  std::vector<std::string> plain, thumbs;  // the files of the two sources
  Pictures() {
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp && *tmp ? tmp : "/tmp") + "/tzbench_prepare";
    fs::remove_all(root);
    WriteFile(root + "/zav.csv", "c,prijm,jmeno,prezd,mesto,trid,typvozu\n7,Novák,Jan,P,Zlín,A7,Fabia\n");
    for (int i = 0; i < kPictures; ++i) {
      const RgbImage img = CameraPicture(4000, 3000, static_cast<uint32_t>(i + 1));
      std::string jpeg, error;
      app::prepare::EncodeJpeg(img, 92, &jpeg, &error);
      char name[32];
      std::snprintf(name, sizeof name, "/E/p%03d.jpg", i + 1);
      plain.push_back(root + "/plain" + name);
      WriteFile(plain.back(), jpeg);
      thumbs.push_back(root + "/thumbs" + name);
      WriteFile(thumbs.back(), WithThumbnail(jpeg, img));
    }
    for (int i = 0; i < kBigPictures; ++i) {
      std::string jpeg, error;
      app::prepare::EncodeJpeg(CameraPicture(6000, 4000, static_cast<uint32_t>(100 + i)), 92, &jpeg,
                               &error);
      WriteFile(root + "/big/E/b" + std::to_string(i + 1) + ".jpg", jpeg);
    }
  }
  ~Pictures() { fs::remove_all(root); }
};

Pictures& Data() {
  static Pictures pictures;
  return pictures;
}

Run Prepare(const std::string& source, bool fresh) {
  const std::string disc = Data().root + "/disc";
  if (fresh) fs::remove_all(disc);
  Run r = Spawn({TZ_FOTOCD, "prepare", Data().root + "/" + source, disc, "--racers",
                 Data().root + "/zav.csv", "--jobs", "2"});
  if (r.status != 0) std::fprintf(stderr, "fotocd prepare failed: %d\n", r.status);
  return r;
}

// djpeg -scale 1/8 over the files, half in each of two processes.
double DjpegFloor(const std::vector<std::string>& files) {
  const double t0 = bench::Now();
  std::vector<pid_t> children;
  for (int half = 0; half < 2; ++half) {
    std::vector<std::string> args = {"sh", "-c",
                                     "for f; do djpeg -scale 1/8 \"$f\" >/dev/null || exit 1; done",
                                     "sh"};
    for (size_t i = half; i < files.size(); i += 2) args.push_back(files[i]);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp("sh", argv.data());
      ::_exit(127);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  return bench::Now() - t0;
}

void BM_PrepareDecoding(benchmark::State& state) {
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [] { return Prepare("plain", true).seconds; }, [] { return DjpegFloor(Data().plain); });
    bench::Report(state, f, kPictures, "ms_per_picture", 1e3);
  }
}

void BM_PrepareEmbeddedThumbnails(benchmark::State& state) {
  for (auto _ : state) {
    const bench::Figure f = bench::MeasureAgainstFloor(
        [] { return Prepare("thumbs", true).seconds; }, [] { return DjpegFloor(Data().thumbs); });
    bench::Report(state, f, kPictures, "ms_per_picture", 1e3);
  }
}

void BM_PrepareRepeatRun(benchmark::State& state) {
  for (auto _ : state) {
    Prepare("plain", true);
    // The floor is the first run; the subject the run after it.
    const bench::Figure f = bench::MeasureAgainstFloor(
        [] { return Prepare("plain", false).seconds; }, [] { return Prepare("plain", true).seconds; });
    bench::Report(state, f, kPictures, "ms_per_picture", 1e3);
  }
}

void BM_PreparePeakMemory24MP(benchmark::State& state) {
  for (auto _ : state) {
    long peak = 0;
    const double seconds = bench::MeasureAlone([&] {
      const Run r = Prepare("big", true);
      peak = std::max(peak, r.peak_kb);
      return r.seconds;
    });
    state.SetIterationTime(seconds);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["ms_per_picture"] = seconds / kBigPictures * 1e3;
  }
}

}  // namespace

BENCHMARK(BM_PrepareDecoding)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PrepareEmbeddedThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PrepareRepeatRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PreparePeakMemory24MP)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Exiv2::XmpParser::initialize();
  Data();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
