// hidapi.dll, std::thread, zlib and OpenSSL's AES in one console program.
// Prints what each gave and exits with status 3 when all are right, so the
// caller sees that a status other than 0 comes through Wine.
#include <hidapi/hidapi.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// NIST SP 800-38A, F.1.1 and F.2.1: the first block of AES-128 ECB and CBC.
constexpr std::array<unsigned char, 16> kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr std::array<unsigned char, 16> kIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                               0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr std::array<unsigned char, 16> kPlain = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                                  0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
constexpr std::array<unsigned char, 16> kEcb = {0x3a, 0xd7, 0x7b, 0xb4, 0x0d, 0x7a, 0x36, 0x60,
                                                0xa8, 0x9e, 0xca, 0xf3, 0x24, 0x66, 0xef, 0x97};
constexpr std::array<unsigned char, 16> kCbc = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                                                0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};

bool aes_block(const EVP_CIPHER* cipher, const unsigned char* iv, const std::array<unsigned char, 16>& want) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::array<unsigned char, 32> out{};
    int len = 0;
    int tail = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey.data(), iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &len, kPlain.data(), static_cast<int>(kPlain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, out.data() + len, &tail) == 1 && len + tail == 16 &&
              std::memcmp(out.data(), want.data(), want.size()) == 0;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

int main() {
    bool ok = true;

    // Wine 8's cfgmgr32 lacks CM_Get_Device_Interface_PropertyW, which
    // hid_init looks up: under Wine it fails and enumerates nothing, on
    // Windows it works. Either way the calls go through hidapi.dll.
    if (hid_init() != 0) std::printf("hid_init: %ls\n", hid_error(nullptr));
    int adapters = 0;
    hid_device_info* devices = hid_enumerate(0x1fc9, 0x0083);
    for (hid_device_info* d = devices; d; d = d->next) ++adapters;
    hid_free_enumeration(devices);
    std::printf("hidapi %s: %d adapter(s) 1fc9:0083\n", hid_version_str(), adapters);
    if (hid_exit() != 0) ok = false;

    // zlib's check value of "123456789" is cbf43926, computed off the main thread.
    unsigned long crc = 0;
    std::thread worker([&crc] {
        const char digits[] = "123456789";
        crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(digits), 9);
    });
    worker.join();
    std::printf("zlib %s: crc32 %08lx from a std::thread\n", zlibVersion(), crc);
    ok = ok && crc == 0xcbf43926UL;

    const bool ecb = aes_block(EVP_aes_128_ecb(), nullptr, kEcb);
    const bool cbc = aes_block(EVP_aes_128_cbc(), kIv.data(), kCbc);
    std::printf("%s: aes-128-ecb %s, aes-128-cbc %s\n", OpenSSL_version(OPENSSL_VERSION), ecb ? "ok" : "WRONG",
                cbc ? "ok" : "WRONG");
    ok = ok && ecb && cbc;

    const nlohmann::json summary = {{"adapters", adapters}, {"ok", ok}};
    std::printf("%s\n", summary.dump().c_str());
    return ok ? 3 : 1;
}
