// A small repository of named texts, grouped by product, and the texts the
// program registers in it at start-up under "Custom Resource Strings" (the
// value-added-tax captions of the reports). A product's registration
// routine adds its texts; unregistering a product removes them again.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/host_string.h"

namespace vdb::app {

using platform::String;

class TResourceStringRepository {
 public:
  using TRegistration = std::function<void(TResourceStringRepository& Repository, const String& Product)>;

  // Registers Product and runs its routine, which adds the texts; a product
  // registered again has its texts replaced.
  void RegisterProduct(const String& Product, const TRegistration& Registration);
  void UnregisterProduct(const String& Product);
  bool HasProduct(const String& Product) const;
  void AddString(const String& Product, const String& Name, const String& Text);
  // The text of Name in any registered product (names compare exactly).
  bool FindString(const String& Name, String& Text) const;

 private:
  std::map<String, std::vector<std::pair<String, String>>> FProducts;
};

// The program's repository.
TResourceStringRepository& ResourceStringRepository();

inline constexpr char16_t CustomResourceStringsProduct[] = u"Custom Resource Strings";

// The start-up and shut-down steps of the program's own texts.
void RegisterCustomResourceStrings();
void UnregisterCustomResourceStrings();

}  // namespace vdb::app
