// Stream drivers: one registered driver, opened by name; its handle closes the driver.
#include "platform/Device.h"

#include <atomic>

#include "platform/WideString.h"

namespace {

std::atomic<const StreamDriver*> Driver{nullptr};
std::atomic<void (*)(DWORD)> KernelHook{nullptr};

// Keeps the driver it was opened with, so a later SetStreamDriver does not change which driver
// gets the requests and the close.
struct DeviceHandle : KernelObject {
  explicit DeviceHandle(const StreamDriver* d) : driver(d) {}
  ~DeviceHandle() override { driver->close(); }
  const StreamDriver* driver;
};

bool NameMatches(const WCHAR* name, const char* driverName) {
  return name && driverName && Narrow(std::u16string_view(name, WideLength(name))) == driverName;
}

}  // namespace

HANDLE CreateFileW(const WCHAR* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  const StreamDriver* driver = Driver.load();
  // open() comes last: once it succeeds a close() is owed, which only the handle's destructor
  // makes.
  if (!driver || !NameMatches(name, driver->name) || !driver->open()) return INVALID_HANDLE_VALUE;
  return new DeviceHandle(driver);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void*) {
  // The count stays 0 even after a successful request; callers must not read the reply's length
  // from it.
  if (returned) *returned = 0;
  // INVALID_HANDLE_VALUE is swapped for null because dynamic_cast reads the object it is given. A
  // handle of another kind also ends as null.
  auto* handle = dynamic_cast<DeviceHandle*>(device == INVALID_HANDLE_VALUE ? nullptr : device);
  if (!handle) return FALSE;
  return handle->driver->ioControl(code, in, inSize, out, outSize);
}

BOOL KernelIoControl(DWORD code, void*, DWORD, void*, DWORD, DWORD* returned) {
  if (returned) *returned = 0;
  if (auto hook = KernelHook.load()) hook(code);
  return TRUE;
}

void SetStreamDriver(const StreamDriver* driver) { Driver = driver; }
void SetKernelIoControlHook(void (*hook)(DWORD code)) { KernelHook = hook; }
