// The demo rows: the Library first (the Jobs rows take their library
// resources from it), then the Jobs, both from one random sequence of a
// fixed seed. The sequence is the standard's Mersenne twister, whose outputs
// every implementation gives alike; values are taken from it by remainder,
// never through the library's distributions, whose results differ between
// implementations.
#include "app/demo/demo_rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

#include "platform/date_time.h"
#include "platform/host_string.h"

namespace vdb::app::demo {

using platform::TVariant;

const TVariant* TDemoRow::Find(const std::string& FieldName) const {
  for (const auto& [name, value] : Values)
    if (name == FieldName) return &value;
  return nullptr;
}

namespace {

constexpr std::uint32_t DemoSeed = 20240611;

// --- Values ----------------------------------------------------------------------

TVariant Text(const std::string& Value) { return TVariant(platform::HostText(Value)); }
TVariant Int(platform::Integer Value) { return TVariant(Value); }
TVariant Small(int Value) { return TVariant(static_cast<platform::SmallInt>(Value)); }
TVariant Float(double Value) { return TVariant(Value); }
TVariant Flag(bool Value) { return TVariant(Value); }
TVariant Money(double Value) {
  return TVariant(platform::TVarCurrency{static_cast<platform::Currency>(std::llround(Value * 10000))});
}
TVariant Day(int Year, int Month, int DayOfMonth) {
  return TVariant(platform::TVarDate{platform::EncodeDate(Year, Month, DayOfMonth)});
}
TVariant Moment(int Year, int Month, int DayOfMonth, int Hour, int Minute) {
  return TVariant(platform::TVarDate{platform::EncodeDate(Year, Month, DayOfMonth) +
                                     platform::EncodeTime(Hour, Minute, 0, 0)});
}

class TRandom {
 public:
  TRandom() = default;
  explicit TRandom(std::uint32_t Seed) : FGenerator(Seed) {}
  // 0 to Count - 1.
  int Below(int Count) { return static_cast<int>(FGenerator() % static_cast<std::uint32_t>(Count)); }
  // An amount of two decimals from Low to High.
  double Amount(double Low, double High) {
    const int steps = static_cast<int>(std::lround((High - Low) * 100));
    return Low + Below(steps + 1) / 100.0;
  }
  template <class T>
  const T& Pick(const std::vector<T>& Values) {
    return Values[static_cast<std::size_t>(Below(static_cast<int>(Values.size())))];
  }
  // A GUID text in braces.
  std::string Guid() {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%04X%08X}", static_cast<unsigned>(FGenerator()),
                  static_cast<unsigned>(FGenerator() & 0xFFFF), static_cast<unsigned>(0x4000 | (FGenerator() & 0x0FFF)),
                  static_cast<unsigned>(0x8000 | (FGenerator() & 0x3FFF)),
                  static_cast<unsigned>(FGenerator() & 0xFFFF), static_cast<unsigned>(FGenerator()));
    return text;
  }

 private:
  std::mt19937 FGenerator{DemoSeed};
};

struct TSizes {
  int ItemsPerJob;
  int MostResourcesPerItem;
  int ResourcesPerSection;
  int ItemsPerSection;
};

TSizes SizesOf(TDemoSize Size) { return Size == dsSmall ? TSizes{4, 2, 3, 2} : TSizes{60, 4, 40, 30}; }

// The tables of a database's definitions, empty, in their order, and the
// rows of one of them by name.
class TTables {
 public:
  explicit TTables(TDatabaseKind Kind) {
    for (const TSchemaTable& table : DatabaseSchema(Kind)) FTables.push_back({table.TableName, {}});
  }
  TDemoRow& Append(const std::string& TableName) {
    for (TDemoTable& table : FTables) {
      if (table.TableName != TableName) continue;
      table.Rows.emplace_back();
      return table.Rows.back();
    }
    throw std::logic_error("No demo table " + TableName);
  }
  std::vector<TDemoTable> Take() { return std::move(FTables); }

 private:
  std::vector<TDemoTable> FTables;
};

