// SPDX-License-Identifier: Apache-2.0
// The base of objects handed across library boundaries: counted references,
// and two further slots kept for interface queries, which objects here
// answer with 0.
#pragma once

class IKSXUnknown {
public:
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    virtual long QueryInterface(const char* name, void** object) = 0;
    virtual long GetInterfaceVersion() = 0;

protected:
    ~IKSXUnknown() = default;
};
