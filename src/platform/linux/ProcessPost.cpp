// SPDX-License-Identifier: Apache-2.0
#include "platform/ProcessPost.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/TextConv.h"
#include "platform/Thread.h"
#include "platform/ui/WindowTable.h"

namespace ksx {

namespace {

constexpr char kMagic[] = "KSXPOST1";
constexpr std::size_t kMagicLength = sizeof kMagic - 1;
constexpr std::size_t kHeaderLength = kMagicLength + 8 + 8 + 2;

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

socklen_t AbstractAddress(const std::string& name, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace, no file on disk.
    std::memcpy(addr->sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// One datagram: from this user, whole, well formed and for a message this
// process knows; then it goes to every top-level window. False when the
// socket itself failed.
bool Deliver(int fd) {
    char buffer[kMaxProcessPostBytes + 1];
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == ENOMEM || errno == ENOBUFS;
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
    // A datagram longer than the buffer arrives cut, with MSG_TRUNC and its
    // real length: dropped whole rather than read in part.
    if (sender == nullptr || sender->uid != ::geteuid() ||
        static_cast<std::size_t>(n) > kMaxProcessPostBytes ||
        (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return true;
    ProcessPost post;
    if (!DecodeProcessPost(std::string_view(buffer, static_cast<std::size_t>(n)), &post))
        return true;
    UINT message = WindowTable::Instance().FindMessage(post.strName);
    if (message == 0)
        return true;
    for (HWND hwnd : WindowTable::Instance().TopLevelWindows()) {
        PostMessageW(hwnd, message, static_cast<WPARAM>(post.ullWParam),
                     static_cast<LPARAM>(post.llLParam));
    }
    return true;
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

std::string ProcessPostSocketName(std::uint32_t uid, DWORD pid) {
    return "ksx-post-" + std::to_string(uid) + "-" + std::to_string(pid);
}

bool PostToProcessWindows(DWORD pid, UINT message, WPARAM wParam, LPARAM lParam) {
    std::wstring name = WindowTable::Instance().MessageName(message);
    std::string datagram = EncodeProcessPost(ProcessPost{name, wParam, lParam});
    if (datagram.empty())
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    socklen_t length = AbstractAddress(ProcessPostSocketName(::geteuid(), pid), &addr);
    // Never wait on the other process: a full queue loses the message.
    ssize_t sent = ::sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&addr), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
}

bool StartProcessPostListener() {
    static std::mutex lock;
    static bool started = false;
    std::lock_guard<std::mutex> guard(lock);
    if (started)
        return true;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    sockaddr_un addr;
    socklen_t length = AbstractAddress(ProcessPostSocketName(::geteuid(), ::getpid()), &addr);
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return false;
    }
    // The socket lives as long as the process, like the windows it serves;
    // later windows are found when a message arrives.
    if (!StartDetachedThread([fd] {
            while (Deliver(fd)) {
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
