// The writer of old-format tables (see the header). Everything here is
// written from the layout tables of the older formats; it uses no engine
// routine, so a misreading of a layout in the upgrade cannot hide here too.
//
// Choices where the layout leaves bytes open (the current format's layout
// wherever there is one):
// - Data file: byte 111 of the old header is zero. Records follow the field
//   definitions without a gap; the record length is the end of the last
//   field plus 3 spare zero bytes (so it is no multiple of 8). Every field
//   keeps the current layout inside the old record: its null flag (1 = has
//   a value) at the field's old offset, the value right after it, fields
//   in field order from byte 9 without gaps. A record in use holds its own
//   number in bytes 1-4; a deleted one (status 1) the next deleted record,
//   0 at the end of the chain, and only zero field bytes.
// - Field definitions: the bytes the table names no field for are zero
//   (265-byte form 91 and 245-264; 768-byte form 88-89 and 247-767;
//   byte 93 of a version-3 definition).
// - BLOB file: a 512-byte header in the current layout (update stamp at 0,
//   version at 8, next free block at 25, next ending block at 29, as byte
//   offsets before version 5), the rest zero. Blocks in the current layout
//   (previous 0, next 4, length 8, signature 10, total length 14, data from
//   18), each value's chain in consecutive blocks, values in record order;
//   the signature of a head block is the record's signature from version 4
//   and 0 before. An old block size is any size; the data area is the rest.
// - Index file: bytes 0-3 the update stamp (5), 8 the version, 4-7 and
//   9-12 zero; unused definition slots and bytes 38-53 of a 120-byte
//   definition are zero; the key size written is the sum of (key field
//   value size + 1), plus 4 for a non-unique index. Old index pages (4096
//   bytes) follow the header: page n at header size + (n - 1) x 4096. Page 1
//   is a leftover tree page (type 2, filled with 0xEE), never read.
// - Text parameter pages (version 5): the current data page: a 13-byte
//   header (type 4 at 0, next page at 7, the rest zero), then the stream of
//   the current parameters (stop-word count, each word's length and bytes,
//   32 and the space set, 32 and the include set; no item crosses a page).
//   The chain is laid out backwards from page 2 + count - 1 down to 2, so
//   that following byte 7 is not the file's order.
// - Scrambling of an encrypted table: byte i of a buffer becomes
//   byte xor key xor seed, seed rising and key falling by 1 per byte. The
//   old header's password (16 bytes at 87) and description (51 bytes at 35)
//   are each scrambled on their own with seed 0x5A, key 0xC3; everything
//   else with seed 0x3D, key 0xA7, each structure on its own from its first
//   byte: each field definition, each record, the index header, each index
//   page, the BLOB header, and each block's 18-byte header and its data
//   area apart.
#include "support/old_table_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vdbtest {

namespace {

using Buf = std::vector<std::uint8_t>;

constexpr std::uint8_t HeaderSeed = 0x5A;
constexpr std::uint8_t HeaderKey = 0xC3;
constexpr std::uint8_t DataSeed = 0x3D;
constexpr std::uint8_t DataKey = 0xA7;

void Put8(Buf& B, std::size_t At, std::uint8_t V) { B.at(At) = V; }
void Put16(Buf& B, std::size_t At, std::uint16_t V) {
  B.at(At) = static_cast<std::uint8_t>(V);
  B.at(At + 1) = static_cast<std::uint8_t>(V >> 8);
}
void Put32(Buf& B, std::size_t At, std::int32_t V) {
  const auto u = static_cast<std::uint32_t>(V);
  for (int i = 0; i < 4; ++i) B.at(At + i) = static_cast<std::uint8_t>(u >> (8 * i));
}
void Put64(Buf& B, std::size_t At, std::uint64_t V) {
  for (int i = 0; i < 8; ++i) B.at(At + i) = static_cast<std::uint8_t>(V >> (8 * i));
}
void PutText(Buf& B, std::size_t At, std::size_t Capacity, const std::string& Text) {
  if (Text.size() > Capacity) throw std::invalid_argument("old table text too long: " + Text);
  B.at(At) = static_cast<std::uint8_t>(Text.size());
  std::memcpy(B.data() + At + 1, Text.data(), Text.size());
}
void Scramble(std::uint8_t* P, std::size_t N, std::uint8_t Seed, std::uint8_t Key) {
  for (std::size_t i = 0; i < N; ++i) {
    P[i] = static_cast<std::uint8_t>(P[i] ^ Key ^ Seed);
    Seed = static_cast<std::uint8_t>(Seed + 1);
    Key = static_cast<std::uint8_t>(Key - 1);
  }
}

void WriteFile(const std::string& Path, const Buf& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path);
}

