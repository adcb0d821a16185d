#pragma once

// Medians of timed samples, as every benchmark here reports them.

#include <algorithm>
#include <vector>

// The middle of samples already in order; the mean of the two middle ones for an even count.
inline double medianOfSorted(const std::vector<double>& v)
{
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return medianOfSorted(v);
}
