// DLLs come from the system folder alone, so that no library the program or
// the system loads is looked for beside the package (a Downloads folder
// holds whatever a site put there): the image's load configuration tells the
// loader so for the program's own imports and theirs, and the default search
// is set to the system folder before anything else runs, for every library
// loaded later.  The build names `_load_config_used` as undefined
// (platform/CMakeLists.txt), so that this file is linked into every program
// even though nothing calls it.
#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_api.h"

namespace {

// The 64-bit image load configuration record in its first form (112 bytes),
// field by field as the PE format lays it out.  Only the dependent-load
// flags are set; every other field keeps the loader's default (0).
struct LoadConfiguration64 {
  std::uint32_t size;
  std::uint32_t time_date_stamp;
  std::uint16_t major_version;
  std::uint16_t minor_version;
  std::uint32_t global_flags_clear;
  std::uint32_t global_flags_set;
  std::uint32_t critical_section_default_timeout;
  std::uint64_t decommit_free_block_threshold;
  std::uint64_t decommit_total_free_threshold;
  std::uint64_t lock_prefix_table;
  std::uint64_t maximum_allocation_size;
  std::uint64_t virtual_memory_threshold;
  std::uint64_t process_affinity_mask;
  std::uint32_t process_heap_flags;
  std::uint16_t csd_version;
  std::uint16_t dependent_load_flags;
  std::uint64_t edit_list;
  std::uint64_t security_cookie;
  std::uint64_t se_handler_table;
  std::uint64_t se_handler_count;
};
static_assert(offsetof(LoadConfiguration64, dependent_load_flags) == 78);
static_assert(sizeof(LoadConfiguration64) == 112);

__attribute__((constructor(101))) void LoadLibrariesFromSystemFolderOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

// The linker finds the record by this name and enters it in the image's
// data directory, its size taken from the first field.
extern "C" const LoadConfiguration64 _load_config_used = {
    .size = sizeof(LoadConfiguration64),
    .dependent_load_flags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
