// SPDX-License-Identifier: Apache-2.0
// libgsf, loaded on the first use of a compound file: a program that never
// touches the configuration store (or touches it once, late) does not pay
// for loading libgsf, GLib and libxml2 at its start.
#pragma once

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

namespace ksx::cfb {

// The calls the codec makes, named as in libgsf and GLib.
struct GsfLibrary {
    decltype(&::gsf_init) gsf_init;
    decltype(&::g_log_set_handler) g_log_set_handler;
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_error_free) g_error_free;
    decltype(&::g_type_check_instance_is_a) g_type_check_instance_is_a;
    decltype(&::gsf_infile_get_type) gsf_infile_get_type;
    decltype(&::gsf_infile_num_children) gsf_infile_num_children;
    decltype(&::gsf_infile_name_by_index) gsf_infile_name_by_index;
    decltype(&::gsf_infile_child_by_index) gsf_infile_child_by_index;
    decltype(&::gsf_input_size) gsf_input_size;
    decltype(&::gsf_input_read) gsf_input_read;
    decltype(&::gsf_input_memory_new) gsf_input_memory_new;
    decltype(&::gsf_infile_msole_new) gsf_infile_msole_new;
    decltype(&::gsf_outfile_new_child) gsf_outfile_new_child;
    decltype(&::gsf_output_write) gsf_output_write;
    decltype(&::gsf_output_close) gsf_output_close;
    decltype(&::gsf_output_is_closed) gsf_output_is_closed;
    decltype(&::gsf_output_size) gsf_output_size;
    decltype(&::gsf_output_memory_new) gsf_output_memory_new;
    decltype(&::gsf_output_memory_get_bytes) gsf_output_memory_get_bytes;
    decltype(&::gsf_outfile_msole_new) gsf_outfile_msole_new;
};

// Loaded and initialised once, by the first caller (others wait); null
// when the library or one of its calls is missing, for this and every later
// call.
const GsfLibrary* LoadGsfLibrary();

}  // namespace ksx::cfb
