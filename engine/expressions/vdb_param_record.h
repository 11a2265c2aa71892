// The slot a BLOB or memo value takes in a parameter record: the wire format
// between parameter tokens, the statement manager and the dataset layer.
//
// Fixed-size values are stored as the engine stores them. A BLOB or memo
// value (data type 3) is a 32-bit byte count followed by a native pointer to
// a heap copy of the bytes (std::malloc; the receiver frees it), count 0 and
// a null pointer for NULL. On this 64-bit platform the pointer takes 8
// bytes, so the slot is 12 bytes; the count comes first so that a reader
// can tell an empty value without looking at the pointer. Both fields are
// copied byte by byte: the slot has no alignment.
#pragma once

#include "engine/core/vdb_types.h"

namespace vdb::expressions {

inline constexpr core::Integer ParamBlobValueSize =
    static_cast<core::Integer>(sizeof(core::Integer) + sizeof(void*));

// Writes the slot at Dest.
void WriteParamBlobValue(void* Dest, core::Integer Length, void* Data);
// Reads the slot at Source.
void ReadParamBlobValue(const void* Source, core::Integer& Length, void*& Data);

}  // namespace vdb::expressions
