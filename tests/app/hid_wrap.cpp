// Counting wrappers around the HID library's set-up and close calls. The test
// binaries link with -Wl,--wrap=hid_init,--wrap=hid_exit,--wrap=hid_close, so
// the product's own calls land here first.
#include <hidapi/hidapi.h>

#include "app_test_support.h"

extern "C" {
int __real_hid_init(void);
int __real_hid_exit(void);
void __real_hid_close(hid_device* dev);

int __wrap_hid_init(void) {
    ++hid_calls::init_count;
    return __real_hid_init();
}

int __wrap_hid_exit(void) {
    ++hid_calls::exit_count;
    return __real_hid_exit();
}

void __wrap_hid_close(hid_device* dev) {
    if (dev == hid_calls::FakeHandle()) {
        std::lock_guard<std::mutex> lock(hid_calls::mutex);
        hid_calls::fake_closed.push_back(dev);
        hid_calls::probe_at_close.push_back(hid_calls::close_probe ? hid_calls::close_probe() : false);
        return;
    }
    __real_hid_close(dev);
}
}

namespace hid_calls {
std::atomic<int> init_count{0};
std::atomic<int> exit_count{0};
std::mutex mutex;
std::vector<hid_device*> fake_closed;
std::function<bool()> close_probe;
std::vector<bool> probe_at_close;

hid_device* FakeHandle() {
    static char storage;
    return reinterpret_cast<hid_device*>(&storage);
}
}  // namespace hid_calls
