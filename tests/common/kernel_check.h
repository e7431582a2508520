// Holds a kernel's C form and NEON form equal, bit for bit: both run on the
// same random input (and on edge sizes); the first differing element is
// reported with the case that produced it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel_set.h"

namespace kcheck {

// The SIMD set held against the C forms: the active one (MFNR_KERNELS picks
// it; CTest runs the checkers once per set), the baseline when C is forced.
inline kernel_set simd_set() {
    const kernel_set s = kernel_set_active();
    return s == KERNEL_SET_C ? KERNEL_SET_BASELINE : s;
}

// Deterministic random data for one case.
class rng {
public:
    explicit rng(uint32_t seed) : gen_(seed) {}
    void fill_u8(uint8_t *p, size_t n, int lo = 0, int hi = 255) {
        std::uniform_int_distribution<int> d(lo, hi);
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(d(gen_));
    }
    void fill_i16(int16_t *p, size_t n, int lo, int hi) {
        std::uniform_int_distribution<int> d(lo, hi);
        for (size_t i = 0; i < n; ++i) p[i] = int16_t(d(gen_));
    }
    void fill_u16(uint16_t *p, size_t n, int lo, int hi) {
        std::uniform_int_distribution<int> d(lo, hi);
        for (size_t i = 0; i < n; ++i) p[i] = uint16_t(d(gen_));
    }
    void fill_f32(float *p, size_t n, float lo, float hi) {
        std::uniform_real_distribution<float> d(lo, hi);
        for (size_t i = 0; i < n; ++i) p[i] = d(gen_);
    }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    std::vector<uint8_t> bytes(size_t n, int lo = 0, int hi = 255) {
        std::vector<uint8_t> v(n);
        fill_u8(v.data(), n, lo, hi);
        return v;
    }

private:
    std::mt19937 gen_;
};

// Widths that exercise every tail length of a 16-lane kernel, plus larger ones.
inline std::vector<int> edge_widths() {
    std::vector<int> w;
    for (int i = 0; i <= 40; ++i) w.push_back(i);
    for (int i : {63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 1023}) w.push_back(i);
    return w;
}

// Compares two arrays element by element; on the first difference it fails the
// test with the case text, the index, and both values.
template <typename T>
::testing::AssertionResult same_elements(const std::string &what, const T *c_form, const T *neon_form, size_t n,
                                         int row_width = 0) {
    for (size_t i = 0; i < n; ++i) {
        if (std::memcmp(&c_form[i], &neon_form[i], sizeof(T)) != 0) {
            std::ostringstream os;
            os << what << ": first difference at element " << i;
            if (row_width > 0) os << " (row " << i / size_t(row_width) << ", column " << i % size_t(row_width) << ")";
            os << ": C form " << +c_form[i] << ", NEON form " << +neon_form[i];
            return ::testing::AssertionFailure() << os.str();
        }
    }
    return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult same_elements(const std::string &what, const std::vector<T> &c_form,
                                         const std::vector<T> &neon_form, int row_width = 0) {
    if (c_form.size() != neon_form.size())
        return ::testing::AssertionFailure() << what << ": sizes differ " << c_form.size() << " vs "
                                             << neon_form.size();
    return same_elements(what, c_form.data(), neon_form.data(), c_form.size(), row_width);
}

// Case description helper: case_text("w", 17, "h", 3) -> "w=17 h=3".
inline void case_append(std::ostringstream &) {}
template <typename V, typename... Rest>
void case_append(std::ostringstream &os, const char *name, V value, Rest... rest) {
    os << name << '=' << +value << ' ';
    case_append(os, rest...);
}
template <typename... Args>
std::string case_text(Args... args) {
    std::ostringstream os;
    case_append(os, args...);
    std::string s = os.str();
    if (!s.empty()) s.pop_back();
    return s;
}

}  // namespace kcheck
