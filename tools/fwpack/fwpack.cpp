// ramsel-q-fwpack <output-dir>
//
// Builds the three plaintext images of the release (a header, then a body of
// seeded pseudo-random bytes, the same on every run), enciphers them and
// writes the release bundle: <name>.bin holding the enciphered image followed
// by the 4-byte little-endian CRC-32 of its plaintext.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/byte_order.h"
#include "firmware/images.h"
#include "firmware/release.h"
#include "tools/fwcipher/fw_cipher.h"

namespace {

// How one image of the release is made: its name, its header and the seed of
// its body.
struct ImageRecipe {
    const char* name;
    fwcipher::ImageKind kind;
    uint16_t version;
    uint32_t size;
    uint64_t seed;
};

// The updater carries the bootloader it installs, hence the bootloader's version.
const ImageRecipe kRecipes[] = {
    {"fw_AesImage", fwcipher::ImageKind::Application, SA_TOOL_APP_VER, fw_AesImage_size,
     0x0307'0001'A5A5'0001ull},
    {"blfw_AesImage", fwcipher::ImageKind::BootloaderUpdater, SA_BUNDLE_BOOT_VER,
     blfw_AesImage_size, 0x0205'0002'A5A5'0002ull},
    {"boot_AesImage", fwcipher::ImageKind::Bootloader, SA_BUNDLE_BOOT_VER, boot_AesImage_size,
     0x0205'0003'A5A5'0003ull},
};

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
    uint64_t state = recipe.seed;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output-dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const ImageRecipe& recipe : kRecipes) {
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
    return 0;
}
