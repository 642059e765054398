// SPDX-License-Identifier: MIT
#include "chamber/store/ReferenceData.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace chamber {

namespace {

using nlohmann::json;
using Catalogue = std::map<std::string, std::string>;

constexpr std::uint32_t kMoMagic = 0x950412de;
constexpr std::uint32_t kMoMagicSwapped = 0xde120495;
constexpr std::size_t kMoHeaderWords = 5;

std::uint32_t swapBytes(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json readJson(const std::string& path) {
  auto doc = json::parse(readFile(path), nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error(path + " is not JSON");
  return doc;
}

std::string translate(const Catalogue& catalogue, const std::string& text) {
  const auto it = catalogue.find(text);
  return it == catalogue.end() || it->second.empty() ? std::string() : it->second;
}

/// Names that the Arabic catalogue lacks; the lists would otherwise show them in Latin letters.
std::string arabicFallback(const std::string& alpha2) {
  static const std::map<std::string, std::string> names{{"TR", "تركيا"}};
  const auto it = names.find(alpha2);
  return it == names.end() ? std::string() : it->second;
}

void loadCountries(Store& store, const ReferenceSource& source) {
  const Catalogue arabic = readMessageCatalogue(source.arabicMessagesDir + "/iso_3166-1.mo");
  const json doc = readJson(source.isoJsonDir + "/iso_3166-1.json");
  for (const auto& c : doc.at("3166-1")) {
    const std::string name = c.at("name");
    const std::string english = c.value("common_name", name);
    const std::string alpha2 = c.at("alpha_2");
    // The formal name's translation first: some short names are mistranslated in the catalogue.
    std::string ar = translate(arabic, name);
    if (ar.empty()) ar = arabicFallback(alpha2);
    if (ar.empty()) ar = translate(arabic, english);
    if (ar.empty()) ar = english;
    store.upsertCountry(std::stoi(c.at("numeric").get<std::string>()), alpha2, {ar, english});
  }
}

void loadCurrencies(Store& store, const ReferenceSource& source) {
  const Catalogue arabic = readMessageCatalogue(source.arabicMessagesDir + "/iso_4217.mo");
  const json doc = readJson(source.isoJsonDir + "/iso_4217.json");
  // Keys are given in this order on a fresh database: the chamber's usual currencies first, the US
  // dollar (the new certificate's default) as key 2.
  const std::vector<std::string> first{"JOD", "USD", "EUR", "ILS"};
  std::vector<json> ordered;
  for (const auto& code : first)
    for (const auto& c : doc.at("4217"))
      if (c.at("alpha_3") == code) ordered.push_back(c);
  for (const auto& c : doc.at("4217"))
    if (std::find(first.begin(), first.end(), c.at("alpha_3").get<std::string>()) == first.end())
      ordered.push_back(c);
  if (ordered.size() < first.size() || ordered[kCurrencyUsDollar - 1].at("alpha_3") != "USD")
    throw std::runtime_error("The currency list lacks the US dollar");
  for (const auto& c : ordered) {
    const std::string name = c.at("name");
    std::string ar = translate(arabic, name);
    store.upsertCurrency(c.at("alpha_3"), {ar.empty() ? name : ar, name});
  }
}

void loadTransportMethods(Store& store) {
  const std::vector<std::pair<std::int32_t, NamedEntry>> methods{
      {1, {"بحري", "By sea"}},  {kTransportByLand, {"بري", "By land"}},
      {3, {"جوي", "By air"}},   {4, {"سكك حديدية", "By rail"}},
      {5, {"بريد", "By post"}}, {6, {"متعدد الوسائط", "Multimodal"}},
  };
  for (const auto& [id, name] : methods) store.upsertTransportMethod(id, name);
}

void loadMeasureUnits(Store& store) {
  constexpr std::int32_t kWeight = 1;
  constexpr std::int32_t kQuantity = 2;
  constexpr std::int32_t kPackage = 3;
  struct Unit {
    std::int32_t id;
    std::int32_t type;
    NamedEntry name;
  };
  const std::vector<Unit> units{
      {1, kWeight, {"كيلوغرام", "Kilogram"}},
      {2, kWeight, {"طن", "Tonne"}},
      {3, kWeight, {"غرام", "Gram"}},
      {4, kWeight, {"رطل", "Pound"}},
      {11, kQuantity, {"قطعة", "Piece"}},
      {12, kQuantity, {"لتر", "Litre"}},
      {13, kQuantity, {"كيلوغرام", "Kilogram"}},
      {14, kQuantity, {"متر", "Metre"}},
      {15, kQuantity, {"متر مربع", "Square metre"}},
      {16, kQuantity, {"متر مكعب", "Cubic metre"}},
      {17, kQuantity, {"دزينة", "Dozen"}},
      {18, kQuantity, {"زوج", "Pair"}},
      {21, kPackage, {"كرتونة", "Carton"}},
      {22, kPackage, {"صندوق", "Box"}},
      {23, kPackage, {"كيس", "Bag"}},
      {24, kPackage, {"طبلية", "Pallet"}},
      {25, kPackage, {"برميل", "Barrel"}},
      {26, kPackage, {"علبة", "Can"}},
      {27, kPackage, {"جالون", "Jerrycan"}},
      {28, kPackage, {"حاوية", "Container"}},
  };
  for (const auto& u : units) store.upsertMeasureUnit(u.id, u.type, u.name);
}

struct DemoImporter {
  NamedEntry name;
  std::int32_t country;
  std::string address;
};

struct DemoCompany {
  Company company;
  std::int32_t id;
  std::vector<NamedEntry> items;
  std::vector<std::pair<NamedEntry, std::int32_t>> producers;  // name, city
  std::vector<DemoImporter> importers;
};

std::vector<DemoCompany> demoCompanies(const std::string& hash) {
  constexpr std::int32_t kJordan = 400, kSaudiArabia = 682, kEmirates = 784, kGermany = 276,
                         kUnitedStates = 840, kTurkey = 792, kKuwait = 414, kItaly = 380;
  constexpr std::int32_t kNablus = 320, kHalhul = 319;
  return {
      {{0, kDemoRegistration, hash, "شركة الخليل للصناعات الغذائية", "Hebron Food Industries Co.",
        kExporterCity},
       kDemoCompanyId,
       {{"زيت زيتون بكر ممتاز", "Extra virgin olive oil"},
        {"طحينة", "Tahini"},
        {"حلاوة طحينية بالفستق", "Halva with pistachio"},
        {"زعتر بلدي", "Za'atar herb mix"},
        {"مربى التين", "Fig jam"},
        {"معمول بالتمر", "Date-filled maamoul"}},
       {{{"معصرة الخليل للزيوت", "Hebron Olive Oil Press"}, kExporterCity},
        {{"مطحنة السلام للطحينة", "Al-Salam Tahini Mill"}, kExporterCity},
        {{"مصنع الكرمل للحلويات", "Carmel Sweets Factory"}, kHalhul}},
       {{{"شركة عمان للتجارة العامة", "Amman General Trading Co."}, kJordan, "شارع الملك حسين 25، عمان"},
        {{"مؤسسة الرياض للمواد الغذائية", "Riyadh Foodstuff Est."}, kSaudiArabia, "طريق الملك فهد، الرياض"},
        {{"دبي للاستيراد والتصدير", "Dubai Import & Export LLC"}, kEmirates, "Port Saeed, Deira, Dubai"},
        {{"برلينر فاينكوست", "Berliner Feinkost GmbH"}, kGermany, "Kantstrasse 12, 10623 Berlin"},
        {{"أتلانتيك للأغذية المتوسطية", "Atlantic Mediterranean Foods Inc."},
         kUnitedStates,
         "410 Harbor Road, Paterson, NJ 07501"},
        {{"الأناضول للأغذية", "Anadolu Gida A.S."}, kTurkey, "Ataturk Bulvari 88, Gaziantep"}}},
      {{0, kSecondRegistration, hash, "شركة نابلس للصابون والمنظفات", "Nablus Soap and Detergents Co.",
        kNablus},
       kSecondCompanyId,
       {{"صابون زيت الزيتون النابلسي", "Nablusi olive oil soap"}, {"سائل جلي", "Dishwashing liquid"}},
       {{{"مصبنة الشكعة", "Al-Shakaa Soap Factory"}, kNablus}},
       {{{"شركة الكويت للتوزيع", "Kuwait Distribution Co."}, kKuwait, "شارع فهد السالم، الكويت"},
        {{"سابوني ميديتيرانيو", "Sapone Mediterraneo S.r.l."}, kItaly, "Via Roma 7, 70121 Bari"}}},
  };
}

}  // namespace

std::map<std::string, std::string> readMessageCatalogue(const std::string& path) {
  const std::string data = readFile(path);
  const auto word = [&](std::size_t offset, bool swapped) {
    if (offset + sizeof(std::uint32_t) > data.size()) throw std::runtime_error(path + " is cut short");
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + offset, sizeof v);
    return swapped ? swapBytes(v) : v;
  };
  if (data.size() < kMoHeaderWords * sizeof(std::uint32_t))
    throw std::runtime_error(path + " is not a catalogue");
  const std::uint32_t magic = word(0, false);
  if (magic != kMoMagic && magic != kMoMagicSwapped) throw std::runtime_error(path + " is not a catalogue");
  const bool swapped = magic == kMoMagicSwapped;
  const std::uint32_t count = word(8, swapped);
  const std::uint32_t originals = word(12, swapped);
  const std::uint32_t translations = word(16, swapped);
  const auto text = [&](std::uint32_t table, std::uint32_t index) {
    const std::size_t entry = table + std::size_t{index} * 8;
    const std::size_t length = word(entry, swapped);
    const std::size_t offset = word(entry + 4, swapped);
    if (offset + length > data.size()) throw std::runtime_error(path + " is cut short");
    return data.substr(offset, length);
  };
  std::map<std::string, std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string original = text(originals, i);
    if (original.find('\x04') != std::string::npos) continue;  // a text with a context: not a name
    std::string translation = text(translations, i);
    // Plural forms are separated by NUL; a name has one form.
    original = original.substr(0, original.find('\0'));
    translation = translation.substr(0, translation.find('\0'));
    out.emplace(std::move(original), std::move(translation));
  }
  return out;
}

void loadReferenceLists(Store& store, const ReferenceSource& source) {
  loadCountries(store, source);
  loadCurrencies(store, source);
  loadTransportMethods(store);
  loadMeasureUnits(store);
}

void loadDemoCompanies(Store& store, const std::string& passwordHash) {
  for (auto& demo : demoCompanies(passwordHash)) {
    if (store.companyByRegistration(demo.company.registration) || store.companyById(demo.id))
      throw std::runtime_error(
          "The demo companies exist already (registration numbers " + std::to_string(kDemoRegistration) +
          " and " + std::to_string(kSecondRegistration) + "); use set-password to give them a new password");
    const std::int32_t id = store.addCompany(demo.company, demo.id);
    constexpr std::int32_t kFoodCategory = 1;
    for (const auto& item : demo.items) store.addItem(id, item, kFoodCategory);
    for (const auto& [name, city] : demo.producers) store.addProducer(id, name, city);
    for (const auto& imp : demo.importers)
      store.addImporter(id, imp.name, imp.country, imp.address, platform::data::DateTime::now());
  }
}

}  // namespace chamber
