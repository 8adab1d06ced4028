/*
 * Packs the adapter's three EEPROM records into one fixed-size image and writes it out; the same
 * image is read back, checked and listed. A backup goes from Capture through Pack and FolderFor to
 * Save, which opens each folder from its parent and leaves the writing to SaveIn. Reading goes the
 * other way: List walks the serial folders and hands each regular file to Load, which fills the
 * image and names the first check it fails. File is both the memory and the disk layout, so any
 * change to it changes the format. No state is kept between calls.
 */
#include "app/files/settings_backup.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "app/files/state_folder.h"
#include "app/files/support_log.h"
#include "firmware/release.h"

namespace settings_backup {

namespace fs = std::filesystem;

namespace {

// A name that is safe as one path component, whatever a foreign record holds.
std::string FolderName(const std::string& serial) {
    // Replaces byte by byte, so "AB/1.2" becomes "AB_1_2". Dots and separators cannot survive,
    // which rules out ".." and nested paths.
    std::string name;
    for (char c : serial) {
        const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                          c == '_';
        name += safe ? c : '_';
    }
    return name.empty() ? kUnknownSerial : name;
}

std::string Failed(const std::string& what, const fs::path& path, const std::string& error) {
    return what + " " + state_folder::Utf8(path) + ": " + error;
}

// "20261214T154509Z"
std::string FileTime(int64_t time) { return state_folder::UtcText(time, "%Y%m%dT%H%M%SZ"); }

// Writes file into folder.
fs::path SaveIn(const state_folder::Folder& folder, const File& file, std::string& why) {
    using state_folder::Outcome;
    // The time stored in the file names it, not the clock at the moment of writing.
    const std::string stem = FileTime(file.time);
    // Never an existing file, never through a link: a name left behind by a
    // process that died takes the next one.
    std::string temp;
    std::string error;
    Outcome made = Outcome::NameTaken;
    // Starting from NameTaken makes the first pass run; only that outcome earns another number.
    // After 100 taken names the loop gives up and reports the last error.
    for (int n = 0; made == Outcome::NameTaken && n < 100; ++n) {
        temp = "." + stem + ".tmp-" + std::to_string(state_folder::ProcessId()) + "-" + std::to_string(n);
        made = folder.WriteNew(temp, &file, sizeof file, error);
    }
    if (made != Outcome::Done) {
        why = Failed(made == Outcome::NotWritten ? "cannot write" : "cannot create", folder.Path() / temp, error);
        return {};
    }
    // The name never replaces a backup already there: two backups in the
    // same second get a number.
    std::string name;
    // The first try has no suffix: "20261214T154509Z.rqsettings", then
    // "20261214T154509Z-2.rqsettings", up to "-100".
    for (int n = 1;; ++n) {
        name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + kExtension;
        const Outcome named = folder.Rename(temp, name, error);
        if (named == Outcome::Done) break;
        if (named != Outcome::NameTaken || n == 100) {
            why = Failed("cannot name", folder.Path() / name, error);
            // A refused rename leaves the temporary file in place, so it has to be removed here.
            folder.Remove(temp);
            return {};
        }
    }
    // WriteNew flushed only the contents; the new name is an entry of the folder and needs its own
    // flush.
    folder.Sync();
    return folder.Path() / name;
}

}  // namespace

// Stops at the first failed read, leaving snap only partly filled, so snap is fit for Pack only
// after a 0.
int Capture(hid_device* dev, Snapshot& snap) {
    if (const int res = eeprom::read_record(dev, snap.lens, eeprom::kLensInfoAddr); res < 0) return res;
    if (const int res = eeprom::read_record(dev, snap.expert, eeprom::kExpertAddr); res < 0) return res;
    if (const int res = eeprom::read_record(dev, snap.sys_cfg, eeprom::kSysCfgAddr); res < 0) return res;
    return 0;
}

File Pack(const Snapshot& snap, const std::string& serial, uint16_t boot_ver, int64_t time) {
    File f;
    // Clears the reserved fields and the tail of the serial too: the checksum covers them, and
    // SerialOf relies on the NUL padding.
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.magic, kMagic, sizeof f.magic);
    f.format_ver = kFormatVersion;
    // A serial of 16 or more characters fills the field without a NUL; a longer one is cut.
    std::memcpy(f.serial, serial.data(), std::min(serial.size(), sizeof f.serial));
    // The release only from a record that says it is one.
    f.release_ver = snap.sys_cfg.sign == SA_EEPROM_SYS_CFG_SIGN ? snap.sys_cfg.release_ver : 0;
    f.boot_ver = boot_ver;
    // One byte each for minor and patch: 2.1.3 would be stored as 0x020103.
    f.tool_ver = static_cast<uint32_t>(SA_TOOL_VER_MAJOR << 16 | SA_TOOL_VER_MINOR << 8 | SA_TOOL_VER_PATCH);
    f.time = time;
    std::copy(std::begin(kPlaces), std::end(kPlaces), f.places);
    f.lens = snap.lens;
    f.expert = snap.expert;
    f.sys_cfg = snap.sys_cfg;
    // Must come last, since the sum covers every field set above.
    f.crc32 = FileChecksum(f);
    return f;
}

