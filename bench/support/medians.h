#pragma once

// Medians of single calls: benches report the time one call takes, which a
// page or a cashier waits for, rather than an average over a loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace korvane::bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Per-call durations, reported as the counter "median_ms".
class MedianTimer {
public:
    void start() { t0_ = std::chrono::steady_clock::now(); }
    void stop()
    {
        samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count());
    }
    double median() const { return bench::median(samples_); }
    void report(benchmark::State &state) const { state.counters["median_ms"] = median(); }

private:
    std::chrono::steady_clock::time_point t0_;
    std::vector<double> samples_;
};

// Prints the usual table and keeps each run's "median_ms" (and the raw floor's
// "raw_median_ms" where a bench times both) by name, in the order the runs
// came, for a closing summary.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    MedianCollector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            const auto it = run.counters.find("median_ms");
            if (it != run.counters.end()) {
                medians[run.benchmark_name()] = it->second.value;
                order.push_back(run.benchmark_name());
            }
            const auto raw = run.counters.find("raw_median_ms");
            if (raw != run.counters.end())
                rawMedians[run.benchmark_name()] = raw->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> rawMedians;
    std::vector<std::string> order;
};

} // namespace korvane::bench
