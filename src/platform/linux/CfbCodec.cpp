// SPDX-License-Identifier: Apache-2.0
#include "platform/linux/CfbCodec.h"

#include <cstring>
#include <cwctype>
#include <mutex>

#include "platform/TextConv.h"
#include "platform/linux/GsfLibrary.h"

namespace ksx::cfb {
namespace {

// Converts between the bytes of a compound file and a tree of Node objects, with libgsf loaded at
// run time. Parse checks signature and size, opens the bytes as a memory input and lets ReadTree
// copy every storage and stream into nodes, so nothing in the result refers to libgsf or to the
// caller's buffer. Serialize goes the other way: WriteTree feeds the nodes to an outfile over a
// memory sink, whose bytes are copied out once everything is closed. Both load the library first
// and hold its objects in GObjectRef, which drops them on each return path.
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Takes over the reference it is given without adding one and drops it at the end of the scope. A
// null object is allowed, so callers test p after construction. Copying is disabled because two
// holders would drop the same reference twice.
template <class T>
struct GObjectRef {
    const GsfLibrary& gsf;
    T* p = nullptr;
    GObjectRef(const GsfLibrary& lib, T* obj) : gsf(lib), p(obj) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (p)
            gsf.g_object_unref(p);
    }
};

// The checked casts of GLib's macros, through the loaded library.
bool IsInfile(const GsfLibrary& gsf, GsfInput* input) {
    return gsf.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(input),
                                          gsf.gsf_infile_get_type()) != FALSE;
}

std::size_t Utf16Units(const std::wstring& s) {
    // wchar_t is 32 bits wide here, while the format counts UTF-16 units: a character above 0xFFFF
    // takes a surrogate pair and counts as 2.
    std::size_t n = 0;
    for (wchar_t c : s)
        n += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return n;
}

// Totals for one Parse call, passed by reference through the whole recursion so that the limits
// apply to the file and not to each storage.
struct ParseState {
    std::size_t nElements = 0;
    std::size_t nFileBytes = 0;
    std::uint64_t ullStreamBytes = 0;
};

// Streams of a sound file hold distinct sectors of it, so together they are
// never longer than the file; a crafted file whose entries share one long
// chain would otherwise make one read allocate its length once per entry.
constexpr std::uint64_t kStreamBytesPerFileByte = 2;

bool ReadTree(const GsfLibrary& gsf, GsfInfile* dir, Node& node, int depth, ParseState& state) {
    // Parse starts with depth 1 for the root, so a storage at depth 32 is still read and one at 33
    // fails the whole file.
    if (depth > kMaxDepth)
        return false;
    int count = gsf.gsf_infile_num_children(dir);
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (++state.nElements > kMaxElements)
            return false;
        const char* name = gsf.gsf_infile_name_by_index(dir, i);
        if (!name)
            return false;
        auto child = std::make_unique<Node>();
        child->strName = NarrowToWide(name);
        // Find ignores case, so two siblings named "Data" and "DATA" also make the file invalid;
        // later lookups by name could reach only the first.
        if (CheckName(child->strName) != S_OK || node.Find(child->strName))
            return false;
        GObjectRef<GsfInput> input(gsf, gsf.gsf_infile_child_by_index(dir, i));
        if (!input.p)
            return false;
        GsfInfile* sub = IsInfile(gsf, input.p) ? reinterpret_cast<GsfInfile*>(input.p) : nullptr;
        // The type alone does not decide: an element is a storage when its child count is zero or
        // more, so an empty storage stays a storage. A negative count marks a stream.
        int grandChildren = sub != nullptr ? gsf.gsf_infile_num_children(sub) : -1;
        if (grandChildren >= 0) {
            child->bStorage = true;
            if (!ReadTree(gsf, sub, *child, depth + 1, state))
                return false;
        } else {
            gsf_off_t size = gsf.gsf_input_size(input.p);
            // No stream can be longer than the file that holds it.
            if (size < 0 || static_cast<std::uint64_t>(size) > kMaxStreamBytes ||
                static_cast<std::uint64_t>(size) > state.nFileBytes) {
                return false;
            }
            state.ullStreamBytes += static_cast<std::uint64_t>(size);
            // The check comes before the resize, so the refused length is never allocated. With a
            // file of 1000 bytes, streams may total 2000 bytes; one byte more fails.
            if (state.ullStreamBytes > kStreamBytesPerFileByte * state.nFileBytes)
                return false;
            child->vecData.resize(static_cast<std::size_t>(size));
            if (size > 0 &&
                !gsf.gsf_input_read(input.p, static_cast<std::size_t>(size), child->vecData.data())) {
                return false;
            }
        }
        node.vecChildren.push_back(std::move(child));
    }
    return true;
}

