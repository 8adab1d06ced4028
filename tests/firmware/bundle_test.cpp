// The release bundle: what the packer makes, what is committed, and what the
// program carries compiled in must be the same bytes; the manifest beside the
// images is the packer's too, and another release the packer makes differs
// from the committed one in every file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter/byte_order.h"
#include "common/process.h"
#include "common/scratch_dir.h"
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
const fs::path kConfigured = RAMSELQ_FIRMWARE_DIR;

std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// The program's images are the files of the release folder it was configured
// with, the checksum in memory directly after the image's last byte.
TEST(FirmwareBundle, EmbeddedImagesAreTheConfiguredFiles) {
    for (const BundleImage& img : kImages) {
        SCOPED_TRACE(img.name);
        const std::vector<uint8_t> file = read_file(kConfigured / (std::string(img.name) + ".bin"));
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

// The packer's status; its report of each file is kept for a failure's message.
ProgramRun RunPacker(const fs::path& out_dir, std::vector<std::string> options = {}) {
    options.push_back(out_dir.string());
    return RunProgram(RAMSELQ_FWPACK, options);
}

TEST(FirmwareBundle, PackerReproducesTheCommittedBundle) {
    const ScratchDir dir("ramselq-fwpack-");
    ASSERT_FALSE(dir.path().empty());
    const ProgramRun packed = RunPacker(dir.path());
    ASSERT_EQ(packed.status, 0) << packed.Text();
    for (const BundleImage& img : kImages) {
        const std::string file = std::string(img.name) + ".bin";
        const std::vector<uint8_t> made = read_file(dir.path() / file);
        ASSERT_EQ(made.size(), img.size + 4u) << file;
        EXPECT_TRUE(made == read_file(kCommitted / file)) << file << " differs from the committed one";
    }
    EXPECT_EQ(read_text(dir.path() / "release.manifest"), read_text(kCommitted / "release.manifest"));
}

// Another release of the packer: its numbers in its manifest and in its
// images' headers, bodies unlike the committed release's, and the mark of a
// test release only when it is one.
TEST(FirmwareBundle, PackerMakesAnotherReleaseFromItsNumbers) {
    struct Case {
        std::vector<std::string> options;
        const char* manifest;
    };
    const Case cases[] = {
        {{"--release", "0x00030114", "--app-version", "0x0308", "--boot-version", "0x0206"},
         "release = 0x00030114\napp_version = 0x0308\nboot_version = 0x0206\ntest_release = yes\n"},
        {{"--release", "197908", "--app-version", "776", "--boot-version", "518", "--mark-real"},
         "release = 0x00030514\napp_version = 0x0308\nboot_version = 0x0206\ntest_release = no\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        const ScratchDir dir("ramselq-fwpack-");
        ASSERT_FALSE(dir.path().empty());
        const ProgramRun packed = RunPacker(dir.path(), c.options);
        ASSERT_EQ(packed.status, 0) << packed.Text();
        const std::string manifest = read_text(dir.path() / "release.manifest");
        EXPECT_NE(manifest.find(c.manifest), std::string::npos) << manifest;
        for (const BundleImage& img : kImages) {
            SCOPED_TRACE(img.name);
            const std::vector<uint8_t> made = read_file(dir.path() / (std::string(img.name) + ".bin"));
            ASSERT_EQ(made.size(), img.size + 4u);
            std::vector<uint8_t> plain(img.size);
            fwcipher::decipher(made.data(), 0, img.size, plain.data());
            const auto header = fwcipher::parse_header(plain.data(), plain.size());
            ASSERT_TRUE(header);
            EXPECT_EQ(header->version, img.kind == fwcipher::ImageKind::Application ? 0x0308 : 0x0206);
            EXPECT_EQ(fwcipher::checksum(plain.data(), img.size), le::get_u32(made.data() + img.size));
            EXPECT_NE(le::get_u32(made.data() + img.size), *img.embedded_chksum);
            // Not the committed body under a new header.
            std::vector<uint8_t> committed(img.size);
            fwcipher::decipher(img.embedded, 0, img.size, committed.data());
            EXPECT_FALSE(std::equal(plain.begin() + fwcipher::kHeaderLen, plain.begin() + 4096,
                                    committed.begin() + fwcipher::kHeaderLen));
        }
    }
}

TEST(FirmwareBundle, PackerRefusesNumbersThatDoNotFit) {
    const std::vector<std::string> bad[] = {
        {"--app-version", "0x10000"}, {"--boot-version", "-1"}, {"--release", "0x100000000"},
        {"--release", "V1.20"},       {"--release"},            {"--colour", "blue"},
    };
    for (const auto& options : bad) {
        SCOPED_TRACE(options.front());
        const ScratchDir dir("ramselq-fwpack-");
        ASSERT_FALSE(dir.path().empty());
        const ProgramRun refused = RunPacker(dir.path(), options);
        EXPECT_EQ(refused.status, 2) << refused.Text();
        EXPECT_FALSE(fs::exists(dir.path() / "release.manifest"));
    }
}

TEST(FirmwareBundle, PackerFailsOnAnUnwritableDirectory) {
    const ScratchDir dir("ramselq-fwpack-");
    ASSERT_FALSE(dir.path().empty());
    const ProgramRun failed = RunPacker(dir.path() / "missing");
    EXPECT_NE(failed.status, 0) << failed.Text();
    EXPECT_NE(failed.status, -1) << "the packer did not start or did not end by itself";
}

}  // namespace
