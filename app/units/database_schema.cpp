// The Jobs and Library table definitions and the physical check's table
// lists. Where the shipped databases' definitions are not known (the
// primary keys, the fields of the name, description and unit indexes, the
// Users and JobLocks fields, the index of the item resources on their
// item), the choices made here serve the lookups the application makes.
#include "app/units/database_schema.h"

#include <algorithm>
#include <cctype>

namespace vdb::app {

using namespace platform;

namespace {

bool SameName(const std::string& First, const std::string& Second) {
  return First.size() == Second.size() &&
         std::equal(First.begin(), First.end(), Second.begin(), [](char A, char B) {
           return std::toupper(static_cast<unsigned char>(A)) == std::toupper(static_cast<unsigned char>(B));
         });
}

// --- Field and index shorthands ------------------------------------------------

TSchemaField Field(const char* Name, TFieldType DataType, bool Required = false, const char* DefaultValue = "") {
  return {Name, DataType, 0, Required, DefaultValue};
}
TSchemaField Text(const char* Name, int Size, bool Required = false) { return {Name, ftString, Size, Required}; }
TSchemaField Flag(const char* Name, const char* DefaultValue = "") { return Field(Name, ftBoolean, false, DefaultValue); }

TSchemaIndex Primary(const char* Fields) { return {"", Fields, {ixPrimary, ixUnique}}; }
TSchemaIndex Index(const char* Name, const char* Fields, TIndexOptions Options = {},
                   TKeyCompression Compression = TKeyCompression::None) {
  return {Name, Fields, Options, "", Compression};
}

const TIndexOptions UniqueCaseInsensitive{ixUnique, ixCaseInsensitive};
const TIndexOptions CaseInsensitive{ixCaseInsensitive};

std::vector<TSchemaField> Joined(std::vector<TSchemaField> First, const std::vector<TSchemaField>& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// --- Jobs ----------------------------------------------------------------------

// The fields of an item resource of a job, common to the four tables, then
// those of one table.
std::vector<TSchemaField> JobResourceFields(const std::vector<TSchemaField>& Specific) {
  return Joined(
      {
          Field("JobID", ftInteger),
          Field("ItemID", ftInteger),
          Field("ResID", ftInteger),
          Field("DisplayOrder", ftInteger),
          Text("Description", 200),
          Text("Code", 20),
          Field("Quantity", ftFloat),
          Field("Rate", ftCurrency),
          Field("Comment", ftMemo),
          Field("LibResID", ftInteger),
      },
      Specific);
}

TSchemaTable JobResourceTable(const char* Name, const std::vector<TSchemaField>& Specific) {
  return {Name, JobResourceFields(Specific),
          {Primary("JobID;ResID"), Index("DisplayOrderIX", "JobID;ItemID;DisplayOrder")}};
}

std::vector<TSchemaTable> MakeJobsSchema() {
  const std::vector<TSchemaField> unitWastePad{Text("Unit", 10), Field("DefaultWaste", ftFloat),
                                               Field("Pad", ftMemo)};
  return {
      {"Jobs",
       {
           Field("JobID", ftAutoInc),
           Flag("IsMasterJob"),
           Text("Description", 200, true),
           Field("Level", ftSmallint, true),
           Field("StartDate", ftDate),
           Field("EndDate", ftDate),
           Field("HoursPerDay", ftFloat, true),
           Field("LabourRate", ftCurrency),
           Field("MarkupM", ftFloat),
           Field("MarkupL", ftFloat),
           Field("MarkupP", ftFloat),
           Field("MarkupS", ftFloat),
           Field("Discount", ftFloat),
           Field("Overhead", ftFloat),
           Flag("ShowFrequencies"),
           Flag("ShowVAT"),
           Text("JobStatus", 30),
           Field("Comment", ftMemo),
           Field("CreateDate", ftDate),
           Text("CreateUser", 15),
           Field("LastModDate", ftDate),
           Text("LastModUser", 15),
           Flag("LibraryMismatch"),
           Field("OpenDate", ftDateTime),
           Field("CostTotal", ftCurrency, false, "0"),
           Field("ViewItemsProps", ftMemo),
       },
       {Primary("JobID")}},
      {"Items",
       {
           Field("JobID", ftInteger),
           Field("ItemID", ftInteger),
           Field("DisplayOrder", ftInteger),
           Field("Description", ftMemo),
           Text("Code", 20),
           Field("Quantity", ftFloat),
           Text("Unit", 10),
           Flag("IsHeading"),
           Flag("IsExcluded"),
           Flag("IsBookmarked"),
           Text("MarkupTypeM", 1),
           Text("MarkupTypeL", 1),
           Text("MarkupTypeP", 1),
           Text("MarkupTypeS", 1),
           Field("MarkupM", ftFloat),
           Field("MarkupL", ftFloat),
           Field("MarkupP", ftFloat),
           Field("MarkupS", ftFloat),
           Field("Frequency", ftInteger),
           Field("Pad", ftMemo),
           Field("Comment", ftMemo),
           Field("Qualification", ftMemo),
           Flag("MarkupMIncludeOverhead", "False"),
           Flag("MarkupLIncludeOverhead", "False"),
           Flag("MarkupPIncludeOverhead", "False"),
           Flag("MarkupSIncludeOverhead", "False"),
           Flag("IsSubTotal", "False"),
           Flag("IsLastSubTotal", "False"),
           Flag("IsEndTotal", "False"),
       },
       {Primary("JobID;ItemID"), Index("DisplayOrderIX", "JobID;DisplayOrder")}},
      JobResourceTable("Material", unitWastePad),
      JobResourceTable("Labour", {Field("Men", ftFloat), Text("Unit", 1)}),
      JobResourceTable("Plant", unitWastePad),
      JobResourceTable("SubCon", {Text("Unit", 10), Text("Supplier", 50)}),
      {"SubJobs",
       {
           Field("JobID", ftInteger),
           Field("UniqueID", ftInteger),
           Field("DisplayOrder", ftInteger),
           Field("SubJobID", ftInteger),
           Text("SubJobDescription", 200),
           Text("SubJobFolderPath", 240),
       },
       {Primary("JobID;UniqueID"), Index("DisplayOrderIX", "JobID;DisplayOrder")}},
      {"Folders",
       {
           Field("FolderID", ftAutoInc),
           Text("Name", 30, true),
           Field("ParentID", ftInteger, true),
           Flag("IsUserRootFolder"),
           Text("AllUsersAccess", 4),
       },
       {Primary("FolderID"), Index("ParentNameIX", "ParentID;Name", UniqueCaseInsensitive)}},
      {"FolderContents", {Field("FolderID", ftInteger), Field("JobID", ftInteger)}, {}},
      {"JobStatusValues",
       {Text("Name", 30, true), Field("DisplayOrder", ftInteger)},
       {Index("DisplayOrderIX", "DisplayOrder")}},
      {"JobLocks", {Field("JobID", ftInteger), Text("UserName", 15), Text("ComputerName", 15)}, {}},
      {"Users",
       {
           Text("Name", 30, true),
           Text("Password", 32),
           Field("Level", ftSmallint),
           Flag("LibMaintainer"),
           Flag("Administrator"),
       },
       {}},
      {"bqfiles",
       {
           Field("JobID", ftInteger, true),
           {"Filename", ftFixedChar, 250, true},
           Field("BeforeOrAfter", ftInteger, true),
           Field("DisplayOrder", ftInteger, true),
           Field("ReportType", ftInteger, true),
       },
       {}},
  };
}

// --- Library -------------------------------------------------------------------

// The fields of a library resource; Table is "Material", "Labour", "Plant"
// or "SubCon".
std::vector<TSchemaField> LibraryResourceFields(const std::string& Table) {
  const bool material = Table == "Material";
  const bool labour = Table == "Labour";
  const bool plant = Table == "Plant";
  std::vector<TSchemaField> fields{
      Field("LibResID", ftAutoInc),
      Text("Description", 200, true),
      Text("Code", 20, labour),
      Text("Unit", labour ? 1 : 10),
      Field("Rate", ftCurrency),
  };
  if (material) fields.push_back(Field("Discount", ftFloat));
  if (material || plant) {
    fields.push_back(Field("DefaultWaste", ftFloat));
    fields.push_back(Field("PackSize", ftFloat));
  }
  for (const char* name : {"CategoryID", "SupplierID"}) fields.push_back(Field(name, ftInteger));
  fields.push_back(Field("CreateDate", ftDate));
  fields.push_back(Field("LastModDate", ftDate));
  fields.push_back(Field("SectionID", ftInteger));
  if (plant) fields.push_back(Flag("IsComposite"));
  return fields;
}

TSchemaTable LibraryResourceTable(const char* Name) {
  return {Name, LibraryResourceFields(Name),
          {Primary("LibResID"), Index("DescriptionIX", "Description", CaseInsensitive)}};
}

TSchemaTable CategoryTable(const char* Name, bool WithGuid) {
  std::vector<TSchemaField> fields{Field("CategoryID", ftAutoInc), Text("Name", 50, true),
                                   Field("SectionID", ftInteger)};
  if (WithGuid) fields.push_back(Text("GUID", 38));
  return {Name, fields, {Primary("CategoryID"), Index("UniqueNamesIX", "SectionID;Name", UniqueCaseInsensitive)}};
}

TSchemaTable ItemResourceTable(const char* Name, const std::vector<TSchemaField>& Specific) {
  return {Name,
          Joined(
              {
                  Field("LibItemID", ftInteger),
                  Field("DisplayOrder", ftInteger),
                  Text("Description", 200),
                  Field("Quantity", ftFloat),
                  Field("Rate", ftCurrency),
                  Field("LibResID", ftInteger),
              },
              Specific),
          {Index("LibItemIX", "LibItemID;DisplayOrder")}};
}

std::vector<TSchemaTable> MakeLibrarySchema() {
  const std::vector<TSchemaField> unitWaste{Text("Unit", 10), Field("DefaultWaste", ftFloat)};
  return {
      {"Sections",
       {Field("SectionID", ftAutoInc), Text("Name", 30, true)},
       {Primary("SectionID"), Index("UniqueNamesIX", "Name", UniqueCaseInsensitive)}},
      LibraryResourceTable("Material"),
      LibraryResourceTable("Labour"),
      LibraryResourceTable("Plant"),
      LibraryResourceTable("SubCon"),
      CategoryTable("MCats", false),
      CategoryTable("LCats", false),
      CategoryTable("PCats", false),
      CategoryTable("SCats", false),
      {"Supplier",
       {
           Field("SupplierID", ftAutoInc),
           Text("Name", 50, true),
           Text("ResType", 1, true),
           Text("Address 1", 50),
           Text("Address 2", 50),
           Text("Town", 50),
           Text("County", 30),
           Text("Postcode", 10),
           Text("Phone", 25),
           Text("Contact Title", 5),
           Text("Contact Initials", 5),
           Text("Contact Name", 20),
           Text("Contact Surname", 20),
           Field("Notes", ftMemo),
           Field("SectionID", ftInteger),
           Text("Email", 80),
       },
       {Primary("SupplierID"),
        Index("UniqueNameResTypeIX", "Email;Name;ResType;SectionID", UniqueCaseInsensitive,
              TKeyCompression::DuplicateByte),
        Index("idxName", "Name", CaseInsensitive)}},
      {"Items",
       {
           Field("LibItemID", ftAutoInc),
           Field("Description", ftMemo, true),
           Text("Code", 20),
           Field("Quantity", ftFloat, true),
           Text("Unit", 10),
           Field("Rate", ftCurrency),
           Field("CategoryID", ftInteger),
           Text("OriginalJob", 200),
           Field("Comment", ftMemo),
           Field("SectionID", ftInteger),
       },
       {Primary("LibItemID"), Index("UnitIX", "Unit"),
        Index("CodeIX", "Code;Unit", CaseInsensitive, TKeyCompression::DuplicateByte),
        Index("QuantityIX", "Quantity;Unit", CaseInsensitive, TKeyCompression::DuplicateByte)}},
      ItemResourceTable("Item_M", unitWaste),
      ItemResourceTable("Item_L", {Text("Code", 20), Field("Men", ftFloat), Text("Unit", 1)}),
      ItemResourceTable("Item_P", unitWaste),
      ItemResourceTable("Item_S", {Text("Unit", 10), Text("Supplier", 50)}),
      CategoryTable("ItemCats", true),
      {"Groups",
       {Field("ID", ftAutoInc, true), Text("Name", 50, true), Text("Guid", 38)},
       {Primary("ID"), Index("idxName", "Name", UniqueCaseInsensitive)}},
      {"LinkItemCatsGroups",
       {Field("GroupID", ftInteger, true), Field("CategoryId", ftInteger, true), Field("SortField", ftInteger)},
       {Primary("GroupID;CategoryId")}},
      {"CompositeLink",
       {
           Field("LinkID", ftAutoInc, true),
           Field("CompositeLibResID", ftInteger, true),
           Field("ComponentResType", ftInteger, true),
           Field("ComponentLibResID", ftInteger, true),
           Field("Factor", ftFloat),
           Field("DisplayOrder", ftInteger),
       },
       {Primary("LinkID"), Index("idxComposite", "CompositeLibResID"),
        Index("idxComponent", "ComponentResType;ComponentLibResID")}},
  };
}

}  // namespace

const TSchemaIndex* TSchemaTable::PrimaryIndex() const {
  for (const TSchemaIndex& index : Indexes)
    if (index.Options.Contains(ixPrimary)) return &index;
  return nullptr;
}

std::vector<const TSchemaIndex*> TSchemaTable::SecondaryIndexes() const {
  std::vector<const TSchemaIndex*> result;
  for (const TSchemaIndex& index : Indexes)
    if (!index.Options.Contains(ixPrimary)) result.push_back(&index);
  return result;
}

const TSchemaField* TSchemaTable::FindField(const std::string& Name) const {
  for (const TSchemaField& field : Fields)
    if (SameName(field.Name, Name)) return &field;
  return nullptr;
}

const std::vector<TSchemaTable>& DatabaseSchema(TDatabaseKind Kind) {
  static const std::vector<TSchemaTable> jobs = MakeJobsSchema();
  static const std::vector<TSchemaTable> library = MakeLibrarySchema();
  return Kind == dkJobs ? jobs : library;
}

const TSchemaTable* FindSchemaTable(TDatabaseKind Kind, const std::string& TableName) {
  for (const TSchemaTable& table : DatabaseSchema(Kind))
    if (SameName(table.TableName, TableName)) return &table;
  return nullptr;
}

const std::vector<TTableInfoRec>& PhysicalCheckTables(TDatabaseKind Kind) {
  static const std::vector<TTableInfoRec> jobs{
      {"Jobs", ""},
      {"Items", "DisplayOrderIX"},
      {"Material", "DisplayOrderIX"},
      {"Labour", "DisplayOrderIX"},
      {"Plant", "DisplayOrderIX"},
      {"SubCon", "DisplayOrderIX"},
      {"SubJobs", "DisplayOrderIX"},
      {"Folders", ""},
      {"FolderContents", ""},
      {"JobStatusValues", "DisplayOrderIX"},
      {"JobLocks", ""},
      {"Users", ""},
  };
  static const std::vector<TTableInfoRec> library{
      {"Sections", ""},
      {"Material", "DescriptionIX"},
      {"Labour", "DescriptionIX"},
      {"Plant", "DescriptionIX"},
      {"SubCon", "DescriptionIX"},
      {"MCats", "UniqueNamesIX"},
      {"LCats", "UniqueNamesIX"},
      {"PCats", "UniqueNamesIX"},
      {"SCats", "UniqueNamesIX"},
      {"Supplier", "UniqueNameResTypeIX"},
      {"Items", "UnitIX"},
      {"Item_M", ""},
      {"Item_L", ""},
      {"Item_P", ""},
      {"Item_S", ""},
      {"ItemCats", "UniqueNamesIX"},
  };
  return Kind == dkJobs ? jobs : library;
}

std::string BlankDatabaseZipName(TDatabaseKind Kind) {
  return Kind == dkJobs ? "BlankJobs.zip" : "BlankLibrary.zip";
}

std::string BlankIndexMemberName(const std::string& TableName) { return TableName + ".IDX"; }

}  // namespace vdb::app