const char* const kResTypes[] = {"M", "L", "P", "S"};
const char* const kResourceTables[] = {"Material", "Labour", "Plant", "SubCon"};
const char* const kCategoryTables[] = {"MCats", "LCats", "PCats", "SCats"};
const char* const kItemResourceTables[] = {"Item_M", "Item_L", "Item_P", "Item_S"};

// A library resource the Jobs rows may take.
struct TLibraryResource {
  platform::Integer ID;
  std::string Description;
  std::string Code;
  std::string Unit;
  double Rate;
};

// The Library's resources of section "Main", per resource type.
using TLibraryResources = std::array<std::vector<TLibraryResource>, 4>;

// --- Library -----------------------------------------------------------------------

struct TLibraryBuilder {
  TLibraryBuilder(TRandom& ARandom, TSizes ASizes) : Random(ARandom), Sizes(ASizes) {}

  TRandom& Random;
  TSizes Sizes;
  TTables Tables{dkLibrary};
  TLibraryResources MainResources;
  // Per section (1, 2) and resource type: category and supplier ids; the
  // item categories per section.
  std::map<std::pair<int, int>, std::vector<platform::Integer>> Categories, Suppliers;
  std::map<int, std::vector<platform::Integer>> ItemCategories;
  std::map<platform::Integer, std::string> SupplierNames;
  std::array<platform::Integer, 5> NextID{1, 1, 1, 1, 1};  // per category table (4 = ItemCats)
  platform::Integer NextSupplier = 1;
  platform::Integer FirstComposite = 0;

  void Build() {
    Tables.Append("Sections").Values = {{"SectionID", Int(1)}, {"Name", Text("Main")}};
    Tables.Append("Sections").Values = {{"SectionID", Int(2)}, {"Name", Text("Refurbishment")}};
    for (int section = 1; section <= 2; ++section) {
      AddCategories(section);
      AddSuppliers(section);
    }
    std::array<platform::Integer, 4> nextResource{1, 1, 1, 1};
    for (int section = 1; section <= 2; ++section)
      for (int type = 0; type < 4; ++type)
        for (int n = 0; n < Sizes.ResourcesPerSection; ++n) AddResource(section, type, nextResource[type]++);
    AddItems();
    AddGroupsAndLinks();
  }

  void AddCategories(int Section) {
    static const std::vector<std::vector<std::string>> names{
        {"Aggregates", "Timber", "Blocks and Bricks", "Ironmongery"},
        {"Bricklayers", "Carpenters", "Labourers", "Electricians"},
        {"Access", "Excavation", "Lifting", "Small Tools"},
        {"Electrical", "Plumbing", "Roofing", "Scaffolding"},
        {"Groundworks", "Masonry", "Carpentry", "Finishes"},
    };
    for (int type = 0; type < 5; ++type) {
      for (const std::string& name : names[static_cast<std::size_t>(type)]) {
        const platform::Integer id = NextID[static_cast<std::size_t>(type)]++;
        TDemoRow& row = Tables.Append(type < 4 ? kCategoryTables[type] : "ItemCats");
        row.Values = {{"CategoryID", Int(id)}, {"Name", Text(name)}, {"SectionID", Int(Section)}};
        if (type == 4) {
          row.Values.emplace_back("GUID", Text(Random.Guid()));
          ItemCategories[Section].push_back(id);
        } else {
          Categories[{Section, type}].push_back(id);
        }
      }
    }
  }

