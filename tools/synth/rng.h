// Deterministic random numbers for the synthetic bursts: xoshiro256** seeded
// through splitmix64, and Gaussian samples from an inverse-CDF table.
#pragma once

#include <cstdint>

struct rng {
    uint64_t s[4];
};

void rng_seed(rng *r, uint64_t seed);
uint64_t rng_next(rng *r);
// Uniform integer in lo..hi (inclusive).
int rng_range(rng *r, int lo, int hi);

// Standard normal sample for a 16-bit index: the quantile at (i + 0.5) / 65536
// (tails end near +-4.3 sigma).
float gauss_quantile(uint16_t i);
