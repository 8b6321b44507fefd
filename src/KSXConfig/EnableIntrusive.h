// SPDX-License-Identifier: Apache-2.0
// A reference count kept inside the object (starting at 0), and the counted
// reference that holds such objects: adding on taking, releasing on
// dropping; the last release deletes the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

template <class T>
class EnableIntrusive {
public:
    long IntrusiveAddRef() { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    long IntrusiveRelease() {
        long left = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete static_cast<T*>(this);
        return left;
    }
    // Takes a reference only while another one still keeps the object
    // alive: false once the count has reached 0 (the object is going).
    bool IntrusiveTryAddRef() {
        std::int32_t count = m_nRefCount.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_nRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    long IntrusiveCount() const { return m_nRefCount.load(std::memory_order_acquire); }

protected:
    EnableIntrusive() = default;
    ~EnableIntrusive() = default;

private:
    std::atomic<std::int32_t> m_nRefCount{0};
};

template <class T>
class IntrusivePtr {
public:
    IntrusivePtr() = default;
    explicit IntrusivePtr(T* object) : m_p(object) {
        if (m_p)
            m_p->AddRef();
    }
    IntrusivePtr(const IntrusivePtr& other) : IntrusivePtr(other.m_p) {}
    IntrusivePtr(IntrusivePtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    IntrusivePtr& operator=(IntrusivePtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~IntrusivePtr() {
        if (m_p)
            m_p->Release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { IntrusivePtr().swap(*this); }
    void swap(IntrusivePtr& other) noexcept { std::swap(m_p, other.m_p); }

private:
    T* m_p = nullptr;
};
