// SPDX-License-Identifier: MIT
// Every control of both certificate sheets against the sheets' layout over the printed form: kind,
// container, place and size, bound column, list and key, reading direction, caption, and the tab order.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "assets/Canvas.h"
#include "forms/AddImp.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "platform/ui/Translation.h"
#include "tests/forms/CertificateHarness.h"
#include "tests/support/DrawnText.h"

namespace formstest {
namespace {

using platform::ui::Direction;

// The read-only kinds share a check with their editable twins. They differ in the expected
// isReadOnly() and in being no tab stop, although their rows still carry a tab place.
enum class Kind { Input, ReadOnlyInput, Lookup, ReadOnlyLookup, Display, Label, Button, Bevel };
// Says which widget must be the direct parent, Panel2 or the sheet. Geometry is relative to the
// parent, so this also fixes the origin that left and top count from.
enum class In { Strip, Sheet };

/// One control as the sheet places it. For labels only left and top count (they size themselves);
/// height 0 means the kind's own height.
struct Control {
  // The object name is the key for every lookup here. A bound column would not do, as
  // LOCALINPUTSRATIO has two boxes on the English sheet.
  std::string name;
  Kind kind;
  In in;
  int left, top, width = 0, height = 0;
  std::string content = {};  ///< the bound column, or a label's or button's caption
  std::string list = {};     ///< lookup boxes: the binding source; display boxes: unused
  std::string key = {};
  // Only compared for lookup and display boxes. Input boxes must read right to left whatever a row
  // says.
  Direction direction = Direction::RightToLeft;
  // A rank inside the control's container, not a position in the whole walk: strip and sheet each
  // number their own controls, so the same number may occur in both. Empty means the focus policy
  // is not checked and the control is not expected in the Tab walk.
  std::optional<int> tab = {};
  std::string alignment = {};  ///< "right" where the sheet sets it on a display box or label
};

const std::string kAdd = "اضافة جديد";

// ---- The Arabic sheet

std::vector<Control> arabicSheet() {
  const auto LTR = Direction::LeftToRight;
  // The rows are positional, so the empty strings for list and key are needed to reach direction
  // and tab. Strip rows count from Panel2's corner: DBEdit5 at 476, 7 is not 7 pixels below the
  // top of the picture, which itself starts at 58.
  std::vector<Control> c = {
      // The invoice strip Panel2.
      {"Label11", Kind::Label, In::Strip, 570, 10, 0, 0, "رقم الفاتورة"},
      {"DBEdit5", Kind::Input, In::Strip, 476, 7, 92, 0, "BILLSERIAL", "", "", Direction::RightToLeft, 0},
      {"Label12", Kind::Label, In::Strip, 401, 10, 0, 0, "تاريخ الفاتورة"},
      {"DBEdit22", Kind::Input, In::Strip, 323, 7, 75, 0, "BILLDATE", "", "", Direction::RightToLeft, 1},
      {"Label19", Kind::Label, In::Strip, 248, 10, 0, 0, "عملة الفاتورة"},
      {"DBLookupComboBox8", Kind::Lookup, In::Strip, 144, 7, 98, 0, "CURRENCYID", "CurPRDS", "CurrencyID",
       LTR, 2},
      {"Label17", Kind::Label, In::Strip, 63, 10, 0, 0, "نسبة المدخلات"},
      {"DBEdit24", Kind::Input, In::Strip, 16, 7, 45, 0, "LOCALINPUTSRATIO", "", "", Direction::RightToLeft,
       3},
      {"Label4", Kind::Label, In::Strip, 573, 36, 0, 0, "قيمة الشهادة"},
      {"DBEdit31", Kind::ReadOnlyInput, In::Strip, 476, 33, 92, 0, "CertTotal", "", "",
       Direction::RightToLeft, 4},
      {"DBLookupComboBox21", Kind::ReadOnlyLookup, In::Strip, 323, 33, 148, 0, "CURRENCYID", "CurPRDS",
       "CurrencyID", LTR, 5},
      // Head, parties and transport.
      {"DBLookupComboBox1", Kind::Lookup, In::Sheet, 26, 188, 273, 0, "PRDID", "ProPR", "PID1", LTR, 1},
      {"DBLookupComboBox2", Kind::Lookup, In::Sheet, 314, 252, 318, 0, "IMPORTERAGENTORGANIZATION",
       "ImporterDS", "AgentOrganizationID", LTR, 2},
      {"DBLookupComboBox3", Kind::Lookup, In::Sheet, 453, 324, 62, 0, "TRASPORTATIONMETHODID", "TransDS",
       "TrasportationMethodID", LTR, 3},
      {"DBEdit25", Kind::Input, In::Sheet, 309, 324, 83, 0, "TRANSPORTATIONDATE", "", "",
       Direction::RightToLeft, 4},
      {"DBEdit6", Kind::Input, In::Sheet, 19, 318, 222, 0, "CERTIFICATENOTE", "", "", Direction::RightToLeft,
       34},
      {"DBEdit27", Kind::Input, In::Sheet, 26, 97, 99, 0, "CERTIFICATEDATE", "", "", Direction::RightToLeft,
       35},
      {"Label1", Kind::Label, In::Sheet, 377, 103, 0, 0, "غرفة تجارة وصناعة محافظة تافرين"},
      {"DBText3", Kind::Display, In::Sheet, 316, 188, 316, 17, "CoCoName"},
      // The issued number on the printed certificate's number line.
      {"DBText8", Kind::Display, In::Sheet, 12, 68, 100, 17, "SERIALNUMBER", "", "", LTR},
      {"Label10", Kind::Label, In::Sheet, 527, 205, 0, 0, "تافرين - فلسطين"},
      {"Label5", Kind::Label, In::Sheet, 194, 209, 0, 0, "تافرين - فلسطين"},
      {"Label3", Kind::Label, In::Sheet, 196, 233, 0, 0, "فلسطين"},
      {"Label23", Kind::Label, In::Sheet, 606, 275, 0, 0, "الدولة:"},
      {"DBText1", Kind::Display, In::Sheet, 454, 275, 145, 17, "ImCountAr"},
      {"Label6", Kind::Label, In::Sheet, 292, 279, 0, 0, "X"},
      {"Label24", Kind::Label, In::Sheet, 597, 293, 0, 0, "العنوان:"},
      {"DBText2", Kind::Display, In::Sheet, 314, 293, 283, 17, "IMPORTERFULLADDRESS"},
      {"Label22", Kind::Label, In::Sheet, 519, 328, 0, 0, "طريقة النقل"},
      {"Label18", Kind::Label, In::Sheet, 395, 328, 0, 0, "تاريخ النقل"},
      // Buttons.
      {"SpeedButton1", Kind::Button, In::Sheet, 26, 167, 65, 22, kAdd},
      {"SpeedButton2", Kind::Button, In::Sheet, 314, 227, 58, 22, kAdd},
      {"SpeedButton3", Kind::Button, In::Sheet, 251, 354, 65, 22, kAdd},
      // Captions over the goods lines.
      {"Label7", Kind::Label, In::Sheet, 523, 399, 0, 0, "نوع الصنف / اسم الصنف"},
      {"Label8", Kind::Label, In::Sheet, 375, 399, 0, 0, "الكمية"},
      {"Label9", Kind::Label, In::Sheet, 293, 399, 0, 0, "العدد"},
      {"Label20", Kind::Label, In::Sheet, 181, 399, 0, 0, "وزن صافي"},
      {"Label21", Kind::Label, In::Sheet, 128, 399, 0, 0, "وزن قائم"},
      {"Bevel1", Kind::Bevel, In::Sheet, 13, 473, 626},
      {"Bevel2", Kind::Bevel, In::Sheet, 14, 540, 626},
      {"Bevel3", Kind::Bevel, In::Sheet, 14, 605, 626},
  };

  // Goods lines: each row of this table is one column of a line, with its control and tab place per line.
  struct LineColumn {
    // The column's stem. The loop below adds "_1" to "_4", so QUANTITY stands for QUANTITY_1 up to
    // QUANTITY_4.
    const char* column;
    Kind kind;
    int left, width;
    int row;  // offset from the line's top
    const char* list;
    const char* key;
    // Indexed by goods line, like tabs. The control numbers follow no rule that could be computed:
    // QUANTITY runs DBEdit1, DBEdit13, DBEdit19, DBEdit30.
    const char* names[4];
    // Written out because the places do not follow the lines from top to bottom. The product box
    // has 18 on the first line but 10 on the third, so Tab reaches the third line's box first.
    int tabs[4];
  };
  // Each goods line has two rows of boxes, with the amount set between them. For the second line,
  // whose top is 484, that gives 484, 511 and 500.
  constexpr int kUpper = 0, kLower = 27, kAmount = 16;
  const LineColumn columns[] = {
      {"CERTIFICATEPRODUCTID",
       Kind::Lookup,
       434,
       198,
       kUpper,
       "ItemsPRDS",
       "ProductID",
       {"DBLookupComboBox4", "DBLookupComboBox12", "DBLookupComboBox16", "DBLookupComboBox20"},
       {18, 16, 10, 37}},
      {"PRODUCTNAME",
       Kind::Input,
       408,
       224,
       kLower,
       "",
       "",
       {"DBEdit3", "DBEdit12", "DBEdit18", "DBEdit29"},
       {17, 11, 5, 40}},
      {"QUANTITY",
       Kind::Input,
       327,
       75,
       kUpper,
       "",
       "",
       {"DBEdit1", "DBEdit13", "DBEdit19", "DBEdit30"},
       {19, 15, 9, 38}},
      {"QUANTITYUNITID",
       Kind::Lookup,
       327,
       75,
       kLower,
       "Unit2PRDS",
       "MeasureUnitID",
       {"DBLookupComboBox7", "DBLookupComboBox11", "DBLookupComboBox15", "DBLookupComboBox19"},
       {20, 12, 6, 39}},
      {"NUMBEROFPACKAGES",
       Kind::Input,
       246,
       75,
       kUpper,
       "",
       "",
       {"DBEdit2", "DBEdit10", "DBEdit17", "DBEdit28"},
       {22, 14, 8, 41}},
      {"PACKAGEUNITID",
       Kind::Lookup,
       246,
       75,
       kLower,
       "Unit3PRDS",
       "MeasureUnitID",
       {"DBLookupComboBox5", "DBLookupComboBox10", "DBLookupComboBox14", "DBLookupComboBox18"},
       {21, 13, 7, 42}},
      {"NETWEIGHT",
       Kind::Input,
       172,
       60,
       kUpper,
       "",
       "",
       {"DBEdit4", "DBEdit9", "DBEdit16", "DBEdit23"},
       {31, 29, 24, 43}},
      {"WEIGHT",
       Kind::Input,
       109,
       60,
       kUpper,
       "",
       "",
       {"DBEdit26", "DBEdit7", "DBEdit14", "DBEdit20"},
       {32, 30, 25, 46}},
      {"WEIGHTUNITID",
       Kind::Lookup,
       109,
       122,
       kLower,
       "UnitPRDS",
       "MeasureUnitID",
       {"DBLookupComboBox6", "DBLookupComboBox9", "DBLookupComboBox13", "DBLookupComboBox17"},
       {36, 28, 23, 44}},
      {"TOTALAMOUNT",
       Kind::Input,
       18,
       84,
       kAmount,
       "",
       "",
       {"DBEdit11", "DBEdit8", "DBEdit15", "DBEdit21"},
       {33, 27, 26, 45}},
  };
  // The lines are not evenly spaced: the steps are 68, 67 and 62 pixels. The tops can therefore
  // not be computed from the line number.
  const int tops[] = {416, 484, 551, 613};
  for (int line = 0; line < 4; ++line) {
    const int T = tops[line];
    const std::string n = std::to_string(line + 1);
    for (const LineColumn& col : columns) {
      int top = T + col.row;
      // Gives 416 + 34 = 450 for this one box, where kLower would give 443. The other three lines
      // keep the common offset of 27.
      if (std::string(col.column) == "WEIGHTUNITID" && line == 0) top = T + 34;  // line 1 sits lower
      // The brackets around "_" + n matter: they make a std::string first, which can then be
      // joined to the const char* stem. As an example, QUANTITY on the third line becomes DBEdit19
      // at 327, 551, bound to QUANTITY_3, with tab place 9.
      c.push_back({col.names[line], col.kind, In::Sheet, col.left, top, col.width, 0, col.column + ("_" + n),
                   col.list, col.key, col.kind == Kind::Lookup ? LTR : Direction::RightToLeft,
                   col.tabs[line]});
    }
    // Gives SpeedButton4 to SpeedButton7, one for each line. They have no tab place, since buttons
    // must not take focus at all.
    c.push_back({"SpeedButton" + std::to_string(4 + line), Kind::Button, In::Sheet, 406, T, 23, 22, "X"});
    // Gives Label13 to Label16, each three pixels above its line's top, so the first sits at 413.
    c.push_back({"Label" + std::to_string(13 + line), Kind::Label, In::Sheet, 51, T - 3, 0, 0, "المبلغ"});
  }
  return c;
}

// ---- The English sheet

std::vector<Control> englishSheet() {
  const auto LTR = Direction::LeftToRight;
  const auto RTLna = Direction::RightToLeftNoAlign;
  const auto RTL = Direction::RightToLeft;
  // Tab places 0 to 5 come before the goods lines and 46 to 50 after them. The loop below fills 6
  // to 45, so a new box in either group must not take a number from that range.
  std::vector<Control> c = {
      {"DBEdit32", Kind::Input, In::Sheet, 482, 19, 99, 0, "CERTIFICATEDATE", "", "", RTL, 0},
      {"DBLookupComboBox28", Kind::Lookup, In::Sheet, 482, 41, 143, 0, "CURRENCYID", "CurPREDS", "CurrencyID",
       RTLna, 1},
      {"DBLookupComboBox23", Kind::Lookup, In::Sheet, 21, 144, 303, 0, "PRDID", "ProPRE", "PID1", RTLna, 2},
      {"DBLookupComboBox24", Kind::Lookup, In::Sheet, 20, 202, 303, 0, "IMPORTERAGENTORGANIZATION",
       "ImporterEDS", "AgentOrganizationID", LTR, 3},
      {"DBLookupComboBox22", Kind::Lookup, In::Sheet, 526, 75, 99, 0, "TRASPORTATIONMETHODID", "TransEDS",
       "TrasportationMethodID", RTLna, 4},
      {"DBEdit33", Kind::Input, In::Sheet, 470, 210, 107, 0, "TRANSPORTATIONDATE", "", "", RTL, 5},
      {"DBEdit42", Kind::Input, In::Sheet, 337, 537, 43, 0, "LOCALINPUTSRATIO", "", "", RTL, 46},
      {"DBEdit39", Kind::Input, In::Sheet, 151, 592, 98, 0, "BILLSERIAL", "", "", RTL, 47},
      {"DBEdit40", Kind::Input, In::Sheet, 296, 592, 69, 0, "BILLDATE", "", "", RTL, 48},
      {"DBEdit41", Kind::Input, In::Sheet, 383, 623, 58, 0, "LOCALINPUTSRATIO", "", "", RTL, 49},
      {"DBEdit62", Kind::ReadOnlyInput, In::Sheet, 541, 500, 92, 0, "CertTotal", "", "", RTL, 50},
      {"Label26", Kind::Label, In::Sheet, 424, 46, 0, 0, "Currency:", "", "", LTR, std::nullopt, "right"},
      {"DBText4", Kind::Display, In::Sheet, 76, 80, 279, 27, "CoCoName", "", "", RTL, std::nullopt, "right"},
      {"Label2", Kind::Label, In::Sheet, 77, 113, 0, 0, "Tavrin governorate"},
      {"Label25", Kind::Label, In::Sheet, 456, 115, 0, 0, "Tavrin - Palestine"},
      {"DBText6", Kind::Display, In::Sheet, 456, 140, 145, 17, "ImCountryN", "", "", LTR},
      {"DBText5", Kind::Display, In::Sheet, 80, 267, 243, 17, "IMPORTERFULLADDRESS", "", "", RTLna},
      {"Label27", Kind::Label, In::Sheet, 512, 503, 0, 0, "Total"},
      {"Bevel7", Kind::Bevel, In::Sheet, 512, 498, 117},
      {"DBText7", Kind::Display, In::Sheet, 251, 614, 361, 17, "PrdNm", "", "", LTR},
      // The issued number on the printed Reference line.
      {"DBText9", Kind::Display, In::Sheet, 482, 5, 146, 14, "SERIALNUMBER", "", "", LTR},
      {"SpeedButton8", Kind::Button, In::Sheet, 257, 122, 65, 22, kAdd},
      {"SpeedButton9", Kind::Button, In::Sheet, 266, 180, 58, 22, kAdd},
      {"Bevel4", Kind::Bevel, In::Sheet, 21, 328, 608},
      {"Bevel5", Kind::Bevel, In::Sheet, 21, 384, 608},
      {"Bevel6", Kind::Bevel, In::Sheet, 21, 442, 608},
  };
  // In the order of the tab places within a line: 10n - 4 for the first, up to 10n + 5.
  struct LineColumn {
    // A stem as in the Arabic table, completed with the line number. There is no tabs member here
    // because the places follow from the order of the rows.
    const char* column;
    Kind kind;
    int left, width;
    int row;
    const char* list;
    const char* key;
    const char* names[4];
  };
  // Closer together than on the Arabic sheet. Two columns use neither offset: QUANTITY sits one
  // pixel below the line's top and TOTALAMOUNT ten.
  constexpr int kUpper = 0, kLower = 20;
  // The order of these rows is part of the expectation, as each row takes the next tab place.
  // Moving one changes the Tab walk the test demands. WEIGHT stands before NETWEIGHT here, the
  // other way round than in the Arabic table.
  const LineColumn columns[] = {
      {"CERTIFICATEPRODUCTID",
       Kind::Lookup,
       19,
       135,
       kUpper,
       "ItemsPREDS",
       "ProductID",
       {"DBLookupComboBox25", "DBLookupComboBox33", "DBLookupComboBox37", "DBLookupComboBox41"}},
      {"PRODUCTNAME", Kind::Input, 20, 155, kLower, "", "", {"DBEdit34", "DBEdit49", "DBEdit55", "DBEdit61"}},
      {"QUANTITY", Kind::Input, 198, 86, 1, "", "", {"DBEdit35", "DBEdit48", "DBEdit54", "DBEdit60"}},
      {"QUANTITYUNITID",
       Kind::Lookup,
       198,
       86,
       kLower,
       "Unit2PREDS",
       "MeasureUnitID",
       {"DBLookupComboBox26", "DBLookupComboBox32", "DBLookupComboBox36", "DBLookupComboBox40"}},
      {"WEIGHT", Kind::Input, 310, 60, kUpper, "", "", {"DBEdit37", "DBEdit47", "DBEdit53", "DBEdit59"}},
      {"NETWEIGHT", Kind::Input, 385, 72, kUpper, "", "", {"DBEdit36", "DBEdit45", "DBEdit52", "DBEdit58"}},
      {"WEIGHTUNITID",
       Kind::Lookup,
       310,
       147,
       kLower,
       "UnitPREDS",
       "MeasureUnitID",
       {"DBLookupComboBox27", "DBLookupComboBox31", "DBLookupComboBox35", "DBLookupComboBox39"}},
      {"NUMBEROFPACKAGES",
       Kind::Input,
       470,
       75,
       kUpper,
       "",
       "",
       {"DBEdit46", "DBEdit44", "DBEdit51", "DBEdit57"}},
      {"PACKAGEUNITID",
       Kind::Lookup,
       470,
       75,
       kLower,
       "Unit3PREDS",
       "MeasureUnitID",
       {"DBLookupComboBox30", "DBLookupComboBox29", "DBLookupComboBox34", "DBLookupComboBox38"}},
      {"TOTALAMOUNT", Kind::Input, 557, 72, 10, "", "", {"DBEdit38", "DBEdit43", "DBEdit50", "DBEdit56"}},
  };
  // The steps are 56, 56 and 59 pixels, so the last line cannot be derived from the others.
  const int tops[] = {281, 337, 393, 452};
  for (int line = 0; line < 4; ++line) {
    const int T = tops[line];
    const int n = line + 1;
    // With ten columns to a line this gives 6 to 15, 16 to 25, 26 to 35 and 36 to 45, with no gap
    // or overlap. Adding a column would make neighbouring lines share a place unless the factor
    // changes too.
    int tab = 10 * n - 4;
    for (const LineColumn& col : columns) {
      int left = col.left;
      // The weight box of the fourth line stands one pixel further right than the 310 of the other
      // lines.
      if (std::string(col.column) == "WEIGHT" && n == 4) left = 311;
      // For the second line, PRODUCTNAME becomes DBEdit49 at 20, 357, bound to PRODUCTNAME_2, with
      // tab place 17. The place is advanced exactly once per column, so each row must go through
      // here.
      c.push_back({col.names[line], col.kind, In::Sheet, left, T + col.row, col.width, 0,
                   col.column + ("_" + std::to_string(n)), col.list, col.key,
                   col.kind == Kind::Lookup ? LTR : Direction::RightToLeft, tab++});
    }
    // Gives SpeedButton10 to SpeedButton13, following on from the two add buttons 8 and 9.
    c.push_back({"SpeedButton" + std::to_string(9 + n), Kind::Button, In::Sheet, 152, T, 23, 22, "X"});
  }
  return c;
}

// What one run of the suite needs to know about a sheet. The table is held as a function, so it is
// built when a test asks for it and not when the tests are registered.
struct SheetCase {
  const char* name;
  int language;
  std::vector<Control> (*controls)();
  // Guards the table itself, since the checks only visit rows that are there. The Arabic sheet has
  // 41 single rows and 4 lines of 12, which makes 89; the English one has 26 and 4 lines of 11,
  // which makes 70. Adding or removing a control means changing this number as well.
  int controlCount;  ///< input, lookup and display boxes, labels, buttons and bevels
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SheetCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const SheetCase& c, std::ostream* os) {
  *os << c.name;
}

class SheetLayout : public CertificateTest, public ::testing::WithParamInterface<SheetCase> {};

// The last argument turns the name into the suffix of the test's name, as in "/Arabic". GoogleTest
// requires such suffixes to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetLayout,
                         ::testing::Values(SheetCase{"Arabic", kArabic, arabicSheet, 89},
                                           SheetCase{"English", kEnglish, englishSheet, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two sheets use separate sources, so a lookup box tied to the other sheet's list is caught by
// comparing pointers. The map is built anew on each call because the addresses belong to the given
// form. A name that is not listed makes at() throw, which fails the test.
platform::ui::DataSource* sourceNamed(TfrmMain& frm, const std::string& name) {
  const std::map<std::string, platform::ui::DataSource*> sources{
      {"CurPRDS", &frm.data().CurPRDS},       {"CurPREDS", &frm.data().CurPREDS},
      {"TransDS", &frm.data().TransDS},       {"TransEDS", &frm.data().TransEDS},
      {"UnitPRDS", &frm.data().UnitPRDS},     {"UnitPREDS", &frm.data().UnitPREDS},
      {"Unit2PRDS", &frm.data().Unit2PRDS},   {"Unit2PREDS", &frm.data().Unit2PREDS},
      {"Unit3PRDS", &frm.data().Unit3PRDS},   {"Unit3PREDS", &frm.data().Unit3PREDS},
      {"ItemsPRDS", &frm.data().ItemsPRDS},   {"ItemsPREDS", &frm.data().ItemsPREDS},
      {"ProPR", &frm.data().ProPR},           {"ProPRE", &frm.data().ProPRE},
      {"ImporterDS", &frm.data().ImporterDS}, {"ImporterEDS", &frm.data().ImporterEDS}};
  return sources.at(name);
}

// The ASSERT macros return from this function only. A control that is missing or of the wrong
// class therefore ends its own check, and the caller's loop goes on with the next one.
void checkControl(TfrmMain& frm, QWidget& sheet, const Control& c) {
  SCOPED_TRACE(c.name);
  // The search goes down through all levels, so it also finds the controls inside Panel2. The
  // parent check after it tells the two containers apart.
  auto* w = sheet.findChild<QWidget*>(QString::fromStdString(c.name));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), c.in == In::Strip ? control<QFrame>(frm, "Panel2") : &sheet);
  // True for the four input and lookup kinds, whose height is fixed at 21 when the row gives none.
  const bool box =
      c.kind != Kind::Label && c.kind != Kind::Button && c.kind != Kind::Bevel && c.kind != Kind::Display;
  // A row's own height wins, then 21 for boxes. For the rest the widget's actual height is put in,
  // so the comparison below cannot fail on it: a label or bevel without a height is not tested for
  // one. Buttons and display boxes state theirs.
  const int height = c.height != 0 ? c.height : box ? 21 : w->height();
  // A label's width is taken from the widget for the same reason. Its size is tested against
  // sizeHint() further down.
  const int width = c.kind == Kind::Label ? w->width() : c.width;
  EXPECT_EQ(w->geometry(), QRect(c.left, c.top, width, height));
  const QString content = QString::fromStdString(c.content);

  switch (c.kind) {
    case Kind::Input:
    case Kind::ReadOnlyInput: {
      auto* input = qobject_cast<platform::ui::InputBox*>(w);
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->dataSource(), &frm.data().DataSource1);
      EXPECT_EQ(input->dataField(), content);
      EXPECT_EQ(input->isReadOnly(), c.kind == Kind::ReadOnlyInput);
      // A constant and not c.direction: input boxes read right to left on the English sheet too.
      EXPECT_EQ(input->layoutDirection(), Qt::RightToLeft);
      break;
    }
    case Kind::Lookup:
    case Kind::ReadOnlyLookup: {
      auto* lookup = qobject_cast<platform::ui::LookupBox*>(w);
      ASSERT_NE(lookup, nullptr);
      EXPECT_EQ(lookup->dataSource(), &frm.data().DataSource1);
      EXPECT_EQ(lookup->dataField(), content);
      // Compares the source object itself, so a list with equal contents from the other sheet does
      // not pass.
      EXPECT_EQ(lookup->listSource(), sourceNamed(frm, c.list)) << c.list;
      EXPECT_EQ(lookup->isReadOnly(), c.kind == Kind::ReadOnlyLookup);
      EXPECT_EQ(lookup->direction(), c.direction);
      break;
    }
    case Kind::Display: {
      auto* display = qobject_cast<platform::ui::DisplayBox*>(w);
      ASSERT_NE(display, nullptr);
      EXPECT_EQ(display->dataSource(), &frm.data().DataSource1);
      EXPECT_EQ(display->dataField(), content);
      EXPECT_EQ(display->direction(), c.direction);
      EXPECT_EQ(display->focusPolicy(), Qt::NoFocus);
      break;
    }
    case Kind::Label: {
      auto* label = qobject_cast<QLabel*>(w);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), content);
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
      EXPECT_FALSE(label->autoFillBackground()) << "transparent";
      EXPECT_EQ(label->size(), label->sizeHint()) << "sized to its text";
      // The first family is the one asked for. The Arabic one only has to be somewhere in the
      // list, as a fallback for glyphs the first does not have.
      EXPECT_EQ(label->font().families().value(0), QStringLiteral("MS Sans Serif"));
      EXPECT_TRUE(label->font().families().contains(QStringLiteral("Noto Sans Arabic")));
      // A point is 1/72 inch, so 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
      EXPECT_EQ(label->font().pixelSize(), 11) << "8 points at 96 dpi";
      // Qt mirrors AlignRight in a widget that reads right to left, which would put the text on
      // the left. Such a label must therefore read left to right for the alignment to mean the
      // right edge.
      if (c.alignment == "right") {
        EXPECT_EQ(label->layoutDirection(), Qt::LeftToRight);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
      }
      break;
    }
    case Kind::Button: {
      auto* button = qobject_cast<QToolButton*>(w);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), content);
      EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
      break;
    }
    case Kind::Bevel: {
      auto* bevel = qobject_cast<QFrame*>(w);
      ASSERT_NE(bevel, nullptr);
      EXPECT_EQ(bevel->frameShape(), QFrame::HLine);
      break;
    }
  }
  if (c.tab) {
    const bool tabStop = c.kind != Kind::ReadOnlyInput && c.kind != Kind::ReadOnlyLookup;
    // Only the Tab bit is tested. A read-only box may still take focus by a click.
    EXPECT_EQ(static_cast<bool>(w->focusPolicy() & Qt::TabFocus), tabStop);
  }
}

