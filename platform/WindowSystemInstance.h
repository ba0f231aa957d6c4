// One running instance per device root: the process that creates a window with a class and a
// title answers, on a socket named from them and the device root, another process's FindWindowW
// and its request to come to the front.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

// Posted by the listener to the window it answers for; DispatchMessageW raises the window.
inline constexpr UINT WM_HOST_RAISE = 0xC0F0;

struct InstanceListener;
// Starts answering for (className, title) on the current device root; none when another window
// already answers for it or no socket can be made, or (with the line of SayNotEnoughMemory) when
// its thread cannot start.
InstanceListener* StartInstanceListener(HWND window, std::u16string_view className,
                                        std::u16string_view title);
void StopInstanceListener(InstanceListener* listener);

// The socket name of (className, title) on the current device root.
std::string InstanceName(std::u16string_view className, std::u16string_view title);
// Whether a listener answers on that name, and asking it to bring its window forward.
bool InstanceAnswers(const std::string& name);
bool AskInstanceToRaise(const std::string& name);
