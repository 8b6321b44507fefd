// SPDX-License-Identifier: Apache-2.0
// Delegates bound to a control by event name:
//   button->OnNotify += KSXNotifyDelegate(L"click", this, &CMainWnd::OnClickMeasure);
// The member function gets the TNotifyUI* as its void* argument.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skin/INotifyUI.h"

namespace KSXSkin {

class CKSXDelegateBase {
public:
    explicit CKSXDelegateBase(const wchar_t* eventName) : m_strEvent(eventName ? eventName : L"") {}
    virtual ~CKSXDelegateBase() = default;
    const std::wstring& EventName() const { return m_strEvent; }
    virtual bool Invoke(void* param) = 0;
    virtual std::unique_ptr<CKSXDelegateBase> Clone() const = 0;

private:
    std::wstring m_strEvent;
};

template <class T>
class CKSXNotifyDelegate : public CKSXDelegateBase {
public:
    using Method = bool (T::*)(void*);
    CKSXNotifyDelegate(const wchar_t* eventName, T* object, Method method)
        : CKSXDelegateBase(eventName), m_pObject(object), m_pfnMethod(method) {}
    bool Invoke(void* param) override { return (m_pObject->*m_pfnMethod)(param); }
    std::unique_ptr<CKSXDelegateBase> Clone() const override {
        return std::make_unique<CKSXNotifyDelegate>(*this);
    }

private:
    T* m_pObject;
    Method m_pfnMethod;
};

template <class T>
CKSXNotifyDelegate<T> KSXNotifyDelegate(const wchar_t* eventName, T* object,
                                        bool (T::*method)(void*)) {
    return CKSXNotifyDelegate<T>(eventName, object, method);
}

class CKSXEventSource {
public:
    CKSXEventSource() = default;
    CKSXEventSource(const CKSXEventSource&) = delete;
    CKSXEventSource& operator=(const CKSXEventSource&) = delete;

    CKSXEventSource& operator+=(const CKSXDelegateBase& d) {
        m_delegates.push_back(d.Clone());
        return *this;
    }
    bool IsEmpty() const { return m_delegates.empty(); }
    // Runs the delegates bound to msg's type, in the order they were added.
    // Returns false if one of them did.
    bool operator()(TNotifyUI& msg) {
        bool all = true;
        for (auto& d : m_delegates) {
            if (msg.sType == d->EventName().c_str()) {
                all = d->Invoke(&msg) && all;
            }
        }
        return all;
    }

private:
    std::vector<std::unique_ptr<CKSXDelegateBase>> m_delegates;
};

}  // namespace KSXSkin
