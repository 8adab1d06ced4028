// The backup file: its layout, the checks that refuse a damaged or foreign
// one, how it is stored (for the user alone, never replacing another) and
// how the stored ones are listed. The state folder that the backups and the
// support logs share, when someone else could meddle with it, is each
// system's own: state_folder_posix_test.cpp, state_folder_windows_test.cpp.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/files/state_folder.h"
#include "backup/backup_test_util.h"
#include "common/private_access.h"

namespace {

using namespace backup_test;
namespace fs = std::filesystem;

// Formats a byte range as lowercase pairs with single spaces between them, so 0x0a 0xff gives "0a
// ff". The caller must keep from + len within the vector, since the indexing is unchecked.
std::string Hex(const Bytes& b, std::size_t from, std::size_t len) {
    std::string s;
    // Two hex digits and the terminating zero need three of these four bytes.
    char two[4];
    for (std::size_t i = from; i < from + len; ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        s += (s.empty() ? "" : " ") + std::string(two);
    }
    return s;
}

// The size adds up as a 48-byte header, a 24-byte record table, records of 666, 10 and 64 bytes,
// and a 4-byte checksum: 816 in all. A change to one of these lengths moves every offset after it,
// here and in the load cases below.
TEST(BackupFile, HeaderAndRecordsLieWhereTheFormatSays) {
    const sb::Snapshot snap = UserSnapshot();
    const Bytes b = BytesOf(sb::Pack(snap, kSerial, kBootVer, kTime));
    ASSERT_EQ(b.size(), 816u);
    // Numbers lie low byte first: "12 01 03 00" is 0x00030112, which the listing shows as V1.18,
    // and "04 02 00 00" is 0x0204. The serial's twelve characters are padded with zeros to sixteen
    // bytes.
    EXPECT_EQ(Hex(b, 0, 48),
              "52 51 53 45 54 42 41 4b 01 00 00 00 "               // magic, version 1, reserved
              "52 51 32 30 32 36 30 30 30 37 37 37 00 00 00 00 "  // serial
              "12 01 03 00 04 02 00 00 13 01 03 00 "              // release, bootloader, tool 3.1.19
              "35 05 18 6b 00 00 00 00");                         // time
    // Three pairs of address and length, four bytes each: 0 and 666 for the lens table, 3904 and
    // 10 for the expert record, 3968 and 64 for the system record.
    EXPECT_EQ(Hex(b, 48, 24), "00 00 00 00 9a 02 00 00 40 0f 00 00 0a 00 00 00 80 0f 00 00 40 00 00 00");
    // Each record starts where the one before it ends: 72 + 666 = 738, 738 + 10 = 748, 748 + 64 =
    // 812. The checksum takes the last four bytes.
    EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 738), BytesOf(snap.lens));
    EXPECT_EQ(Bytes(b.begin() + 738, b.begin() + 748), BytesOf(snap.expert));
    EXPECT_EQ(Bytes(b.begin() + 748, b.begin() + 812), BytesOf(snap.sys_cfg));
}

TEST(BackupFile, AnUnsoundSystemRecordGivesNoRelease) {
    sb::Snapshot snap = UserSnapshot();
    // With every byte 0xFF, the record's own release field is not zero, so the zero expected below
    // can't be a plain copy of it.
    std::memset(&snap.sys_cfg, 0xFF, sizeof snap.sys_cfg);
    const sb::File f = sb::Pack(snap, sb::kUnknownSerial, kBootVer, kTime);
    EXPECT_EQ(f.release_ver, 0u);
    EXPECT_EQ(sb::SerialOf(f), "000000000000");
    EXPECT_EQ(BytesOf(f.sys_cfg), Bytes(64, 0xFF)) << "the record is kept as the adapter held it";
}

// --- loading: each check refuses what it guards against ---------------------

struct LoadCase {
    const char* name;
    void (*spoil)(Bytes&);  // changes the sound file
    bool fix_checksum;      // the spoiler's change comes with a matching file checksum
    sb::Fault fault;
    const char* why;        // part of the reason
};