OldValue RawValue(Buf Bytes) {
  OldValue v;
  v.Null = false;
  v.Raw = std::move(Bytes);
  return v;
}

// Writes a table; each part in its own function.
class Writer {
 public:
  Writer(const OldTable& T) : T(T), V(T.Version) {}
  OldTableLayout L;

  Buf Data() {
    L.FieldDefinitionSize = V >= 3 ? 768 : 265;
    std::size_t offset = 9;
    for (const OldField& f : T.Fields) {
      L.FieldOffsets.push_back(offset);
      offset += 1 + OldValueSize(f, V);
    }
    L.RecordLength = offset + 3;
    L.RecordsStart = 127 + T.Fields.size() * L.FieldDefinitionSize;
    Buf out(L.RecordsStart + T.Records.size() * L.RecordLength, 0);
    Header(out);
    for (std::size_t i = 0; i < T.Fields.size(); ++i) Definition(out, i);
    for (std::size_t r = 0; r < T.Records.size(); ++r) Record(out, r);
    return out;
  }

  Buf Blob() {
    const std::int32_t bs = T.BlobBlockSize;
    L.BlobBlockSize = bs;
    Buf out(512, 0);
    Put32(out, 0, 3);
    Put8(out, 8, V);
    for (const auto& [contents, signature] : FBlobs) {
      const std::size_t cap = static_cast<std::size_t>(bs) - 18;
      const std::size_t count = std::max<std::size_t>(1, (contents.size() + cap - 1) / cap);
      const std::int32_t first = L.BlobBlocks + 1;
      for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t n = first + static_cast<std::int32_t>(k);
        Buf block(static_cast<std::size_t>(bs), 0);
        const std::size_t length = std::min(cap, contents.size() - std::min(contents.size(), k * cap));
        Put32(block, 0, k == 0 ? 0 : Ref(n - 1));
        Put32(block, 4, k + 1 == count ? 0 : Ref(n + 1));
        Put16(block, 8, static_cast<std::uint16_t>(length));
        if (k == 0) {
          Put32(block, 10, V >= 4 ? signature : 0);
          Put32(block, 14, static_cast<std::int32_t>(contents.size()));
        }
        if (length > 0) std::memcpy(block.data() + 18, contents.data() + k * cap, length);
        if (T.Encrypted) {
          Scramble(block.data(), 18, DataSeed, DataKey);
          Scramble(block.data() + 18, block.size() - 18, DataSeed, DataKey);
        }
        out.insert(out.end(), block.begin(), block.end());
      }
      L.BlobBlocks += static_cast<std::int32_t>(count);
    }
    Put32(out, 25, 0);
    Put32(out, 29, Ref(L.BlobBlocks + 1));
    if (T.Encrypted) Scramble(out.data(), 512, DataSeed, DataKey);
    return out;
  }

  Buf Index() {
    const bool longForm = V >= 3;
    L.IndexHeaderSize = longForm ? 4096 : 2560;
    const std::size_t defSize = longForm ? 120 : 76;
    Buf header(L.IndexHeaderSize, 0);
    Put32(header, 0, 5);
    Put8(header, 8, V);
    Put8(header, 13, static_cast<std::uint8_t>(T.Indexes.size()));
    const auto define = [&](std::size_t Slot, const OldIndex& I) {
      const std::size_t at = 14 + Slot * defSize;
      if (at + defSize > 14 + 32 * defSize) throw std::invalid_argument("old index slot past the header");
      PutText(header, at, 30, I.Name);
      std::size_t keySize = I.Unique ? 0 : 4;
      for (std::uint16_t k : I.KeyFields)
        keySize += k >= 1 && k <= T.Fields.size() ? OldValueSize(T.Fields[k - 1], V) + 1 : 5;
      if (longForm) {
        Put16(header, at + 31, static_cast<std::uint16_t>(keySize));
      } else {
        Put8(header, at + 31, static_cast<std::uint8_t>(keySize));
      }
      const std::size_t o = longForm ? 1 : 0;
      Put8(header, at + 32 + o, I.Descending);
      Put8(header, at + 33 + o, I.CaseInsensitive);
      Put8(header, at + 34 + o, I.Unique);
      if (longForm) Put8(header, at + 36, I.Compression);
      Put8(header, at + (longForm ? 37 : 35), static_cast<std::uint8_t>(I.KeyFields.size()));
      const std::size_t fields = at + (longForm ? 54 : 36);
      for (std::size_t k = 0; k < I.KeyFields.size(); ++k) Put16(header, fields + 2 * k, I.KeyFields[k]);
    };
    define(0, T.Primary);
    for (std::size_t s = 0; s < T.Indexes.size(); ++s) define(s + 1, T.Indexes[s]);
    if (longForm) Put8(header, 3978, T.AutoPrimaryFlag);

    std::vector<Buf> pages;
    Buf leftover(4096, 0xEE);
    leftover[0] = 2;
    pages.push_back(leftover);
    if (V >= 5) {
      Put8(header, 3891, static_cast<std::uint8_t>(T.TextKeyFields.size()));
      for (std::size_t k = 0; k < T.TextKeyFields.size(); ++k) Put16(header, 3908 + 2 * k, T.TextKeyFields[k]);
      if (T.TextParams) {
        std::vector<Buf> chain = ParamPages();
        // Laid out backwards: the chain's first page is the file's last.
        const auto count = static_cast<std::int32_t>(chain.size());
        for (std::int32_t i = 0; i < count; ++i) L.TextParamPages.push_back(1 + count - i);
        for (std::int32_t i = 0; i < count; ++i)
          Put32(chain[static_cast<std::size_t>(i)], 7, i + 1 < count ? L.TextParamPages[static_cast<std::size_t>(i + 1)] : 0);
        pages.resize(1 + chain.size());
        for (std::int32_t i = 0; i < count; ++i)
          pages[static_cast<std::size_t>(L.TextParamPages[static_cast<std::size_t>(i)] - 1)] = chain[static_cast<std::size_t>(i)];
        Put32(header, 3950, L.TextParamPages.front());
      }
    }
    if (T.Encrypted) {
      Scramble(header.data(), header.size(), DataSeed, DataKey);
      for (Buf& p : pages) Scramble(p.data(), p.size(), DataSeed, DataKey);
    }
    Buf out = header;
    for (const Buf& p : pages) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

 private:
  const OldTable& T;
  std::uint8_t V;
  std::vector<std::pair<Buf, std::int32_t>> FBlobs;

  std::int32_t Ref(std::int32_t Block) const {
    return V >= 5 ? Block : 512 + (Block - 1) * T.BlobBlockSize;
  }

  void Header(Buf& Out) {
    std::int32_t lastID = T.LastRecordID;
    std::int32_t firstFree = 0;
    for (std::size_t r = T.Records.size(); r-- > 0;) {
      lastID = std::max(lastID, T.Records[r].RecordID);
      if (T.Records[r].Deleted) firstFree = static_cast<std::int32_t>(r + 1);
    }
    std::uint16_t blobs = 0;
    for (const OldField& f : T.Fields) blobs += f.DataType == 3;
    Put32(Out, 0, 11);
    Put32(Out, 4, T.BlobBlockSize);
    Put8(Out, 8, V);
    Put32(Out, 9, firstFree);
    Put32(Out, 13, static_cast<std::int32_t>(T.Records.size() + 1));
    Put32(Out, 17, lastID);
    Put16(Out, 21, static_cast<std::uint16_t>(L.RecordLength));
    Put16(Out, 23, static_cast<std::uint16_t>(T.Fields.size()));
    Put16(Out, 25, blobs);
    double updated = 36526.25;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &updated, 8);
    Put64(Out, 27, bits);
    PutText(Out, 35, 50, T.Description);
    Put8(Out, 86, T.Encrypted);
    PutText(Out, 87, 15, T.Password);
    Put16(Out, 103, T.LanguageID);
    Put16(Out, 105, T.SortID);
    Put16(Out, 107, T.UserMajorVersion);
    Put16(Out, 109, T.UserMinorVersion);
    if (T.Encrypted) {
      Scramble(Out.data() + 35, 51, HeaderSeed, HeaderKey);
      Scramble(Out.data() + 87, 16, HeaderSeed, HeaderKey);
    }
  }

  void Definition(Buf& Out, std::size_t I) {
    const OldField& f = T.Fields[I];
    Buf d(L.FieldDefinitionSize, 0);
    const bool longForm = V >= 3;
    Put16(d, 0, static_cast<std::uint16_t>(I + 1));
    PutText(d, 2, 30, f.Name);
    PutText(d, 33, 50, f.Description);
    Put8(d, 84, f.DataType);
    Put8(d, 85, f.SubType);
    Put8(d, 86, f.Length);
    Put8(d, 87, f.Decimals);
    Put16(d, longForm ? 90 : 88, static_cast<std::uint16_t>(L.FieldOffsets[I]));
    Put8(d, longForm ? 92 : 90, f.Required);
    if (longForm && V >= 4) Put8(d, 93, f.CharCase);
    PutText(d, longForm ? 94 : 92, 50, f.Minimum);
    PutText(d, longForm ? 145 : 143, 50, f.Maximum);
    PutText(d, longForm ? 196 : 194, 50, f.Default);
    if (T.Encrypted) Scramble(d.data(), d.size(), DataSeed, DataKey);
    std::memcpy(Out.data() + 127 + I * L.FieldDefinitionSize, d.data(), d.size());
  }

  void Record(Buf& Out, std::size_t R) {
    const OldRecord& rec = T.Records[R];
    Buf b(L.RecordLength, 0);
    Put8(b, 0, rec.Deleted ? 1 : 0);
    std::int32_t next = static_cast<std::int32_t>(R + 1);
    if (rec.Deleted) {
      next = 0;
      for (std::size_t k = R + 1; k < T.Records.size(); ++k)
        if (T.Records[k].Deleted) {
          next = static_cast<std::int32_t>(k + 1);
          break;
        }
    }
    Put32(b, 1, next);
    Put32(b, 5, rec.RecordID);
    std::int32_t blobField = 0;
    std::uint16_t blobs = 0;
    for (const OldField& f : T.Fields) blobs += f.DataType == 3;
    for (std::size_t i = 0; i < T.Fields.size() && !rec.Deleted; ++i) {
      const OldField& f = T.Fields[i];
      const OldValue& v = i < rec.Values.size() ? rec.Values[i] : OldValue{};
      const std::size_t at = L.FieldOffsets[i];
      if (f.DataType == 3) ++blobField;
      if (v.Null) continue;
      b[at] = 1;
      if (f.DataType == 3) {
        const std::int32_t signature =
            v.Signature != 0 ? v.Signature : static_cast<std::int32_t>(1000 + R * blobs + blobField);
        const std::int32_t head = L.BlobBlocks + 1 + PendingBlocks();
        FBlobs.emplace_back(v.Blob, signature);
        Put32(b, at + 1, Ref(head));
        if (V >= 4) Put32(b, at + 5, signature);
      } else {
        if (v.Raw.size() > OldValueSize(f, V)) throw std::invalid_argument("old value too long for " + f.Name);
        if (!v.Raw.empty()) std::memcpy(b.data() + at + 1, v.Raw.data(), v.Raw.size());
      }
    }
    if (T.Encrypted) Scramble(b.data(), b.size(), DataSeed, DataKey);
    std::memcpy(Out.data() + L.RecordsStart + R * L.RecordLength, b.data(), b.size());
  }

  // Blocks the values queued so far will take.
  std::int32_t PendingBlocks() const {
    const std::size_t cap = static_cast<std::size_t>(T.BlobBlockSize) - 18;
    std::int32_t n = 0;
    for (const auto& blob : FBlobs)
      n += static_cast<std::int32_t>(std::max<std::size_t>(1, (blob.first.size() + cap - 1) / cap));
    return n;
  }

  std::vector<Buf> ParamPages() const {
    constexpr std::size_t area = 4096 - 13;
    std::vector<Buf> pages(1, Buf(4096, 0));
    std::size_t at = 0;
    const auto room = [&](std::size_t N) {
      if (at + N <= area) return;
      pages.emplace_back(4096, 0);
      at = 0;
    };
    const auto put = [&](const std::uint8_t* P, std::size_t N) {
      room(N);
      std::memcpy(pages.back().data() + 13 + at, P, N);
      at += N;
    };
    const auto putLength = [&](std::size_t N) {
      Buf four(4, 0);
      Put32(four, 0, static_cast<std::int32_t>(N));
      put(four.data(), 4);
    };
    putLength(T.StopWords.size());
    for (const std::string& w : T.StopWords) {
      putLength(w.size());
      put(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
    }
    putLength(32);
    put(T.SpaceChars.data(), 32);
    putLength(32);
    put(T.IncludeChars.data(), 32);
    for (Buf& p : pages) p[0] = 4;
    return pages;
  }
};

}  // namespace

