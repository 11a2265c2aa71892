// Carrying the field values of one record into the record of another
// table: the copies of optimise and CopyTable (the same definitions) and of
// alter's full restructure (new definitions, values converted).
//
// BLOB values travel whole, read through the source cursor's BLOB buffers
// and written through the copy's; the caller frees both cursors' BLOB
// buffers once the record is appended or given up.
#pragma once

#include <vector>

#include "engine/core/vdb_field_definition.h"
#include "engine/cursor/vdb_cursor.h"

namespace vdb::cursor {

// A field of the source record and the definition of the copy's field it
// goes to (its FieldNum is the copy's field number).
struct TFieldMove {
  Word SourcePos;
  const core::TVDBFieldDefinition* Old;
  const core::TVDBFieldDefinition* New;
};

class TFieldCopier {
 public:
  // Moves: fields whose New is nil are skipped (the caller reports them).
  TFieldCopier(TVDBCursor& Source, TVDBCursor& Copy, const std::vector<TFieldMove>& Moves);

  // Puts the value of Move's source field in Record into Target: a BLOB
  // value whole into a BLOB field and a memo cut to a string field; any
  // other value whole into a BLOB field, else converted to the new field's
  // type, size and decimals. False when the value did not carry over whole
  // (it did not convert, or a memo was cut). A blank source value is left
  // to the caller.
  bool CopyValue(const TFieldMove& Move, Byte* Record, Byte* Target);

  // Whether the copy stores exactly the moved fields in the source's
  // places, types and sizes (no BLOB, computed or case-converted field):
  // then a record whose fields hold what a copy of each would store moves
  // as one block of bytes.
  bool SameStoredFields() const { return FSameStoredFields; }
  // With SameStoredFields, puts the fields of Record into Target (the
  // copy's record: its header and padding cleared) as one block when each
  // field already holds what copying it would store (a null cleared, text
  // ended and cleared past its end, trimmed as the copy trims, a boolean 0
  // or 1); false, Target untouched, otherwise.
  bool CopyStoredFields(const Byte* Record, Byte* Target) const;

 private:
  bool CopyBlob(const TFieldMove& Move, Byte* Record, Byte* Target);
  // A value written into a required field of Target stays a value when the
  // copy's writes made it blank (an empty text, a BLOB value of no bytes):
  // the field's empty value, which a repair gives a required field whose
  // value it could not keep.
  void KeepValue(const TFieldMove& Move, Byte* Target);

  // Whether the stored field bytes of Record are what copying each field
  // would store.
  bool StoredAsCopied(const Byte* Record) const;

  TVDBCursor& FSource;
  TVDBCursor& FCopy;
  const std::vector<TFieldMove>& FMoves;
  bool FSameStoredFields = false;
  // The bytes of the fields: from the end of the record header to the end
  // of the last field.
  std::size_t FFieldsEnd = 0;
  std::vector<Byte> FValue;
  std::vector<Byte> FBlob;
};

}  // namespace vdb::cursor
