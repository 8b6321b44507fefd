// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPost.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/Process.h"

#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/Time.h"
#include "platform/ui/WindowTable.h"

namespace ksx {

namespace {

constexpr char kMagic[] = "KSXPOST1";
constexpr std::size_t kMagicLength = sizeof kMagic - 1;
constexpr std::size_t kHeaderLength = kMagicLength + 8 + 8 + 2;
constexpr DWORD kRetryMs = 20;

void PutLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittle(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

// A show request is small; more than this many waiting at once are taken
// in turns, so that a flood never holds the windows for long.
constexpr int kMaxBatch = 32;
constexpr char kAck[] = "KSXPACK1";
constexpr std::size_t kAckLength = sizeof kAck - 1;

struct Request {
    ProcessPost post;
    sockaddr_un from{};
    socklen_t fromLength = 0;
};

enum class Received { kFailed, kNone, kDropped, kTaken };

const ucred* SenderOf(msghdr& msg) {
    const ucred* sender = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            sender = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // Nobody is meant to pass descriptors here; do not keep them.
            const int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
        }
    }
    return sender;
}

// One datagram (flags: 0 waits for it, MSG_DONTWAIT does not): taken when
// it comes from this user, whole and well formed, for a message this
// process knows.
Received ReceiveOne(int fd, int flags, Request* out) {
    char buffer[kMaxProcessPostBytes + 1];
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_name = &out->from;
    msg.msg_namelen = sizeof out->from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_TRUNC | MSG_CMSG_CLOEXEC | flags);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Received::kNone;
        return errno == EINTR || errno == ENOMEM || errno == ENOBUFS ? Received::kDropped
                                                                    : Received::kFailed;
    }
    out->fromLength = msg.msg_namelen;
    const ucred* sender = SenderOf(msg);
    // A datagram longer than the buffer arrives cut, with MSG_TRUNC and its
    // real length: dropped whole rather than read in part.
    if (sender == nullptr || sender->uid != ::geteuid() ||
        static_cast<std::size_t>(n) > kMaxProcessPostBytes ||
        (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return Received::kDropped;
    if (!DecodeProcessPost(std::string_view(buffer, static_cast<std::size_t>(n)), &out->post) ||
        WindowTable::Instance().FindMessage(out->post.strName) == 0)
        return Received::kDropped;
    return Received::kTaken;
}

bool SamePost(const ProcessPost& a, const ProcessPost& b) {
    return a.strName == b.strName && a.ullWParam == b.ullWParam && a.llLParam == b.llLParam;
}

// Each different request of the batch once to every top-level window, sent
// rather than posted: it returns when the windows' thread has handled it,
// so the answer tells the sender that a live window had it. Then every
// sender that can be answered is.
void DeliverBatch(int fd, const std::vector<Request>& batch) {
    std::vector<const ProcessPost*> distinct;
    for (const Request& r : batch) {
        bool seen = false;
        for (const ProcessPost* p : distinct)
            seen = seen || SamePost(*p, r.post);
        if (!seen)
            distinct.push_back(&r.post);
    }
    for (const ProcessPost* post : distinct) {
        const UINT message = WindowTable::Instance().FindMessage(post->strName);
        for (HWND hwnd : WindowTable::Instance().TopLevelWindows()) {
            SendMessageW(hwnd, message, static_cast<WPARAM>(post->ullWParam),
                         static_cast<LPARAM>(post->llLParam));
        }
    }
    for (const Request& r : batch) {
        if (r.fromLength > offsetof(sockaddr_un, sun_path)) {
            ::sendto(fd, kAck, kAckLength, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&r.from), r.fromLength);
        }
    }
}

// False when the socket itself failed.
bool ServeOneTurn(int fd) {
    std::vector<Request> batch;
    for (int i = 0; i < kMaxBatch; ++i) {
        Request request;
        const Received got = ReceiveOne(fd, i == 0 ? 0 : MSG_DONTWAIT, &request);
        if (got == Received::kFailed)
            return false;
        if (got == Received::kNone)
            break;
        if (got == Received::kTaken)
            batch.push_back(std::move(request));
    }
    DeliverBatch(fd, batch);
    return true;
}

socklen_t PathAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

std::string g_strListening;

void RemoveListeningSocket() {
    if (!g_strListening.empty())
        ::unlink(g_strListening.c_str());
}

