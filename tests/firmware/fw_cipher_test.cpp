// The image cipher shared by the packer and the emulated adapter.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/fwcipher/fw_cipher.h"

namespace {

// Checks the image cipher, its checksum and its image header on byte vectors held in memory, with
// no adapter involved. Plaintext comes from a seeded generator or a constant fill, goes through
// the enciphering helper and is then deciphered whole or in ranges, or compared with fixed hex.
// The round trips show that the two directions agree with each other, while the fixed hex answers
// pin the format itself, which a matching change on both sides would otherwise slip past. Tests
// share no state, and fixed seeds make a failure repeat with the same bytes.
std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> out;
    // The bound i + 1 < size takes whole digit pairs only, so an odd last digit is dropped and
    // empty text gives an empty vector.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The output has exactly the input's length: no padding is added, so callers pass multiples of 16
// bytes.
std::vector<uint8_t> enciphered(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size());
    fwcipher::encipher(plain.data(), static_cast<uint32_t>(plain.size()), out.data());
    return out;
}

// Worked out with the openssl command line tool from the key: AES-128-CBC,
// IV of each 4 KiB = AES-128-ECB(its offset, 16 bytes little-endian). Pins
// the format the committed bundle and the emulated adapter share.
TEST(FwCipher, KnownAnswer) {
    // One block more than a 4 KiB span, so the last 16 bytes are the first block after the chain
    // restart and depend on the IV for offset 4096.
    const std::vector<uint8_t> zeros(4096 + 16, 0);
    const std::vector<uint8_t> c = enciphered(zeros);
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 32),
              from_hex("18895ec6442a7503028ecfad3e7936bbc868cb709f8f32aaf79c9d60de92bd7b"));
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 4096, c.end()), from_hex("e8ad3d4d8cbace6e4ab8f953cfeff037"));
}

TEST(FwCipher, RoundTripOverSeveralChainSpans) {
    // One block, one full span, three spans plus three blocks (12336 bytes), and the application
    // image's size, which is 45 spans.
    for (size_t len : {size_t{16}, size_t{4096}, size_t{3 * 4096 + 48}, size_t{0x2D000}}) {
        const std::vector<uint8_t> plain = random_bytes(len, static_cast<unsigned>(len));
        const std::vector<uint8_t> cipher = enciphered(plain);
        EXPECT_NE(cipher, plain);
        std::vector<uint8_t> back(len);
        fwcipher::decipher(cipher.data(), 0, static_cast<uint32_t>(len), back.data());
        EXPECT_EQ(back, plain) << len;
    }
}

// The adapter deciphers what it receives 64 bytes at a time; any aligned
// range, also one straddling a 4 KiB chain restart, must decipher alike.
TEST(FwCipher, RangesDecipherLikeTheWhole) {
    const uint32_t len = 0x16000 + 0x8000;
    const std::vector<uint8_t> plain = random_bytes(len, 7);
    const std::vector<uint8_t> cipher = enciphered(plain);

    std::vector<uint8_t> sliced(len);
    // The first argument stays the start of the whole ciphertext because a range needs what lies
    // before it: in CBC, a block at offset 64 is recovered with the cipher block at 48. The output
    // pointer is advanced by hand, since the result is written from its start.
    for (uint32_t off = 0; off < len; off += 64) fwcipher::decipher(cipher.data(), off, 64, sliced.data() + off);
    EXPECT_EQ(sliced, plain);

    // 4080+32 takes the last block of one span and the first of the next; 4000+8192 ends at 12192
    // and so crosses two restarts, at 4096 and 8192. The last entry is an empty range, which must
    // write nothing.
    struct {
        uint32_t offset, len;
    } const ranges[] = {{0, 16}, {16, 16}, {4080, 32}, {4096, 16}, {4000, 8192}, {len - 16, 16}, {100 * 16, 0}};
    for (const auto& r : ranges) {
        // The 16 spare bytes hold a marker, so a write just past the range is noticed.
        std::vector<uint8_t> part(r.len + 16, 0xEE);
        fwcipher::decipher(cipher.data(), r.offset, r.len, part.data());
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + r.len, plain.begin() + r.offset))
            << r.offset << "+" << r.len;
        EXPECT_EQ(part[r.len], 0xEE) << "wrote past the range " << r.offset << "+" << r.len;
    }
}

