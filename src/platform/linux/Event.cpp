// SPDX-License-Identifier: Apache-2.0
#include "platform/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/LastError.h"
#include "platform/linux/EventObject.h"

namespace {

using Clock = std::chrono::steady_clock;

class CEventObject final : public ksx::IEventObject {
public:
    CEventObject(bool bManual, bool bSet) : m_bManual(bManual), m_bSet(bSet) {}
    ~CEventObject() override {
        // A SetEvent still inside the object finishes before it goes.
        std::lock_guard<std::mutex> lock(m_mutex);
    }

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto isSet = [this] { return m_bSet; };
        if (milliseconds == INFINITE) {
            m_cv.wait(lock, isSet);
        } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet)) {
            return WAIT_TIMEOUT;
        }
        if (!m_bManual)
            m_bSet = false;
        return WAIT_OBJECT_0;
    }
    void Set(bool bSet) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSet = bSet;
        if (bSet)
            m_cv.notify_all();
    }

private:
    const bool m_bManual;
    bool m_bSet;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

ksx::IEventObject* EventOf(HANDLE hEvent) {
    auto* pObject = dynamic_cast<ksx::IEventObject*>(ksx::HandleObject(hEvent));
    if (pObject == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return pObject;
}

}  // namespace

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL bManualReset, BOOL bInitialState,
                    const wchar_t* pszName) {
    if (pszName != nullptr && *pszName != 0)
        return ksx::CreateNamedEvent(pszName, bInitialState != 0);
    return ksx::MakeHandle(new CEventObject(bManualReset != 0, bInitialState != 0));
}

BOOL SetEvent(HANDLE hEvent) {
    ksx::IEventObject* pEvent = EventOf(hEvent);
    if (pEvent == nullptr)
        return 0;
    pEvent->Set(true);
    return 1;
}

BOOL ResetEvent(HANDLE hEvent) {
    ksx::IEventObject* pEvent = EventOf(hEvent);
    if (pEvent == nullptr)
        return 0;
    pEvent->Set(false);
    return 1;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
    if (nCount == 0 || pHandles == nullptr) {
        SetLastError(ERROR_INVALID_NAME);
        return WAIT_FAILED;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    auto left = [&]() -> DWORD {
        if (dwMilliseconds == INFINITE)
            return INFINITE;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return ms.count() > 0 ? static_cast<DWORD>(ms.count()) : 0;
    };
    if (bWaitAll) {
        for (DWORD i = 0; i < nCount; ++i) {
            DWORD r = WaitForSingleObject(pHandles[i], left());
            if (r != WAIT_OBJECT_0)
                return r;
        }
        return WAIT_OBJECT_0;
    }
    for (;;) {
        for (DWORD i = 0; i < nCount; ++i) {
            DWORD r = WaitForSingleObject(pHandles[i], 0);
            if (r != WAIT_TIMEOUT)
                return r == WAIT_OBJECT_0 ? WAIT_OBJECT_0 + i : r;
        }
        if (left() == 0)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
