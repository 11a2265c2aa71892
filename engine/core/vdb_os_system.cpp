#include "engine/core/vdb_os_system.h"

#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace vdb::core {

Int64 TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Int64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void YieldThread() {
  sched_yield();
}

void OSSleep(Integer Milliseconds) {
  if (Milliseconds <= 0) return;
  timespec ts{};
  ts.tv_sec = Milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(Milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void BackOffSleep(Integer Attempt) {
  Integer ms = Attempt < 0 ? 1 : (Attempt >= 4 ? 5 : Attempt + 1);
  OSSleep(ms);
}

bool OSRandomBytes(void* Buffer, std::size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  std::size_t got = 0;
  while (got < Count) {
    const ssize_t n = getrandom(p + got, Count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

AnsiString CreateGUIDString() {
  unsigned char b[16];
  if (!OSRandomBytes(b, sizeof b)) {
    // No kernel randomness: fall back to the clock and the process, which
    // still gives distinct values within this system.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    static std::atomic<unsigned long long> counter{0};
    unsigned long long v[2] = {static_cast<unsigned long long>(ts.tv_sec) * 1000000000ULL +
                                   static_cast<unsigned long long>(ts.tv_nsec),
                               (static_cast<unsigned long long>(getpid()) << 32) ^ ++counter};
    std::memcpy(b, v, sizeof b);
  }
  // Version 4 (random), variant 1.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789ABCDEF";
  AnsiString s;
  s.reserve(38);
  s.push_back('{');
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0x0F]);
  }
  s.push_back('}');
  return s;
}

Cardinal CurrentThreadID() {
  return static_cast<Cardinal>(syscall(SYS_gettid));
}

void GrowZeroedBuffer(Integer NewSize, void*& Buffer, Integer& Size, bool Shrink) {
  if (NewSize <= 0) {
    if (Size > 0) {
      std::free(Buffer);
      Buffer = nullptr;
      Size = 0;
    }
    return;
  }
  if (Size <= 0) {
    // Zeroed as well: bytes that are never written may reach the disk.
    void* p = std::calloc(static_cast<std::size_t>(NewSize), 1);
    if (p == nullptr) throw std::bad_alloc();
    Buffer = p;
    Size = NewSize;
    return;
  }
  if (NewSize > Size) {
    void* p = std::realloc(Buffer, static_cast<std::size_t>(NewSize));
    if (p == nullptr) throw std::bad_alloc();
    std::memset(static_cast<char*>(p) + Size, 0, static_cast<std::size_t>(NewSize - Size));
    Buffer = p;
    Size = NewSize;
    return;
  }
  if (NewSize < Size && Shrink) {
    void* p = std::realloc(Buffer, static_cast<std::size_t>(NewSize));
    if (p == nullptr) throw std::bad_alloc();
    Buffer = p;
    Size = NewSize;
  }
}

void FreeBufferAndNil(void*& Buffer) {
  if (Buffer == nullptr) return;
  std::free(Buffer);
  Buffer = nullptr;
}

AnsiString GetOSUserName() {
  uid_t uid = geteuid();
  long len = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(len > 0 ? static_cast<std::size_t>(len) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_name != nullptr)
    return result->pw_name;
  return {};
}

AnsiString GetOSHomeFolder() {
  long len = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(len > 0 ? static_cast<std::size_t>(len) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr)
    return result->pw_dir;
  return {};
}

AnsiString GetOSProgramFileName() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return AnsiString(buf.data(), static_cast<std::size_t>(n));
    if (buf.size() >= 65536) return {};
    buf.resize(buf.size() * 2);
  }
}

bool OSDisableCoreDumps() {
  // Not dumpable: no core file, and no other process of the user may read
  // the process's memory through the system's debugging interfaces.
  const bool dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const rlimit none{0, 0};
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  return dumpable && limited;
}

AnsiString GetOSComputerName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

}  // namespace vdb::core
