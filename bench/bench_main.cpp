// Runs every case beside its peer and prints the table of time ratios and the library's
// peak heap use. usage: yav_bench [--benchmark_...] [JPEG]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cases.h"
#include "heap_meter.h"

namespace bench {
namespace {

// Each name is a key as well as a label: peerRun, registerOurs and the reporter's map match it
// character by character, so renaming a case means changing it in all of them. The rows print in
// this order, and each bound appears in the "at most" column.
const CaseInfo kCases[] = {
    {"whole decode to RGBA", 0.75},
    {"whole decode to RGB565", 0.55},
    {"decode at 1/2", 0.75},
    {"decode at 1/4", 0.75},
    {"decode at 1/8", 0.50},
    {"progressive to RGBA", 0.60},
    {"progressive at 1/2", 0.60},
    {"progressive at 1/4", 0.60},
    {"progressive at 1/8", 0.60},
    {"two-thread decode, no restart markers", 0.55},
    {"two-thread decode, restart every row", 0.30},
    {"region map build (peer: 1/8 decode)", 0.40},
    {"bottom-right 512x512 tile from a map", 0.04},
    {"encode RGBA at quality 90", 0.80},
    {"encode RGBA on six strips", 0.25},
    {"RGBA resize to 1340x1004", 1.5},
    {"YAV encode and decode of a 512x512 crop (peer: QOI)", 1.0},
    {"160x120 decode", 0.0},
};

// A function-local static is built on first use, so the bench files can register their cases
// during static initialisation, whatever order their objects are initialised in.
std::map<std::string, Run>& ours() {
  static std::map<std::string, Run> m;
  return m;
}

std::vector<Note>& notes() {
  static std::vector<Note> v;
  return v;
}

// Has to be set before the first call of inputs(), which reads it once; empty selects the corpus
// photograph.
std::string gMainPath;

// YAV_BENCH_PHOTOS wins when it is set and not empty; otherwise the folder is photos under
// YAV_CORPUS. With neither set, "12mp_420.jpg" becomes "corpus/photos/12mp_420.jpg", relative to
// the working directory.
std::string photo(const char* name) {
  const char* dir = std::getenv("YAV_BENCH_PHOTOS");
  std::string d = dir ? dir : "";
  if (d.empty()) {
    const char* corpus = std::getenv("YAV_CORPUS");
    d = std::string(corpus ? corpus : "corpus") + "/photos";
  }
  return d + "/" + name;
}

// Maps a case name to the peer's work. An unknown name gives an empty Run, which main tests as
// false and does not register. The static outputs outlive the returned closures and keep their
// capacity, so repeated runs of a case mostly reuse memory.
Run peerRun(const std::string& name) {
  const Inputs& in = inputs();
  static Image out;
  static std::vector<uint8_t> bytes;
  // The two-thread case is measured against the same plain whole decode as the first case, so its
  // ratio includes what the second thread gains.
  if (name == "whole decode to RGBA" || name == "two-thread decode, no restart markers")
    return [&in] { return peerDecode(in.mainJpeg, PeerFormat::Rgba, 1, out); };
  if (name == "whole decode to RGB565")
    return [&in] { return peerDecode(in.mainJpeg, PeerFormat::Rgb565, 1, out); };
  if (name == "decode at 1/2")
    return [&in] { return peerDecode(in.mainJpeg, PeerFormat::Rgba, 2, out); };
  if (name == "decode at 1/4")
    return [&in] { return peerDecode(in.mainJpeg, PeerFormat::Rgba, 4, out); };
  if (name == "decode at 1/8" || name == "region map build (peer: 1/8 decode)")
    return [&in] { return peerDecode(in.mainJpeg, PeerFormat::Rgba, 8, out); };
  if (name == "progressive to RGBA")
    return [&in] { return peerDecode(in.progressiveJpeg, PeerFormat::Rgba, 1, out); };
  if (name == "progressive at 1/2")
    return [&in] { return peerDecode(in.progressiveJpeg, PeerFormat::Rgba, 2, out); };
  if (name == "progressive at 1/4")
    return [&in] { return peerDecode(in.progressiveJpeg, PeerFormat::Rgba, 4, out); };
  if (name == "progressive at 1/8")
    return [&in] { return peerDecode(in.progressiveJpeg, PeerFormat::Rgba, 8, out); };
  if (name == "two-thread decode, restart every row")
    return [&in] { return peerDecode(in.restartRowJpeg, PeerFormat::Rgba, 1, out); };
  if (name == "bottom-right 512x512 tile from a map")
    return [&in] {
      // The tile touches the bottom right corner: a 4000 x 3000 picture gives x = 3488 and y =
      // 2488.
      const int x = in.mainRgba.width - 512, y = in.mainRgba.height - 512;
      return peerDecodeTile(in.mainJpeg, x, y, 512, 512, out);
    };
  if (name == "encode RGBA at quality 90" || name == "encode RGBA on six strips")
    return [&in] { return peerEncodeRgba(in.mainRgba, 90, bytes); };
  if (name == "RGBA resize to 1340x1004")
    return [&in] { return peerResizeRgba(in.mainRgba, 1340, 1004, out); };
  if (name == "YAV encode and decode of a 512x512 crop (peer: QOI)")
    return [&in] { return peerQoiEncode(in.cropRgb, bytes) && peerQoiDecode(bytes, out); };
  if (name == "160x120 decode")
    return [&in] { return peerDecode(in.smallJpeg, PeerFormat::Rgba, 1, out); };
  return {};
}

// Milliseconds for one iteration. Zero means that no result was stored, which the table relies on.
struct Timing {
  double peer = 0, yav = 0;
};

// Passes the results through to the console and also keeps one time for each side of each case,
// for main to print afterwards. Inside this class Run is the benchmark library's result record,
// not bench::Run.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Timing> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions only the mean of each case goes into the table.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      const std::string name = r.run_name.function_name;
      // Case names contain slashes themselves, so the split is at the last one: "decode at
      // 1/2/peer" gives "decode at 1/2" and "peer".
      const size_t slash = name.rfind('/');
      // A run that reported an error stores nothing, so its side keeps the zero of a fresh Timing.
      if (slash == std::string::npos || r.error_occurred) continue;
      Timing& t = times[name.substr(0, slash)];
      // The multiplier is the number of time units in a second, so this converts any unit to
      // milliseconds: 2,000,000 ns * 1e3 / 1e9 = 2 ms.
      const double ms =
          r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      (name.compare(slash + 1, std::string::npos, "peer") == 0 ? t.peer : t.yav) = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  using Run = benchmark::BenchmarkReporter::Run;
};

}  // namespace