  void AddSuppliers(int Section) {
    static const std::vector<std::string> towns{"Leeds", "York", "Harrogate", "Wakefield", "Bradford"};
    static const std::array<std::vector<std::string>, 4> names{{
        {"Northern Aggregates", "Dale Timber Supplies"},
        {"Pennine Labour Hire", "Trades Direct"},
        {"Ridings Plant Hire", "Access Towers North"},
        {"Brightwire Electrical", "Weatherside Roofing"},
    }};
    for (int type = 0; type < 4; ++type) {
      for (const std::string& base : names[static_cast<std::size_t>(type)]) {
        const platform::Integer id = NextSupplier++;
        const std::string name = Section == 1 ? base + " Ltd" : base + " (Refurb) Ltd";
        const std::string town = Random.Pick(towns);
        std::string mailbox;
        for (char c : base)
          if (c != ' ') mailbox += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Tables.Append("Supplier").Values = {
            {"SupplierID", Int(id)},
            {"Name", Text(name)},
            {"ResType", Text(kResTypes[type])},
            {"Address 1", Text(std::to_string(1 + Random.Below(200)) + " Station Road")},
            {"Town", Text(town)},
            {"County", Text("West Yorkshire")},
            {"Postcode", Text("LS" + std::to_string(1 + Random.Below(28)) + " " + std::to_string(Random.Below(10)) +
                              "AB")},
            {"Phone", Text("0113 496 " + std::to_string(1000 + Random.Below(9000)))},
            {"Contact Title", Text("Ms")},
            {"Contact Initials", Text("J")},
            {"Contact Name", Text("Jane")},
            {"Contact Surname", Text("Walker")},
            {"Notes", Text("Account opened for the demo library.")},
            {"SectionID", Int(Section)},
            {"Email", Text("sales@" + mailbox + ".example")},
        };
        Suppliers[{Section, type}].push_back(id);
        SupplierNames[id] = name;
      }
    }
  }

  void AddResource(int Section, int Type, platform::Integer ID) {
    static const std::array<std::vector<std::string>, 4> descriptions{{
        {"Ready-mixed concrete C25", "Sawn softwood 47 x 100", "Dense concrete block 100mm", "Sharp sand",
         "Facing brick", "Galvanised wall tie"},
        {"Bricklayer", "Carpenter", "General labourer", "Electrician", "Plumber", "Plasterer"},
        {"Mini excavator 1.5t", "Scaffold tower", "Concrete mixer", "Dumper 1t", "Breaker", "Telehandler"},
        {"First fix electrics", "Roof covering", "Scaffolding erection", "Plumbing first fix", "Screeding",
         "Asbestos survey"},
    }};
    static const std::array<std::vector<std::string>, 4> units{{
        {"m3", "m", "m2", "t", "nr"}, {"H", "D"}, {"week", "day", "hour"}, {"item", "m2", "nr"}}};
    const std::vector<std::string>& names = descriptions[static_cast<std::size_t>(Type)];
    const std::string description = names[static_cast<std::size_t>(ID - 1) % names.size()] + " (" +
                                    std::to_string(ID) + ")";
    char code[21];
    std::snprintf(code, sizeof code, "%s%04d", kResTypes[Type], static_cast<int>(ID));
    const std::string unit = Random.Pick(units[static_cast<std::size_t>(Type)]);
    const double rate = Type == 1 ? Random.Amount(18, 45) : Random.Amount(2, 400);
    TDemoRow& row = Tables.Append(kResourceTables[Type]);
    row.Values = {{"LibResID", Int(ID)},
                  {"Description", Text(description)},
                  {"Code", Text(code)},
                  {"Unit", Text(unit)},
                  {"Rate", Money(rate)}};
    if (Type == 0) row.Values.emplace_back("Discount", Float(Random.Below(11)));
    if (Type == 0 || Type == 2) {
      row.Values.emplace_back("DefaultWaste", Float(Random.Below(4) * 2.5));
      row.Values.emplace_back("PackSize", Float(1));
    }
    row.Values.emplace_back("CategoryID", Int(Random.Pick(Categories[{Section, Type}])));
    row.Values.emplace_back("SupplierID", Int(Random.Pick(Suppliers[{Section, Type}])));
    row.Values.emplace_back("CreateDate", Day(2025, 1 + Random.Below(12), 1 + Random.Below(28)));
    row.Values.emplace_back("LastModDate", Day(2026, 1 + Random.Below(6), 1 + Random.Below(28)));
    row.Values.emplace_back("SectionID", Int(Section));
    if (Type == 2) {
      const bool composite = FirstComposite == 0 && Section == 1;
      if (composite) FirstComposite = ID;
      row.Values.emplace_back("IsComposite", Flag(composite));
    }
    if (Section == 1)
      MainResources[static_cast<std::size_t>(Type)].push_back({ID, description, code, unit, rate});
  }

