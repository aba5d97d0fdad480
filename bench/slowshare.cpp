// SPDX-License-Identifier: MIT
// slowshare: a read-only FUSE file system that passes through to a folder and
// waits a fixed time before answering each request, as a file server a
// network away does. The kernel keeps names and attributes for one second,
// like a network client's caches, and 64 server threads answer side by side,
// so that the waiting, not the server, is what a client measures.
//
//     slowshare [--delay-ms MS] SOURCE MOUNTPOINT
//
// It serves in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or
// sent SIGINT or SIGTERM, then writes to standard error how many requests of
// each kind it answered and the most it had waiting at once.
#define FUSE_USE_VERSION 312
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const unsigned serverThreads = 64;
const double cacheSeconds = 1.0;

int sourceFolder = -1;
std::chrono::microseconds delay{1000};

// Requests answered, by kind, and the most that waited at the same time.
enum Request { Getattr, Readlink, Access, Open, Read, Opendir, Readdir, RequestKinds };
const char *const requestNames[RequestKinds]
    = {"getattr", "readlink", "access", "open", "read", "opendir", "readdir"};
std::atomic<unsigned long> answered[RequestKinds];
std::atomic<int> waiting{0};
std::atomic<int> mostWaiting{0};

// The round trip every request pays before it is answered.
void roundTrip(Request request)
{
    answered[request].fetch_add(1, std::memory_order_relaxed);
    const int now = waiting.fetch_add(1) + 1;
    int most = mostWaiting.load();
    while (now > most && !mostWaiting.compare_exchange_weak(most, now)) {}
    std::this_thread::sleep_for(delay);
    waiting.fetch_sub(1);
}

// The path below the source folder, for the *at() calls: FUSE paths start
// with "/", and the root is the folder itself.
const char *relative(const char *path)
{
    return path[1] == '\0' ? "." : path + 1;
}

int failure()
{
    return -errno;
}

void *answerInit(fuse_conn_info *connection, fuse_config *config)
{
    connection->want |= FUSE_CAP_PARALLEL_DIROPS; // honoured from libfuse 3.16 on
    config->entry_timeout = cacheSeconds;
    config->negative_timeout = cacheSeconds;
    config->attr_timeout = cacheSeconds;
    return nullptr;
}

