// Pulls the committed release bundle into .rodata. Each bundle file is the
// image followed by its 4-byte little-endian checksum, so the checksum lands
// directly after the image's last byte, as the images' users expect.
#include "firmware/images.h"

#ifndef RAMSELQ_FW_BUNDLE_DIR
#error "RAMSELQ_FW_BUNDLE_DIR must name the directory of the release bundle"
#endif

#define RAMSELQ_STR2(x) #x
#define RAMSELQ_STR(x) RAMSELQ_STR2(x)

// The object format's own directives: ELF names a symbol's type and size,
// PE/COFF (Windows) has neither, nor a section stack, and calls its
// read-only section .rdata.
#if defined(__ELF__)
#define RAMSELQ_RODATA ".pushsection .rodata\n"
#define RAMSELQ_OBJECT(name, size) ".type " #name ", @object\n.size " #name ", " RAMSELQ_STR(size) "\n"
#define RAMSELQ_END ".popsection\n"
#else
#define RAMSELQ_RODATA ".section .rdata,\"dr\"\n"
#define RAMSELQ_OBJECT(name, size) ""
// No section stack: back to the text section, where the file began.
#define RAMSELQ_END ".text\n"
#endif

// name, its size, then the checksum symbol over the 4 bytes after it.
#define RAMSELQ_EMBED(name, size)                                                  \
    RAMSELQ_RODATA                                                                 \
    ".balign 16\n"                                                                 \
    ".globl " #name "\n"                                                           \
    RAMSELQ_OBJECT(name, size) #name ":\n"                                         \
    ".incbin \"" RAMSELQ_FW_BUNDLE_DIR "/" #name ".bin\", 0, " RAMSELQ_STR(size) "\n" \
    ".globl " #name "_chksum\n"                                                    \
    RAMSELQ_OBJECT(name##_chksum, 4) #name "_chksum:\n"                            \
    ".incbin \"" RAMSELQ_FW_BUNDLE_DIR "/" #name ".bin\", " RAMSELQ_STR(size) ", 4\n" \
    RAMSELQ_END

// Sizes spelled as literals: the assembler sees the text, not the constants.
static_assert(fw_AesImage_size == 0x2D000 && blfw_AesImage_size == 0x4000 &&
              boot_AesImage_size == 0x2000);

__asm__(RAMSELQ_EMBED(fw_AesImage, 0x2D000)
        RAMSELQ_EMBED(blfw_AesImage, 0x4000)
        RAMSELQ_EMBED(boot_AesImage, 0x2000));
