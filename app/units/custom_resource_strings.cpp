#include "app/units/custom_resource_strings.h"

namespace vdb::app {

void TResourceStringRepository::RegisterProduct(const String& Product, const TRegistration& Registration) {
  FProducts[Product].clear();
  if (Registration) Registration(*this, Product);
}

void TResourceStringRepository::UnregisterProduct(const String& Product) { FProducts.erase(Product); }

bool TResourceStringRepository::HasProduct(const String& Product) const { return FProducts.count(Product) != 0; }

void TResourceStringRepository::AddString(const String& Product, const String& Name, const String& Text) {
  auto& Texts = FProducts[Product];
  for (auto& [Existing, Value] : Texts)
    if (Existing == Name) {
      Value = Text;
      return;
    }
  Texts.emplace_back(Name, Text);
}

bool TResourceStringRepository::FindString(const String& Name, String& Text) const {
  for (const auto& [Product, Texts] : FProducts)
    for (const auto& [Existing, Value] : Texts)
      if (Existing == Name) {
        Text = Value;
        return true;
      }
  return false;
}

TResourceStringRepository& ResourceStringRepository() {
  static TResourceStringRepository Repository;
  return Repository;
}

void RegisterCustomResourceStrings() {
  ResourceStringRepository().RegisterProduct(
      CustomResourceStringsProduct, [](TResourceStringRepository& Repository, const String& Product) {
        static const std::pair<const char16_t*, const char16_t*> Texts[] = {
            {u"sGrandTotalInclVat", u"Grand Total incl VAT:"},
            {u"sReportBoQValueofVATAt", u"Value of VAT at %g%%"},
            {u"sShowVatOnJobTotals", u"Show &VAT on Job Totals"},
            {u"SVATAmount", u"VAT at %g%%:"},
            {u"sVATRate", u"&VAT Rate %:"},
            {u"SVATRateInvalidRange", u"VAT Rate must be between 1% and 99%"},
        };
        for (const auto& [Name, Text] : Texts) Repository.AddString(Product, Name, Text);
      });
}

void UnregisterCustomResourceStrings() { ResourceStringRepository().UnregisterProduct(CustomResourceStringsProduct); }

}  // namespace vdb::app
