// Runs every benchmark, then prints for each case family "A/B/.../IMPL" the time of every peer
// IMPL divided by that of "lumeko", in wall time and in CPU time: above 1.0 means Lumeko is
// faster. CPU time is steadier on a shared machine; wall time counts what waits on the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      auto slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      times_[name.substr(0, slash)][name.substr(slash + 1)] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nRatios (peer time / lumeko time; above 1.0 Lumeko is faster):\n");
    std::printf("  %-28s %-14s %6s %6s\n", "case", "peer", "wall", "cpu");
    for (const auto& [family, impls] : times_) {
      auto ours = impls.find("lumeko");
      if (ours == impls.end() || ours->second.wall <= 0 || ours->second.cpu <= 0) continue;
      for (const auto& [impl, time] : impls) {
        if (impl == "lumeko") continue;
        std::printf("  %-28s %-14s %6.2f %6.2f\n", family.c_str(), impl.c_str(),
                    time.wall / ours->second.wall, time.cpu / ours->second.cpu);
      }
    }
  }

 private:
  struct Times {
    double wall;
    double cpu;
  };
  std::map<std::string, std::map<std::string, Times>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
