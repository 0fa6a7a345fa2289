// Timing shared by the plain benchmark programs: the peers of a case take turns over nine short
// rounds and each keeps the median of its own, so a slow spell of a shared machine falls on every
// peer alike instead of on whichever ran during it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace korvel::bench {

inline double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Units per second of each body (`units` done by one call; an empty body gives 0): the median of
// nine rounds of at least `roundSeconds` each, after one warming call of every body.
inline std::vector<double> InterleavedRates(double units, double roundSeconds,
                                            const std::vector<std::function<void()>>& bodies) {
    std::vector<std::vector<double>> rounds(bodies.size());
    for (const auto& body : bodies)
        if (body) body();
    for (int round = 0; round < 9; ++round)
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            if (!bodies[b]) continue;
            int calls = 0;
            const double start = Seconds();
            double now = start;
            do {
                bodies[b]();
                ++calls;
                now = Seconds();
            } while (now - start < roundSeconds);
            rounds[b].push_back(units * calls / (now - start));
        }
    std::vector<double> out(bodies.size(), 0.0);
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        if (rounds[b].empty()) continue;
        std::sort(rounds[b].begin(), rounds[b].end());
        out[b] = rounds[b][rounds[b].size() / 2];
    }
    return out;
}

}  // namespace korvel::bench
