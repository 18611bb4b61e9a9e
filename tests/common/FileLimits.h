#pragma once

#include "tests/common/FilePermissions.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testutil {

// A file-size limit for this process while the object lives, as a user's `ulimit -f` sets
// one: a write past it fails with EFBIG where SIGXFSZ is ignored. The program ignores the
// signal from its start; ignoreSignal does the same for suites that do not start it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes, bool ignoreSignal = true)
    {
        if (ignoreSignal)
            savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        restoreHandler_ = ignoreSignal;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (restoreHandler_)
            std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
    bool restoreHandler_ = false;
};

// Another user than the one the tests run as.
inline constexpr uid_t kNobody = 65534;

// Files that a new file put in their place would change more than the content of. Each case
// makes an existing target (open to others) so, and its folder; tests of such a case skip it
// where it needs root and the tests do not run as root.
struct UnreplaceableTarget {
    const char* what;
    bool needsRoot; // only root gives a file to another user or group
    int refusal;    // errno of a replacement refused
    std::function<int(const QString& target)> prepare; // 0 when done
    mode_t folderMode;
    bool unprivileged; // written by a user without root's rights (FilePermissionsHold)

    bool runs() const { return !needsRoot || ::geteuid() == 0; }
    // Makes the target in its folder with the given content; false when a step fails.
    bool make(const QString& folder, const QString& target, const QByteArray& content) const
    {
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
        f.close();
        return ::chmod(QFile::encodeName(target).constData(), 0666) == 0 && prepare(target) == 0
               && ::chmod(QFile::encodeName(folder).constData(), folderMode) == 0;
    }
};

inline std::vector<UnreplaceableTarget> unreplaceableTargets()
{
    const auto name = [](const QString& t) { return QFile::encodeName(t); };
    return {
        {"two links", false, EMLINK,
         [name](const QString& t) {
             return ::link(name(t).constData(), name(t + ".other").constData());
         },
         0755, false},
        {"another user's", true, EPERM,
         [name](const QString& t) { return ::chown(name(t).constData(), kNobody, gid_t(-1)); },
         0755, false},
        {"a folder closed to writes", false, EACCES, [](const QString&) { return 0; }, 0555, true},
        // The user is no member of the target's group, so cannot give it.
        {"a group the user cannot give", true, EPERM,
         [name](const QString& t) { return ::chown(name(t).constData(), uid_t(-1), gid_t(12345)); },
         0777, true},
    };
}

} // namespace testutil
