#pragma once
// Linux: a child's standard streams are pipe descriptors.
#include <asio/posix/stream_descriptor.hpp>

namespace duvovu::platform {

using PipeStream = asio::posix::stream_descriptor;
using NativeHandle = int;  // a file descriptor

}  // namespace duvovu::platform
