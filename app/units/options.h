// The option table: the product's user options, each a row of OptionTable
// identified by its position there (the option id), with its section of
// OptionSections, its key, its value type and its default. Code anywhere in
// the application reads an option through the typed operations below by
// the id in its option id variable.
//
// The values live in the options file (GetOptionsIniFileName), read into a
// memory image on the first access and kept for the rest of the process.
// A missing file, or one that cannot be read, gives an empty image: every
// option then has its default. WriteString changes the image only; the
// file is never written. Encodings: texts as written; integers in decimal,
// or in hexadecimal after "0x" or "$"; floats with the decimal separator of
// the process's format settings (the engine's object, locale 0 while no
// engine exists); booleans as integers, 0 false and any other true. A value
// that does not convert gives the default.
//
// An id outside the table or of a row of another type is a programming
// error: EAssertionFailed with the operation's message and the id, and
// nothing is read or written. Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/value_types.h"
#include "platform/variant.h"

namespace vdb::app {

using platform::Integer;
using platform::String;

enum TOptionType : std::uint8_t { otString = 0, otInteger = 1, otFloat = 2, otBoolean = 3 };

struct TOptionInfo {
  // Index into OptionSections.
  Integer Section;
  String Key;
  TOptionType OptType;
  // Converted to the row's type when used.
  platform::TVariant Default;
};

// The option id variables: each option's row in OptionTable.
inline constexpr Integer optVATRate = 0;
inline constexpr Integer optDefaultHoursPerDay = 1;
inline constexpr Integer optDefaultLabourRate = 2;
inline constexpr Integer optDefaultMarkupM = 3;
inline constexpr Integer optDefaultMarkupL = 4;
inline constexpr Integer optDefaultMarkupP = 5;
inline constexpr Integer optDefaultMarkupS = 6;
inline constexpr Integer optDefaultShowVAT = 7;
inline constexpr Integer optDefaultOverhead = 8;
inline constexpr Integer optRecentJobs = 9;
inline constexpr Integer optFlushBuffers = 10;
inline constexpr Integer optUndoLevels = 11;
inline constexpr Integer optReportPrinter = 12;
inline constexpr Integer optWarnSubJobMoved = 13;
inline constexpr Integer optWarnSubJobRenamed = 14;

// What tables that refer to options hold: the address of an id variable.
using POptionID = const Integer*;

// The rows, in id order, and the section names they index.
const std::vector<TOptionInfo>& OptionTable();
const std::vector<String>& OptionSections();

String ReadString(Integer OptionID);
String ReadString(Integer OptionID, const String& Default);
void WriteString(Integer OptionID, const String& Value);
Integer ReadInteger(Integer OptionID);
Integer ReadInteger(Integer OptionID, Integer Default);
double ReadFloat(Integer OptionID);
double ReadFloat(Integer OptionID, double Default);
bool ReadBool(Integer OptionID);
bool ReadBool(Integer OptionID, bool Default);

// The memory image, read from the options file on the first call.
platform::TMemIniFile& OpenOptionsFile();
// Drops the image, so that the next access reads the file again: for tests,
// which change the settings folder between cases.
void CloseOptionsFile();

}  // namespace vdb::app
