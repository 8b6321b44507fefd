// SPDX-License-Identifier: Apache-2.0
#include "CRpcEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "KSXNet/IKSXRpc.h"
#include "UnixSocket.h"
#include "platform/ConfigServiceSocket.h"
#include "platform/DebugOutput.h"

namespace ksxnet {
namespace {

// Carries requests to the configuration service over Unix sockets, one connection per call, all on
// a single thread. Call encodes the request, queues it under m_lock and wakes the thread through a
// pipe. Run connects what is queued, polls the sockets, lets Advance send the frame and read the
// reply, then passes each ended call to Deliver and Finish. Close sets m_bClosed, after which new
// calls are refused and outstanding ones end without a callback. Handlers are called and released
// without the lock held.
constexpr int kDefaultTimeoutMs = 30000;

}  // namespace

// The thread holds a share of the engine while it runs, so the pipe cannot be closed under its
// poll.
CRpcEngine::~CRpcEngine() {
    if (m_wakeRead >= 0)
        close(m_wakeRead);
    if (m_wakeWrite >= 0)
        close(m_wakeWrite);
}

int CRpcEngine::Call(int first, int second, const void* data, int length, IRpcHandler* handler,
                     int context, int timeoutMs) {
    if (handler == nullptr || length < 0 || (length > 0 && data == nullptr))
        return KSXRPC_E_INVALIDARG;
    auto call = std::make_unique<PendingCall>();
    call->first = first;
    call->second = second;
    call->frame = EncodeRequest(
        static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second),
        std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)));
    if (call->frame.empty())
        return KSXRPC_E_INVALIDARG;
    call->handler = handler;
    call->context = context;
    // The time runs from here, so waiting in the queue and connecting count towards it. Zero or a
    // negative timeout means 30 seconds.
    call->deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs);

    // Held from the closed test to the push: a call is either refused or in the queue before Close
    // can set the flag, so Run finishes every accepted one.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bClosed)
        return KSXRPC_E_CLOSED;
    if (!m_bStarted) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return KSXRPC_E_RESOURCES;
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
        try {
            // The thread keeps the engine alive until it has finished.
            std::thread thread([self = shared_from_this()] { self->Run(); });
            // Run begins by taking m_lock, which is held here, so no callback can reach Close
            // before the id is stored.
            m_threadId = thread.get_id();
            thread.detach();
        } catch (const std::system_error&) {
            return KSXRPC_E_RESOURCES;
        }
        m_bStarted = true;
    }
    // This reference keeps the handler alive while the call is outstanding; Finish gives it back.
    // It is taken before the thread can see the call.
    handler->AddRef();
    m_vecNew.push_back(std::move(call));
    Wake();
    return KSXRPC_OK;
}

void CRpcEngine::Close() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_bClosed = true;
    if (!m_bStarted)
        return;
    Wake();
    // On the thread itself (inside a callback): the thread ends what is
    // outstanding as soon as the running callback returns.
    if (std::this_thread::get_id() == m_threadId)
        return;
    // Waits until the thread has released the handlers as well, so the caller may then tear down
    // what they use.
    m_cvFinished.wait(lock, [this] { return m_bFinished; });
}

void CRpcEngine::Wake() {
    char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = write(m_wakeWrite, &byte, 1);
}

void CRpcEngine::Run() {
    struct Ended {
        std::unique_ptr<PendingCall> call;
        int error = 0;
        std::string message;
    };
    CallList active;
    while (true) {
        CallList arrived;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bClosed)
                break;
            // The queue is emptied anew on each pass before polling. A call queued after this
            // swap, whose wake-up byte is drained below, is therefore still picked up on the next
            // pass.
            arrived.swap(m_vecNew);
        }
        std::vector<Ended> ended;
        for (auto& call : arrived) {
            if (int error = Connect(*call); error != 0) {
                ended.push_back({std::move(call), error, {}});
            } else {
                active.push_back(std::move(call));
            }
        }

        std::vector<pollfd> fds;
        // The pipe takes slot 0, so active[i] belongs to fds[i + 1]; active must not change until
        // the loop over the events is done.
        fds.push_back({m_wakeRead, POLLIN, 0});
        Clock::time_point next = Clock::time_point::max();
        for (auto& call : active) {
            short want = call->sent < call->frame.size() ? POLLOUT : POLLIN;
            fds.push_back({call->fd, want, 0});
            if (call->deadline < next)
                next = call->deadline;
        }
        int waitMs = -1;
        // Calls that failed to connect are delivered in this same pass, so poll must not sleep
        // first.
        if (!ended.empty()) {
            waitMs = 0;
        } else if (next != Clock::time_point::max()) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until
            // the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            waitMs = left < 0 ? 0 : static_cast<int>(left);
        }
        if (poll(fds.data(), fds.size(), waitMs) < 0) {
            // After a failed poll no event is to be acted on, but the deadlines below are still
            // checked.
            for (pollfd& fd : fds)
                fd.revents = 0;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }

        Clock::time_point now = Clock::now();
        CallList still;
        for (std::size_t i = 0; i < active.size(); ++i) {
            Ended end;
            // Runs before the deadline test, so a reply that is complete on this pass wins over
            // the timeout.
            bool over = Advance(*active[i], fds[i + 1].revents, end.error, end.message);
            if (!over && now >= active[i]->deadline) {
                over = true;
                end.error = KSXRPC_E_TIMEOUT;
            }
            if (over) {
                end.call = std::move(active[i]);
                ended.push_back(std::move(end));
            } else {
                still.push_back(std::move(active[i]));
            }
        }
        active.swap(still);
        for (Ended& end : ended) {
            Deliver(*end.call, end.error, end.message);
            Finish(*end.call);
        }
    }
    // Closed: what is outstanding ends without a callback.
    CallList left;
    {
        // m_bClosed is set by now and Call refuses under the same lock, so nothing can join the
        // queue after this swap.
        std::lock_guard<std::mutex> guard(m_lock);
        left.swap(m_vecNew);
    }
    for (auto& call : active)
        Finish(*call);
    for (auto& call : left)
        Finish(*call);
    std::lock_guard<std::mutex> guard(m_lock);
    m_bFinished = true;
    m_cvFinished.notify_all();
}

