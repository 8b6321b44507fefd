// SPDX-License-Identifier: Apache-2.0
#include "log/LogModuleTable.h"

namespace ksx_core_log {

// Row 2 is the configuration library this program uses; the rest belong to
// other programs of the family. The program's own 1901 and the signature
// check's 600 are deliberately in no row and print as "Unknown".
const log_module_entry log_module_table[kLogModuleTableSize] = {
    {1, "Core"},      {2, "Lib"},       {3, "Net"},       {4, "Rpc"},      {5, "Ui"},
    {6, "Skin"},      {7, "Update"},    {8, "Service"},   {9, "Tray"},     {10, "Setup"},
    {11, "Report"},   {12, "Download"}, {13, "Scan"},     {14, "Guard"},   {15, "Shell"},
    {16, "Sync"},     {17, "Cache"},    {18, "Plugin"},   {19, "Popup"},   {20, "Task"},
    {21, "Store"},    {22, "Browser"},  {23, "Driver"},   {24, "Monitor"}, {25, "Repair"},
    {26, "Clean"},    {27, "Backup"},   {28, "Launcher"}, {29, "Notify"},  {30, "Helper"},
    {31, "Feedback"},
};

const char* log_module_name(std::int32_t module) {
    for (const log_module_entry& row : log_module_table) {
        if (row.number == module)
            return row.name;
    }
    return "Unknown";
}

}  // namespace ksx_core_log
