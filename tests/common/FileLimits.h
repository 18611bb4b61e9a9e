#pragma once

#include "tests/common/FilePermissions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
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

// The path's status; all zeroes where there is none.
inline struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// One unreplaceable target made in a temporary folder of its own, and what it was when made.
// The folder is opened to its owner again when the object goes, so that a check that ends
// the test early cannot leave behind a folder closed to writes that nobody can empty.
class UnreplaceablePlace {
public:
    UnreplaceablePlace(const UnreplaceableTarget& kind, const QString& name,
                       const QByteArray& content)
        : target_(folder_.filePath(name)), made_(kind.make(folder_.path(), target_, content)),
          before_(statOf(target_)), entries_(entries())
    {
    }
    ~UnreplaceablePlace() { ::chmod(QFile::encodeName(folder_.path()).constData(), 0700); }
    UnreplaceablePlace(const UnreplaceablePlace&) = delete;
    UnreplaceablePlace& operator=(const UnreplaceablePlace&) = delete;

    bool made() const { return made_; }
    const QString& target() const { return target_; }

    // How the target is no longer the file made: another file in its place, another owner,
    // number of links or mode, or something new beside it; empty while it is the same.
    std::string changes() const
    {
        const struct stat now = statOf(target_);
        std::string out;
        const auto differs = [&out](const char* what, qulonglong before, qulonglong after,
                                    int base = 10) {
            if (before != after)
                out += what
                       + (" " + QString::number(before, base) + " -> "
                          + QString::number(after, base) + "; ")
                             .toStdString();
        };
        differs("inode", before_.st_ino, now.st_ino);
        differs("owner", before_.st_uid, now.st_uid);
        differs("links", before_.st_nlink, now.st_nlink);
        differs("mode", before_.st_mode, now.st_mode, 8);
        const QStringList nowEntries = entries();
        if (nowEntries != entries_)
            out += "folder holds " + nowEntries.join(", ").toStdString() + "; ";
        return out;
    }

private:
    QStringList entries() const
    {
        return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir folder_;
    QString target_;
    bool made_;
    struct stat before_;
    QStringList entries_;
};

} // namespace testutil
