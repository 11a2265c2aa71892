// Delimited text import and export of a table.
//
// Import reads the file in pieces of 65536 bytes into a buffer that keeps
// the unparsed rest of the last piece in front of the next one, and parses
// only whole lines: a line is parsed once the buffer holds a line break
// after it, or the file has been read to its end. A line longer than
// MaxImportLineLength is refused, so that the buffer never grows without
// bound. Each row becomes one record through AppendRecord; a failure ends the
// import with the rows before it appended.
//
// Export writes what the cursor shows, in its order, through a buffer that
// goes to the file whenever it would pass 65535 bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/vdb_conversions.h"
#include "engine/core/vdb_engine_manager.h"
#include "engine/core/vdb_field_types.h"
#include "engine/core/vdb_file.h"
#include "engine/core/vdb_import_parser.h"
#include "engine/cursor/vdb_cursor.h"
#include "engine/cursor/vdb_maintenance_scopes.h"
#include "engine/dataset/vdb_engine_error.h"

namespace vdb::cursor {

using namespace vdb::core;

namespace {

constexpr Word ImportError = 11309;
constexpr Word ExportError = 11310;
constexpr Integer ImportPieceSize = 65536;
// The longest line an import reads: a longer one is an error, never a
// buffer that grows with whatever a file holds.
constexpr Integer MaxImportLineLength = 1 << 20;
// Characters of a value that are converted; the rest is dropped.
constexpr std::size_t MaxImportValueLength = 512;
// The conversion buffer: the longest text, its terminator and room for the
// largest stored value (a text result needs at most 64 bytes).
constexpr Integer ValueBufferSize = 1024;
constexpr Integer ExportValueSize = 513;
constexpr std::size_t ExportFlushSize = 65535;

// Whether Delimiter cannot split the values that the other settings write.
bool DelimiterUsable(char Delimiter, char DecSeparator, const AnsiString& DateFormat,
                     const AnsiString& TimeFormat) {
  if (Delimiter == DecSeparator) return false;
  if (Delimiter == '"' || Delimiter == '\'' || Delimiter == ' ' || Delimiter == '\r' || Delimiter == '\n' ||
      Delimiter == '\0')
    return false;
  return DateFormat.find(Delimiter) == AnsiString::npos && TimeFormat.find(Delimiter) == AnsiString::npos;
}

// The file to import as a sequence of whole lines: the unparsed rest of what
// was read, and more of the file behind it on demand.
class TImportReader {
 public:
  TImportReader(TVDBEngineFile& File, TVDBImportParser& Parser) : FFile(File), FParser(Parser) {
    FSize = FFile.GetSize();
  }

  Int64 FileSize() const { return FSize; }
  Int64 BytesRead() const { return FRead; }
  bool AtEnd() const { return FRead >= FSize; }
  // Whether the parser, standing at the start of a line, has the whole line
  // before it (or the file's end).
  bool LineReady() const { return AtEnd() || FParser.Ptr() < FBuffer.data() + FSafeEnd; }
  // Moves the unparsed rest to the front, reads the next piece behind it
  // and points the parser at it on line Line. False at the file's end. A
  // rest that is longer than a line may be is 11309 at that line.
  bool ReadPiece(Integer Line) {
    if (AtEnd()) return false;
    const std::size_t rest = FParser.Ptr() != nullptr
                                 ? static_cast<std::size_t>(FBuffer.data() + FUsed - FParser.Ptr())
                                 : 0;
    if (rest > static_cast<std::size_t>(MaxImportLineLength)) {
      FParser.SetExpression(FParser.Ptr(), 0, Line);
      FParser.InvalidError("Line too long");
    }
    std::vector<char> next(rest + ImportPieceSize);
    if (rest > 0) std::memcpy(next.data(), FParser.Ptr(), rest);
    const Integer want = static_cast<Integer>(std::min<Int64>(ImportPieceSize, FSize - FRead));
    Integer got = 0;
    {
      TVDBEngineFileGuard guard(FFile);
      FFile.Seek(FRead, soFromBeginning);
      got = FFile.Read(next.data() + rest, want, true);
    }
    // A file that shrank under the read ends where it ends now.
    if (got < want) FSize = FRead + got;
    FRead += got;
    FBuffer = std::move(next);
    FUsed = rest + static_cast<std::size_t>(got);
    FParser.SetExpression(FBuffer.data(), static_cast<Integer>(FUsed), Line);
    // A line is whole when a line break follows it before the last byte
    // read (a CR then has the byte that must be its LF behind it).
    FSafeEnd = 0;
    if (AtEnd()) {
      FSafeEnd = FUsed;
    } else {
      for (std::size_t i = FUsed >= 1 ? FUsed - 1 : 0; i-- > 0;) {
        if (FBuffer[i] == '\r' || FBuffer[i] == '\n') {
          FSafeEnd = i + 1;
          break;
        }
      }
    }
    return true;
  }

