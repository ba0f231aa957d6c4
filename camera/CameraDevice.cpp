#include "camera/CameraDevice.h"

CameraOperations CameraOps{};

void InstallCameraOps() {}
bool CameraParkRequested() { return false; }
std::uint32_t FrameCallbackToken(FrameCallback callback) { return callback ? 1 : 0; }
FrameCallback FrameCallbackFromToken(std::uint32_t) { return nullptr; }
