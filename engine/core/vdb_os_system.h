// Operating-system services besides files: time, yielding and sleeping,
// random bytes and GUIDs, thread ids, heap buffers, user and computer
// names, the home folder, core dumps.
#pragma once

#include <cstddef>
#include <type_traits>

#include "engine/core/vdb_types.h"

namespace vdb::core {

// Milliseconds since an arbitrary fixed start (monotonic); 64-bit, never
// wraps.
Int64 TickCount();
// Milliseconds from Start to Now.
inline Int64 ElapsedTicks(Int64 Start, Int64 Now) {
  return Now - Start;
}

// Gives up the rest of the time slice.
void YieldThread();
// Sleeps Milliseconds (nothing for 0 or less).
void OSSleep(Integer Milliseconds);
// The back-off of a wait loop: sleeps 1 ms on attempt 0, one more per
// attempt, at most 5 ms. Waits never spin.
void BackOffSleep(Integer Attempt);

// Fills Buffer with Count bytes from the system's random source; false
// when it cannot be read.
bool OSRandomBytes(void* Buffer, std::size_t Count);

// A new random GUID in its braced form of 38 characters,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
AnsiString CreateGUIDString();

// The calling thread's id.
Cardinal CurrentThreadID();

// Resizes a heap buffer (malloc family):
// - NewSize > Size > 0: reallocates; the bytes from the old size on are zero;
// - NewSize > Size = 0: allocates NewSize zeroed bytes;
// - 0 < NewSize < Size: reallocates only when Shrink;
// - NewSize <= 0: frees the buffer when Size > 0.
// Size becomes NewSize (0 after freeing) whenever the buffer changed. Throws
// std::bad_alloc when memory runs out (the buffer is then unchanged).
void GrowZeroedBuffer(Integer NewSize, void*& Buffer, Integer& Size, bool Shrink);
template <typename T>
void GrowZeroedBuffer(Integer NewSize, T*& Buffer, Integer& Size, bool Shrink) {
  static_assert(std::is_trivially_copyable_v<T>);
  void* p = Buffer;
  GrowZeroedBuffer(NewSize, p, Size, Shrink);
  Buffer = static_cast<T*>(p);
}

// Frees a block of GrowZeroedBuffer and sets the variable to nullptr;
// nothing when it is nullptr.
void FreeBufferAndNil(void*& Buffer);
template <typename T>
void FreeBufferAndNil(T*& Buffer) {
  void* p = Buffer;
  FreeBufferAndNil(p);
  Buffer = nullptr;
}

// Value when it is a multiple of Step, else the next multiple above it. A
// Step of 0 or less gives Value.
template <typename T>
constexpr T RoundUpToMultiple(T Value, T Step) {
  static_assert(std::is_integral_v<T>);
  if (Step <= 0) return Value;
  T rest = Value % Step;
  if (rest == 0) return Value;
  return rest > 0 ? Value + (Step - rest) : Value - rest;
}

// The name of the user running the process, and the computer's host name;
// empty when they cannot be read.
AnsiString GetOSUserName();
AnsiString GetOSComputerName();
// The home folder the password database gives the user running the
// process; empty when it gives none.
AnsiString GetOSHomeFolder();
// The full path of the running program's file; empty when it cannot be
// read.
AnsiString GetOSProgramFileName();

// Switches core dumps off for the process, so that a crash never writes
// the memory of the process, and the passwords in it, to a file: the
// process is made not dumpable and its core size limit, soft and hard, is
// 0. False when either cannot be set.
bool OSDisableCoreDumps();

}  // namespace vdb::core