// Both the kernel's lookups and its attribute requests arrive here.
int answerGetattr(const char *path, struct stat *status, fuse_file_info *file)
{
    roundTrip(Getattr);
    const int result = file ? fstat(int(file->fh), status)
                            : fstatat(sourceFolder, relative(path), status, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : failure();
}

int answerReadlink(const char *path, char *target, size_t size)
{
    roundTrip(Readlink);
    if (size == 0)
        return -EINVAL;
    const ssize_t length = readlinkat(sourceFolder, relative(path), target, size - 1);
    if (length < 0)
        return failure();
    target[length] = '\0';
    return 0;
}

// Answered by the server, not by the kernel: the share is mounted without
// default_permissions, as network file systems are.
int answerAccess(const char *path, int mode)
{
    roundTrip(Access);
    return faccessat(sourceFolder, relative(path), mode, 0) == 0 ? 0 : failure();
}

int answerOpen(const char *path, fuse_file_info *file)
{
    roundTrip(Open);
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int descriptor = openat(sourceFolder, relative(path), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return failure();
    file->fh = uint64_t(descriptor);
    return 0;
}

int answerRead(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    roundTrip(Read);
    const ssize_t length = pread(int(file->fh), buffer, size, offset);
    return length < 0 ? failure() : int(length);
}

int answerRelease(const char *, fuse_file_info *file)
{
    close(int(file->fh));
    return 0;
}

int answerOpendir(const char *path, fuse_file_info *file)
{
    roundTrip(Opendir);
    const int descriptor = openat(sourceFolder, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return failure();
    DIR *folder = fdopendir(descriptor);
    if (!folder) {
        const int error = errno;
        close(descriptor);
        return -error;
    }
    file->fh = reinterpret_cast<uintptr_t>(folder);
    return 0;
}

// Hands over the whole listing at once (offset 0): the library keeps it and
// serves the kernel's further reads of the same listing from it.
int answerReaddir(
    const char *, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *file, fuse_readdir_flags)
{
    roundTrip(Readdir);
    DIR *folder = reinterpret_cast<DIR *>(uintptr_t(file->fh));
    rewinddir(folder);
    errno = 0;
    while (const dirent *entry = readdir(folder)) {
        if (fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0)) != 0)
            return 0;
    }
    return errno == 0 ? 0 : failure();
}

int answerReleasedir(const char *, fuse_file_info *file)
{
    closedir(reinterpret_cast<DIR *>(uintptr_t(file->fh)));
    return 0;
}

fuse_operations operations()
{
    fuse_operations result{};
    result.init = answerInit;
    result.getattr = answerGetattr;
    result.readlink = answerReadlink;
    result.access = answerAccess;
    result.open = answerOpen;
    result.read = answerRead;
    result.release = answerRelease;
    result.opendir = answerOpendir;
    result.readdir = answerReaddir;
    result.releasedir = answerReleasedir;
    return result;
}

// libfuse 3.14 never tells the kernel that lookups in one folder may run side
// by side (FUSE_PARALLEL_DIROPS, whatever the file system wants), so the kernel
// would send them one at a time, which network file systems do not. The
// share's channel to the kernel adds the flag to its reply to INIT. It is
// installed on the mounted session, before the first request is read.
std::atomic<uint64_t> initRequest{0};

ssize_t receive(int device, void *buffer, size_t size, void *)
{
    const ssize_t length = ::read(device, buffer, size);
    if (length >= ssize_t(sizeof(fuse_in_header))) {
        const auto *header = static_cast<const fuse_in_header *>(buffer);
        if (header->opcode == FUSE_INIT)
            initRequest.store(header->unique);
    }
    return length;
}

ssize_t send(int device, iovec *parts, int count, void *)
{
    if (count >= 2 && parts[0].iov_len >= sizeof(fuse_out_header)
        && parts[1].iov_len >= offsetof(fuse_init_out, flags) + sizeof(fuse_init_out::flags)) {
        const auto *header = static_cast<const fuse_out_header *>(parts[0].iov_base);
        if (header->error == 0 && header->unique != 0 && header->unique == initRequest.load())
            static_cast<fuse_init_out *>(parts[1].iov_base)->flags |= FUSE_PARALLEL_DIROPS;
    }
    return writev(device, parts, count);
}

int usage()
{
    std::fputs("usage: slowshare [--delay-ms MS] SOURCE MOUNTPOINT\n", stderr);
    return 2;
}

void reportRequests()
{
    std::fputs("slowshare requests:", stderr);
    for (int request = 0; request < RequestKinds; ++request)
        std::fprintf(stderr, " %s=%lu", requestNames[request], answered[request].load());
    std::fprintf(stderr, " most-at-once=%d\n", mostWaiting.load());
}

int serve(const char *mountpoint)
{
    fuse_args arguments = FUSE_ARGS_INIT(0, nullptr);
    const fuse_operations handlers = operations();
    if (fuse_opt_add_arg(&arguments, "slowshare") != 0 || fuse_opt_add_arg(&arguments, "-o") != 0
        || fuse_opt_add_arg(&arguments, "ro,fsname=slowshare,subtype=slowshare") != 0)
        return EXIT_FAILURE;
    fuse *share = fuse_new(&arguments, &handlers, sizeof handlers, nullptr);
    fuse_opt_free_args(&arguments);
    if (!share)
        return EXIT_FAILURE;
    int status = EXIT_FAILURE;
    if (fuse_mount(share, mountpoint) == 0) {
        fuse_session *session = fuse_get_session(share);
        fuse_custom_io channel{};
        channel.read = receive;
        channel.writev = send;
        if (fuse_session_custom_io(session, &channel, fuse_session_fd(session)) == 0
            && fuse_set_signal_handlers(session) == 0) {
            fuse_loop_config *loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, serverThreads);
            fuse_loop_cfg_set_idle_threads(loop, serverThreads);
            fuse_loop_cfg_set_clone_fd(loop, 1);
            status = fuse_loop_mt(share, loop) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(session);
        }
        fuse_unmount(share);
    }
    fuse_destroy(share);
    reportRequests();
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    int next = 1;
    if (argc > next && std::strcmp(argv[next], "--delay-ms") == 0) {
        if (argc <= next + 1)
            return usage();
        char *end = nullptr;
        const double milliseconds = std::strtod(argv[next + 1], &end);
        if (end == argv[next + 1] || *end != '\0' || !(milliseconds >= 0 && milliseconds <= 10000))
            return usage();
        delay = std::chrono::microseconds(long(milliseconds * 1000));
        next += 2;
    }
    if (argc - next != 2)
        return usage();
    sourceFolder = open(argv[next], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sourceFolder < 0) {
        std::fprintf(stderr, "slowshare: cannot open %s: %s\n", argv[next], std::strerror(errno));
        return EXIT_FAILURE;
    }
    // The server threads inherit this: waits end on time, not up to 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL);
    return serve(argv[next + 1]);
}