OldValue OldValue::Int32(std::int32_t Value) {
  Buf b(4, 0);
  Put32(b, 0, Value);
  return RawValue(b);
}

OldValue OldValue::Int16(std::int16_t Value) {
  Buf b(2, 0);
  Put16(b, 0, static_cast<std::uint16_t>(Value));
  return RawValue(b);
}

OldValue OldValue::Float(double Value) {
  Buf b(8, 0);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Value, 8);
  Put64(b, 0, bits);
  return RawValue(b);
}

OldValue OldValue::LegacyDecimal(std::int64_t Units, int Places) {
  const bool negative = Units < 0;
  const std::uint64_t magnitude = (negative ? static_cast<std::uint64_t>(-Units) : static_cast<std::uint64_t>(Units)) * 10 +
                                  static_cast<std::uint64_t>(Places);
  Buf b(8, 0);
  Put64(b, 0, negative ? ~magnitude + 1 : magnitude);
  return RawValue(b);
}

OldValue OldValue::Text(const std::string& Value, std::size_t Length) {
  Buf b(Length + 1, 0);
  std::memcpy(b.data(), Value.data(), std::min(Value.size(), Length));
  return RawValue(b);
}

OldValue OldValue::Bytes(const std::vector<std::uint8_t>& Value) { return RawValue(Value); }

OldValue OldValue::BlobOf(const std::vector<std::uint8_t>& Contents) {
  OldValue v;
  v.Null = false;
  v.Blob = Contents;
  return v;
}

std::size_t OldValueSize(const OldField& Field, std::uint8_t Version) {
  switch (Field.DataType) {
    case 1: return (Field.SubType == 32 ? 2u * Field.Length : Field.Length) + 1u;
    case 2: case 6: case 10: return 4;
    case 3: return Version >= 4 ? 8 : 4;
    case 4: case 5: case 12: return 2;
    case 7: case 11: case 18: return 8;
    case 8: return Version >= 5 ? 34 : 8;
    default: return Field.Length;
  }
}

OldTableLayout WriteOldTable(const std::string& Folder, const std::string& Name, const OldTable& Table) {
  Writer w(Table);
  const std::string base = Folder + "/" + Name;
  WriteFile(base + ".dat", w.Data());
  bool blobs = false;
  for (const OldField& f : Table.Fields) blobs = blobs || f.DataType == 3;
  if (blobs) WriteFile(base + ".blb", w.Blob());
  if (Table.WithIndexFile) WriteFile(base + ".idx", w.Index());
  return w.L;
}

}  // namespace vdbtest