  void AddItems() {
    static const std::vector<std::string> descriptions{
        "Excavate foundation trench by machine, not exceeding 1m deep",
        "Concrete strip foundation, 600 x 225",
        "Half-brick facing wall in cement mortar",
        "Softwood stud partition, 100mm, plasterboard both sides",
        "Two coats emulsion on plastered walls",
    };
    static const std::vector<std::string> units{"m", "m2", "m3", "nr"};
    platform::Integer id = 1;
    for (int section = 1; section <= 2; ++section) {
      for (int n = 0; n < Sizes.ItemsPerSection; ++n, ++id) {
        const std::string unit = Random.Pick(units);
        char code[21];
        std::snprintf(code, sizeof code, "LI%04d", static_cast<int>(id));
        Tables.Append("Items").Values = {
            {"LibItemID", Int(id)},
            {"Description", Text(Random.Pick(descriptions))},
            {"Code", Text(code)},
            {"Quantity", Float(1)},
            {"Unit", Text(unit)},
            {"Rate", Money(Random.Amount(5, 250))},
            {"CategoryID", Int(Random.Pick(ItemCategories[section]))},
            {"SectionID", Int(section)},
        };
        AddItemResources(id, section);
      }
    }
  }

  void AddItemResources(platform::Integer Item, int Section) {
    for (int type = 0; type < 4; ++type) {
      const int count = Random.Below(Sizes.MostResourcesPerItem + 1);
      for (int order = 1; order <= count; ++order) {
        // Section 1 items take their resources from the library; the others
        // are entered by hand.
        const std::vector<TLibraryResource>& resources = MainResources[static_cast<std::size_t>(type)];
        const TLibraryResource* taken = Section == 1 ? &Random.Pick(resources) : nullptr;
        const double rate = taken != nullptr ? taken->Rate : Random.Amount(2, 100);
        const std::string unit = taken != nullptr ? taken->Unit : (type == 1 ? "H" : "nr");
        TDemoRow& row = Tables.Append(kItemResourceTables[type]);
        row.Values = {
            {"LibItemID", Int(Item)},
            {"DisplayOrder", Int(order)},
            {"Description", Text(taken != nullptr ? taken->Description : "Sundries")},
            {"Quantity", Float(Random.Amount(0.5, 20))},
            {"Rate", Money(rate)},
            {"LibResID", Int(taken != nullptr ? taken->ID : 0)},
            {"Unit", Text(unit)},
        };
        if (type == 0 || type == 2) row.Values.emplace_back("DefaultWaste", Float(5));
        if (type == 1) {
          row.Values.emplace_back("Code", Text(taken != nullptr ? taken->Code : "LAB"));
          row.Values.emplace_back("Men", Float(1 + Random.Below(2)));
        }
        if (type == 3) row.Values.emplace_back("Supplier", Text(SupplierNames[Suppliers[{Section, 3}].front()]));
      }
    }
  }

  void AddGroupsAndLinks() {
    Tables.Append("Groups").Values = {{"ID", Int(1)}, {"Name", Text("Building")}, {"Guid", Text(Random.Guid())}};
    Tables.Append("Groups").Values = {{"ID", Int(2)}, {"Name", Text("Civils")}, {"Guid", Text(Random.Guid())}};
    const std::vector<platform::Integer>& main = ItemCategories[1];
    const std::pair<int, std::size_t> links[] = {{1, 0}, {1, 1}, {2, 2}};
    int sort = 1;
    for (const auto& [group, category] : links)
      Tables.Append("LinkItemCatsGroups").Values = {
          {"GroupID", Int(group)}, {"CategoryId", Int(main[category])}, {"SortField", Int(sort++)}};
    // The composite plant resource is made of a material and a labour
    // resource.
    const std::pair<int, double> components[] = {{0, 2.0}, {1, 1.5}};
    platform::Integer link = 1;
    for (const auto& [type, factor] : components)
      Tables.Append("CompositeLink").Values = {
          {"LinkID", Int(link)},
          {"CompositeLibResID", Int(FirstComposite)},
          {"ComponentResType", Int(type + 1)},
          {"ComponentLibResID", Int(MainResources[static_cast<std::size_t>(type)].front().ID)},
          {"Factor", Float(factor)},
          {"DisplayOrder", Int(link++)},
      };
  }
};

