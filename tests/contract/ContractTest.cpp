// SPDX-License-Identifier: MIT
// The contract alone: no server, no Qt, no POSIX call, so that it runs in the Windows check
// of the Qt-free libraries (scripts/cross-check.sh) as well as here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "server/Contract.h"

namespace {

TEST(ContractTest, CertificateColumnsAreUniqueAndEveryGoodsLineHasEachFamily) {
  const auto& columns = contract::certificateColumns();
  // Adding or dropping a column stops the test here, so the number has to be changed along with
  // the table.
  ASSERT_EQ(columns.size(), 86u);
  std::set<std::string> names;
  std::map<std::string, std::set<int>> linesOfFamily;
  for (const auto& c : columns) {
    EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
    if (c.line == 0) continue;
    // Cut at the last underscore, so a family name may itself contain one; building the name again
    // from family and line must give the same column.
    const std::string family = c.name.substr(0, c.name.rfind('_'));
    EXPECT_EQ(contract::lineColumn(family, c.line), c.name);
    linesOfFamily[family].insert(c.line);
  }
  EXPECT_TRUE(names.contains(std::string(contract::kKeyColumn)));
  EXPECT_TRUE(names.contains(std::string(contract::kCompanyColumn)));
  // With no families the loop below would check nothing and still pass.
  ASSERT_FALSE(linesOfFamily.empty());
  for (const auto& [family, lines] : linesOfFamily) EXPECT_EQ(lines, (std::set<int>{1, 2, 3, 4})) << family;
}

TEST(ContractTest, MethodsAndProvidersAreFoundByTheirNamesOnly) {
  // Comparing addresses also catches a name used twice: the lookup can return only one of the two
  // entries, so the other fails.
  for (const auto& m : contract::serverMethods()) EXPECT_EQ(contract::findMethod(m.name), &m) << m.name;
  for (const auto& p : contract::allProviders()) EXPECT_EQ(contract::findProvider(p.name), &p) << p.name;
  // The match is exact: another case, a trailing blank or a suffix after a slash gives null, not
  // the nearest entry.
  for (const char* unknown : {"", "getver", "GetVer ", "DataSetProvider", "CertListPR/open"}) {
    EXPECT_EQ(contract::findMethod(unknown), nullptr) << unknown;
    EXPECT_EQ(contract::findProvider(unknown), nullptr) << unknown;
  }
}

TEST(ContractTest, TheTwoLanguagesOfAListDifferInNothingButTheirRowsLanguage) {
  std::map<contract::ListKind, std::vector<const contract::Provider*>> byKind;
  // Entries keep the table's order within a kind, which the check of Arabic first and English
  // second relies on.
  for (const auto& p : contract::allProviders()) byKind[p.kind].push_back(&p);
  for (const auto& [kind, providers] : byKind) {
    // Only kinds with exactly two providers are compared; the others have no pair.
    if (providers.size() != 2) continue;
    SCOPED_TRACE(std::string(providers[0]->name) + " / " + std::string(providers[1]->name));
    EXPECT_EQ(providers[0]->language, contract::Language::Arabic);
    EXPECT_EQ(providers[1]->language, contract::Language::English);
    EXPECT_EQ(providers[0]->access(), providers[1]->access());
    // This must stop the test when the sizes differ, because the loop indexes both lists by the
    // size of the first.
    ASSERT_EQ(providers[0]->fields.size(), providers[1]->fields.size());
    for (std::size_t i = 0; i < providers[0]->fields.size(); ++i)
      EXPECT_EQ(providers[0]->fields[i].name, providers[1]->fields[i].name);
  }
  // Runs over every provider, those passed over above included, and holds both ways: company
  // access needs an organisation parameter, and other access must not have one.
  for (const auto& p : contract::allProviders())
    EXPECT_EQ(p.access() == contract::Access::Company, !p.organisationParam().empty()) << p.name;
}

TEST(ContractTest, PrintedNamesNameTheBoxAndItsLineInBothLanguages) {
  const auto net = contract::printedName("NETWEIGHT_1");
  // ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(net.has_value());
  EXPECT_EQ(net->arabic, "الوزن الصافي - الصنف الاول");
  EXPECT_NE(net->english.find("line 1"), std::string::npos) << net->english;
  // The same box on another goods line must read differently, or a message could not tell the two
  // lines apart.
  EXPECT_NE(contract::printedName("NETWEIGHT_2")->arabic, net->arabic);
  EXPECT_FALSE(contract::printedName("NO_SUCH_COLUMN").has_value());
}

// A state the client knows reads as its word; any other value as its number, so that nothing shows as
// empty quotes.
TEST(ContractTest, AStateReadsAsItsWordOrItsNumber) {
  struct StateCase {
    int status;
    contract::Language language;
    std::string shown;
  };
  // 0 and 7 lie just outside the known range of 1 to 6, and -2 shows that the sign is kept.
  for (const StateCase& c :
       {StateCase{1, contract::Language::Arabic, "مرسلة"},
        StateCase{5, contract::Language::English, "Issued"},
        StateCase{6, contract::Language::Arabic, "ملغاة"}, StateCase{7, contract::Language::Arabic, "7"},
        StateCase{0, contract::Language::English, "0"}, StateCase{-2, contract::Language::Arabic, "-2"}}) {
    EXPECT_EQ(contract::stateName(c.status, c.language), c.shown) << c.status;
    EXPECT_EQ(contract::isKnownState(c.status), c.status >= 1 && c.status <= 6) << c.status;
  }
}

// The tables everything else is derived from: each state once, each action between known states, and the
// decisions (which end the chamber's wait, and which the dashboard times) exactly the officer's verdicts.
TEST(ContractTest, TheStatesAndActionsHoldTogether) {
  std::set<int> ids;
  std::set<std::string_view> symbols;
  for (const auto& state : contract::states()) {
    // The insert reports false for a value already in the set, so a number or symbol used twice
    // fails at its second entry.
    EXPECT_TRUE(ids.insert(state.stored()).second) << state.stored();
    EXPECT_TRUE(symbols.insert(state.symbol).second) << state.symbol;
    EXPECT_EQ(contract::findState(state.stored()), &state);
  }
  // 0 must stay free, as a lookup of it has to find no state.
  EXPECT_EQ(contract::findState(0), nullptr);
  std::set<std::string_view> decisions;
  for (const auto& action : contract::actions()) {
    EXPECT_EQ(contract::findAction(action.name), &action);
    // An action without starting states could never be carried out, and the loop below would pass
    // it unchecked.
    EXPECT_FALSE(action.from.empty()) << action.name;
    for (const auto from : action.from) EXPECT_TRUE(contract::isKnownState(contract::stored(from)));
    if (action.decides()) decisions.insert(action.name);
  }
  EXPECT_EQ(decisions, (std::set<std::string_view>{"issue", "return", "reject"}));
  EXPECT_EQ(contract::findAction("cancel"), nullptr);
  // The company changes a certificate only in the states its own actions start from.
  for (const auto& state : contract::states()) {
    const auto& modify = contract::actionInfo(contract::Action::Modify);
    const bool from = std::find(modify.from.begin(), modify.from.end(), state.id) != modify.from.end();
    // The rule is recorded twice, as a flag on the state and as the starting states of Modify, so
    // a change to one needs the same change to the other.
    EXPECT_EQ(state.companyMayChange, from) << state.symbol;
  }
}

// Each printed form names only the record's columns, and shows every column a box of its sheet fills: the
// item, description, quantities, weights and amount of a goods line included, each with its unit.
TEST(ContractTest, EachPrintedFormShowsEveryBoxOfItsSheet) {
  std::set<std::string_view> columns;
  std::set<std::string_view> families;
  for (const auto& c : contract::certificateColumns()) {
    if (c.line == 0) {
      columns.insert(c.name);
    } else {
      // The view is made before the cut, so the family points into the table's own string. Cutting
      // the string itself would give a temporary, and the set would keep a view of freed memory.
      families.insert(std::string_view(c.name).substr(0, c.name.rfind('_')));
    }
  }
  // The columns of the boxes each sheet shows outside its goods lines, and the goods-line families.
  const std::set<std::string_view> both{"CERTIFICATEDATE",
                                        "BILLSERIAL",
                                        "BILLDATE",
                                        "CURRENCYID",
                                        "LOCALINPUTSRATIO",
                                        "PRDID",
                                        "IMPORTERAGENTORGANIZATION",
                                        "IMPORTERCOUNTRYID",
                                        "IMPORTERFULLADDRESS",
                                        "TRASPORTATIONMETHODID",
                                        "TRANSPORTATIONDATE",
                                        "OPERATIONTOTALAMOUNT",
                                        "COMID"};
  // Named without their line, since a goods column of the sheet stands for all its lines.
  const std::set<std::string_view> lineFamilies{
      "CERTIFICATEPRODUCTID", "PRODUCTNAME", "QUANTITY", "QUANTITYUNITID", "NUMBEROFPACKAGES",
      "PACKAGEUNITID",        "NETWEIGHT",   "WEIGHT",   "WEIGHTUNITID",   "TOTALAMOUNT"};
  for (const auto language : {contract::Language::Arabic, contract::Language::English}) {
    const auto& form = contract::printedForm(language);
    EXPECT_EQ(form.language, language);
    std::set<std::string_view> shown;
    for (const auto& box : form.boxes) {
      // Both labels are required on both forms, whichever language the form is in.
      EXPECT_FALSE(box.arabic.empty() || box.english.empty()) << box.column;
      // Such a box shows fixed text and no column, so it needs its wording in both languages and
      // skips the column checks.
      if (box.kind == contract::BoxKind::Printed) {
        EXPECT_TRUE(box.column.empty());
        EXPECT_FALSE(box.printedArabic.empty() || box.printedEnglish.empty()) << box.english;
        continue;
      }
      EXPECT_TRUE(columns.count(box.column)) << box.column;
      EXPECT_TRUE(shown.insert(box.column).second) << box.column << " twice";
      // A box's unit must be a column of the certificate but does not count as shown, so a column
      // that appears only as a unit is still missing below.
      if (!box.unit.empty()) {
        EXPECT_TRUE(columns.count(box.unit)) << box.unit;
      }
    }
    std::set<std::string_view> wanted = both;
    // The Arabic sheet has two boxes more, 15 columns against 13 on the English one.
    if (language == contract::Language::Arabic) wanted.insert({"CERTIFICATENOTE", "APPLYACCUMULATION"});
    // Equality works both ways: a missing box fails, and so does one that is not listed here.
    EXPECT_EQ(shown, wanted) << static_cast<int>(language);
    std::set<std::string_view> goods;
    for (const auto& column : form.goods) {
      // One column of the sheet can print several families, so they are gathered singly and
      // compared as a set.
      for (const auto family : column.families) {
        EXPECT_TRUE(families.count(family)) << family;
        goods.insert(family);
      }
      if (column.unit.empty()) continue;
      // A unit comes either from the whole certificate or from the goods line itself, and the flag
      // decides which set of names it is looked up in.
      EXPECT_TRUE(column.unitOfCertificate ? columns.count(column.unit) : families.count(column.unit))
          << column.unit;
      goods.insert(column.unit);
    }
    // Units of the whole certificate were gathered as well, but CURRENCYID is no goods-line family
    // and is already required among the boxes. Another such unit would make the comparison below
    // fail until it is handled here.
    goods.erase("CURRENCYID");
    EXPECT_EQ(goods, lineFamilies) << static_cast<int>(language);
  }
}

}  // namespace
