/*
 * Draws repeatable integers from state the caller owns, and looks up normal quantiles in a table
 * shared by the process. A generator must be seeded before its first draw, and its results then
 * depend on the seed and the order of draws. The table is built on first use and is read-only
 * afterwards.
 */
#include "rng.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace {

uint64_t splitmix64(uint64_t *x) {
    uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

const std::vector<float> &quantile_table() {
    static std::vector<float> t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            // Half-step centres keep p strictly between 0 and 1, where the quantile is finite.
            // Sixty halvings of a width of 20 go well past float precision.
            const double p = (i + 0.5) / 65536.0;
            double lo = -10.0, hi = 10.0;
            for (int it = 0; it < 60; ++it) {
                const double mid = 0.5 * (lo + hi);
                if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p) lo = mid; else hi = mid;
            }
            t[i] = float(0.5 * (lo + hi));
        }
    });
    return t;
}

}  // namespace

void rng_seed(rng *r, uint64_t seed) {
    // The local seed advances on each step, giving four different words, so even seed 0 cannot
    // produce the all-zero state in which the generator would stick.
    for (uint64_t &v : r->s) v = splitmix64(&seed);
}

uint64_t rng_next(rng *r) {
    uint64_t *s = r->s;
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

int rng_range(rng *r, int lo, int hi) {
    // Widening before the subtraction avoids int overflow. hi must not be below lo: 1..6 gives
    // span 6, but hi = lo - 1 would give a modulo by zero.
    const uint64_t span = uint64_t(int64_t(hi) - lo + 1);
    return lo + int(rng_next(r) % span);
}

float gauss_quantile(uint16_t i) { return quantile_table()[i]; }