// --- Jobs ------------------------------------------------------------------------

// The Items row of item Item of job Job at that display order: a heading,
// or an item whose description, quantity and unit are drawn from Random.
void ItemRow(TDemoRow& Row, TRandom& Random, platform::Integer Job, platform::Integer Item,
             platform::Integer DisplayOrder, bool Heading) {
  static const std::vector<std::string> descriptions{
      "Excavate for foundations and cart away spoil",
      "Concrete foundations in trench",
      "Blockwork below damp-proof course",
      "Facing brickwork, stretcher bond",
      "Pitched roof structure in softwood",
      "Plasterboard and skim to walls",
  };
  static const std::vector<std::string> units{"m", "m2", "m3", "nr", "item"};
  Row.Values = {
      {"JobID", Int(Job)},
      {"ItemID", Int(Item)},
      {"DisplayOrder", Int(DisplayOrder)},
      {"Description", Text(Heading ? "SUBSTRUCTURE" : Random.Pick(descriptions))},
      {"IsHeading", Flag(Heading)},
      {"IsExcluded", Flag(false)},
      {"IsBookmarked", Flag(false)},
  };
  if (Heading) return;
  char code[21];
  std::snprintf(code, sizeof code, "A%03d", static_cast<int>(Item));
  Row.Values.emplace_back("Code", Text(code));
  Row.Values.emplace_back("Quantity", Float(Random.Amount(1, 120)));
  Row.Values.emplace_back("Unit", Text(Random.Pick(units)));
  for (const char* type : kResTypes) Row.Values.emplace_back(std::string("MarkupType") + type, Text("J"));
  Row.Values.emplace_back("Frequency", Int(1));
}

struct TJobsBuilder {
  TJobsBuilder(TRandom& ARandom, TSizes ASizes, const TLibraryResources& ALibrary)
      : Random(ARandom), Sizes(ASizes), Library(ALibrary) {}

  TRandom& Random;
  TSizes Sizes;
  const TLibraryResources& Library;
  TTables Tables{dkJobs};
  // Folder id to name and parent.
  std::map<platform::Integer, std::pair<std::string, platform::Integer>> Folders;

  void Build() {
    AddUsersAndFolders();
    static const std::vector<std::string> statuses{"Estimating", "Tendered", "Won"};
    for (std::size_t i = 0; i < statuses.size(); ++i)
      Tables.Append("JobStatusValues").Values = {{"Name", Text(statuses[i])},
                                                 {"DisplayOrder", Int(static_cast<platform::Integer>(i + 1))}};
    struct TJob {
      const char* Description;
      platform::Integer Folder;
      const char* User;
    };
    const TJob jobs[] = {
        {"Kitchen extension, 12 Mill Lane", 4, "SuperUser"},
        {"Loft conversion, 3 Church View", 5, "JSmith"},
        {"Detached garage, Orchard House", 7, "JSmith"},
        {"Office refit, Unit 4 Canal Wharf", 8, "AJones"},
        {"Boundary wall, The Old Vicarage", 1, "SuperUser"},
    };
    platform::Integer id = 1;
    for (const TJob& job : jobs) {
      const double labourRate = Random.Amount(22, 38);
      AddJob(id, job.Description, job.Folder, job.User, false, labourRate, statuses);
      AddItems(id, labourRate);
      ++id;
    }
    // The master job, in SuperUser's "Estimates", with jobs 1 and 3.
    const platform::Integer master = id;
    AddJob(master, "Housing development, phase 1", 4, "SuperUser", true, 30, statuses);
    const std::pair<platform::Integer, platform::Integer> entries[] = {{1, 4}, {3, 7}};
    platform::Integer unique = 1;
    for (const auto& [subJob, folder] : entries) {
      Tables.Append("SubJobs").Values = {
          {"JobID", Int(master)},
          {"UniqueID", Int(unique)},
          {"DisplayOrder", Int(unique)},
          {"SubJobID", Int(subJob)},
          {"SubJobDescription", Text(jobs[subJob - 1].Description)},
          {"SubJobFolderPath", Text(FolderPath(folder))},
      };
      ++unique;
    }
  }