 private:
  TVDBEngineFile& FFile;
  TVDBImportParser& FParser;
  Int64 FSize = 0;
  Int64 FRead = 0;
  std::vector<char> FBuffer;
  std::size_t FUsed = 0;
  std::size_t FSafeEnd = 0;
};

// Raises the append failure E again with the row's line and column 1.
// The largest stored value of the cursor's fields.
std::size_t MaxFieldValueSize(TVDBCursor& Cursor) {
  std::size_t most = 0;
  for (Word position = 1; position <= Cursor.FieldCount(); ++position)
    most = std::max<std::size_t>(most, Cursor.GetFieldDefinitionByPos(position)->DataSize);
  return most;
}

[[noreturn]] void RaiseAtRow(const dataset::EVDBEngineError& E, Integer Line) {
  GetEngineManager().RaiseError(E.ErrorCode(), {.RemoteName = E.ErrorRemoteName(),
                                                .UserName = E.ErrorUserName(),
                                                .DatabaseName = E.ErrorDatabaseName(),
                                                .TableName = E.ErrorTableName(),
                                                .FieldName = E.ErrorFieldName(),
                                                .IndexName = E.ErrorIndexName(),
                                                .Message = E.ErrorMessage(),
                                                .Line = Line,
                                                .Column = 1});
}

}  // namespace

// --- Import ------------------------------------------------------------------------------

Integer TVDBCursor::ImportTable(const AnsiString& FileToImport, char Delimiter, Word NumberOfFields,
                                std::span<TVDBFieldDefinition*> FieldDefinitions, const AnsiString& DateFormat,
                                const AnsiString& TimeFormat, char DecSeparator, bool ReadHeaders,
                                bool /*SendProgress*/) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  const AnsiString tableName = GetProperTableName();
  if (!DelimiterUsable(Delimiter, DecSeparator, DateFormat, TimeFormat))
    GetEngineManager().RaiseError(ImportError, {.DatabaseName = GetProperDatabaseName(),
                                                .TableName = tableName,
                                                .Message = "Invalid delimiter in import data"});
  if (NumberOfFields > FieldDefinitions.size() || NumberOfFields > MaxFieldDefinitions)
    GetEngineManager().RaiseError(ImportError, {.DatabaseName = GetProperDatabaseName(),
                                                .TableName = tableName,
                                                .Message = "Invalid number of fields in import data"});
  // The cursor shows the appended records afterwards, also after an error.
  struct TRefresh {
    TVDBCursor& Cursor;
    ~TRefresh() {
      try {
        Cursor.ForceRefresh();
      } catch (...) {
      }
    }
  } refresh{*this};

  TVDBEngineFile file;
  file.SetFileName(FileToImport);
  file.SetInMemory(false);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.OpenFile();
  TVDBEngineFileCloser closeFile(file);

  TVDBImportParser parser(this);
  parser.SetFieldDelimiter(Delimiter);
  parser.SetErrorCode(ImportError);
  parser.SetErrorDBName(GetProperDatabaseName());
  parser.SetErrorTableName(tableName);
  parser.SetErrorContext("import data");
  parser.SetExpression(nullptr, 0);

  // The columns: the caller's definitions, or those the header names (the
  // import's own, given back empty on every exit).
  std::vector<TVDBFieldDefinition*> columns(FieldDefinitions.begin(), FieldDefinitions.begin() + NumberOfFields);
  std::vector<std::unique_ptr<TVDBFieldDefinition>> headerDefinitions;
  struct TClearHeaderSlots {
    std::span<TVDBFieldDefinition*> Slots;
    std::size_t Count = 0;
    ~TClearHeaderSlots() {
      for (std::size_t i = 0; i < Count && i < Slots.size(); ++i) Slots[i] = nullptr;
    }
  } clearSlots{FieldDefinitions};
  for (TVDBFieldDefinition* column : columns)
    if (column != nullptr && (column->FieldNum < 1 || column->FieldNum > FFieldCount))
      GetEngineManager().RaiseError(9985, {.DatabaseName = GetProperDatabaseName(),
                                           .TableName = FTableName,
                                           .FieldName = column->FieldName});
  if (columns.empty() && !ReadHeaders) parser.InvalidError("No fields specified");