int CRpcEngine::Connect(PendingCall& call) {
    bool isDefault = false;
    const std::string path = ksx::GetConfigServiceSocketPath(&isDefault);
    // The default folder is the program's choice: one another account made
    // (in /tmp, say) could hold anyone's socket. Said on standard error
    // (the debugger's channel) as well as by the call's error.
    if (isDefault) {
        const std::string why = ksx::WhySocketFolderIsRefused(path, true);
        if (!why.empty()) {
            OutputDebugStringA(("KSXNet: not connecting to " + path + ": " + why + "\n").c_str());
            return KSXRPC_E_PEER;
        }
    }
    // Stored in the call at once, so that Finish closes the socket when the peer is refused below.
    call.fd = ConnectUnix(path);
    if (call.fd < 0)
        return KSXRPC_E_CONNECT;
    // Whoever answers on the socket writes the caller's settings: only the
    // caller's own user or the administrator may.
    uid_t uid = 0;
    if (!PeerUid(call.fd, uid) || (uid != getuid() && uid != 0))
        return KSXRPC_E_PEER;
    return 0;
}

bool CRpcEngine::Advance(PendingCall& call, short events, int& error, std::string& message) {
    if (events == 0)
        return false;
    if (call.sent < call.frame.size()) {
        // A hang-up is fatal only while sending. Afterwards the reply may still sit in the
        // socket's buffer, so it is read until the end of the stream shows.
        if (events & (POLLERR | POLLHUP | POLLNVAL)) {
            error = KSXRPC_E_BROKEN;
            return true;
        }
        long n = WriteSome(call.fd, call.frame.data() + call.sent, call.frame.size() - call.sent);
        if (n < 0 && errno != EAGAIN) {
            error = KSXRPC_E_BROKEN;
            return true;
        }
        if (n > 0)
            call.sent += static_cast<std::size_t>(n);
        return false;
    }
    char buffer[16384];
    // A reply may come in pieces: reading goes on until a frame is complete, the socket runs dry
    // or the stream ends. The first frame decides the call.
    while (true) {
        long n = ReadSome(call.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN)
            return false;
        if (n <= 0) {
            error = KSXRPC_E_BROKEN;
            return true;
        }
        call.reader.Feed(buffer, static_cast<std::size_t>(n));
        RpcFrame frame;
        CFrameReader::Result result = call.reader.Next(frame);
        if (result == CFrameReader::Result::NeedMore)
            continue;
        if (result == CFrameReader::Result::Bad || frame.kind != FrameKind::Reply) {
            error = KSXRPC_E_BROKEN;
            return true;
        }
        error = frame.first == kStatusServed ? 0 : KSXRPC_E_SERVICE;
        message = std::move(frame.message);
        return true;
    }
}

void CRpcEngine::Deliver(PendingCall& call, int error, const std::string& message) {
    {
        // The lock covers the test only; held over the callback, it would deadlock a handler that
        // uses Call or Close.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed)
            return;
    }
    // Close waits for this thread to finish, so a closer on another thread
    // returns only after this callback has.
    const void* data = message.empty() && error != 0 ? nullptr : message.data();
    call.handler->OnRpcResponse(call.first, call.second, data, static_cast<int>(message.size()),
                                call.context, error);
}

void CRpcEngine::Finish(PendingCall& call) {
    CloseSocket(call.fd);
    call.fd = -1;
    if (call.handler)
        call.handler->Release();
    call.handler = nullptr;
}

}  // namespace ksxnet
