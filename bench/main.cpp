// Runs every benchmark, then prints for each case family "A/B/.../IMPL" the CPU time of every
// peer IMPL divided by that of "lumeko": above 1.0 means Lumeko is faster. CPU time, because it
// is steadier than wall time on a shared machine.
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
      times_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nRatios (peer time / lumeko time; above 1.0 Lumeko is faster):\n");
    for (const auto& [family, impls] : times_) {
      auto ours = impls.find("lumeko");
      if (ours == impls.end() || ours->second <= 0) continue;
      for (const auto& [impl, time] : impls) {
        if (impl == "lumeko") continue;
        std::printf("  %-28s %-14s %6.2f\n", family.c_str(), impl.c_str(), time / ours->second);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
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