  TImportReader reader(file, parser);
  TCopyProgress progress(*this, reader.FileSize());
  std::vector<Byte> record(FRecordSize, 0);
  std::vector<char> value(ValueBufferSize + MaxFieldValueSize(*this), 0);
  InitRecord(record.data());
  std::size_t position = 0;
  bool rowHasValue = false;
  bool fieldHasValue = false;
  bool firstRow = true;
  bool lineStart = true;
  Integer appended = 0;

  const auto appendRow = [&] {
    const Integer line = parser.CurLine();
    try {
      AppendRecord(record.data(), false, true, false, false, false);
    } catch (const dataset::EVDBEngineError& E) {
      RaiseAtRow(E, line);
    }
    ++appended;
  };
  const auto headerField = [&] {
    if (position >= MaxFieldDefinitions || position >= FieldDefinitions.size())
      parser.InvalidError("Invalid number of fields");
    auto definition = std::make_unique<TVDBFieldDefinition>(*GetFieldDefinitionByName(parser.TokenAsString()));
    definition->ExpressionTokens = nullptr;
    if (columns.size() <= position) columns.resize(position + 1, nullptr);
    columns[position] = definition.get();
    FieldDefinitions[position] = definition.get();
    clearSlots.Count = std::max(clearSlots.Count, position + 1);
    headerDefinitions.push_back(std::move(definition));
  };
  const auto dataField = [&] {
    if (position >= columns.size()) parser.InvalidError("Invalid number of fields");
    const TVDBFieldDefinition* column = columns[position];
    if (column == nullptr) return;
    rowHasValue = true;
    AnsiString text = parser.TokenAsString();
    if (text.size() > MaxImportValueLength) text.resize(MaxImportValueLength);
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), text.data(), text.size());
    bool converted = true;
    switch (column->DataType) {
      case dtBlob:
        PutField(column->FieldNum, record.data(), nullptr);
        return;
      case dtFloat:
      case dtBCD:
        converted = ConvertImportNumber(value.data(), column->DataType, column->DataDecimals, DecSeparator);
        break;
      case dtDate:
      case dtTime:
      case dtTimeStamp:
        converted = ConvertImportDateTime(value.data(), column->DataType, DateFormat, TimeFormat);
        break;
      default:
        converted = ConvertFieldValue(dtString, static_cast<Integer>(text.size()) + 1, 0, value.data(),
                                      column->DataDecimals, column->DataSize, column->DataType);
        break;
    }
    if (!converted) parser.InvalidExpressionError();
    PutField(column->FieldNum, record.data(), value.data());
  };
  const auto endRow = [&] {
    if (firstRow && ReadHeaders) {
      if (!rowHasValue) parser.InvalidError("No fields specified");
    } else if (rowHasValue) {
      appendRow();
    }
    firstRow = false;
    InitRecord(record.data());
    position = 0;
    rowHasValue = false;
    fieldHasValue = false;
    lineStart = true;
  };

  if (reader.ReadPiece(1)) progress.Visited(reader.BytesRead());
  for (;;) {
    // A line is parsed only when it is whole.
    if (lineStart && !reader.LineReady()) {
      if (reader.ReadPiece(parser.CurLine())) progress.Visited(reader.BytesRead());
      continue;
    }
    lineStart = false;
    const Byte token = parser.NextToken();
    if (token == itCR) {
      if (parser.NextToken() != itLF) parser.ExpectedTokenError('\n');
      endRow();
      parser.IncLine();
    } else if (token == itLF) {
      // A line break is CR LF: a bare LF stands where its CR is missing.
      parser.ExpectedTokenError('\r');
    } else if (token == itEnd) {
      if (!reader.AtEnd()) parser.InvalidExpressionError();
      if (!(firstRow && ReadHeaders) && rowHasValue) appendRow();
      break;
    } else if (token == static_cast<Byte>(Delimiter)) {
      rowHasValue = true;
      ++position;
      fieldHasValue = false;
    } else {
      // Two values in one field, as in "ab"cd, are a missing delimiter.
      if (fieldHasValue) parser.ExpectedTokenError(Delimiter);
      fieldHasValue = true;
      if (firstRow && ReadHeaders) {
        rowHasValue = true;
        headerField();
      } else {
        dataField();
      }
    }
  }
  progress.Finish();
  return appended;
}

// --- Export ------------------------------------------------------------------------------

