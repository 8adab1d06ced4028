// The firmware release the tool carries: three enciphered images, each
// followed in memory by its 32-bit checksum, compiled in as read-only data.
// The tool sends them as stored and never interprets their bytes.
#pragma once

#include <cstdint>

constexpr uint32_t fw_AesImage_size = 0x2D000;    // application
constexpr uint32_t blfw_AesImage_size = 0x4000;   // bootloader updater
constexpr uint32_t boot_AesImage_size = 0x2000;   // bootloader (only its checksum is used)

extern "C" {
extern const unsigned char fw_AesImage[];
extern const unsigned int fw_AesImage_chksum;
extern const unsigned char blfw_AesImage[];
extern const unsigned int blfw_AesImage_chksum;
extern const unsigned char boot_AesImage[];
extern const unsigned int boot_AesImage_chksum;
}
