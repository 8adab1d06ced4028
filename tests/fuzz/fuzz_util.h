// Shared by the record fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken property ends the run with the input saved by libFuzzer.
#define FUZZ_REQUIRE(cond)                                                          \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

namespace fuzz {

// The input as a record: its first bytes, the rest filled like erased cells.
template <typename Record>
Record record_from(const unsigned char* data, std::size_t size, unsigned char fill) {
    Record rec;
    std::memset(&rec, fill, sizeof rec);
    std::memcpy(&rec, data, size < sizeof rec ? size : sizeof rec);
    return rec;
}

template <typename Record>
bool same_bytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plain sum of `length` bytes from offset 5, never past the record.
template <typename Record>
unsigned sum_from_5(const Record& rec, unsigned length) {
    const auto* b = reinterpret_cast<const unsigned char*>(&rec);
    unsigned sum = 0;
    for (std::size_t i = 5; i < sizeof rec && i < 5 + std::size_t{length}; ++i) sum += b[i];
    return sum & 0xFFFF;
}

}  // namespace fuzz
