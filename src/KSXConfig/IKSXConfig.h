// SPDX-License-Identifier: Apache-2.0
// The configuration client's interface (see CKSXConfig).
#pragma once

namespace KSXConfig {

class CKSXConfig;

// Told after every reply of the configuration service.
class IKSXConfigSink {
public:
    virtual void OnConfigReply(CKSXConfig* config) = 0;

protected:
    ~IKSXConfigSink() = default;
};

class IKSXConfig {
public:
    virtual int Init(int configNumber, const wchar_t* folder, int useService) = 0;
    virtual int SetItem(const wchar_t* key, const void* data, int size) = 0;
    virtual int GetItem(const wchar_t* key, void* buffer, int bufferSize, int* sizeOut) = 0;
    virtual int RequestFromService(IKSXConfigSink* sink) = 0;

protected:
    ~IKSXConfig() = default;
};

}  // namespace KSXConfig