uint32_t FileChecksum(const File& file) {
    return static_cast<uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(&file), offsetof(File, crc32)));
}

fs::path Directory() {
    const fs::path state = support_log::Directory();
    // The empty path is passed on rather than joined, which would give a relative "backups"; Save
    // turns it into a reason.
    return state.empty() ? fs::path() : state / kDirName;
}

bool NamesNoAdapter(const File& file) { return SerialOf(file) == kUnknownSerial; }

std::string FolderFor(const File& file, const std::wstring& usb_serial, const std::string& location) {
    if (!NamesNoAdapter(file)) return FolderName(SerialOf(file));
    std::string usb;
    // The range test comes before the cast, so no wide character is cut down to an unrelated byte.
    // A space becomes '_' as well.
    for (const wchar_t c : usb_serial) usb += c > 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
    const std::string tail = !usb.empty()        ? "usb-" + usb
                             : !location.empty() ? "at-" + location
                                                 : FileTime(file.time) + "-" + std::to_string(state_folder::ProcessId());
    // The location has not been filtered yet, so the whole name is: "1-2:1.0" ends up as
    // "000000000000-at-1-2_1_0".
    return FolderName(std::string(kUnknownSerial) + "-" + tail);
}

fs::path Save(const fs::path& dir, const File& file, std::string& why, const std::string& folder_name) {
    if (dir.empty()) {
        why = state_folder::NoStateHomeReason();
        return {};
    }
    // The tool's state folder holds the backups folder; both must be the
    // user's alone, or someone else could swap what is written into them.
    const state_folder::Folder state = state_folder::Open(dir.parent_path(), why);
    if (!state.IsOpen()) return {};
    const state_folder::Folder backups = state_folder::OpenIn(state, dir.filename(), why);
    if (!backups.IsOpen()) return {};
    // Filtering a name from FolderFor again leaves it unchanged; a name from elsewhere is made a
    // single component here.
    const state_folder::Folder folder =
        state_folder::OpenIn(backups, folder_name.empty() ? FolderName(SerialOf(file)) : FolderName(folder_name), why);
    if (!folder.IsOpen()) return {};
    return SaveIn(folder, file, why);
}

Fault Load(const fs::path& path, File& file, std::string& why) {
    // Without waiting: a FIFO or a device under a backup's name must not
    // hang the tool; only a regular file is read.
    const state_folder::ReadOnlyFile opened = state_folder::OpenRegularFile(path);
    if (opened.not_regular) {
        why = "cannot read " + state_folder::Utf8(path) + ": not a regular file";
        return Fault::Unreadable;
    }
    if (!opened.file) {
        why = Failed("cannot open", path, opened.error);
        return Fault::Unreadable;
    }
    std::FILE* in = opened.file;
    // After a short read the rest of the image is zero instead of the caller's old bytes.
    std::memset(&file, 0, sizeof file);
    const std::size_t got = std::fread(&file, 1, sizeof file, in);
    // A file of exactly the right size has not hit its end yet; one more read tells it from a
    // longer one. That read can fail too, so ferror is asked afterwards.
    const bool longer = got == sizeof file && std::fgetc(in) != EOF;
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        why = "cannot read " + state_folder::Utf8(path);
        return Fault::Unreadable;
    }
    // Magic before size: a cut-off backup counts as Damaged, while some other short file is
    // Foreign.
    if (got < sizeof kMagic || std::memcmp(file.magic, kMagic, sizeof kMagic) != 0) {
        why = "not a Ramsel-Q settings backup";
        return Fault::Foreign;
    }
    if (got != sizeof file || longer) {
        why = "the file is " + std::string(longer ? "longer" : "shorter") + " than a backup";
        return Fault::Damaged;
    }
    if (file.crc32 != FileChecksum(file)) {
        why = "its checksum does not match";
        return Fault::Damaged;
    }
    // Reached only with a matching checksum, so a differing number here was written that way, not
    // caused by a flipped bit.
    if (file.format_ver != kFormatVersion) {
        why = "format version " + std::to_string(file.format_ver) + ", this tool reads " +
              std::to_string(kFormatVersion);
        return Fault::Damaged;
    }
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        if (file.places[i].addr != kPlaces[i].addr || file.places[i].len != kPlaces[i].len) {
            why = "record " + std::to_string(i + 1) + " is not where the adapter keeps it";
            return Fault::Damaged;
        }
    }
    const sa_eeprom_expert_t& x = file.expert;
    if (x.sign != SA_EEPROM_EXPERT_SIGN || x.crc != eeprom::record_sum(&x, sizeof x, x.length)) {
        why = "its expert settings record fails its tag or sum";
        return Fault::Damaged;
    }
    // Only the table's header is checked; single entries are judged by LensEntryDamaged. The
    // system record is not checked, as Pack accepts an unsound one and notes release 0 for it.
    if (!LensHeaderSound(file.lens)) {
        why = "its lens table fails its tag or layout";
        return Fault::Damaged;
    }
    return Fault::None;
}

