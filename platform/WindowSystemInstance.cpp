/*
 * Lets processes find each other through an abstract Unix socket whose name is a hash of window
 * class, title and settings folder. StartInstanceListener binds that name and gives the socket to
 * a thread running Serve, which takes one connection at a time, reads a one-byte request and
 * answers with one byte; Ask is the client side of the same exchange. The thread works on the heap
 * record and its descriptors, so StopInstanceListener signals it and joins it before closing and
 * deleting them.
 */
#include "platform/WindowSystemInstance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/Window.h"

struct InstanceListener {
  int listenFd = -1;
  // An eventfd that turns readable when StopInstanceListener writes to it, waking the poll in
  // Serve, which has no timeout.
  int stopFd = -1;
  HWND window = nullptr;
  std::thread thread;
};

namespace {

constexpr char RequestFind = 'F';
constexpr char RequestRaise = 'R';
constexpr char ReplyYes = 'Y';
// Bounds the wait for the other side's byte, so a client that connects and sends nothing holds up
// the listener thread for a second at most.
constexpr int ReplyTimeoutMs = 1000;

// FNV-1a, 64 bits.
std::uint64_t Hash(std::uint64_t hash, const void* data, std::size_t size) {
  // Read as unsigned: a negative char would be sign-extended and change the upper bits of the hash
  // too.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::filesystem::path CanonicalRoot() {
  std::error_code error;
  // Resolves links and dot segments of the part that exists, so different spellings of one folder
  // give one socket name, even before the folder is created.
  std::filesystem::path root = std::filesystem::weakly_canonical(SettingsFolder(), error);
  return error ? SettingsFolder() : root;
}

// An abstract-namespace address: no file to leave behind, gone when the last socket closes.
socklen_t AbstractAddress(const std::string& name, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  std::size_t length = std::min(name.size(), sizeof address->sun_path - 1);
  std::memcpy(address->sun_path + 1, name.data(), length);
  // Each byte within the length counts in an abstract name, zeros included, so the length ends
  // with the name's last character; bind and connect must both use it.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN);
}

bool SameUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // An abstract address has no file permissions, so the user is compared here, from the
  // credentials the kernel holds for the connection.
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void Answer(const InstanceListener& listener, int connection) {
  char request = 0;
  if (!SameUser(connection) || !WaitReadable(connection, ReplyTimeoutMs) ||
      read(connection, &request, 1) != 1) {
    return;
  }
  if (request == RequestRaise) PostMessageW(listener.window, WM_HOST_RAISE, 0, 0);
  // An unknown request gets no reply, and Ask then returns false. MSG_NOSIGNAL keeps a client that
  // has already left from ending this process with SIGPIPE.
  if (request == RequestFind || request == RequestRaise) send(connection, &ReplyYes, 1, MSG_NOSIGNAL);
}

void Serve(InstanceListener* listener) {
  for (;;) {
    pollfd entries[2] = {{listener->listenFd, POLLIN, 0}, {listener->stopFd, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) continue;
    // Tested before the listening socket, so a waiting client does not delay the stop.
    if (entries[1].revents) return;
    if (!(entries[0].revents & POLLIN)) continue;
    int connection = accept4(listener->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(*listener, connection);
    close(connection);
  }
}

bool StartServing(InstanceListener& listener) {
  try {
    listener.thread = std::thread(Serve, &listener);
    return true;
  } catch (const std::system_error& error) {
    SayNotEnoughMemory("a thread to answer a second start (%s)", error.what());
    return false;
  }
}

int Listen(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address;
  socklen_t length = AbstractAddress(name, &address);
  // The kernel lets only one socket hold the name, so a failed bind is how a second instance
  // learns that the first is there.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Ask(const std::string& name, char request) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  socklen_t length = AbstractAddress(name, &address);
  char reply = 0;
  // The chain stops at the first step that fails; with nobody listening, connect fails and no
  // reply is waited for.
  bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                  send(fd, &request, 1, MSG_NOSIGNAL) == 1 && WaitReadable(fd, ReplyTimeoutMs) &&
                  read(fd, &reply, 1) == 1 && reply == ReplyYes;
  close(fd);
  return answered;
}

}  // namespace

std::string InstanceName(std::u16string_view className, std::u16string_view title) {
  constexpr char16_t separator = 0;
  std::uint64_t hash = 0xCBF29CE484222325ull;
  hash = Hash(hash, className.data(), className.size() * sizeof(char16_t));
  // The separator keeps the fields apart: "ab" with "c" would otherwise hash like "a" with "bc".
  hash = Hash(hash, &separator, sizeof separator);
  hash = Hash(hash, title.data(), title.size() * sizeof(char16_t));
  hash = Hash(hash, &separator, sizeof separator);
  const std::string root = CanonicalRoot().string();
  hash = Hash(hash, root.data(), root.size());
  char name[40];
  std::snprintf(name, sizeof name, "lumeko-window-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

InstanceListener* StartInstanceListener(HWND window, std::u16string_view className,
                                        std::u16string_view title) {
  int listenFd = Listen(InstanceName(className, title));
  if (listenFd < 0) return nullptr;
  int stopFd = eventfd(0, EFD_CLOEXEC);
  if (stopFd < 0) {
    close(listenFd);
    return nullptr;
  }
  auto* listener = new (std::nothrow) InstanceListener{listenFd, stopFd, window, {}};
  if (!listener) SayNotEnoughMemory("the record of the instance listener");
  if (listener && StartServing(*listener)) return listener;
  // Reached with a null record or one whose thread never started, so there is nothing to join.
  delete listener;
  close(listenFd);
  close(stopFd);
  return nullptr;
}

void StopInstanceListener(InstanceListener* listener) {
  if (!listener) return;
  std::uint64_t one = 1;
  if (write(listener->stopFd, &one, sizeof one) != sizeof one) {
    shutdown(listener->listenFd, SHUT_RDWR);
  }
  listener->thread.join();
  close(listener->listenFd);
  close(listener->stopFd);
  delete listener;
}

bool InstanceAnswers(const std::string& name) { return Ask(name, RequestFind); }
bool AskInstanceToRaise(const std::string& name) { return Ask(name, RequestRaise); }