bool WriteTree(const GsfLibrary& gsf, GsfOutfile* dir, const Node& node) {
    for (const auto& child : node.vecChildren) {
        std::string name = WideToNarrow(child->strName);
        GObjectRef<GsfOutput> out(gsf,
                                  gsf.gsf_outfile_new_child(dir, name.c_str(), child->bStorage));
        if (!out.p)
            return false;
        bool ok = true;
        if (child->bStorage) {
            // A storage's child is itself an outfile.
            ok = WriteTree(gsf, reinterpret_cast<GsfOutfile*>(out.p), *child);
        } else if (!child->vecData.empty()) {
            ok = gsf.gsf_output_write(out.p, child->vecData.size(), child->vecData.data());
        }
        // The child is closed even after a failed write, and before the next sibling is created. A
        // failed close counts as a failed write.
        if (!gsf.gsf_output_close(out.p))
            ok = false;
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

Node* Node::Find(const std::wstring& name) const {
    for (const auto& child : vecChildren) {
        if (SameName(child->strName, name))
            return child.get();
    }
    return nullptr;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    // Characters are compared one by one, so names of different length can never match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

HRESULT CheckName(const std::wstring& name) {
    if (name.empty() || Utf16Units(name) > kMaxNameUnits)
        return STG_E_INVALIDNAME;
    if (name.find_first_of(L"/\\:!") != std::wstring::npos)
        return STG_E_INVALIDNAME;
    return S_OK;
}

HRESULT Parse(const std::uint8_t* data, std::size_t size, Node& root) {
    // The caller's old tree is dropped before any check, so root is an empty storage after every
    // failure.
    root = Node{};
    root.bStorage = true;
    if (!data || size < sizeof kSignature ||
        std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        return STG_E_FILEALREADYEXISTS;
    }
    if (size > kMaxFileBytes)
        return STG_E_DOCFILECORRUPT;
    const GsfLibrary* pGsf = LoadGsfLibrary();
    if (pGsf == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    const GsfLibrary& gsf = *pGsf;
    // FALSE leaves ownership of the bytes with the caller. The input reads them in place, so data
    // must stay valid until this function returns.
    GObjectRef<GsfInput> input(
        gsf, gsf.gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE));
    if (!input.p)
        return STG_E_INSUFFICIENTMEMORY;
    GError* error = nullptr;
    GObjectRef<GsfInfile> ole(gsf, gsf.gsf_infile_msole_new(input.p, &error));
    if (error)
        gsf.g_error_free(error);
    if (!ole.p)
        return STG_E_DOCFILECORRUPT;
    ParseState state;
    state.nFileBytes = size;
    if (!ReadTree(gsf, ole.p, root, 1, state)) {
        // ReadTree may have added some elements before it failed; a partial tree must not reach
        // the caller.
        root = Node{};
        root.bStorage = true;
        return STG_E_DOCFILECORRUPT;
    }
    return S_OK;
}

HRESULT Serialize(const Node& root, std::vector<std::uint8_t>& out) {
    const GsfLibrary* pGsf = LoadGsfLibrary();
    if (pGsf == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    const GsfLibrary& gsf = *pGsf;
    GObjectRef<GsfOutput> sink(gsf, gsf.gsf_output_memory_new());
    if (!sink.p)
        return STG_E_INSUFFICIENTMEMORY;
    bool ok;
    {
        // The inner scope releases the outfile before the sink is read. Closing the outfile
        // completes the container, so its result counts as much as that of WriteTree.
        GObjectRef<GsfOutfile> ole(gsf, gsf.gsf_outfile_msole_new(sink.p));
        if (!ole.p)
            return STG_E_INSUFFICIENTMEMORY;
        ok = WriteTree(gsf, ole.p, root);
        // An outfile is an output (its first member).
        if (!gsf.gsf_output_close(reinterpret_cast<GsfOutput*>(ole.p)))
            ok = false;
    }
    if (!gsf.gsf_output_is_closed(sink.p))
        gsf.gsf_output_close(sink.p);
    if (!ok)
        return STG_E_INSUFFICIENTMEMORY;
    // The sink was made as a memory output.
    const guint8* bytes =
        gsf.gsf_output_memory_get_bytes(reinterpret_cast<GsfOutputMemory*>(sink.p));
    gsf_off_t size = gsf.gsf_output_size(sink.p);
    if (!bytes || size <= 0)
        return STG_E_INSUFFICIENTMEMORY;
    // The bytes belong to the sink and go away with it, hence the copy. out is not touched on any
    // of the failure paths above.
    out.assign(bytes, bytes + size);
    return S_OK;
}

}  // namespace ksx::cfb