Integer TVDBCursor::ExportTable(const AnsiString& ExportToFile, char Delimiter, Word NumberOfFields,
                                std::span<TVDBFieldDefinition* const> FieldDefinitions,
                                const AnsiString& DateFormat, const AnsiString& TimeFormat, char DecSeparator,
                                bool WriteHeaders, bool /*SendProgress*/) {
  if (!FIsOpen || FTableManager == nullptr) RaiseTableError(11010);
  const auto raise = [&](const AnsiString& Message, const AnsiString& FieldName = {}) {
    GetEngineManager().RaiseError(ExportError, {.DatabaseName = GetProperDatabaseName(),
                                                .TableName = GetProperTableName(),
                                                .FieldName = FieldName,
                                                .Message = Message});
  };
  if (NumberOfFields == 0) raise("No fields specified for export data");
  if (NumberOfFields > FieldDefinitions.size()) raise("Invalid number of fields for export data");
  if (!DelimiterUsable(Delimiter, DecSeparator, DateFormat, TimeFormat)) raise("Invalid delimiter for export data");
  const auto columns = FieldDefinitions.first(NumberOfFields);
  for (const TVDBFieldDefinition* column : columns)
    if (column != nullptr && (column->FieldNum < 1 || column->FieldNum > FFieldCount))
      GetEngineManager().RaiseError(9985, {.DatabaseName = GetProperDatabaseName(),
                                           .TableName = FTableName,
                                           .FieldName = column->FieldName});

  TVDBEngineFile file;
  file.SetFileName(ExportToFile);
  file.SetInMemory(false);
  file.SetExclusive(true);
  file.SetReadOnly(false);
  file.CreateFile();
  TVDBEngineFileCloser closeFile(file);

  std::string out;
  out.reserve(ExportFlushSize + 1);
  const auto flush = [&] {
    if (out.empty()) return;
    TVDBEngineFileGuard guard(file);
    file.Write(out.data(), static_cast<Integer>(out.size()));
    out.clear();
  };
  // One field and what follows it; the buffer goes out before it would pass
  // its size.
  const auto put = [&](const char* Text, std::size_t Length, bool Quoted, bool Last) {
    std::size_t need = Length + 3;
    if (Quoted) need += static_cast<std::size_t>(std::count(Text, Text + Length, '"')) + 2;
    if (out.size() + need > ExportFlushSize) flush();
    if (Quoted) {
      out.push_back('"');
      for (std::size_t i = 0; i < Length; ++i) {
        if (Text[i] == '"') out.push_back('"');
        out.push_back(Text[i]);
      }
      out.push_back('"');
    } else {
      out.append(Text, Length);
    }
    if (Last)
      out.append("\r\n");
    else
      out.push_back(Delimiter);
  };

  if (WriteHeaders) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const AnsiString name = columns[i] != nullptr ? columns[i]->FieldName : AnsiString();
      put(name.data(), name.size(), false, i + 1 == columns.size());
    }
  }

  TCopyProgress progress(*this, GetRecordCount());
  std::vector<Byte> record(FRecordSize, 0);
  std::vector<char> value(ValueBufferSize + MaxFieldValueSize(*this), 0);
  Integer written = 0;
  SetToBegin();
  while (GetNextRecord(record.data()) == ReadOK) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TVDBFieldDefinition* column = columns[i];
      const bool last = i + 1 == columns.size();
      if (column == nullptr || column->DataType == dtBlob) {
        put("", 0, false, last);
        continue;
      }
      std::fill(value.begin(), value.end(), 0);
      bool blank = true;
      GetField(column->FieldNum, record.data(), value.data(), blank);
      if (blank) {
        put("", 0, false, last);
        continue;
      }
      bool converted = true;
      switch (column->DataType) {
        case dtFloat:
        case dtBCD:
          converted = ConvertExportNumber(value.data(), ExportValueSize, column->DataType, DecSeparator);
          break;
        case dtDate:
        case dtTime:
        case dtTimeStamp:
          converted = ConvertExportDateTime(value.data(), ExportValueSize, column->DataType, DateFormat, TimeFormat);
          break;
        case dtBytes:
        case dtVarBytes:
          // Raw bytes have no text form that reads back: a NUL, a line break,
          // a quote or the delimiter among them would change the file's rows.
          converted = false;
          break;
        default:
          converted = ConvertFieldValue(column->DataType, column->DataSize, column->DataDecimals, value.data(), 0,
                                        ExportValueSize, dtString);
          break;
      }
      if (!converted) raise("Error exporting data value", column->FieldName);
      const std::size_t length = strnlen(value.data(), ExportValueSize - 1);
      put(value.data(), length, column->DataType == dtString, last);
    }
    ++written;
    progress.Visited(written);
  }
  flush();
  progress.Finish();
  return written;
}

}  // namespace vdb::cursor
