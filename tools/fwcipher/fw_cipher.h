// Enciphering of the adapter's firmware images, shared by the packer (which
// makes the release bundle) and the adapter emulator (which deciphers what the
// tool writes into its flash). The shipped tool never links this: it sends the
// images exactly as stored and never holds the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fwcipher {

// Kinds of image, as recorded in the plaintext header.
enum class ImageKind : uint8_t {
    Application = 1,
    BootloaderUpdater = 2,
    Bootloader = 3,
};

// Plaintext header at offset 0 of every image (little-endian).
struct ImageHeader {
    ImageKind kind;
    uint16_t version;  // application 0x0307; bootloader (and the one an updater installs) 0x0205
    uint32_t length;   // bytes of the whole image, header included
};

// Header layout (16 bytes, the first cipher block of the plaintext):
//   Offset | Length | Description
//   0      | 4      | magic "RSQF"
//   4      | 1      | kind (ImageKind)
//   5      | 1      | 0
//   6      | 2      | version
//   8      | 4      | length of the whole image
//   12     | 4      | 0
constexpr size_t kHeaderLen = 16;
constexpr unsigned char kHeaderMagic[4] = {'R', 'S', 'Q', 'F'};
constexpr size_t kOffKind = 4;
constexpr size_t kOffVersion = 6;
constexpr size_t kOffLength = 8;

// Writes the header of a plaintext image into out[0, kHeaderLen).
void put_header(const ImageHeader& header, uint8_t* out);

// Reads the header of a deciphered image; nullopt when it is not one.
std::optional<ImageHeader> parse_header(const uint8_t* plain, size_t len);

// Deciphers bytes [offset, offset + len) of an enciphered image whose
// ciphertext starts at image (earlier bytes are read for chaining).
// offset and len are multiples of 16.
void decipher(const uint8_t* image, uint32_t offset, uint32_t len, uint8_t* plain_out);

// Enciphers a whole plaintext image; len is a multiple of 16.
void encipher(const uint8_t* plain, uint32_t len, uint8_t* out);

// The checksum the adapter reports over len programmed (deciphered) bytes.
uint32_t checksum(const uint8_t* plain, uint32_t len);

}  // namespace fwcipher
