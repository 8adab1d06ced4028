// Pulls the committed release bundle into .rodata. Each bundle file is the
// image followed by its 4-byte little-endian checksum, so the checksum lands
// directly after the image's last byte, as the images' users expect.
#include "firmware/images.h"

#ifndef RAMSELQ_FW_BUNDLE_DIR
#error "RAMSELQ_FW_BUNDLE_DIR must name the directory of the release bundle"
#endif

#define RAMSELQ_STR2(x) #x
#define RAMSELQ_STR(x) RAMSELQ_STR2(x)

// name, its size, then the checksum symbol over the 4 bytes after it.
#define RAMSELQ_EMBED(name, size)                                                  \
    ".pushsection .rodata\n"                                                       \
    ".balign 16\n"                                                                 \
    ".globl " #name "\n"                                                           \
    ".type " #name ", @object\n"                                                   \
    ".size " #name ", " RAMSELQ_STR(size) "\n" #name ":\n"                         \
    ".incbin \"" RAMSELQ_FW_BUNDLE_DIR "/" #name ".bin\", 0, " RAMSELQ_STR(size) "\n" \
    ".globl " #name "_chksum\n"                                                    \
    ".type " #name "_chksum, @object\n"                                            \
    ".size " #name "_chksum, 4\n" #name "_chksum:\n"                               \
    ".incbin \"" RAMSELQ_FW_BUNDLE_DIR "/" #name ".bin\", " RAMSELQ_STR(size) ", 4\n" \
    ".popsection\n"

// Sizes spelled as literals: the assembler sees the text, not the constants.
static_assert(fw_AesImage_size == 0x2D000 && blfw_AesImage_size == 0x4000 &&
              boot_AesImage_size == 0x2000);

__asm__(RAMSELQ_EMBED(fw_AesImage, 0x2D000)
        RAMSELQ_EMBED(blfw_AesImage, 0x4000)
        RAMSELQ_EMBED(boot_AesImage, 0x2000));
