// The emulator's hidraw nodes under umockdev, where opens and unplugs meet:
// what a program sees must be what a kernel gives it, and the process must
// live on.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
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
    const std::string path = adapter.hidraw_path();
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    // What hid_open_path does, without it: hidapi 0.13.1 frees the handle
    // and then writes its error into it when the descriptor question fails,
    // as it does for a node that went away under the open.
    std::atomic<int> odd{0};
    std::thread opener([&] {
        while (!done) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENOENT && errno != ENODEV) ++odd;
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
    for (int i = 0; i < 300; ++i) {
        adapter.unplug();
        adapter.plug();
    }
    done = true;
    opener.join();
    EXPECT_GT(opened.load(), 0) << "no open ever met a plugged adapter";
    EXPECT_EQ(odd.load(), 0) << "an open or its first question failed otherwise than a kernel's would";
    hid_device* h = hid_open_path(adapter.hidraw_path().c_str());
    ASSERT_NE(h, nullptr);
    hid_close(h);
}

}  // namespace
