// SPDX-License-Identifier: Apache-2.0
// A front end holds both a configuration client and a download callback, so
// one unit sees both contracts' reference-counted bases.
#include <gtest/gtest.h>

#include <type_traits>

#include "KSXNet/IKSXUnknown.h"
#include "KSXDownload/KSXDownloader.h"

namespace {

// Checks that the two interfaces named IKSXUnknown, one global and one in KSXDownload, stay
// separate types that can be implemented side by side. The compile-time assertions settle which of
// them IKSXDownloadService derives from. At run time two small implementations answer AddRef with
// different values, so the result shows which override a call through each base reached.
static_assert(!std::is_same_v<IKSXUnknown, KSXDownload::IKSXUnknown>);
static_assert(std::is_base_of_v<KSXDownload::IKSXUnknown, IKSXDownloadService>);
static_assert(!std::is_base_of_v<IKSXUnknown, IKSXDownloadService>);

// Keeps a real count but does not delete itself in Release, which lets the test hold it on the
// stack.
class CCounted : public IKSXUnknown {
public:
    virtual ~CCounted() = default;
    long AddRef() override { return ++m_nRefs; }
    long Release() override { return --m_nRefs; }
    long QueryInterface(const char*, void**) override { return 0; }
    long GetInterfaceVersion() override { return 0; }

private:
    long m_nRefs = 1;
};

class CCallback : public IKSXDownloadService {
public:
    virtual ~CCallback() = default;
    // A fixed 7 cannot be mistaken for the 2 that the first AddRef of CCounted returns.
    int AddRef() override { return 7; }
    int Release() override { return 1; }
    int QueryInterface(const void*) override { return 0; }
    int SetContext(void*) override { return 0; }
    int OnDownloadFileSize(std::int64_t) override { return 0; }
    int OnDownloadProgress(std::int64_t, std::int64_t) override { return 0; }
    int OnDownloadPercent(int, std::uint32_t) override { return 0; }
    int OnDownloadEnd(int, int, int) override { return 0; }
    int OnDownloadError(int, const char*) override { return 0; }
};

TEST(ContractBasesTest, BothBasesDispatchThroughTheirOwnSlotsInOneUnit) {
    CCounted counted;
    CCallback callback;
    IKSXUnknown& config = counted;
    KSXDownload::IKSXUnknown& engine = callback;
    // The count starts at 1 for the creator, so the first AddRef makes it 2.
    EXPECT_EQ(config.AddRef(), 2);
    EXPECT_EQ(engine.AddRef(), 7);
}

}  // namespace
