// AES-128 in CBC mode without padding, the chain restarted at every 4 KiB of
// the image with IV = AES_K(offset of that 4 KiB, as a 16-byte little-endian
// number). The adapter receives an image 64 bytes at a time, so every 16-byte
// aligned range must be decipherable on its own: its chain value is either
// the derived IV (at a 4 KiB boundary) or the ciphertext block just before it.
// Restarting the chain keeps two equal 4 KiB plaintexts from enciphering to
// equal ciphertexts while bounding how far back a decipher has to look.
//
// The checksum is zlib's CRC-32 over the deciphered, unpadded image.
#include "tools/fwcipher/fw_cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <zlib.h>

#include "adapter/byte_order.h"

namespace fwcipher {
namespace {

constexpr uint32_t kAesBlock = 16;
constexpr uint32_t kChainSpan = 4096;

// The release key. It lives in this file only.
constexpr unsigned char kKey[16] = {0x5A, 0x31, 0xC4, 0x8E, 0x07, 0xB2, 0x69, 0xD3,
                                    0x1F, 0xA8, 0x44, 0xE0, 0x9B, 0x26, 0x7C, 0x53};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fwcipher: %s\n", what);
    std::abort();
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A context keyed once; each chain run then only sets its IV.
Ctx keyed(const EVP_CIPHER* cipher, bool encrypt) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, kKey, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        fail("cannot set up AES-128");
    return ctx;
}

void run(EVP_CIPHER_CTX* ctx, const uint8_t* iv, const uint8_t* in, uint32_t len, uint8_t* out) {
    int produced = 0;
    int tail = 0;
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1 ||
        EVP_CipherUpdate(ctx, out, &produced, in, static_cast<int>(len)) != 1 ||
        static_cast<uint32_t>(produced) != len || EVP_CipherFinal_ex(ctx, out + produced, &tail) != 1 ||
        tail != 0)
        fail("AES-128 failed");
}

// IV of the chain that starts at span_offset: the offset enciphered alone.
void chain_iv(EVP_CIPHER_CTX* ecb, uint32_t span_offset, uint8_t* iv) {
    uint8_t block[kAesBlock] = {};
    le::put_u32(block, span_offset);
    run(ecb, nullptr, block, kAesBlock, iv);
}

void check_aligned(uint64_t offset, uint64_t len) {
    if (offset % kAesBlock != 0 || len % kAesBlock != 0 || offset + len > UINT32_MAX)
        fail("range not aligned to the 16-byte cipher block");
}

}  // namespace

void put_header(const ImageHeader& header, uint8_t* out) {
    std::memset(out, 0, kHeaderLen);
    std::memcpy(out, kHeaderMagic, sizeof kHeaderMagic);
    out[kOffKind] = static_cast<uint8_t>(header.kind);
    le::put_u16(out + kOffVersion, header.version);
    le::put_u32(out + kOffLength, header.length);
}

std::optional<ImageHeader> parse_header(const uint8_t* plain, size_t len) {
    if (plain == nullptr || len < kHeaderLen) return std::nullopt;
    if (std::memcmp(plain, kHeaderMagic, sizeof kHeaderMagic) != 0) return std::nullopt;
    const uint8_t kind = plain[kOffKind];
    if (kind < static_cast<uint8_t>(ImageKind::Application) ||
        kind > static_cast<uint8_t>(ImageKind::Bootloader))
        return std::nullopt;
    // Reserved bytes are zero in every image the packer makes.
    if (plain[kOffKind + 1] != 0 || le::get_u32(plain + kOffLength + 4) != 0) return std::nullopt;
    ImageHeader header{static_cast<ImageKind>(kind), le::get_u16(plain + kOffVersion),
                       le::get_u32(plain + kOffLength)};
    if (header.length < kHeaderLen || header.length % kAesBlock != 0) return std::nullopt;
    return header;
}

void decipher(const uint8_t* image, uint32_t offset, uint32_t len, uint8_t* plain_out) {
    check_aligned(offset, len);
    if (len == 0) return;
    Ctx ecb = keyed(EVP_aes_128_ecb(), true);
    Ctx cbc = keyed(EVP_aes_128_cbc(), false);
    const uint32_t end = offset + len;
    for (uint32_t pos = offset; pos < end;) {
        const uint32_t span_start = pos - pos % kChainSpan;
        const uint32_t run_end = std::min(end, span_start + kChainSpan);
        uint8_t iv[kAesBlock];
        if (pos == span_start)
            chain_iv(ecb.get(), span_start, iv);
        else
            std::memcpy(iv, image + pos - kAesBlock, kAesBlock);
        run(cbc.get(), iv, image + pos, run_end - pos, plain_out + (pos - offset));
        pos = run_end;
    }
}

void encipher(const uint8_t* plain, uint32_t len, uint8_t* out) {
    check_aligned(0, len);
    if (len == 0) return;
    Ctx ecb = keyed(EVP_aes_128_ecb(), true);
    Ctx cbc = keyed(EVP_aes_128_cbc(), true);
    for (uint32_t pos = 0; pos < len; pos += kChainSpan) {
        const uint32_t run_len = std::min(len - pos, kChainSpan);
        uint8_t iv[kAesBlock];
        chain_iv(ecb.get(), pos, iv);
        run(cbc.get(), iv, plain + pos, run_len, out + pos);
    }
}

uint32_t checksum(const uint8_t* plain, uint32_t len) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    while (len > 0) {
        const uInt part = static_cast<uInt>(std::min<uint32_t>(len, 1u << 30));
        crc = crc32(crc, plain, part);
        plain += part;
        len -= part;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace fwcipher
