// The tables of a database folder whose backup files the clean-up keeps
// from one check run to the next: a table whose turn raised may exist only
// in its backups, and a damaged index file the engine set aside may still
// hold definitions nothing else has. Such a table gets a marker file
// "<table>.keep" beside it, which the clean-up of the folder honours (the
// backups and the set-aside index file stay, each with a warning line)
// until a later run finds the table clean; then marker and files go.
// The marker's extension is not a backup extension, so it stays too.
#pragma once

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

inline constexpr char KeepMarkerExtension[] = ".keep";

// Marks the table of Folder as kept; false when the marker cannot be
// written (the caller then keeps the table for this run by itself).
bool MarkTableKept(const String& Folder, const String& TableName);
// The table was found clean: its marker goes; false when it cannot.
bool UnmarkTableKept(const String& Folder, const String& TableName);
bool TableMarkedKept(const String& Folder, const String& TableName);

}  // namespace vdb::app