  void AddUsersAndFolders() {
    struct TUser {
      const char* Name;
      int Level;
      bool LibMaintainer, Administrator;
    };
    const TUser users[] = {{"SuperUser", 5, true, true}, {"JSmith", 3, true, false}, {"AJones", 1, false, false}};
    platform::Integer folder = 1;
    for (const TUser& user : users) {
      Tables.Append("Users").Values = {{"Name", Text(user.Name)},
                                       {"Level", Small(user.Level)},
                                       {"LibMaintainer", Flag(user.LibMaintainer)},
                                       {"Administrator", Flag(user.Administrator)}};
      AddFolder(folder++, user.Name, 0, true);
    }
    AddFolder(4, "Estimates", 1, false);
    AddFolder(5, "Tenders", 2, false);
    AddFolder(6, "Archive", 2, false);
    AddFolder(7, "2025", 6, false);
    AddFolder(8, "Estimates", 3, false);
  }

  void AddFolder(platform::Integer ID, const std::string& Name, platform::Integer Parent, bool UserRoot) {
    TDemoRow& row = Tables.Append("Folders");
    row.Values = {{"FolderID", Int(ID)}, {"Name", Text(Name)}, {"ParentID", Int(Parent)}};
    if (UserRoot) row.Values.emplace_back("IsUserRootFolder", Flag(true));
    Folders[ID] = {Name, Parent};
  }

  std::string FolderPath(platform::Integer Folder) const {
    std::string path;
    for (platform::Integer id = Folder; id != 0; id = Folders.at(id).second)
      path = "\\" + Folders.at(id).first + path;
    return path;
  }

  void AddJob(platform::Integer ID, const std::string& Description, platform::Integer Folder, const std::string& User,
              bool Master, double LabourRate, const std::vector<std::string>& Statuses) {
    const int month = 1 + Random.Below(6);
    Tables.Append("Jobs").Values = {
        {"JobID", Int(ID)},
        {"IsMasterJob", Flag(Master)},
        {"Description", Text(Description)},
        {"Level", Small(Master ? 5 : 1 + Random.Below(5))},
        {"StartDate", Day(2026, month, 1 + Random.Below(28))},
        {"EndDate", Day(2026, month + 3, 1 + Random.Below(28))},
        {"HoursPerDay", Float(8)},
        {"LabourRate", Money(LabourRate)},
        {"MarkupM", Float(10)},
        {"MarkupL", Float(12.5)},
        {"MarkupP", Float(10)},
        {"MarkupS", Float(5)},
        {"Discount", Float(0)},
        {"Overhead", Float(7.5)},
        {"ShowFrequencies", Flag(false)},
        {"ShowVAT", Flag(true)},
        {"JobStatus", Text(Random.Pick(Statuses))},
        {"Comment", Text("Demo job: " + Description + ".")},
        {"CreateDate", Day(2025, 10 + Random.Below(3), 1 + Random.Below(28))},
        {"CreateUser", Text(User)},
        {"LastModDate", Day(2026, 1, 1 + Random.Below(28))},
        {"LastModUser", Text(User)},
        {"LibraryMismatch", Flag(false)},
        {"OpenDate", Moment(2026, 2, 1 + Random.Below(28), 8 + Random.Below(10), Random.Below(60))},
        {"CostTotal", Money(0)},
    };
    Tables.Append("FolderContents").Values = {{"FolderID", Int(Folder)}, {"JobID", Int(ID)}};
  }

