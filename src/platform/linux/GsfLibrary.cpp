// SPDX-License-Identifier: Apache-2.0
#include "platform/linux/GsfLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace ksx::cfb {
namespace {

void QuietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

template <class F>
bool Find(void* pModule, const char* pszName, F* pfn) {
    *pfn = reinterpret_cast<F>(dlsym(pModule, pszName));
    return *pfn != nullptr;
}

bool Resolve(void* p, GsfLibrary& lib) {
    // GLib's calls come with libgsf, which needs them: looked up through its
    // handle, which searches what it brought in.
    return Find(p, "gsf_init", &lib.gsf_init) &&
           Find(p, "g_log_set_handler", &lib.g_log_set_handler) &&
           Find(p, "g_object_unref", &lib.g_object_unref) &&
           Find(p, "g_error_free", &lib.g_error_free) &&
           Find(p, "g_type_check_instance_is_a", &lib.g_type_check_instance_is_a) &&
           Find(p, "gsf_infile_get_type", &lib.gsf_infile_get_type) &&
           Find(p, "gsf_infile_num_children", &lib.gsf_infile_num_children) &&
           Find(p, "gsf_infile_name_by_index", &lib.gsf_infile_name_by_index) &&
           Find(p, "gsf_infile_child_by_index", &lib.gsf_infile_child_by_index) &&
           Find(p, "gsf_input_size", &lib.gsf_input_size) &&
           Find(p, "gsf_input_read", &lib.gsf_input_read) &&
           Find(p, "gsf_input_memory_new", &lib.gsf_input_memory_new) &&
           Find(p, "gsf_infile_msole_new", &lib.gsf_infile_msole_new) &&
           Find(p, "gsf_outfile_new_child", &lib.gsf_outfile_new_child) &&
           Find(p, "gsf_output_write", &lib.gsf_output_write) &&
           Find(p, "gsf_output_close", &lib.gsf_output_close) &&
           Find(p, "gsf_output_is_closed", &lib.gsf_output_is_closed) &&
           Find(p, "gsf_output_size", &lib.gsf_output_size) &&
           Find(p, "gsf_output_memory_new", &lib.gsf_output_memory_new) &&
           Find(p, "gsf_output_memory_get_bytes", &lib.gsf_output_memory_get_bytes) &&
           Find(p, "gsf_outfile_msole_new", &lib.gsf_outfile_msole_new);
}

}  // namespace

const GsfLibrary* LoadGsfLibrary() {
    static GsfLibrary s_lib;
    static const GsfLibrary* s_pLoaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library the build was made against (its soname); it stays
        // loaded for the life of the process.
        void* pModule = dlopen(KSX_GSF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (pModule == nullptr || !Resolve(pModule, s_lib))
            return;
        s_lib.gsf_init();
        // libgsf reports damaged files through GLib warnings on standard
        // error; the callers get a status instead, so those messages are
        // dropped.
        for (const char* domain : {"libgsf:msole", "libgsf", "libgsf:utils"}) {
            s_lib.g_log_set_handler(
                domain,
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                            G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG |
                                            G_LOG_LEVEL_CRITICAL),
                QuietLog, nullptr);
        }
        s_pLoaded = &s_lib;
    });
    return s_pLoaded;
}

}  // namespace ksx::cfb
