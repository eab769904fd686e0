#pragma once
// Windows: a child's standard streams are overlapped pipe handles.
#include <asio/windows/stream_handle.hpp>

namespace duvovu::platform {

using PipeStream = asio::windows::stream_handle;
using NativeHandle = void*;  // a HANDLE

}  // namespace duvovu::platform
