// The emulator's hidraw nodes under umockdev, where opens and unplugs meet:
// what a program sees must be what a kernel gives it, and the process must
// live on.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include "emulator/emulated_adapter.h"

namespace {

// Opens that meet the unplug of their node (a cut while the tool reopens
// the adapter) fail as the kernel's do, with the process alive: a socket
// taken down under an open still connecting would have umockdev's preload
// abort the program.
TEST(EmulatorBus, OpensThatMeetTheUnplugFailQuietly) {
    ASSERT_EQ(hid_init(), 0);
    emu::EmulatedAdapter adapter;
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    // Opens of the node as the tool makes them (the node's name, then the
    // question for its descriptor's size), begun while the adapter is there,
    // so that some meet its unplug. That is hid_open_path without hidapi
    // 0.13.1, which frees the handle and then writes its error into it when
    // the question fails, and whose enumeration reads past a device that goes
    // meanwhile. (umockdev's preload keeps a slot, of 50, for every open that
    // fails where a socket listens: at most one an unplug here.)
    const std::string path = adapter.hidraw_path();
    std::atomic<bool> there{true};
    std::atomic<int> odd{0}, failed{0};
    std::thread opener([&] {
        while (!done) {
            if (!there) continue;
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENOENT && errno != ENODEV) ++odd;
                ++failed;
                continue;
            }
            int size = 0;
            if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0)
                ++opened;
            else if (errno != ENODEV)
                ++odd;
            ::close(fd);
        }
    });
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        there = false;
        adapter.unplug();
        adapter.plug();
        there = true;
    }
    done = true;
    opener.join();
    EXPECT_GT(opened.load(), 0) << "no open ever met a plugged adapter";
    EXPECT_LT(failed.load(), 50) << "more failed opens than the preload has slots";
    EXPECT_EQ(odd.load(), 0) << "an open or its first question failed otherwise than a kernel's would";
    hid_device* h = hid_open_path(adapter.hidraw_path().c_str());
    ASSERT_NE(h, nullptr);
    hid_close(h);
}

}  // namespace