// The result is there so that a registration can initialise a namespace-scope constant and be
// chained with &&. Registering a name again replaces the earlier run.
bool registerOurs(const std::string& caseName, bench::Run run) {
  ours()[caseName] = std::move(run);
  return true;
}

bool registerNote(Note note) {
  notes().push_back(std::move(note));
  return true;
}

// Built on the first call and shared by both sides from then on. An unreadable file comes back
// from readFile as an empty vector; the main photograph alone is checked here, because the small
// JPEG and the crop are derived from its pixels.
const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs v;
    v.mainJpeg = readFile(gMainPath.empty() ? photo("12mp_420.jpg") : gMainPath);
    v.progressiveJpeg = readFile(photo("8mp_420_progressive.jpg"));
    v.restartRowJpeg = readFile(photo("8mp_420_restart_row.jpg"));
    if (!peerDecode(v.mainJpeg, PeerFormat::Rgba, 1, v.mainRgba)) {
      std::fprintf(stderr, "cannot decode the main photograph\n");
      std::exit(2);
    }
    Image small;
    peerResizeRgba(v.mainRgba, 160, 120, small);
    peerEncodeRgba(small, 90, v.smallJpeg);
    v.cropRgb.width = v.cropRgb.height = 512;
    v.cropRgb.channels = 3;
    // Centres the crop: for 4000 x 3000 the corner is (1744, 1244). The source has four bytes a
    // pixel and c stops at 2, which drops alpha.
    const int x0 = (v.mainRgba.width - 512) / 2, y0 = (v.mainRgba.height - 512) / 2;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x)
        for (int c = 0; c < 3; ++c)
          v.cropRgb.pixels.push_back(
              v.mainRgba
                  .pixels[((static_cast<size_t>(y0 + y) * v.mainRgba.width) + x0 + x) * 4 + c]);
    return v;
  }();
  return in;
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the --benchmark_ flags it recognises from argv, so what is left
  // in argv[1] is the picture.
  if (argc > 1) bench::gMainPath = argv[1];
  // Loads everything now, so that reading and decoding the inputs falls into neither the heap
  // figures nor the timings.
  bench::inputs();
  std::map<std::string, size_t> heap;
  for (const bench::CaseInfo& c : bench::kCases) {
    const std::string name = c.name;
    if (bench::Run peer = bench::peerRun(name)) {
      benchmark::RegisterBenchmark((name + "/peer").c_str(), [peer](benchmark::State& s) {
        for (auto _ : s)
          if (!peer()) s.SkipWithError("peer failed");
      })->Unit(benchmark::kMillisecond);
    }
    auto it = bench::ours().find(name);
    if (it == bench::ours().end()) continue;
    bench::Run run = it->second;
    {
      // One untimed run under the meter, before any timing. It also fills the static buffers and
      // records that a case builds on first use, so their allocation counts towards the peak but
      // not towards the time.
      bench::HeapMeter meter;
      if (run()) heap[name] = meter.peakBytes();
    }
    benchmark::RegisterBenchmark((name + "/yav").c_str(), [run](benchmark::State& s) {
      for (auto _ : s)
        if (!run()) s.SkipWithError("failed");
    })->Unit(benchmark::kMillisecond);
  }
  bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n| case | ours ms | peer ms | ours / peer | at most | peak heap KiB |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const bench::CaseInfo& c : bench::kCases) {
    // operator[] supplies a zero Timing for a case without results, which leads to the "not built"
    // row below.
    const auto t = reporter.times[c.name];
    if (t.yav <= 0) {
      std::printf("| %s | not built | %.2f | | %.2f | |\n", c.name, t.peer, c.bound);
      continue;
    }
    // 30 ms against the peer's 40 ms prints 0.75. The heap figure is rounded down to whole KiB.
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %zu |\n", c.name, t.yav, t.peer, t.yav / t.peer,
                c.bound, heap[c.name] / 1024);
  }
  for (const bench::Note& note : bench::notes()) note();
  benchmark::Shutdown();
  return 0;
}
