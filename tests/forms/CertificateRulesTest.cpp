// SPDX-License-Identifier: MIT
// The certificate's rules on plain values, without a window or a server: a new certificate's values, the
// total, the checks before a send in their order, and a copy as new.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "forms/CertificateRules.h"
#include "server/Contract.h"

namespace rules {
// Read in a failure's message.
void PrintTo(const Gap& gap, std::ostream* out) {
  *out << "check " << static_cast<int>(gap.check) << " line " << gap.line;
}
}  // namespace rules

namespace {

using contract::Language;
using contract::lineColumn;
using platform::data::Date;
using platform::data::DateTime;
using platform::data::Value;
using rules::Check;
using rules::Gap;
using rules::Write;

/// A certificate as column values; a column it does not hold is empty.
struct Certificate {
  // The transparent std::less<> lets find() take the string_view that columns() receives. With the
  // default ordering that call would not compile.
  std::map<std::string, Value, std::less<>> values;

  // The returned function holds a pointer to this certificate, so the certificate must outlive it.
  // Later changes to `values` are seen, and an absent column reads as Value{}.
  rules::Columns columns() const {
    return [this](std::string_view column) {
      const auto found = values.find(column);
      return found == values.end() ? Value{} : found->second;
    };
  }
  // Removes the entry instead of storing an empty text, which would count as filled. Clearing an
  // absent column does nothing.
  void clear(const std::string& column) { values.erase(column); }
};

/// A certificate that passes every check: the boxes of the whole certificate and goods line 1 filled.
Certificate complete() {
  Certificate c;
  c.values = {{"PRDID", 3},
              {"IMPORTERAGENTORGANIZATION", 4},
              {"TRANSPORTATIONDATE", Date{2026, 3, 1}},
              {"CERTIFICATEDATE", Date{2026, 3, 2}},
              {"BILLDATE", Date{2026, 3, 3}},
              {"BILLSERIAL", std::string("INV-1")},
              {"LOCALINPUTSRATIO", 40.0}};
  c.values[lineColumn("CERTIFICATEPRODUCTID", 1)] = 9;
  c.values[lineColumn("PRODUCTNAME", 1)] = std::string("olive oil");
  c.values[lineColumn("QUANTITY", 1)] = 10.0;
  c.values[lineColumn("NUMBEROFPACKAGES", 1)] = 2;
  c.values[lineColumn("TOTALAMOUNT", 1)] = 100.0;
  return c;
}

/// Goods line `line` with its item and every box a send tests.
void fillLine(Certificate& c, int line) {
  c.values[lineColumn("CERTIFICATEPRODUCTID", line)] = 20 + line;
  c.values[lineColumn("PRODUCTNAME", line)] = std::string("item ") + std::to_string(line);
  c.values[lineColumn("QUANTITY", line)] = 1.0 * line;
  c.values[lineColumn("NUMBEROFPACKAGES", line)] = line;
  c.values[lineColumn("TOTALAMOUNT", line)] = 10.0 * line;
}

// Clears the same five columns that fillLine writes; the two lists have to stay in step.
void emptyLine(Certificate& c, int line) {
  for (const char* family :
       {"CERTIFICATEPRODUCTID", "PRODUCTNAME", "QUANTITY", "NUMBEROFPACKAGES", "TOTALAMOUNT"})
    c.clear(lineColumn(family, line));
}

TEST(CertificateRulesTest, NewCertificateTakesTheSessionsFormAndCompanyAndTodaysDates) {
  // The day and time are passed in as fixed values, so the result does not depend on the clock.
  const Date today{2026, 12, 17};
  const DateTime now{today, 9, 30, 5};
  struct Case {
    Language language;
    std::int32_t form;
  };
  // The session's language changes only CERTLANG: 1 for Arabic and 2 for English. The other
  // fourteen writes are the same for both.
  for (const Case& c : {Case{Language::Arabic, 1}, Case{Language::English, 2}}) {
    SCOPED_TRACE(c.form);
    const std::vector<Write> expected{{"KARVENID", 0},
                                      {"BILLDATE", today},
                                      {"CERTIFICATEDATE", today},
                                      {"CERTLANG", c.form},
                                      {"INSERTDATE", now},
                                      {"STATUS", 1},
                                      {"CURRENCYID", 2},
                                      {"LOCALINPUTSRATIO", 100.0},
                                      {"TRANSPORTATIONDATE", today},
                                      {"TRASPORTATIONMETHODID", 2},
                                      {"APPLYACCUMULATION", 0},
                                      {"EXPORTATIONCENTERCITYID", 318},
                                      {"EXPORTERCITYID", 318},
                                      {"PROVIDEDSERVICEID", 0},
                                      {"COMID", 57}};
    // Whole vectors are compared, so the order of the writes counts as well as their values.
    EXPECT_EQ(rules::newCertificate(c.language, 57, today, now), expected);
  }
  // Each is one of the certificate's columns, written once.
  std::set<std::string> columns;
  for (const contract::Field& f : contract::certificateColumns()) columns.insert(f.name);
  std::set<std::string> written;
  for (const Write& w : rules::newCertificate(Language::Arabic, 1, today, now)) {
    EXPECT_TRUE(columns.contains(w.column)) << w.column;
    // insert() reports false in `second` when the column was already there, which catches a column
    // written twice.
    EXPECT_TRUE(written.insert(w.column).second) << w.column;
  }
}

TEST(CertificateRulesTest, TotalSumsTheLineAmountsWithEmptyOnesAsZero) {
  struct Case {
    const char* name;
    std::vector<Value> amounts;
    double total;
  };
  // Each row holds one amount per goods line. In the last one, doubles near 1e16 lie 2 apart, so
  // 1e16 + 1 rounds back to 1e16. A wider type keeps 10000000000000001, leaves 1 after subtracting
  // 1e16, and ends at 2.
  const std::vector<Case> cases{
      {"two of four", {1.5, Value{}, 2.25, Value{}}, 3.75},
      {"none", {Value{}, Value{}, Value{}, Value{}}, 0.0},
      {"negative and zero", {-5.0, 0.0, 2.5, Value{}}, -2.5},
      // Summed in extended precision: in doubles 1e16 + 1 would lose the 1, and the total would be 1.
      {"extended precision", {1e16, 1.0, -1e16, 1.0}, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Certificate certificate;
    // Lines count from 1 and the vector from 0. Every row must hold at least kLineCount amounts,
    // or the index runs past its end.
    for (int line = 1; line <= contract::kLineCount; ++line)
      certificate.values[lineColumn("TOTALAMOUNT", line)] = c.amounts[static_cast<std::size_t>(line - 1)];
    // Compared exactly, which works because the expected totals, such as 3.75 and -2.5, have exact
    // binary forms.
    EXPECT_EQ(rules::total(certificate.columns()), c.total);
  }
}

TEST(CertificateRulesTest, TheFirstMissingBoxIsTheCheckThatFails) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the certificate they are given.
    void (*change)(Certificate&);
    std::optional<Gap> gap;
  };
  const std::vector<Case> cases{
      {"complete", [](Certificate&) {}, std::nullopt},
      {"producer", [](Certificate& c) { c.clear("PRDID"); }, Gap{Check::Producer}},
      {"producer before importer",
       [](Certificate& c) {
         // The importer is cleared first and the producer is still the one expected: what counts
         // is the order of the checks, not the order in which boxes were emptied.
         c.clear("IMPORTERAGENTORGANIZATION");
         c.clear("PRDID");
       },
       Gap{Check::Producer}},
      {"importer", [](Certificate& c) { c.clear("IMPORTERAGENTORGANIZATION"); }, Gap{Check::Importer}},
      {"transport date", [](Certificate& c) { c.clear("TRANSPORTATIONDATE"); }, Gap{Check::TransportDate}},
      {"certificate date", [](Certificate& c) { c.clear("CERTIFICATEDATE"); }, Gap{Check::CertificateDate}},
      // The invoice date is not among the checks.
      {"invoice date", [](Certificate& c) { c.clear("BILLDATE"); }, std::nullopt},
      {"invoice number", [](Certificate& c) { c.clear("BILLSERIAL"); }, Gap{Check::InvoiceNumber}},
      {"local inputs", [](Certificate& c) { c.clear("LOCALINPUTSRATIO"); }, Gap{Check::LocalInputs}},
      // Only an empty box is missing: an empty text, a zero or a negative number passes.
      {"empty text and zeros",
       [](Certificate& c) {
         c.values["BILLSERIAL"] = std::string();
         c.values["LOCALINPUTSRATIO"] = 0.0;
         c.values[lineColumn("TOTALAMOUNT", 1)] = 0.0;
         c.values[lineColumn("QUANTITY", 1)] = -1.0;
       },
       std::nullopt},
      {"no item, whatever the lines hold",
       [](Certificate& c) {
         // Every line gets a name, quantity, packages and amount but loses its item number, which
         // shows that the number alone makes a line count as having an item.
         for (int line = 1; line <= contract::kLineCount; ++line) {
           fillLine(c, line);
           c.clear(lineColumn("CERTIFICATEPRODUCTID", line));
         }
       },
       Gap{Check::AnyItem}},
      {"an item on line 3 only: the other lines are not tested",
       [](Certificate& c) {
         emptyLine(c, 1);
         fillLine(c, 3);
         c.values[lineColumn("QUANTITY", 2)] = 5.0;
         c.values[lineColumn("TOTALAMOUNT", 4)] = 7.0;
       },
       std::nullopt},
      {"line 1 before line 2",
       [](Certificate& c) {
         // Both lines have a gap, and the lower line is the one reported.
         fillLine(c, 2);
         c.clear(lineColumn("QUANTITY", 2));
         c.clear(lineColumn("PRODUCTNAME", 1));
       },
       Gap{Check::LineName, 1}},
      {"a line's name before its quantity",
       [](Certificate& c) {
         c.clear(lineColumn("QUANTITY", 1));
         c.clear(lineColumn("PRODUCTNAME", 1));
       },
       Gap{Check::LineName, 1}},
      {"quantity of line 3",
       [](Certificate& c) {
         fillLine(c, 3);
         c.clear(lineColumn("QUANTITY", 3));
         c.clear(lineColumn("TOTALAMOUNT", 3));
       },
       Gap{Check::LineQuantity, 3}},
      {"packages of line 4",
       [](Certificate& c) {
         fillLine(c, 4);
         c.clear(lineColumn("NUMBEROFPACKAGES", 4));
       },
       Gap{Check::LinePackages, 4}},
      {"amount of line 2",
       [](Certificate& c) {
         fillLine(c, 2);
         c.clear(lineColumn("TOTALAMOUNT", 2));
       },
       Gap{Check::LineAmount, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each row, so one row's change does not carry over into the next.
    Certificate certificate = complete();
    c.change(certificate);
    EXPECT_EQ(rules::firstGap(certificate.columns()), c.gap);
  }
}

/// A stored certificate with a value in each of its columns, unlike those of every other column.
Certificate stored(std::int32_t form) {
  Certificate c;
  int n = 0;
  for (const contract::Field& f : contract::certificateColumns()) {
    // The running number makes the values differ: column 5 would be 1005 as an integer, 5.5 as a
    // number or "text 5" as a text.
    ++n;
    switch (f.type) {
      case contract::Type::Integer:
        c.values[f.name] = 1000 + n;
        break;
      case contract::Type::Number:
        c.values[f.name] = 0.5 + n;
        break;
      case contract::Type::Text:
      case contract::Type::Text8:
        c.values[f.name] = "text " + std::to_string(n);
        break;
      case contract::Type::Date:
        // n % 28 + 1 stays between 1 and 28, a valid day in any month: 27 gives day 28 and 28
        // wraps round to day 1.
        c.values[f.name] = Date{2020, 1, n % 28 + 1};
        break;
      case contract::Type::DateTime:
        c.values[f.name] = DateTime{Date{2020, 2, n % 28 + 1}, 8, 0, 0};
        break;
    }
  }
  // Has to follow the loop, which would otherwise replace the form with a numbered value.
  c.values["CERTLANG"] = form;
  return c;
}

TEST(CertificateRulesTest, ACopyTakesEveryColumnButKeyCompanyEntryTimeStateNumberAndDates) {
  // All of these except SERIALNUMBER are columns that newCertificate writes itself.
  const std::set<std::string> notCopied{
      "KARVENID",     "COMID",           "INSERTDATE", "STATUS",
      "SERIALNUMBER", "CERTIFICATEDATE", "BILLDATE",   "TRANSPORTATIONDATE"};
  for (const Language language : {Language::Arabic, Language::English}) {
    const std::int32_t form = language == Language::Arabic ? 1 : 2;
    SCOPED_TRACE(form);
    const Certificate source = stored(form);
    const auto copy = rules::copyAsNew(source.columns(), language);
    // An ASSERT, because *copy below must not be read when the optional is empty.
    ASSERT_TRUE(copy.has_value());
    // Built from the column list, so the copy must keep that list's order. A column added to the
    // contract is expected in the copy unless it is also named in notCopied.
    std::vector<Write> expected;
    for (const contract::Field& f : contract::certificateColumns())
      if (!notCopied.contains(f.name)) expected.push_back({f.name, source.values.at(f.name)});
    EXPECT_EQ(*copy, expected);

    // A certificate of the other form, or of none, is not copied.
    EXPECT_EQ(rules::copyAsNew(stored(3 - form).columns(), language), std::nullopt);
    Certificate noForm = source;
    noForm.clear("CERTLANG");
    EXPECT_EQ(rules::copyAsNew(noForm.columns(), language), std::nullopt);
  }
}

}  // namespace
