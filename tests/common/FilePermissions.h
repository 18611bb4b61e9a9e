#pragma once

#include <cstring>
#include <initializer_list>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testutil {

// While it lives, the calling thread is held to file permissions as any user is: run by root,
// it drops the capabilities that override them (the rest of the process keeps them), those a
// change of the thread's filesystem user id would drop. So a file with mode 0 cannot be
// opened, a folder closed to writes takes no new file, and a file cannot be given a group
// the user is no member of; the thread stays root by its ids, so what root owns stays its
// own. For anyone else it changes nothing.
class FilePermissionsHold {
public:
    FilePermissionsHold()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct held[2];
        std::memcpy(held, saved_, sizeof held);
        for (int cap : {CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_FSETID,
                        CAP_LINUX_IMMUTABLE, CAP_MAC_OVERRIDE, CAP_MKNOD})
            held[cap / 32].effective &= ~(1u << (cap % 32));
        dropped_ = ::syscall(SYS_capset, &header_, held) == 0;
    }
    ~FilePermissionsHold()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsHold(const FilePermissionsHold&) = delete;
    FilePermissionsHold& operator=(const FilePermissionsHold&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

} // namespace testutil