// A socket to send from that can be answered: bound to a name of the
// kernel's choosing, with the answer's sender credentials delivered.
int OpenSendingSocket() {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    sa_family_t family = AF_UNIX;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&family), sizeof family) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An answer from the process pid of this user, and from nobody else.
bool WaitForAck(int fd, DWORD pid, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buffer[16];
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    const ucred* sender = n >= 0 ? SenderOf(msg) : nullptr;
    return sender != nullptr && sender->uid == ::geteuid() &&
           static_cast<DWORD>(sender->pid) == pid && static_cast<std::size_t>(n) == kAckLength &&
           std::memcmp(buffer, kAck, kAckLength) == 0;
}

}  // namespace

std::string EncodeProcessPost(const ProcessPost& post) {
    std::string name = WideToNarrow(post.strName);
    if (name.empty() || kHeaderLength + name.size() > kMaxProcessPostBytes)
        return {};
    std::string out(kMagic, kMagicLength);
    PutLittle(out, post.ullWParam, 8);
    PutLittle(out, static_cast<std::uint64_t>(post.llLParam), 8);
    PutLittle(out, name.size(), 2);
    return out + name;
}

bool DecodeProcessPost(std::string_view bytes, ProcessPost* out) {
    if (bytes.size() < kHeaderLength || bytes.size() > kMaxProcessPostBytes ||
        bytes.substr(0, kMagicLength) != std::string_view(kMagic, kMagicLength))
        return false;
    std::size_t length = GetLittle(bytes, kMagicLength + 16, 2);
    if (length == 0 || kHeaderLength + length != bytes.size())
        return false;
    std::string_view name = bytes.substr(kHeaderLength);
    if (name.find('\0') != std::string_view::npos)
        return false;
    out->ullWParam = GetLittle(bytes, kMagicLength, 8);
    out->llLParam = static_cast<std::int64_t>(GetLittle(bytes, kMagicLength + 8, 8));
    out->strName = NarrowToWide(name);
    return true;
}

std::string ProcessPostSocketPath(DWORD pid) {
    const std::string dir = UserLockDir();
    if (dir.empty())
        return {};
    std::string path = dir + "/ksx-post-" + std::to_string(pid);
    return path.size() < sizeof(sockaddr_un{}.sun_path) ? path : std::string();
}

namespace {

// -1 when the datagram could not be handed over (no such socket yet, a full
// queue), 0 when it was.
int SendPost(int fd, DWORD pid, UINT message, WPARAM wParam, LPARAM lParam) {
    std::wstring name = WindowTable::Instance().MessageName(message);
    std::string datagram = EncodeProcessPost(ProcessPost{name, wParam, lParam});
    const std::string path = ProcessPostSocketPath(pid);
    if (datagram.empty() || path.empty())
        return -1;
    sockaddr_un addr;
    socklen_t length = PathAddress(path, &addr);
    // Never wait on the other process: a full queue loses the message.
    ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&addr), length);
    return sent == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
}

}  // namespace

bool PostToProcessWindows(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam) {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool sent = SendPost(fd, pid, message, wParam, lParam) == 0;
    ::close(fd);
    return sent;
}

bool PostToProcessWindowsAndWait(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam,
                                 DWORD dwAnswerMs) {
    const int fd = OpenSendingSocket();
    if (fd < 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(dwAnswerMs);
    auto left = [&deadline] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    bool answered = false;
    // The holder binds its socket just after it took the lock: a start that
    // comes in between tries again until the bound.
    while (SendPost(fd, pid, message, wParam, lParam) != 0 && left() > 0)
        Sleep(kRetryMs);
    while (!answered && left() > 0)
        answered = WaitForAck(fd, pid, left());
    ::close(fd);
    return answered;
}

bool StartProcessPostListener() {
    static std::mutex lock;
    static bool started = false;
    std::lock_guard<std::mutex> guard(lock);
    if (started)
        return true;
    const std::string path = ProcessPostSocketPath(static_cast<DWORD>(::getpid()));
    if (path.empty())
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    sockaddr_un addr;
    socklen_t length = PathAddress(path, &addr);
    // A socket left by a process of this id that died: the folder is the
    // user's own, so the name can only be the user's own leftover.
    ::unlink(path.c_str());
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return false;
    }
    g_strListening = path;
    AddExitFlush(RemoveListeningSocket);
    // The socket lives as long as the process, like the windows it serves;
    // later windows are found when a message arrives.
    if (!StartDetachedThread([fd] {
            while (ServeOneTurn(fd)) {
            }
            ::close(fd);
        })) {
        ::close(fd);
        return false;
    }
    started = true;
    return true;
}

}  // namespace ksx
