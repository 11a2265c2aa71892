// The damages of the demo set, read and written through the platform's file
// calls: the table's header is read, the byte's offset computed from it and
// checked against the file, and the one byte written and synced.
#include "app/demo/damaged_demo_set.h"

#include <vector>

#include "app/demo/demo_session.h"
#include "engine/core/vdb_data_header.h"
#include "engine/core/vdb_field_definition.h"
#include "engine/core/vdb_os_files.h"
#include "platform/exception.h"
#include "platform/host_string.h"
#include "platform/os_file.h"

namespace vdb::app::demo {

using namespace core;

namespace {

// The record byte that starts the checksum's second-to-last cipher block.
constexpr std::size_t ChecksumDamageOffset = RecordHashOffset + 7;
static_assert(ChecksumDamageOffset % RecordLengthMultiple == 0 &&
                  ChecksumDamageOffset + RecordLengthMultiple == RecordHashOffset + 15,
              "the damaged block and the byte it changes after it lie within the checksum");

[[noreturn]] void Fail(const std::string& FileName, const std::string& Reason) {
  throw platform::Exception(u"The demo table <" + platform::PathToHost(FileName) + u"> cannot be damaged: " +
                            platform::PathToHost(Reason));
}

// The data file opened for reading and writing, with its header read.
struct TDataFile {
  explicit TDataFile(const std::string& FileName) : Name(FileName) {
    if (!File.Open(FileName, platform::TOSFile::omReadWrite)) Fail(Name, core::OSErrorText(File.Error()));
    std::vector<Byte> bytes(DataHeaderSize);
    if (File.Read(bytes.data(), static_cast<std::int64_t>(bytes.size())) != static_cast<std::int64_t>(bytes.size()))
      Fail(Name, "its data header cannot be read");
    ReadDataHeader(TVDBConstByteSpan(bytes.data(), bytes.size()), Header);
    if (Header.VersionNum != DataFileVersion) Fail(Name, "its data header is not of the current version");
  }

  Byte ReadByte(std::int64_t Offset) {
    Byte value = 0;
    if (File.Seek(Offset, 0) != Offset || File.Read(&value, 1) != 1) Fail(Name, "a byte cannot be read");
    return value;
  }
  void WriteByte(std::int64_t Offset, Byte Value) {
    if (File.Seek(Offset, 0) != Offset || File.Write(&Value, 1) != 1 || !File.Sync())
      Fail(Name, core::OSErrorText(File.Error()));
  }

  std::string Name;
  platform::TOSFile File;
  TVDBDataHeader Header;
};

}  // namespace

void DamageRecordChecksum(const std::string& DataFileName, Integer RecNo) {
  TDataFile data(DataFileName);
  const TVDBDataHeader& header = data.Header;
  if (header.FieldCount > MaxDataFieldCount || header.RecordLength % RecordLengthMultiple != 0 ||
      header.RecordLength <= ChecksumDamageOffset + RecordLengthMultiple)
    Fail(DataFileName, "its data header gives no record layout");
  if (RecNo < 1 || RecNo >= header.NextEndingRecord) Fail(DataFileName, "it has no record " + std::to_string(RecNo));
  const std::int64_t offset = static_cast<std::int64_t>(DataHeaderSize) +
                              std::int64_t{header.FieldCount} * static_cast<std::int64_t>(FieldDefinitionSize) +
                              std::int64_t{RecNo - 1} * header.RecordLength +
                              static_cast<std::int64_t>(ChecksumDamageOffset);
  if (data.File.Size() < offset + header.RecordLength - static_cast<std::int64_t>(ChecksumDamageOffset))
    Fail(DataFileName, "it ends before record " + std::to_string(RecNo));
  data.WriteByte(offset, static_cast<Byte>(data.ReadByte(offset) ^ 0xFF));
}

void DamageRecordCount(const std::string& DataFileName) {
  TDataFile data(DataFileName);
  // The count is stored little-endian: its lowest byte that is not 0 less
  // one makes the count smaller by a power of 256, never larger than the
  // records the file holds. A count of 0 becomes 1.
  const std::int64_t offset = static_cast<std::int64_t>(data_header_offsets::RecordCount);
  for (std::int64_t i = 0; i < 4; ++i) {
    const Byte value = data.ReadByte(offset + i);
    if (value == 0) continue;
    data.WriteByte(offset + i, static_cast<Byte>(value - 1));
    return;
  }
  data.WriteByte(offset, 1);
}

void MakeDamagedDemoSet(const std::string& JobsFolder, const std::string& LibraryFolder) {
  const AnsiString extension = DemoTableDataExtension();
  DamageRecordChecksum(JobsFolder + DamagedJobsTable + extension, 1);
  DamageRecordCount(LibraryFolder + DamagedLibraryTable + extension);
}

}  // namespace vdb::app::demo
