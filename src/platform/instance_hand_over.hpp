#pragma once
// The hand-over between a launch and the running instance, alike on every
// system: the launch writes one line, the running instance answers with one.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace duvovu::platform::hand_over {

using namespace std::chrono_literals;

inline constexpr std::string_view kShowRequest = "show";  // answered kAcknowledge
inline constexpr std::string_view kQuitRequest = "quit";  // answered kShownReply or kHiddenReply
inline constexpr std::string_view kAcknowledge = "ok";
inline constexpr std::string_view kShownReply = "shown";
inline constexpr std::string_view kHiddenReply = "hidden";
inline constexpr std::size_t kMaxLine = 64;

// How long a launch keeps trying to reach the running instance, which may
// still be setting up its channel; then how long it waits for the answer.
inline constexpr auto kConnectPatience = 5s;
inline constexpr auto kReplyPatience = 10s;
// How long the running instance gives one connection to say what it wants
// (and, on Windows, to close its end after the answer), and how many it
// serves at once.
inline constexpr auto kRequestPatience = 2s;
inline constexpr std::size_t kMaxClients = 32;

}  // namespace duvovu::platform::hand_over
