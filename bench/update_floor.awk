# update_floor.awk: the floor of each job in an emulator transcript.
#   awk -v absence_ms=1000 [-v split_report=N] -f update_floor.awk transcript.txt
# The reports (SET = command feature report, GET = reply, WRITE = output
# report) are split into jobs at the first pause of more than split_s seconds
# (the benchmark waits longer than that between Search and Update FW; no job
# pauses that long: the reboot wait lasts 2.5 s, so only the first split
# counts), or, with split_report, job 2 starts at report N (counted from 1),
# for a transcript where the update follows the search without a pause.
# Job 1 is the search, job 2 the update.
#
# Floor: under the USB full-speed model a transfer completes no earlier than
# 1 ms after the previous one, and the host pauses after some of them; a
# pause and the next transfer's 1 ms overlap, so each gap between two
# reports is at least the larger of 1 ms and the mandated pause:
#   - 2 ms after every command send (the transport);
#   - 500 ms between the last block of an image and its checksum request;
#   - after the reboot command: its 2 ms, then max(2000 ms, absence), then
#     the 500 ms settle after reopening, before the configuration request;
#   - update only: 100 ms after each EEPROM write, after the checksum reply
#     of the bootloader-updater image (the image followed by a reboot), and
#     before the application image (the image not followed by a reboot).
# The first report of a job counts its own 1 ms; a 100 ms pause that comes
# before the first report or after the last one counts as well.
# Prints, per job: "JOB KEY VALUE" lines (times in ms, counts).
BEGIN {
    if (split_s == "") split_s = 0.8
    if (absence_ms == "") absence_ms = 1000
    n = 0
}
{ sub(/\r$/, "") }  # a transcript written on Windows has its line ends
$2 == "SET" || $2 == "GET" || $2 == "WRITE" {
    ++n
    t[n] = $1 + 0
    kind[n] = $2
    what[n] = $2
    if ($2 == "SET") {
        if ($5 == "05") what[n] = "config"
        else if ($5 == "0a") what[n] = "checksum"
        else if ($5 == "04") what[n] = "reboot"
        else if ($5 == "02" && $10 == "01") what[n] = "flash"
        else if ($5 == "02" && $10 == "02" && $11 == "00") what[n] = "eeprom_read"
        else if ($5 == "02" && $10 == "02") what[n] = "eeprom_write"
        else what[n] = "other"
    }
}
function settle(j, first, last,    i, k, g, why, open, reboot_after, pending, m) {
    # Which memory command each WRITE belongs to, and whether a reboot follows
    # each flash write within the job.
    open = ""
    for (i = first; i <= last; ++i) {
        if (kind[i] == "SET" && (what[i] == "flash" || what[i] == "eeprom_write")) open = what[i]
        else if (kind[i] == "SET") open = ""
        owner[i] = (kind[i] == "WRITE") ? open : ""
    }
    reboot_after = 0
    for (i = last; i >= first; --i) {
        if (what[i] == "reboot") reboot_after = 1
        if (what[i] == "flash") { boot_image[i] = reboot_after; reboot_after = 0 }
    }
    # The checksum reply of the bootloader-updater image: the GET after the
    # checksum request that follows that image.
    m = ""
    for (i = first; i <= last; ++i) {
        if (what[i] == "flash") m = boot_image[i]
        boot_reply[i] = (kind[i] == "GET" && i > first && what[i - 1] == "checksum" && m == 1)
    }

    for (k in part) delete part[k]
    sets = gets = writes = 0
    for (i = first; i <= last; ++i) {
        if (kind[i] == "SET") ++sets
        else if (kind[i] == "GET") ++gets
        else ++writes
        if (i == first) {
            g = 1; why = "wire"
            if (job_name[j] == "update" && what[i] == "flash" && !boot_image[i]) { g = 100; why = "pause100" }
            part[why] += g
            continue
        }
        g = 1; why = "wire"
        if (kind[i - 1] == "SET") { g = 2; why = "send2" }
        if (what[i - 1] == "reboot") {
            part["send2"] += 2
            part["reboot_wait"] += (absence_ms > 2000 ? absence_ms : 2000)
            part["settle500"] += 500
            continue
        }
        if (what[i] == "checksum" && kind[i - 1] == "WRITE") { g = 500; why = "checksum500" }
        if (job_name[j] == "update") {
            pending = (kind[i - 1] == "WRITE" && owner[i - 1] == "eeprom_write" && kind[i] != "WRITE") || boot_reply[i - 1] ||
                      (what[i] == "flash" && !boot_image[i])
            if (pending && g < 100) { g = 100; why = "pause100" }
        }
        part[why] += g
    }
    if (job_name[j] == "update" && kind[last] == "WRITE" && owner[last] == "eeprom_write") part["pause100"] += 100

    floor = 0
    for (k in part) floor += part[k]
    printf "%s first_s %.6f\n", job_name[j], t[first]
    printf "%s last_s %.6f\n", job_name[j], t[last]
    printf "%s span_ms %.3f\n", job_name[j], (t[last] - t[first]) * 1000
    printf "%s sets %d\n%s gets %d\n%s writes %d\n", job_name[j], sets, job_name[j], gets, job_name[j], writes
    for (k in part) printf "%s floor_%s_ms %.3f\n", job_name[j], k, part[k]
    printf "%s floor_ms %.3f\n", job_name[j], floor
}
END {
    if (n == 0) { print "no reports in the transcript" > "/dev/stderr"; exit 1 }
    cut = 0
    if (split_report != "") cut = (split_report > 1 && split_report <= n) ? split_report + 0 : 0
    else for (i = 2; i <= n; ++i) if (t[i] - t[i - 1] > split_s) { cut = i; break }
    if (cut == 0) { print "the transcript holds one job only" > "/dev/stderr"; exit 1 }
    job_name[1] = "search"; job_name[2] = "update"
    settle(1, 1, cut - 1)
    settle(2, cut, n)
}