TEST_P(SheetLayout, EveryControlAndTheTabOrderAsTheSheetPlacesThem) {
  const auto frm = logIn(GetParam().language);
  const std::vector<Control> controls = GetParam().controls();
  // Stops the test before any control is checked when the table has lost or gained a row.
  ASSERT_EQ(static_cast<int>(controls.size()), GetParam().controlCount);
  QWidget& sheet = sheetOf(*frm);
  for (const Control& c : controls) checkControl(*frm, sheet, c);

  // Nothing on the sheet that the table above does not name, besides the picture (and Panel2).
  int named = 0;
  // Counts the sheet's direct children that the table names. The strip's controls are children of
  // Panel2 and so do not come up here, although they are in the table.
  for (const QWidget* w : sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    named += std::ranges::any_of(controls,
                                 [&](const Control& c) { return w->objectName().toStdString() == c.name; });
  const int directChildren =
      static_cast<int>(sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
  // On the Arabic sheet 78 of the 89 rows lie directly on the sheet, which leaves room for two
  // more children, 80 in all. The English sheet has no strip: 70 rows and the picture make 71.
  EXPECT_EQ(directChildren - named, GetParam().language == kArabic ? 2 : 1) << "the picture and the strip";

  // The picture, unscaled from the top-left corner of its area.
  QLabel* picture = control<QLabel>(*frm, GetParam().language == kArabic ? "Image1" : "Image2");
  // The Arabic picture starts below the 58 pixels of the strip, and 58 + 607 = 665, the same lower
  // edge as the English one.
  EXPECT_EQ(picture->geometry(),
            GetParam().language == kArabic ? QRect(0, 58, 644, 607) : QRect(0, 0, 643, 665));
  picture->grab();  // drawn when first painted
  // The Arabic picture is larger than its area of 644 x 607. As it is not scaled, 7 columns on the
  // right and 4 rows at the bottom are cut off.
  EXPECT_EQ(picture->pixmap().size(), GetParam().language == kArabic ? QSize(651, 611) : QSize(643, 665));
  EXPECT_FALSE(picture->hasScaledContents());
  if (GetParam().language == kArabic) {
    EXPECT_EQ(control<QFrame>(*frm, "Panel2")->geometry(), QRect(0, 0, 644, 58));
  }

  // Tab order: the strip's controls at the sheet's first place, then the sheet's own; Tab walks it, from
  // the first control to the last, skipping the boxes that are not tab stops.
  std::vector<const Control*> stops;
  // Holds pointers into controls, which must not change while they are in use.
  for (const Control& c : controls)
    if (c.tab && c.kind != Kind::ReadOnlyInput && c.kind != Kind::ReadOnlyLookup) stops.push_back(&c);
  // The container decides first, then the place within it. The strip's DBEdit24 with place 3 thus
  // comes before the sheet's DBLookupComboBox1 with place 1.
  std::ranges::sort(stops, [](const Control* a, const Control* b) {
    return a->in != b->in ? a->in == In::Strip : *a->tab < *b->tab;
  });
  // These steps come before the walk because Qt reports a focus widget only in an active window,
  // and Tab passes over controls that are hidden or disabled.
  openSheetLists(*frm);
  startCertificate(*frm);
  showActive(*frm);
  EXPECT_GE(sheet.height(), 665) << "the sheet shows the whole picture area";
  EXPECT_GE(sheet.width(), 644);
  auto* first = sheet.findChild<QWidget*>(QString::fromStdString(stops.front()->name));
  first->setFocus(Qt::TabFocusReason);
  std::vector<std::string> walked;
  // The name is noted before the key is pressed, so the first control counts and the last key
  // press, which leaves the last control, is not judged. One round per stop keeps the walk finite
  // even if focus stays put.
  for (std::size_t i = 0; i < stops.size(); ++i) {
    walked.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  std::vector<std::string> expected;
  for (const Control* c : stops) expected.push_back(c->name);
  // Comparing the whole lists shows in one failure where the walk left the expected order.
  EXPECT_EQ(walked, expected);
}

// Qt's Arabic catalogue makes the application read right to left: the boxes set to read left to
// right keep their direction, the add-importer dialog's country list among them, and the others read right
// to left as before.
TEST_P(SheetLayout, DirectionsHoldUnderQtsArabicTexts) {
  // Must exist before the form is made, so that the controls are built while the application
  // already reads right to left, and must outlive them.
  const platform::ui::QtArabicTexts arabicTexts;
  ASSERT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft) << "the catalogue is in effect";
  const auto frm = logIn(GetParam().language);
  QWidget& sheet = sheetOf(*frm);
  for (const Control& c : GetParam().controls()) {
    const auto* w = sheet.findChild<QWidget*>(QString::fromStdString(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    // These kinds carry their own direction. qtDirection() reduces the three values of Direction
    // to the two that Qt knows.
    if (c.kind == Kind::Lookup || c.kind == Kind::ReadOnlyLookup || c.kind == Kind::Display) {
      EXPECT_EQ(w->layoutDirection(), platform::ui::qtDirection(c.direction)) << c.name;
    } else if (c.kind == Kind::Label && c.alignment == "right") {
      EXPECT_EQ(w->layoutDirection(), Qt::LeftToRight) << c.name;
    } else {
      // Input boxes, buttons, bevels and the other labels are expected to read right to left, as
      // the application does.
      EXPECT_EQ(w->layoutDirection(), Qt::RightToLeft) << c.name;
    }
  }
  const TfrmAddImp addImp(*frm);
  EXPECT_EQ(control<QComboBox>(addImp, "ComboBox1")->layoutDirection(), Qt::LeftToRight);
}

/// The sheets' controls whose place leaves the printed form no room for their box: each keeps its place,
/// and the printed certificate writes its value in the box the form has for it elsewhere.
const std::map<QString, const char*> kNoRoom = {
    {QStringLiteral("DBText5"),
     "the importer's address (80..323 x 267..284) lies over the goods table's heading, and the first goods "
     "line begins at 281"},
    {QStringLiteral("DBText7"),
     "the producer in the chamber's declaration (251..612 x 614..631) runs under the per cent box (383..441 "
     "x 623..644)"},
};
/// Boxes of the English form that no control fills: the printed certificate fills the total in words, and
/// the letter of credit and the shipment document stay empty.
const QStringList kFormOwnBoxes = {QStringLiteral("TotalInLetters"), QStringLiteral("LetterOfCredit"),
                                   QStringLiteral("ShipmentDocument")};

// Only for failure messages. It writes left..right x top..bottom, the form also used in the
// reasons of kNoRoom.
std::string where(const QRectF& r) {
  return std::to_string(r.left()) + ".." + std::to_string(r.right()) + " x " + std::to_string(r.top()) +
         ".." + std::to_string(r.bottom());
}

// Every input, lookup and display box on a sheet lies over the box of the printed form that the drawing
// program reports for it, and over none of the form's printed texts, except the listed ones, which the form
// has no room for.
TEST_P(SheetLayout, EveryControlLiesOverItsPrintedBox) {
  const bool arabic = GetParam().language == kArabic;
  const auto frm = logIn(GetParam().language);
  QWidget& sheet = sheetOf(*frm);
  // The drawing counts from the picture's corner and the controls from the sheet's. On the Arabic
  // sheet the two are 58 pixels apart, on the English one they coincide.
  const QPoint picture = control<QLabel>(*frm, arabic ? "Image1" : "Image2")->pos();
  const assets::Drawing drawing = arabic ? assets::drawArabicCertificate() : assets::drawEnglishCertificate();
  EXPECT_TRUE(drawing.problems.isEmpty()) << drawing.problems.join(u'\n').toStdString();
  std::map<QString, QRectF> boxes;
  // emplace() refuses a name it already holds, so a box reported twice fails here and does not
  // silently hide the first one.
  for (const assets::PrintedBox& box : drawing.boxes)
    EXPECT_TRUE(boxes.emplace(box.name, box.area).second) << "two boxes for " << box.name.toStdString();

  QStringList filled;
  // Direct children only: the boxes in Panel2 lie on the strip above the picture and have no place
  // on the printed form.
  for (QWidget* w : sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!qobject_cast<platform::ui::InputBox*>(w) && !qobject_cast<platform::ui::LookupBox*>(w) &&
        !qobject_cast<platform::ui::DisplayBox*>(w))
      continue;
    const QString name = w->objectName();
    SCOPED_TRACE(name.toStdString());
    filled << name;
    // DBText8 on the Arabic sheet, at 12, 68, becomes 12, 10 on the drawing.
    const QRectF place = QRectF(w->geometry()).translated(-picture);
    const auto box = boxes.find(name);
    // Inside the test body this ends the whole test, because box is dereferenced next.
    ASSERT_NE(box, boxes.end()) << "no printed box";
    const bool noRoom = kNoRoom.contains(name);
    // An equality, so it works both ways: a control outside its box fails, and so does a kNoRoom
    // entry whose control has come to fit. Such an entry then has to be removed.
    EXPECT_EQ(box->second.contains(place), !noRoom)
        << "the control at " << where(place) << ", its box at " << where(box->second);
    // The listed controls may lie over printed text, so they skip that check. They are already in
    // filled and still count as filling their box.
    if (noRoom) continue;
    for (const assets::PrintedText& text : drawing.texts)
      EXPECT_FALSE(text.ink.intersects(place)) << "the control at " << where(place) << " covers \""
                                               << text.text.toStdString() << "\" at " << where(text.ink);
  }
  // The other direction: each printed box needs a control. The exception for the form's own boxes
  // holds for the English sheet alone.
  for (const auto& [name, area] : boxes) {
    EXPECT_TRUE(filled.contains(name) || (!arabic && kFormOwnBoxes.contains(name)))
        << "a box no control fills: " << name.toStdString();
    EXPECT_TRUE(drawing.inside.contains(area))
        << name.toStdString() << " at " << where(area) << " crosses the frame at " << where(drawing.inside);
  }
}

/// A text on a sheet and the box its ink covers there, in the sheet's pixels.
struct SheetText {
  std::string what;
  QRectF ink;
  bool printed;  ///< printed on the picture (the sheet's own texts are the red labels and display boxes)
};

// Places the text as a label draws it, centred vertically and starting at the left edge, which
// holds because the labels are sized to their text. With y 100, height 15, a font height of 13 and
// an ascent of 10, the baseline is 100 + 1 + 10 = 111. The tight rectangle counts from the
// baseline, so its top is negative.
QRectF inkOfLabel(const QLabel& label) {
  const QFontMetricsF metrics(label.font());
  const qreal baseline = label.y() + (label.height() - metrics.height()) / 2 + metrics.ascent();
  return metrics.tightBoundingRect(label.text()).translated(label.x(), baseline);
}

// A display box is wider than its text, so where the ink starts depends on alignment and
// direction. The horizontal extent therefore comes from laying out the line in the width of the
// text area, the vertical one from the glyphs on the first baseline.
QRectF inkOfDisplay(const platform::ui::DisplayBox& box) {
  const QFontMetricsF metrics(box.font());
  const QRect area = box.textArea();
  const testsupport::DrawnLine line(box.text(), box.font(), box.textOption(), area.width());
  const QRectF glyphs = metrics.tightBoundingRect(box.text());
  return {box.x() + area.x() + line.left(), box.y() + area.y() + metrics.ascent() + glyphs.top(),
          line.right() - line.left(), glyphs.height()};
}

/// Everything written on the visible sheet of a filled certificate: the picture's printed texts, the red
/// labels and the display boxes' texts.
std::vector<SheetText> textsOn(TfrmMain& frm, QWidget& sheet) {
  const bool arabic = frm.UserLang == kArabic;
  const QLabel& picture = *control<QLabel>(frm, arabic ? "Image1" : "Image2");
  const assets::Drawing drawing = arabic ? assets::drawArabicCertificate() : assets::drawEnglishCertificate();
  std::vector<SheetText> texts;
  for (const assets::PrintedText& printed : drawing.texts) {
    const QRectF ink = printed.ink.translated(picture.pos());
    // Text in the part of the drawing that the picture's area cuts off is never seen on the sheet,
    // so it is left out.
    if (QRectF(picture.geometry()).intersects(ink)) texts.push_back({printed.text.toStdString(), ink, true});
  }
  // The picture is a QLabel too and has to be skipped, since it stands for the printed texts
  // already collected.
  for (const QLabel* label : sheet.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label != &picture) texts.push_back({label->objectName().toStdString(), inkOfLabel(*label), false});
  for (const auto* box : sheet.findChildren<platform::ui::DisplayBox*>(Qt::FindDirectChildrenOnly))
    if (!box->text().isEmpty())
      texts.push_back(
          {box->objectName().toStdString() + " " + box->text().toStdString(), inkOfDisplay(*box), false});
  return texts;
}

// With a filled certificate on the sheet, every control lies on the part of the page that the window
// shows, and the sheet's red labels and display texts keep a blank's width from every other text, the
// picture's printed ones among them, on the same line.
TEST_P(SheetLayout, EveryControlIsVisibleAndNoTextRunsIntoAnother) {
  // The page's room depends on the style's tab row and frame: every style at hand.
  const QString applicationStyle = QApplication::style()->name();
  for (const QString& style : QStyleFactory::keys()) {
    SCOPED_TRACE(style.toStdString());
    // Set before the form is made, so that its layout is built with this style.
    QApplication::setStyle(style);
    const auto frm = logIn(GetParam().language);
    showActive(*frm);
    QWidget& sheet = sheetOf(*frm);
    EXPECT_EQ(frm->size(), QSize(652, 723));
    // All three rectangles are in the window's coordinates. What remains is the part of the sheet
    // that neither the tab widget nor the window's edge cuts off.
    const QRect page = QRect(sheet.mapTo(frm.get(), QPoint(0, 0)), sheet.size()) &
                       control<QTabWidget>(*frm, "PageControl1")->geometry() & frm->rect();
    QList<QWidget*> controls = sheet.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The strip's controls are one level deeper and would otherwise be missed. mapTo() below goes
    // through any number of parents, so both groups compare alike.
    if (GetParam().language == kArabic)
      controls << control<QFrame>(*frm, "Panel2")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* control : controls) {
      const QRect onWindow(control->mapTo(frm.get(), QPoint(0, 0)), control->size());
      EXPECT_TRUE(page.contains(onWindow))
          << control->objectName().toStdString() << " at " << onWindow.y() << ".." << onWindow.bottom()
          << " on a page of " << page.y() << ".." << page.bottom();
    }
  }
  // The style belongs to the whole application, so it is put back for the measurements below and
  // for later tests.
  QApplication::setStyle(applicationStyle);

  const auto frm = logIn(GetParam().language);
  openSheetLists(*frm);
  startCertificate(*frm);
  // Display boxes without text are left out of the comparison, so the certificate has to be filled
  // before the texts are collected.
  fillCertificate(*frm);
  showActive(*frm);
  QWidget& sheet = sheetOf(*frm);

  // About the width of a blank in the sheets' 11-pixel font.
  constexpr qreal kBlank = 3;
  const std::vector<SheetText> texts = textsOn(*frm, sheet);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Starting at i + 1 takes each pair once and never sets a text against itself.
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      const SheetText& a = texts[i];
      const SheetText& b = texts[j];
      // Two texts of the picture stand where the drawing puts them, and the sheet's layout has no
      // say in their distance.
      if (a.printed && b.printed) continue;
      const bool sameLine = a.ink.top() < b.ink.bottom() && b.ink.top() < a.ink.bottom();
      // Widening one of the two is enough. If a ends at 100 and b starts at 102, a reaches 103 and
      // the pair fails; with b at 104 it passes.
      const bool tooClose = a.ink.adjusted(-kBlank, 0, kBlank, 0).intersects(b.ink);
      EXPECT_FALSE(sameLine && tooClose) << "\"" << a.what << "\" at " << where(a.ink) << " and \"" << b.what
                                         << "\" at " << where(b.ink) << " run together";
    }
  }
}

}  // namespace
}  // namespace formstest
