#pragma once

// Figures the benchmarks print for a series of measures.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace benchstats {

/// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it is not there.
inline long statusKb(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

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

inline double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

/// The value below which the fraction q of the measures lie (nearest rank; q = 0.9: p90).
inline double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const double rank = std::ceil(q * static_cast<double>(v.size()));
    const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return v[std::min(i, v.size() - 1)];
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

/// Prints the load when made and, beside the load at the start, when it goes (main's end).
struct LoadReport
{
    std::string start = loadLine();
    LoadReport() { std::printf("%s at the start\n", start.c_str()); std::fflush(stdout); }
    ~LoadReport() { std::printf("%s at the end (%s at the start)\n", loadLine().c_str(), start.c_str()); }
    LoadReport(const LoadReport&) = delete;
    LoadReport& operator=(const LoadReport&) = delete;
};

} // namespace benchstats