  void AddItems(platform::Integer Job, double LabourRate) {
    // Item identifiers follow the order of entry; the display order is a
    // shuffle of 1 to n, as after moving items about.
    std::vector<platform::Integer> orders;
    for (int n = 1; n <= Sizes.ItemsPerJob; ++n) orders.push_back(n);
    for (std::size_t i = orders.size(); i > 1; --i)
      std::swap(orders[i - 1], orders[static_cast<std::size_t>(Random.Below(static_cast<int>(i)))]);
    std::array<platform::Integer, 4> nextResource{1, 1, 1, 1};
    for (int n = 0; n < Sizes.ItemsPerJob; ++n) {
      const platform::Integer item = n + 1;
      const platform::Integer order = orders[static_cast<std::size_t>(n)];
      ItemRow(Tables.Append("Items"), Random, Job, item, order, order == 1);
      if (order == 1) continue;
      for (int type = 0; type < 4; ++type) AddResources(Job, item, type, LabourRate, nextResource[type]);
    }
  }

  void AddResources(platform::Integer Job, platform::Integer Item, int Type, double LabourRate,
                    platform::Integer& NextResource) {
    const int count = Random.Below(Sizes.MostResourcesPerItem + 1);
    for (int n = 0; n < count; ++n) {
      // Every other resource comes from the library; the ones entered by
      // hand in Labour have the job's labour rate.
      const std::vector<TLibraryResource>& resources = Library[static_cast<std::size_t>(Type)];
      const TLibraryResource* taken = Random.Below(2) == 0 ? &Random.Pick(resources) : nullptr;
      const double rate = taken != nullptr ? taken->Rate : Type == 1 ? LabourRate : Random.Amount(2, 150);
      TDemoRow& row = Tables.Append(kResourceTables[Type]);
      row.Values = {
          {"JobID", Int(Job)},
          {"ItemID", Int(Item)},
          {"ResID", Int(NextResource++)},
          // Entered in reverse: the last one entered shows first.
          {"DisplayOrder", Int(count - n)},
          {"Description", Text(taken != nullptr ? taken->Description : "Sundry " + std::string(kResourceTables[Type]))},
          {"Code", Text(taken != nullptr ? taken->Code : "")},
          {"Quantity", Float(Random.Amount(0.5, 40))},
          {"Rate", Money(rate)},
          {"LibResID", Int(taken != nullptr ? taken->ID : 0)},
      };
      const std::string unit = taken != nullptr ? taken->Unit : Type == 1 ? "H" : "nr";
      if (Type == 0 || Type == 2) {
        row.Values.emplace_back("Unit", Text(unit));
        row.Values.emplace_back("DefaultWaste", Float(Random.Below(3) * 5));
      } else if (Type == 1) {
        row.Values.emplace_back("Men", Float(1 + Random.Below(2)));
        row.Values.emplace_back("Unit", Text(unit));
      } else {
        row.Values.emplace_back("Unit", Text(unit));
        row.Values.emplace_back("Supplier", Text("Brightwire Electrical Ltd"));
      }
    }
  }
};

}  // namespace

std::vector<TDemoTable> DemoDatabaseRows(TDatabaseKind Kind, TDemoSize Size) {
  TRandom random;
  TLibraryBuilder library(random, SizesOf(Size));
  library.Build();
  if (Kind == dkLibrary) return library.Tables.Take();
  TJobsBuilder jobs(random, SizesOf(Size), library.MainResources);
  jobs.Build();
  return jobs.Tables.Take();
}

std::vector<TDemoRow> DemoMoreItemRows(platform::Integer Job, platform::Integer After, platform::Integer Count) {
  TRandom random(DemoSeed + static_cast<std::uint32_t>(After));
  std::vector<TDemoRow> rows(static_cast<std::size_t>(std::max<platform::Integer>(Count, 0)));
  platform::Integer item = After;
  for (TDemoRow& row : rows) {
    ++item;
    ItemRow(row, random, Job, item, item, false);
  }
  return rows;
}

}  // namespace vdb::app::demo
