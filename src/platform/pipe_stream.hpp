#pragma once
// A child's standard streams as the host holds them: pipe descriptors on
// Linux, overlapped pipe handles on Windows. The one shared header with a
// branch on the system: a type cannot be picked by which file CMake compiles.
#if defined(_WIN32)
#include <asio/windows/stream_handle.hpp>
#else
#include <asio/posix/stream_descriptor.hpp>
#endif

namespace duvovu::platform {

#if defined(_WIN32)
using PipeStream = asio::windows::stream_handle;
using NativeHandle = void*;  // a HANDLE
#else
using PipeStream = asio::posix::stream_descriptor;
using NativeHandle = int;  // a file descriptor
#endif

}  // namespace duvovu::platform
