#pragma once

// Figures the benchmarks print for a series of measures.

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace benchstats {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline double minimum(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

/// "load 1.20 0.90 0.70 on 8 cores": the machine's load averages (1, 5 and 15 minutes), to print
/// beside the figures, which move with what else runs.
inline std::string loadLine()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen + " on " + std::to_string(std::thread::hardware_concurrency())
           + " cores";
}

} // namespace benchstats
