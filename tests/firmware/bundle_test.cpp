// The release bundle: what the packer makes, what is committed, and what the
// program carries compiled in must be the same bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/byte_order.h"
#include "firmware/images.h"
#include "firmware/release.h"
#include "tools/fwcipher/fw_cipher.h"

namespace fs = std::filesystem;

namespace {

struct BundleImage {
    const char* name;
    const unsigned char* embedded;
    const unsigned int* embedded_chksum;
    uint32_t size;
    fwcipher::ImageKind kind;
    uint16_t version;
};

const BundleImage kImages[] = {
    {"fw_AesImage", fw_AesImage, &fw_AesImage_chksum, fw_AesImage_size, fwcipher::ImageKind::Application,
     SA_TOOL_APP_VER},
    {"blfw_AesImage", blfw_AesImage, &blfw_AesImage_chksum, blfw_AesImage_size,
     fwcipher::ImageKind::BootloaderUpdater, SA_BUNDLE_BOOT_VER},
    {"boot_AesImage", boot_AesImage, &boot_AesImage_chksum, boot_AesImage_size, fwcipher::ImageKind::Bootloader,
     SA_BUNDLE_BOOT_VER},
};

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kCommitted = RAMSELQ_FW_BUNDLE_DIR;

// The program's images are the committed files, the checksum in memory
// directly after the image's last byte.
TEST(FirmwareBundle, EmbeddedImagesAreTheCommittedFiles) {
    for (const BundleImage& img : kImages) {
        SCOPED_TRACE(img.name);
        const std::vector<uint8_t> file = read_file(kCommitted / (std::string(img.name) + ".bin"));
        ASSERT_EQ(file.size(), img.size + 4u);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + img.size, img.embedded));
        EXPECT_EQ(*img.embedded_chksum, le::get_u32(file.data() + img.size));
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(img.embedded_chksum), img.embedded + img.size);
    }
}

// Deciphered, each image is of its kind and release, and its stored checksum
// is the one an adapter computes over what it programmed.
TEST(FirmwareBundle, ImagesDecipherToTheirRelease) {
    for (const BundleImage& img : kImages) {
        SCOPED_TRACE(img.name);
        std::vector<uint8_t> plain(img.size);
        fwcipher::decipher(img.embedded, 0, img.size, plain.data());
        const auto header = fwcipher::parse_header(plain.data(), plain.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, img.kind);
        EXPECT_EQ(header->version, img.version);
        EXPECT_EQ(header->length, img.size);
        EXPECT_EQ(fwcipher::checksum(plain.data(), img.size), *img.embedded_chksum);
    }
    EXPECT_NE(fw_AesImage_chksum, blfw_AesImage_chksum);
    EXPECT_NE(blfw_AesImage_chksum, boot_AesImage_chksum);
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ramselq-fwpack-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

int run_packer(const fs::path& out_dir) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(RAMSELQ_FWPACK, RAMSELQ_FWPACK, out_dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FirmwareBundle, PackerReproducesTheCommittedBundle) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(run_packer(dir.path()), 0);
    for (const BundleImage& img : kImages) {
        const std::string file = std::string(img.name) + ".bin";
        const std::vector<uint8_t> made = read_file(dir.path() / file);
        ASSERT_EQ(made.size(), img.size + 4u) << file;
        EXPECT_TRUE(made == read_file(kCommitted / file)) << file << " differs from the committed one";
    }
}

TEST(FirmwareBundle, PackerFailsOnAnUnwritableDirectory) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    EXPECT_NE(run_packer(dir.path() / "missing"), 0);
}

}  // namespace