// Equal plaintext at two offsets must not give equal ciphertext, or the
// image's structure would show through.
TEST(FwCipher, EqualSpansEncipherDifferently) {
    const std::vector<uint8_t> plain(3 * 4096, 0x5A);
    const std::vector<uint8_t> cipher = enciphered(plain);
    EXPECT_FALSE(std::equal(cipher.begin(), cipher.begin() + 4096, cipher.begin() + 4096));
    EXPECT_FALSE(std::equal(cipher.begin(), cipher.begin() + 16, cipher.begin() + 16));
}

TEST(FwCipher, ChecksumIsCrc32) {
    const char* check = "123456789";  // the CRC-32 check value
    EXPECT_EQ(fwcipher::checksum(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    // A null pointer is accepted with length zero, and the result is 0.
    EXPECT_EQ(fwcipher::checksum(nullptr, 0), 0u);
    std::vector<uint8_t> image = random_bytes(4096, 3);
    const uint32_t before = fwcipher::checksum(image.data(), 4096);
    // A CRC-32 detects any single flipped bit, so this inequality cannot fail by chance.
    image[4000] ^= 0x01;
    EXPECT_NE(fwcipher::checksum(image.data(), 4096), before);
}

TEST(FwCipher, HeaderRoundTrip) {
    const fwcipher::ImageHeader cases[] = {
        {fwcipher::ImageKind::Application, 0x0307, 0x2D000},
        {fwcipher::ImageKind::BootloaderUpdater, 0x0205, 0x4000},
        {fwcipher::ImageKind::Bootloader, 0x0205, 0x2000},
    };
    for (const auto& h : cases) {
        uint8_t bytes[fwcipher::kHeaderLen + 1];
        bytes[fwcipher::kHeaderLen] = 0xEE;
        fwcipher::put_header(h, bytes);
        EXPECT_EQ(bytes[fwcipher::kHeaderLen], 0xEE);
        const auto parsed = fwcipher::parse_header(bytes, fwcipher::kHeaderLen);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, h.kind);
        EXPECT_EQ(parsed->version, h.version);
        EXPECT_EQ(parsed->length, h.length);
    }
    uint8_t app[fwcipher::kHeaderLen];
    fwcipher::put_header(cases[0], app);
    // Fixes the byte order, which the round trip alone cannot: version 0x0307 is stored as 07 03
    // and length 0x2D000 as 00 d0 02 00.
    EXPECT_EQ(std::vector<uint8_t>(app, app + 16), from_hex("52535146" "01" "00" "0703" "00d00200" "00000000"));
}

TEST(FwCipher, HeaderRejectsWhatIsNoImage) {
    uint8_t good[fwcipher::kHeaderLen];
    fwcipher::put_header({fwcipher::ImageKind::Application, 0x0307, 0x2D000}, good);
    struct {
        const char* fault;
        size_t offset;
        uint8_t value;
    } const cases[] = {
        {"magic", 0, 'X'},          {"magic last byte", 3, 'G'}, {"kind 0", 4, 0},
        {"kind 4", 4, 4},           {"reserved byte 5", 5, 1},   {"reserved byte 15", 15, 1},
    };
    for (const auto& c : cases) {
        uint8_t bytes[fwcipher::kHeaderLen];
        std::memcpy(bytes, good, sizeof bytes);
        // Only one byte of a valid header is changed in each case, so a refusal can be put down to
        // that byte.
        bytes[c.offset] = c.value;
        EXPECT_FALSE(fwcipher::parse_header(bytes, sizeof bytes)) << c.fault;
    }
    EXPECT_FALSE(fwcipher::parse_header(good, fwcipher::kHeaderLen - 1)) << "short";
    EXPECT_FALSE(fwcipher::parse_header(nullptr, 0)) << "null";
    // Lengths of zero, of less than one cipher block, and of one byte over a multiple of 16.
    for (uint32_t length : {0u, 15u, 0x2D001u}) {
        uint8_t bytes[fwcipher::kHeaderLen];
        fwcipher::put_header({fwcipher::ImageKind::Application, 0x0307, length}, bytes);
        EXPECT_FALSE(fwcipher::parse_header(bytes, sizeof bytes)) << "length " << length;
    }
    // What random ciphertext looks like to a parser.
    const std::vector<uint8_t> noise = random_bytes(16, 11);
    EXPECT_FALSE(fwcipher::parse_header(noise.data(), noise.size()));
}

}  // namespace
