#pragma once
// What the test helpers do differently per system (temp_root, kRuntimeFile,
// process_alive and the like), each system's in its folder.
#if defined(_WIN32)
#include "windows/test_system_windows.hpp"
#else
#include "linux/test_system_linux.hpp"
#endif
