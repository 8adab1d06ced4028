// ramsel-q-fwpack [--release N] [--app-version N] [--boot-version N] [--mark-real] <output-dir>
//
// Builds the three plaintext images of a made-up release (a header, then a
// body of seeded pseudo-random bytes, the same on every run), enciphers them
// and writes the release folder: <name>.bin holding the enciphered image
// followed by the 4-byte little-endian CRC-32 of its plaintext, and the
// manifest release.manifest that the build reads (firmware/firmware_release.cmake).
//
// Without options it makes the release committed in firmware/bundle. Other
// numbers make another release for the tests. Only our emulator accepts these
// images, so the manifest marks them a test release; --mark-real leaves that
// mark off, for tests of a build without the test release's gate.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/byte_order.h"
#include "firmware/images.h"
#include "tools/fwcipher/fw_cipher.h"

namespace {

// The release committed in firmware/bundle: V1.19, application V3.7,
// bootloader V2.5.
struct Release {
    uint32_t release_ver = 0x30113;
    uint16_t app_ver = 0x0307;
    uint16_t boot_ver = 0x0205;
    bool test = true;
};

// How one image of the release is made: its name, its header and the seed of
// its body.
struct ImageRecipe {
    const char* name;
    fwcipher::ImageKind kind;
    uint16_t version;
    uint32_t size;
};

// The updater carries the bootloader it installs, hence the bootloader's version.
std::vector<ImageRecipe> recipes(const Release& r) {
    return {
        {"fw_AesImage", fwcipher::ImageKind::Application, r.app_ver, fw_AesImage_size},
        {"blfw_AesImage", fwcipher::ImageKind::BootloaderUpdater, r.boot_ver, blfw_AesImage_size},
        {"boot_AesImage", fwcipher::ImageKind::Bootloader, r.boot_ver, boot_AesImage_size},
    };
}

// Another version gives another body: 0x0307'0001'A5A5'0001 for the
// application V3.7.
uint64_t seed_of(const ImageRecipe& recipe) {
    const uint64_t kind = static_cast<uint64_t>(recipe.kind);
    return (uint64_t{recipe.version} << 48) | (kind << 32) | 0xA5A5'0000ull | kind;
}

// splitmix64: fixed output for a fixed seed on every platform.
uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
}

std::vector<uint8_t> plaintext(const ImageRecipe& recipe) {
    std::vector<uint8_t> plain(recipe.size);
    fwcipher::put_header({recipe.kind, recipe.version, recipe.size}, plain.data());
    uint64_t state = seed_of(recipe);
    for (size_t i = fwcipher::kHeaderLen; i < plain.size(); i += 8) {
        const uint64_t r = next_random(state);
        for (size_t b = 0; b < 8 && i + b < plain.size(); ++b)
            plain[i + b] = static_cast<uint8_t>(r >> (8 * b));
    }
    return plain;
}

bool write_bundle_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string manifest(const Release& r) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "# Firmware release for ramsel-q-update, written by ramsel-q-fwpack.\n"
                  "# Made-up images enciphered with the emulator's key: %s.\n"
                  "release = 0x%08X\n"
                  "app_version = 0x%04X\n"
                  "boot_version = 0x%04X\n"
                  "test_release = %s\n",
                  r.test ? "only the simulated adapter accepts them"
                         : "marked for real adapters only to test a build without the test release's gate",
                  r.release_ver, r.app_ver, r.boot_ver, r.test ? "yes" : "no");
    return text;
}

// A number of at most max, decimal or 0x hexadecimal.
bool parse_number(const char* text, uint32_t max, uint32_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v > max) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--release N] [--app-version N] [--boot-version N] [--mark-real] <output-dir>\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Release release;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        uint32_t v = 0;
        if (a == "--mark-real") {
            release.test = false;
        } else if ((a == "--release" || a == "--app-version" || a == "--boot-version") && i + 1 < argc) {
            if (!parse_number(argv[++i], a == "--release" ? 0xFFFF'FFFFu : 0xFFFFu, v)) return usage(argv[0]);
            if (a == "--release") release.release_ver = v;
            else if (a == "--app-version") release.app_ver = static_cast<uint16_t>(v);
            else release.boot_ver = static_cast<uint16_t>(v);
        } else if (dir.empty() && !a.empty() && a[0] != '-') {
            dir = a;
        } else {
            return usage(argv[0]);
        }
    }
    if (dir.empty()) return usage(argv[0]);
    for (const ImageRecipe& recipe : recipes(release)) {
        const std::vector<uint8_t> plain = plaintext(recipe);
        std::vector<uint8_t> bundle(recipe.size + 4);
        fwcipher::encipher(plain.data(), recipe.size, bundle.data());
        const uint32_t sum = fwcipher::checksum(plain.data(), recipe.size);
        le::put_u32(bundle.data() + recipe.size, sum);

        // Prove the image deciphers back before it is released.
        std::vector<uint8_t> back(recipe.size);
        fwcipher::decipher(bundle.data(), 0, recipe.size, back.data());
        if (back != plain || !fwcipher::parse_header(back.data(), back.size())) {
            std::fprintf(stderr, "%s: does not decipher back\n", recipe.name);
            return 1;
        }

        const std::string path = dir + "/" + recipe.name + ".bin";
        if (!write_bundle_file(path, bundle)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %u bytes, kind %u, version 0x%04X, checksum 0x%08X\n", path.c_str(),
                    recipe.size, static_cast<unsigned>(recipe.kind), recipe.version, sum);
    }
    const std::string text = manifest(release);
    const std::string path = dir + "/release.manifest";
    if (!write_bundle_file(path, std::vector<uint8_t>(text.begin(), text.end()))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: release 0x%08X%s\n", path.c_str(), release.release_ver, release.test ? ", test release" : "");
    return 0;
}