bool LensHeaderSound(const sa_eeprom_lens_info_tbl_t& table) {
    return table.sign == SA_EEPROM_LENS_INFO_SIGN && table.ver <= SA_EEPROM_LENS_INFO_VER;
}

int LensEntriesInUse(const sa_eeprom_lens_info_tbl_t& table) {
    // The older layouts held ten entries, so "all" meant ten there.
    const int entries = static_cast<int>(table.ver < SA_EEPROM_LENS_INFO_VER ? SA_EEPROM_LENS_INFO_OLD_ENTRIES
                                                                             : SA_EEPROM_LENS_INFO_ENTRIES);
    if (table.count & SA_EEPROM_LENS_INFO_COUNT_ALL) return entries;
    // A count of 12 in an older layout gives 10.
    return std::min<int>(table.count, entries);
}

bool LensEntryEmpty(const sa_eeprom_lens_info_t& entry) {
    const auto* p = reinterpret_cast<const unsigned char*>(&entry);
    return std::all_of(p, p + sizeof entry, [](unsigned char b) { return b == 0xFF; });
}

bool LensEntryDamaged(const sa_eeprom_lens_info_t& entry) {
    // Emptiness is tested first, so an erased slot is not reported as damaged whatever its check
    // byte works out to.
    return !LensEntryEmpty(entry) && sa_eeprom_lens_entry_crc(entry) != entry.crc;
}

std::string SerialOf(const File& file) {
    return PrintableText(std::string(file.serial, strnlen(file.serial, sizeof file.serial)));
}

std::string PrintableText(const std::string& text) {
    std::string shown = text;
    // Bytes from 0x80 up are replaced whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E). A multi-byte character shows as one '?' per byte.
    for (char& c : shown)
        if (c < 0x20 || c > 0x7E) c = '?';
    return shown;
}

std::string TimeText(int64_t time) { return state_folder::UtcText(time, "%Y-%m-%d %H:%M:%S UTC"); }

std::vector<Listed> List(const fs::path& dir) {
    std::vector<Listed> found;
    std::error_code ec;
    for (fs::directory_iterator serials(dir, ec), end; !ec && serials != end; serials.increment(ec)) {
        // Links are not followed: what is listed lies in the tool's own folder.
        if (!serials->is_directory(ec) || serials->is_symlink(ec)) continue;
        for (fs::directory_iterator files(serials->path(), ec); !ec && files != end; files.increment(ec)) {
            const fs::path& p = files->path();
            // SaveIn's temporary names start with a dot, so leftovers of an interrupted save are
            // not listed.
            if (p.extension() != kExtension || p.filename().native().front() == '.') continue;
            Listed l;
            l.path = p;
            // symlink_status looks at the entry itself, so a link to a regular file is listed as
            // unreadable and not followed.
            if (files->symlink_status(ec).type() == fs::file_type::regular) {
                l.fault = Load(p, l.file, l.why);
            } else {
                l.fault = Fault::Unreadable;
                l.why = "not a regular file";
            }
            found.push_back(std::move(l));
        }
        // The outer loop tests the same ec; without this, one unreadable folder would end the
        // whole listing.
        ec.clear();
    }
    // By serial, then by time; files that are not sound at the end of their folder.
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
        // false sorts before true, which puts sound files first. The path settles equal times,
        // such as the 0 of files that were not read.
        const auto key = [](const Listed& l) {
            return std::make_tuple(l.path.parent_path(), l.fault != Fault::None, l.file.time, l.path);
        };
        return key(a) < key(b);
    });
    return found;
}

}  // namespace settings_backup