// Copies the value in the machine's own byte order to an offset that need not be aligned. Callers
// name the type because it sets how many bytes change: Put<uint16_t> writes two. Nothing checks
// that they fit in the vector.
template <typename T>
void Put(Bytes& b, std::size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

// Offsets follow the layout tested above: 52 and 56 are the first record's length and the second
// record's address, 72 and 738 start the lens and expert records, and 813 is inside the checksum.
// Rows that change the file's size must leave fix_checksum false, because the repair copies a
// whole sb::File out of the bytes.
const LoadCase kLoadCases[] = {
    {"a sound file", [](Bytes&) {}, false, sb::Fault::None, ""},
    {"a flipped bit in a lens entry", [](Bytes& b) { b[100] ^= 0x01; }, false, sb::Fault::Damaged, "checksum"},
    {"a flipped bit in the checksum", [](Bytes& b) { b[813] ^= 0x80; }, false, sb::Fault::Damaged, "checksum"},
    {"cut short", [](Bytes& b) { b.resize(500); }, false, sb::Fault::Damaged, "shorter"},
    {"a byte too many", [](Bytes& b) { b.push_back(0); }, false, sb::Fault::Damaged, "longer"},
    {"another magic", [](Bytes& b) { b[7] = 'X'; }, true, sb::Fault::Foreign, "not a Ramsel-Q settings backup"},
    {"a text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, false, sb::Fault::Foreign, "not a"},
    {"an empty file", [](Bytes& b) { b.clear(); }, false, sb::Fault::Foreign, "not a"},
    {"format version 2", [](Bytes& b) { Put<uint16_t>(b, 8, 2); }, true, sb::Fault::Damaged, "format version 2"},
    {"the expert record at another address", [](Bytes& b) { Put<uint32_t>(b, 56, 3900); }, true,
     sb::Fault::Damaged, "record 2"},
    {"the lens table with another length", [](Bytes& b) { Put<uint32_t>(b, 52, 660); }, true, sb::Fault::Damaged,
     "record 1"},
    {"an expert record with a wrong tag", [](Bytes& b) { b[738] ^= 0xFF; }, true, sb::Fault::Damaged, "expert"},
    {"an expert record with a wrong sum", [](Bytes& b) { b[738 + 6] ^= 0x01; }, true, sb::Fault::Damaged,
     "expert"},
    {"a lens table with a wrong tag", [](Bytes& b) { b[72 + 2] ^= 0x01; }, true, sb::Fault::Damaged, "lens table"},
    {"a lens table of a newer layout", [](Bytes& b) { Put<uint16_t>(b, 72, 4); }, true, sb::Fault::Damaged,
     "lens table"},
};

TEST(BackupFile, LoadRefusesWhatDoesNotHold) {
    TempDir dir("ramselq-backup-load");
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new sound backup, so one row's damage can't reach the next.
        Bytes b = BytesOf(UserBackup());
        c.spoil(b);
        // With the old checksum, these edits could be refused for the mismatch alone, and the
        // check that the row is about would go untested.
        if (c.fix_checksum) {
            sb::File f;
            std::memcpy(&f, b.data(), sizeof f);
            Put<uint32_t>(b, 812, sb::FileChecksum(f));
        }
        const fs::path p = dir.path() / "case.rqsettings";
        WriteFile(p, b.data(), b.size());
        sb::File loaded;
        std::string why;
        EXPECT_EQ(sb::Load(p, loaded, why), c.fault) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (c.fault == sb::Fault::None) {
            EXPECT_EQ(BytesOf(loaded), b);
        }
    }
    sb::File loaded;
    std::string why;
    // A file that can't be opened is told apart from an empty one, which the table expects to be
    // Foreign.
    EXPECT_EQ(sb::Load(dir.path() / "missing.rqsettings", loaded, why), sb::Fault::Unreadable);
}

// --- saving -----------------------------------------------------------------

TEST(BackupFile, SaveMakesPrivateFilesAndNeverReplacesOne) {
    TempDir dir("ramselq-backup-save");
    const fs::path root = dir.path() / "state" / "backups";
    const sb::File first = UserBackup(5);
    sb::File second = UserBackup(2);  // the same second, other settings
    std::string why;
    // The test makes neither "state" nor "backups" itself; Save has to create the whole path down
    // to the serial's folder.
    const fs::path a = sb::Save(root, first, why);
    ASSERT_FALSE(a.empty()) << why;
    const fs::path b = sb::Save(root, second, why);
    ASSERT_FALSE(b.empty()) << why;

    EXPECT_EQ(a, root / kSerial / "20261208T132509Z.rqsettings");
    // Both backups carry the same time and serial, so they compete for one name and the second
    // gets "-2" before the extension.
    EXPECT_EQ(b, root / kSerial / "20261208T132509Z-2.rqsettings");
    EXPECT_EQ(ReadFile(a), BytesOf(first)) << "the first backup was replaced";
    EXPECT_EQ(ReadFile(b), BytesOf(second));
    for (const fs::path& p : {a, b, root / kSerial, root}) EXPECT_EQ(NotPrivate(p), "") << p;
    // Only the two backups: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / kSerial), fs::directory_iterator()), 2);
}

// Each dot and slash becomes an underscore, so the six characters of "../../" give six underscores
// and the result is a single folder name that can't climb out of the root.
TEST(BackupFile, SaveNamesTheFolderSafely) {
    TempDir dir("ramselq-backup-names");
    const struct {
        const char* serial;
        const char* folder;
    } cases[] = {{"../../etc", "______etc"}, {"", "000000000000"}, {"000000000000", "000000000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        std::string why;
        const fs::path p = sb::Save(dir.path() / "backups", sb::Pack(UserSnapshot(), c.serial, kBootVer, kTime), why);
        ASSERT_FALSE(p.empty()) << why;
        // Only the folder is compared: the last two rows share a folder and a time, so their file
        // names must differ.
        EXPECT_EQ(p.parent_path(), dir.path() / "backups" / c.folder);
    }
}

TEST(BackupFile, SaveSaysWhyItCannotStore) {
    TempDir dir("ramselq-backup-fail");
    // Root may write anywhere; a regular file where a folder should be stops it too.
    WriteFile(dir.path() / "state", "x", 1);
    std::string why;
    EXPECT_TRUE(sb::Save(dir.path() / "state" / "backups", UserBackup(), why).empty());
    EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
    // An empty root stands for having no state folder at all. The exact comparison also shows that
    // the reason left by the failed save above was replaced, not added to.
    EXPECT_TRUE(sb::Save(fs::path(), UserBackup(), why).empty());
    EXPECT_EQ(why, state_folder::NoStateHomeReason());
}

// --- listing ----------------------------------------------------------------

TEST(ListBackups, AnEmptyOrMissingFolderListsNothing) {
    TempDir dir("ramselq-backup-list-empty");
    // Starts at a value other than the expected 0, so the first check proves that Listing set it.
    int status = -1;
    EXPECT_EQ(Listing(dir.path(), &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Listing(dir.path() / "none", &status), "");
    EXPECT_EQ(status, 0);
}

// The expected order is that of the paths: by serial folder, then by file name, which begins with
// the time. It differs from the order of saving, so the listing must sort.
TEST(ListBackups, OneLinePerBackupInOrder) {
    TempDir dir("ramselq-backup-list");
    const fs::path backups = dir.path() / "backups";
    std::string why;
    const fs::path older = sb::Save(backups, UserBackup(5), why);
    sb::Snapshot snap = UserSnapshot(3);
    // Bit 7 overrides the number of entries: the snapshot is made with 3, yet the line must say
    // 30.
    snap.lens.count = 0x80;  // all thirty in use
    // The low byte 0x13 is 19, hence V1.19 in this line where the others show V1.18.
    snap.sys_cfg.release_ver = 0x30113;
    const fs::path newer = sb::Save(backups, sb::Pack(snap, kSerial, kBootVer, kTime + 3600), why);
    const fs::path other = sb::Save(backups, sb::Pack(UserSnapshot(1), "RQ0000000001", 0x0205, kTime), why);
    // The older layout held ten entries: there, bit 7 of the count means ten.
    sb::Snapshot old_layout = UserSnapshot(10);
    old_layout.lens.ver = 2;
    // Bit 7 together with a low part of 5: the listing must say 10, neither the 5 nor the thirty
    // of the current layout.
    old_layout.lens.count = 0x85;
    const fs::path old = sb::Save(backups, sb::Pack(old_layout, "RQ0000000002", 0x0204, kTime), why);
    WriteFile(backups / kSerial / "notes.txt", "n", 1);              // not a backup: left out
    WriteFile(backups / kSerial / "zz-broken.rqsettings", "n", 1);  // a backup that is not sound: listed
    ASSERT_FALSE(older.empty() || newer.empty() || other.empty() || old.empty()) << why;

    // The unsound file keeps its line, with question marks for what can't be read and the reason
    // after the path. A count of one takes the singular "lens", padded so that the paths still
    // line up.
    const std::string want =
        "RQ0000000001      2026-12-08 13:25:09 UTC  V1.18    1 lens     " + other.string() + "\n" +
        "RQ0000000002      2026-12-08 13:25:09 UTC  V1.18   10 lenses   " + old.string() + "\n" +
        "RQ2026000777      2026-12-08 13:25:09 UTC  V1.18    5 lenses   " + older.string() + "\n" +
        "RQ2026000777      2026-12-08 14:25:09 UTC  V1.19   30 lenses   " + newer.string() + "\n" +
        "?                 ?                        ?       ?          " +
        (backups / kSerial / "zz-broken.rqsettings").string() + "  (not a Ramsel-Q settings backup)\n";
    EXPECT_EQ(Listing(backups), want);
}

}  // namespace
