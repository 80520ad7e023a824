#pragma once

// Tests of refused permissions run as root in CI, where file modes hold nothing back. While an
// instance lives, the calling thread loses the superuser's ways past them (reading, writing and
// searching any file, changing any file's mode), so the refusal is the one a user meets.
// The rights stay permitted and come back when it ends.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quivane {

class WithoutModeOverrides {
  public:
    WithoutModeOverrides() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        }
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutModeOverrides() {
        if (lowered_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    WithoutModeOverrides(const WithoutModeOverrides&) = delete;
    WithoutModeOverrides& operator=(const WithoutModeOverrides&) = delete;

    // False only where the rights could not be read or lowered: the test cannot mean anything.
    bool lowered() const { return lowered_; }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

}  // namespace quivane
