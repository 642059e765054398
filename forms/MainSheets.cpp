// SPDX-License-Identifier: MIT
// The two certificate sheets: every control laid over the printed certificate, bound to the record.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "assets/Pictures.h"
#include "forms/MainU.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeferredPicture.h"
#include "platform/ui/DisplayBox.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "server/Contract.h"

namespace {

using platform::data::Alignment;
using platform::ui::DataSource;
using platform::ui::Direction;
using S = CertificateSheets;
using D = CertificateData;

/// The container a control lies on: the Arabic sheet's invoice strip Panel2, or a sheet.
enum class On { Strip, Arabic, English };
/// A box's reading direction: the window's (right to left), left to right, or right to left with its
/// alignment kept as set.
enum class Dir { Inherit, LTR, RTLNoAlign };
/// A read-only box that the Tab key passes by.
constexpr bool kReadOnly = true;
/// Label26 reads left to right and aligns right.
constexpr bool kLeftToRightRight = true;

// Shared by input and lookup boxes. The strip's lower row starts at 33 and ends at 33 + 21 = 54,
// inside the strip's 58 pixels.
constexpr int kBoxHeight = 21;
constexpr int kButtonHeight = 22;
constexpr int kBevelHeight = 2;
// The strip takes the top 58 pixels of the Arabic sheet, and the picture starts right below it: 58
// + 607 = 665, the page height. A change here must be made in kArabicPictureArea too.
constexpr QRect kStrip{0, 0, 644, 58};
// The pictures lie at their own size from the top-left of their area; what does not fit is cut off.
constexpr QRect kArabicPictureArea{0, 58, 644, 607};
// The English sheet has no strip, so its picture fills the page from the top.
constexpr QRect kEnglishPictureArea{0, 0, 643, 665};
constexpr QColor kLabelColour{255, 0, 0};
// Goes into the tab bar's style sheet in createCertificateParts and so decides how much height is
// left for the pages.
constexpr int kTabHeight = 24;

// One input box bound to a column of the certificate record. buildSheets makes one widget from
// each row of kInputs.
struct InputSpec {
  // The member of CertificateSheets that receives the finished box; it must be the one that name
  // spells, since code finds the box by the member and Qt by the object name.
  platform::ui::InputBox* S::*box;
  const char* name;
  On on;
  // Relative to the container: a box on the strip counts from the strip's corner, not the sheet's.
  int left, top, width;
  const char* field;
  // The place in the container's tab order. Inputs and lookups of one container share a single
  // numbering, so a new box must fit between the numbers of both tables; the order of the rows
  // does not matter.
  int tab;
  // Set for the two CertTotal boxes, whose column is calculated and not typed.
  bool readOnly = false;
};

// One lookup box: it shows the rows of a list and keeps the key of the picked row in a column of
// the record.
struct LookupSpec {
  platform::ui::LookupBox* S::*box;
  const char* name;
  On on;
  int left, top, width;
  // The column of the certificate record that holds the key.
  const char* field;
  // The data source of the list to pick from; the Arabic and the English sheet name different ones
  // for the same column.
  DataSource D::*list;
  // The list's column whose value goes into field. DBLookupComboBox1, for example, keeps the PID1
  // of a ProPR row in PRDID. The name ProductID also switches the key mode in buildSheets.
  const char* key;
  Dir direction;
  int tab;
  bool readOnly = false;
};

// One display-only text. It has no tab place, as these boxes are left out of the tab chain, and
// carries its own height because the rows differ, from 14 to 27 pixels.
struct DisplaySpec {
  platform::ui::DisplayBox* S::*box;
  const char* name;
  On on;
  int left, top, width, height;
  const char* field;
  Dir direction;
  Alignment alignment = Alignment::Left;
};

// One fixed caption. It has no width or height: the label is sized to its text when it is built.
struct LabelSpec {
  QLabel* S::*label;
  const char* name;
  On on;
  int left, top;
  // A UTF-16 literal can stand in a constexpr table where a QString could not; buildSheets
  // converts it.
  const char16_t* caption;
  bool leftToRightRight = false;
};

// One button. It has no tab place because the buttons never take the focus, and no handler:
// createCertificateParts connects them.
struct ButtonSpec {
  QToolButton* S::*button;
  const char* name;
  On on;
  int left, top, width;
  const char16_t* caption;
};

// One dividing line; its thickness is kBevelHeight for all rows.
struct BevelSpec {
  QFrame* S::*bevel;
  const char* name;
  On on;
  int left, top, width;
};

constexpr const char16_t* kAddCaption = u"اضافة جديد";
constexpr const char16_t* kClearCaption = u"X";

// clang-format off
constexpr std::array kInputs{
    InputSpec{&S::DBEdit5, "DBEdit5", On::Strip, 476, 7, 92, "BILLSERIAL", 0},
    InputSpec{&S::DBEdit22, "DBEdit22", On::Strip, 323, 7, 75, "BILLDATE", 1},
    InputSpec{&S::DBEdit24, "DBEdit24", On::Strip, 16, 7, 45, "LOCALINPUTSRATIO", 3},
    InputSpec{&S::DBEdit31, "DBEdit31", On::Strip, 476, 33, 92, "CertTotal", 4, kReadOnly},
    InputSpec{&S::DBEdit25, "DBEdit25", On::Arabic, 309, 324, 83, "TRANSPORTATIONDATE", 4},
    InputSpec{&S::DBEdit6, "DBEdit6", On::Arabic, 19, 318, 222, "CERTIFICATENOTE", 34},
    InputSpec{&S::DBEdit27, "DBEdit27", On::Arabic, 26, 97, 99, "CERTIFICATEDATE", 35},
    InputSpec{&S::DBEdit3, "DBEdit3", On::Arabic, 408, 443, 224, "PRODUCTNAME_1", 17},
    InputSpec{&S::DBEdit1, "DBEdit1", On::Arabic, 327, 416, 75, "QUANTITY_1", 19},
    InputSpec{&S::DBEdit2, "DBEdit2", On::Arabic, 246, 416, 75, "NUMBEROFPACKAGES_1", 22},
    InputSpec{&S::DBEdit4, "DBEdit4", On::Arabic, 172, 416, 60, "NETWEIGHT_1", 31},
    InputSpec{&S::DBEdit26, "DBEdit26", On::Arabic, 109, 416, 60, "WEIGHT_1", 32},
    InputSpec{&S::DBEdit11, "DBEdit11", On::Arabic, 18, 432, 84, "TOTALAMOUNT_1", 33},
    InputSpec{&S::DBEdit12, "DBEdit12", On::Arabic, 408, 511, 224, "PRODUCTNAME_2", 11},
    InputSpec{&S::DBEdit13, "DBEdit13", On::Arabic, 327, 484, 75, "QUANTITY_2", 15},
    InputSpec{&S::DBEdit10, "DBEdit10", On::Arabic, 246, 484, 75, "NUMBEROFPACKAGES_2", 14},
    InputSpec{&S::DBEdit9, "DBEdit9", On::Arabic, 172, 484, 60, "NETWEIGHT_2", 29},
    InputSpec{&S::DBEdit7, "DBEdit7", On::Arabic, 109, 484, 60, "WEIGHT_2", 30},
    InputSpec{&S::DBEdit8, "DBEdit8", On::Arabic, 18, 500, 84, "TOTALAMOUNT_2", 27},
    InputSpec{&S::DBEdit18, "DBEdit18", On::Arabic, 408, 578, 224, "PRODUCTNAME_3", 5},
    InputSpec{&S::DBEdit19, "DBEdit19", On::Arabic, 327, 551, 75, "QUANTITY_3", 9},
    InputSpec{&S::DBEdit17, "DBEdit17", On::Arabic, 246, 551, 75, "NUMBEROFPACKAGES_3", 8},
    InputSpec{&S::DBEdit16, "DBEdit16", On::Arabic, 172, 551, 60, "NETWEIGHT_3", 24},
    InputSpec{&S::DBEdit14, "DBEdit14", On::Arabic, 109, 551, 60, "WEIGHT_3", 25},
    InputSpec{&S::DBEdit15, "DBEdit15", On::Arabic, 18, 567, 84, "TOTALAMOUNT_3", 26},
    InputSpec{&S::DBEdit29, "DBEdit29", On::Arabic, 408, 640, 224, "PRODUCTNAME_4", 40},
    InputSpec{&S::DBEdit30, "DBEdit30", On::Arabic, 327, 613, 75, "QUANTITY_4", 38},
    InputSpec{&S::DBEdit28, "DBEdit28", On::Arabic, 246, 613, 75, "NUMBEROFPACKAGES_4", 41},
    InputSpec{&S::DBEdit23, "DBEdit23", On::Arabic, 172, 613, 60, "NETWEIGHT_4", 43},
    InputSpec{&S::DBEdit20, "DBEdit20", On::Arabic, 109, 613, 60, "WEIGHT_4", 46},
    InputSpec{&S::DBEdit21, "DBEdit21", On::Arabic, 18, 629, 84, "TOTALAMOUNT_4", 45},
    InputSpec{&S::DBEdit32, "DBEdit32", On::English, 482, 19, 99, "CERTIFICATEDATE", 0},
    InputSpec{&S::DBEdit33, "DBEdit33", On::English, 470, 210, 107, "TRANSPORTATIONDATE", 5},
    InputSpec{&S::DBEdit42, "DBEdit42", On::English, 337, 537, 43, "LOCALINPUTSRATIO", 46},
    InputSpec{&S::DBEdit39, "DBEdit39", On::English, 151, 592, 98, "BILLSERIAL", 47},
    InputSpec{&S::DBEdit40, "DBEdit40", On::English, 296, 592, 69, "BILLDATE", 48},
    InputSpec{&S::DBEdit41, "DBEdit41", On::English, 383, 623, 58, "LOCALINPUTSRATIO", 49},
    InputSpec{&S::DBEdit62, "DBEdit62", On::English, 541, 500, 92, "CertTotal", 50, kReadOnly},
    InputSpec{&S::DBEdit34, "DBEdit34", On::English, 20, 301, 155, "PRODUCTNAME_1", 7},
    InputSpec{&S::DBEdit35, "DBEdit35", On::English, 198, 282, 86, "QUANTITY_1", 8},
    InputSpec{&S::DBEdit37, "DBEdit37", On::English, 310, 281, 60, "WEIGHT_1", 10},
    InputSpec{&S::DBEdit36, "DBEdit36", On::English, 385, 281, 72, "NETWEIGHT_1", 11},
    InputSpec{&S::DBEdit46, "DBEdit46", On::English, 470, 281, 75, "NUMBEROFPACKAGES_1", 13},
    InputSpec{&S::DBEdit38, "DBEdit38", On::English, 557, 291, 72, "TOTALAMOUNT_1", 15},
    InputSpec{&S::DBEdit49, "DBEdit49", On::English, 20, 357, 155, "PRODUCTNAME_2", 17},
    InputSpec{&S::DBEdit48, "DBEdit48", On::English, 198, 338, 86, "QUANTITY_2", 18},
    InputSpec{&S::DBEdit47, "DBEdit47", On::English, 310, 337, 60, "WEIGHT_2", 20},
    InputSpec{&S::DBEdit45, "DBEdit45", On::English, 385, 337, 72, "NETWEIGHT_2", 21},
    InputSpec{&S::DBEdit44, "DBEdit44", On::English, 470, 337, 75, "NUMBEROFPACKAGES_2", 23},
    InputSpec{&S::DBEdit43, "DBEdit43", On::English, 557, 347, 72, "TOTALAMOUNT_2", 25},
    InputSpec{&S::DBEdit55, "DBEdit55", On::English, 20, 413, 155, "PRODUCTNAME_3", 27},
    InputSpec{&S::DBEdit54, "DBEdit54", On::English, 198, 394, 86, "QUANTITY_3", 28},
    InputSpec{&S::DBEdit53, "DBEdit53", On::English, 310, 393, 60, "WEIGHT_3", 30},
    InputSpec{&S::DBEdit52, "DBEdit52", On::English, 385, 393, 72, "NETWEIGHT_3", 31},
    InputSpec{&S::DBEdit51, "DBEdit51", On::English, 470, 393, 75, "NUMBEROFPACKAGES_3", 33},
    InputSpec{&S::DBEdit50, "DBEdit50", On::English, 557, 403, 72, "TOTALAMOUNT_3", 35},
    InputSpec{&S::DBEdit61, "DBEdit61", On::English, 20, 472, 155, "PRODUCTNAME_4", 37},
    InputSpec{&S::DBEdit60, "DBEdit60", On::English, 198, 453, 86, "QUANTITY_4", 38},
    InputSpec{&S::DBEdit59, "DBEdit59", On::English, 311, 452, 60, "WEIGHT_4", 40},
    InputSpec{&S::DBEdit58, "DBEdit58", On::English, 385, 452, 72, "NETWEIGHT_4", 41},
    InputSpec{&S::DBEdit57, "DBEdit57", On::English, 470, 452, 75, "NUMBEROFPACKAGES_4", 43},
    InputSpec{&S::DBEdit56, "DBEdit56", On::English, 557, 462, 72, "TOTALAMOUNT_4", 45},
};

// Each sheet has its own boxes for the same columns, with the lists of its language. CURRENCYID
// appears twice on the strip: DBLookupComboBox8 edits it, and the read-only DBLookupComboBox21
// repeats it beside the total. The four goods lines follow one pattern, with the line number as
// the column's suffix, so a change to one line usually belongs in all four and on both sheets.
constexpr std::array kLookups{
    LookupSpec{&S::DBLookupComboBox8, "DBLookupComboBox8", On::Strip, 144, 7, 98, "CURRENCYID", &D::CurPRDS, "CurrencyID", Dir::LTR, 2},
    LookupSpec{&S::DBLookupComboBox21, "DBLookupComboBox21", On::Strip, 323, 33, 148, "CURRENCYID", &D::CurPRDS, "CurrencyID", Dir::LTR, 5, kReadOnly},
    LookupSpec{&S::DBLookupComboBox1, "DBLookupComboBox1", On::Arabic, 26, 188, 273, "PRDID", &D::ProPR, "PID1", Dir::LTR, 1},
    LookupSpec{&S::DBLookupComboBox2, "DBLookupComboBox2", On::Arabic, 314, 252, 318, "IMPORTERAGENTORGANIZATION", &D::ImporterDS, "AgentOrganizationID", Dir::LTR, 2},
    LookupSpec{&S::DBLookupComboBox3, "DBLookupComboBox3", On::Arabic, 453, 324, 62, "TRASPORTATIONMETHODID", &D::TransDS, "TrasportationMethodID", Dir::LTR, 3},
    LookupSpec{&S::DBLookupComboBox4, "DBLookupComboBox4", On::Arabic, 434, 416, 198, "CERTIFICATEPRODUCTID_1", &D::ItemsPRDS, "ProductID", Dir::LTR, 18},
    LookupSpec{&S::DBLookupComboBox7, "DBLookupComboBox7", On::Arabic, 327, 443, 75, "QUANTITYUNITID_1", &D::Unit2PRDS, "MeasureUnitID", Dir::LTR, 20},
    LookupSpec{&S::DBLookupComboBox5, "DBLookupComboBox5", On::Arabic, 246, 443, 75, "PACKAGEUNITID_1", &D::Unit3PRDS, "MeasureUnitID", Dir::LTR, 21},
    LookupSpec{&S::DBLookupComboBox6, "DBLookupComboBox6", On::Arabic, 109, 450, 122, "WEIGHTUNITID_1", &D::UnitPRDS, "MeasureUnitID", Dir::LTR, 36},
    LookupSpec{&S::DBLookupComboBox12, "DBLookupComboBox12", On::Arabic, 434, 484, 198, "CERTIFICATEPRODUCTID_2", &D::ItemsPRDS, "ProductID", Dir::LTR, 16},
    LookupSpec{&S::DBLookupComboBox11, "DBLookupComboBox11", On::Arabic, 327, 511, 75, "QUANTITYUNITID_2", &D::Unit2PRDS, "MeasureUnitID", Dir::LTR, 12},
    LookupSpec{&S::DBLookupComboBox10, "DBLookupComboBox10", On::Arabic, 246, 511, 75, "PACKAGEUNITID_2", &D::Unit3PRDS, "MeasureUnitID", Dir::LTR, 13},
    LookupSpec{&S::DBLookupComboBox9, "DBLookupComboBox9", On::Arabic, 109, 511, 122, "WEIGHTUNITID_2", &D::UnitPRDS, "MeasureUnitID", Dir::LTR, 28},
    LookupSpec{&S::DBLookupComboBox16, "DBLookupComboBox16", On::Arabic, 434, 551, 198, "CERTIFICATEPRODUCTID_3", &D::ItemsPRDS, "ProductID", Dir::LTR, 10},
    LookupSpec{&S::DBLookupComboBox15, "DBLookupComboBox15", On::Arabic, 327, 578, 75, "QUANTITYUNITID_3", &D::Unit2PRDS, "MeasureUnitID", Dir::LTR, 6},
    LookupSpec{&S::DBLookupComboBox14, "DBLookupComboBox14", On::Arabic, 246, 578, 75, "PACKAGEUNITID_3", &D::Unit3PRDS, "MeasureUnitID", Dir::LTR, 7},
    LookupSpec{&S::DBLookupComboBox13, "DBLookupComboBox13", On::Arabic, 109, 578, 122, "WEIGHTUNITID_3", &D::UnitPRDS, "MeasureUnitID", Dir::LTR, 23},
    LookupSpec{&S::DBLookupComboBox20, "DBLookupComboBox20", On::Arabic, 434, 613, 198, "CERTIFICATEPRODUCTID_4", &D::ItemsPRDS, "ProductID", Dir::LTR, 37},
    LookupSpec{&S::DBLookupComboBox19, "DBLookupComboBox19", On::Arabic, 327, 640, 75, "QUANTITYUNITID_4", &D::Unit2PRDS, "MeasureUnitID", Dir::LTR, 39},
    LookupSpec{&S::DBLookupComboBox18, "DBLookupComboBox18", On::Arabic, 246, 640, 75, "PACKAGEUNITID_4", &D::Unit3PRDS, "MeasureUnitID", Dir::LTR, 42},
    LookupSpec{&S::DBLookupComboBox17, "DBLookupComboBox17", On::Arabic, 109, 640, 122, "WEIGHTUNITID_4", &D::UnitPRDS, "MeasureUnitID", Dir::LTR, 44},
    LookupSpec{&S::DBLookupComboBox28, "DBLookupComboBox28", On::English, 482, 41, 143, "CURRENCYID", &D::CurPREDS, "CurrencyID", Dir::RTLNoAlign, 1},
    LookupSpec{&S::DBLookupComboBox23, "DBLookupComboBox23", On::English, 21, 144, 303, "PRDID", &D::ProPRE, "PID1", Dir::RTLNoAlign, 2},
    LookupSpec{&S::DBLookupComboBox24, "DBLookupComboBox24", On::English, 20, 202, 303, "IMPORTERAGENTORGANIZATION", &D::ImporterEDS, "AgentOrganizationID", Dir::LTR, 3},
    LookupSpec{&S::DBLookupComboBox22, "DBLookupComboBox22", On::English, 526, 75, 99, "TRASPORTATIONMETHODID", &D::TransEDS, "TrasportationMethodID", Dir::RTLNoAlign, 4},
    LookupSpec{&S::DBLookupComboBox25, "DBLookupComboBox25", On::English, 19, 281, 135, "CERTIFICATEPRODUCTID_1", &D::ItemsPREDS, "ProductID", Dir::LTR, 6},
    LookupSpec{&S::DBLookupComboBox26, "DBLookupComboBox26", On::English, 198, 301, 86, "QUANTITYUNITID_1", &D::Unit2PREDS, "MeasureUnitID", Dir::LTR, 9},
    LookupSpec{&S::DBLookupComboBox27, "DBLookupComboBox27", On::English, 310, 301, 147, "WEIGHTUNITID_1", &D::UnitPREDS, "MeasureUnitID", Dir::LTR, 12},
    LookupSpec{&S::DBLookupComboBox30, "DBLookupComboBox30", On::English, 470, 301, 75, "PACKAGEUNITID_1", &D::Unit3PREDS, "MeasureUnitID", Dir::LTR, 14},
    LookupSpec{&S::DBLookupComboBox33, "DBLookupComboBox33", On::English, 19, 337, 135, "CERTIFICATEPRODUCTID_2", &D::ItemsPREDS, "ProductID", Dir::LTR, 16},
    LookupSpec{&S::DBLookupComboBox32, "DBLookupComboBox32", On::English, 198, 357, 86, "QUANTITYUNITID_2", &D::Unit2PREDS, "MeasureUnitID", Dir::LTR, 19},
    LookupSpec{&S::DBLookupComboBox31, "DBLookupComboBox31", On::English, 310, 357, 147, "WEIGHTUNITID_2", &D::UnitPREDS, "MeasureUnitID", Dir::LTR, 22},
    LookupSpec{&S::DBLookupComboBox29, "DBLookupComboBox29", On::English, 470, 357, 75, "PACKAGEUNITID_2", &D::Unit3PREDS, "MeasureUnitID", Dir::LTR, 24},
    LookupSpec{&S::DBLookupComboBox37, "DBLookupComboBox37", On::English, 19, 393, 135, "CERTIFICATEPRODUCTID_3", &D::ItemsPREDS, "ProductID", Dir::LTR, 26},
    LookupSpec{&S::DBLookupComboBox36, "DBLookupComboBox36", On::English, 198, 413, 86, "QUANTITYUNITID_3", &D::Unit2PREDS, "MeasureUnitID", Dir::LTR, 29},
    LookupSpec{&S::DBLookupComboBox35, "DBLookupComboBox35", On::English, 310, 413, 147, "WEIGHTUNITID_3", &D::UnitPREDS, "MeasureUnitID", Dir::LTR, 32},
    LookupSpec{&S::DBLookupComboBox34, "DBLookupComboBox34", On::English, 470, 413, 75, "PACKAGEUNITID_3", &D::Unit3PREDS, "MeasureUnitID", Dir::LTR, 34},
    LookupSpec{&S::DBLookupComboBox41, "DBLookupComboBox41", On::English, 19, 452, 135, "CERTIFICATEPRODUCTID_4", &D::ItemsPREDS, "ProductID", Dir::LTR, 36},
    LookupSpec{&S::DBLookupComboBox40, "DBLookupComboBox40", On::English, 198, 472, 86, "QUANTITYUNITID_4", &D::Unit2PREDS, "MeasureUnitID", Dir::LTR, 39},
    LookupSpec{&S::DBLookupComboBox39, "DBLookupComboBox39", On::English, 310, 472, 147, "WEIGHTUNITID_4", &D::UnitPREDS, "MeasureUnitID", Dir::LTR, 42},
    LookupSpec{&S::DBLookupComboBox38, "DBLookupComboBox38", On::English, 470, 472, 75, "PACKAGEUNITID_4", &D::Unit3PREDS, "MeasureUnitID", Dir::LTR, 44},
};

// An X button stands at the same height as the item box of the line it empties: SpeedButton5 and
// DBLookupComboBox12 are both at 484. A new row also needs an entry in the handler table of
// createCertificateParts, or its click does nothing.
constexpr std::array kButtons{
    ButtonSpec{&S::SpeedButton1, "SpeedButton1", On::Arabic, 26, 167, 65, kAddCaption},
    ButtonSpec{&S::SpeedButton2, "SpeedButton2", On::Arabic, 314, 227, 58, kAddCaption},
    ButtonSpec{&S::SpeedButton3, "SpeedButton3", On::Arabic, 251, 354, 65, kAddCaption},
    ButtonSpec{&S::SpeedButton4, "SpeedButton4", On::Arabic, 406, 416, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton5, "SpeedButton5", On::Arabic, 406, 484, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton6, "SpeedButton6", On::Arabic, 406, 551, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton7, "SpeedButton7", On::Arabic, 406, 613, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton8, "SpeedButton8", On::English, 257, 122, 65, kAddCaption},
    ButtonSpec{&S::SpeedButton9, "SpeedButton9", On::English, 266, 180, 58, kAddCaption},
    ButtonSpec{&S::SpeedButton10, "SpeedButton10", On::English, 152, 281, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton11, "SpeedButton11", On::English, 152, 337, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton12, "SpeedButton12", On::English, 152, 393, 23, kClearCaption},
    ButtonSpec{&S::SpeedButton13, "SpeedButton13", On::English, 152, 452, 23, kClearCaption},
};

constexpr std::array kLabels{
    LabelSpec{&S::Label11, "Label11", On::Strip, 570, 10, u"رقم الفاتورة"},
    LabelSpec{&S::Label12, "Label12", On::Strip, 401, 10, u"تاريخ الفاتورة"},
    LabelSpec{&S::Label19, "Label19", On::Strip, 248, 10, u"عملة الفاتورة"},
    LabelSpec{&S::Label17, "Label17", On::Strip, 63, 10, u"نسبة المدخلات"},
    LabelSpec{&S::Label4, "Label4", On::Strip, 573, 36, u"قيمة الشهادة"},
    LabelSpec{&S::Label1, "Label1", On::Arabic, 377, 103, u"غرفة تجارة وصناعة محافظة تافرين"},
    LabelSpec{&S::Label10, "Label10", On::Arabic, 527, 205, u"تافرين - فلسطين"},
    LabelSpec{&S::Label5, "Label5", On::Arabic, 194, 209, u"تافرين - فلسطين"},
    LabelSpec{&S::Label3, "Label3", On::Arabic, 196, 233, u"فلسطين"},
    LabelSpec{&S::Label23, "Label23", On::Arabic, 606, 275, u"الدولة:"},
    LabelSpec{&S::Label6, "Label6", On::Arabic, 292, 279, u"X"},
    LabelSpec{&S::Label24, "Label24", On::Arabic, 597, 293, u"العنوان:"},
    LabelSpec{&S::Label22, "Label22", On::Arabic, 519, 328, u"طريقة النقل"},
    LabelSpec{&S::Label18, "Label18", On::Arabic, 395, 328, u"تاريخ النقل"},
    LabelSpec{&S::Label7, "Label7", On::Arabic, 523, 399, u"نوع الصنف / اسم الصنف"},
    LabelSpec{&S::Label8, "Label8", On::Arabic, 375, 399, u"الكمية"},
    LabelSpec{&S::Label9, "Label9", On::Arabic, 293, 399, u"العدد"},
    LabelSpec{&S::Label20, "Label20", On::Arabic, 181, 399, u"وزن صافي"},
    LabelSpec{&S::Label21, "Label21", On::Arabic, 128, 399, u"وزن قائم"},
    LabelSpec{&S::Label13, "Label13", On::Arabic, 51, 413, u"المبلغ"},
    LabelSpec{&S::Label14, "Label14", On::Arabic, 51, 481, u"المبلغ"},
    LabelSpec{&S::Label15, "Label15", On::Arabic, 51, 548, u"المبلغ"},
    LabelSpec{&S::Label16, "Label16", On::Arabic, 51, 610, u"المبلغ"},
    LabelSpec{&S::Label26, "Label26", On::English, 424, 46, u"Currency:", kLeftToRightRight},
    LabelSpec{&S::Label2, "Label2", On::English, 77, 113, u"Tavrin governorate"},
    LabelSpec{&S::Label25, "Label25", On::English, 456, 115, u"Tavrin - Palestine"},
    LabelSpec{&S::Label27, "Label27", On::English, 512, 503, u"Total"},
};

// The lines run in the gaps between goods lines. On the Arabic sheet the first goods line ends at
// 450 + 21 = 471 and the second starts at 484, with Bevel1 between them at 473. Bevel7 is the
// exception: it lies just above the English total.
constexpr std::array kBevels{
    BevelSpec{&S::Bevel1, "Bevel1", On::Arabic, 13, 473, 626},
    BevelSpec{&S::Bevel2, "Bevel2", On::Arabic, 14, 540, 626},
    BevelSpec{&S::Bevel3, "Bevel3", On::Arabic, 14, 605, 626},
    BevelSpec{&S::Bevel4, "Bevel4", On::English, 21, 328, 608},
    BevelSpec{&S::Bevel5, "Bevel5", On::English, 21, 384, 608},
    BevelSpec{&S::Bevel6, "Bevel6", On::English, 21, 442, 608},
    BevelSpec{&S::Bevel7, "Bevel7", On::English, 512, 498, 117},
};

// CoCoName, ImCountAr, ImCountryN and PrdNm are derived fields that CertificateData declares, so
// the texts follow the record and nothing here writes them. The importer's country is read from
// the Arabic list on one sheet and from the English list on the other.
constexpr std::array kDisplays{
    DisplaySpec{&S::DBText3, "DBText3", On::Arabic, 316, 188, 316, 17, "CoCoName", Dir::Inherit},
    DisplaySpec{&S::DBText1, "DBText1", On::Arabic, 454, 275, 145, 17, "ImCountAr", Dir::Inherit},
    DisplaySpec{&S::DBText2, "DBText2", On::Arabic, 314, 293, 283, 17, "IMPORTERFULLADDRESS", Dir::Inherit},
    DisplaySpec{&S::DBText4, "DBText4", On::English, 76, 80, 279, 27, "CoCoName", Dir::Inherit, Alignment::Right},
    DisplaySpec{&S::DBText6, "DBText6", On::English, 456, 140, 145, 17, "ImCountryN", Dir::LTR},
    DisplaySpec{&S::DBText5, "DBText5", On::English, 80, 267, 243, 17, "IMPORTERFULLADDRESS", Dir::RTLNoAlign},
    DisplaySpec{&S::DBText7, "DBText7", On::English, 251, 614, 361, 17, "PrdNm", Dir::LTR},
    // The issued number where the printed forms have it: "رقم الشهادة" on the Arabic one, Reference on the
    // English one, inside its frame.
    DisplaySpec{&S::DBText8, "DBText8", On::Arabic, 12, 68, 100, 17, "SERIALNUMBER", Dir::LTR},
    DisplaySpec{&S::DBText9, "DBText9", On::English, 482, 5, 146, 14, "SERIALNUMBER", Dir::LTR},
};
// clang-format on

std::optional<Direction> directionOf(Dir dir) {
  // The switch has no default branch, so a compiler that checks enums can point out a new Dir
  // value that is not handled here.
  switch (dir) {
    case Dir::LTR:
      return Direction::LeftToRight;
    case Dir::RTLNoAlign:
      return Direction::RightToLeftNoAlign;
    case Dir::Inherit:
      break;
  }
  // No value means that the box gets no direction of its own and keeps the window's.
  return std::nullopt;
}

/// A control's place in the tab order of its container.
struct TabPlace {
  // Kept beside the number because the strip and the Arabic sheet both count from low numbers in
  // the one list that chainTabOrder receives.
  On on;
  int tab;
  // Not owned; the entry lives only while the sheets are being built.
  QWidget* widget;
};

/// Chains each sheet's controls in the order of their tab places; the strip's controls come at the
/// strip's own place, the first of the Arabic sheet.
void chainTabOrder(std::vector<TabPlace> places) {
  // The strip goes before either sheet. Arabic and English may share a rank, since buildSheets
  // passes them in separate lists.
  const auto rank = [](On on) { return on == On::Strip ? 0 : 1; };
  // The number decides only within one rank. DBLookupComboBox21, fifth on the strip, thus comes
  // before DBLookupComboBox1, which has place 1 on the sheet. The sort is stable, so equal numbers
  // would keep the order of the tables, inputs before lookups.
  std::ranges::stable_sort(places, [&](const TabPlace& a, const TabPlace& b) {
    return rank(a.on) != rank(b.on) ? rank(a.on) < rank(b.on) : a.tab < b.tab;
  });
  // Links neighbours pair by pair from the front, as setTabOrder needs for a longer chain.
  // Starting at 1 makes an empty list or a single box a plain no-op. Read-only boxes are linked
  // too; their focus policy is what makes Tab pass them.
  for (std::size_t i = 1; i < places.size(); ++i)
    QWidget::setTabOrder(places[i - 1].widget, places[i].widget);
}

/// The record's columns that the sheets show in boxes carry the boxes' printed names, with which a
/// refused conversion names its box.
void nameBoxesAsPrinted(platform::data::DataSet& record) {
  // A column without a printed name keeps the label it has. The Arabic name is used whichever
  // sheet is in use.
  const auto name = [&](const char* column) {
    if (const auto printed = contract::printedName(column))
      record.field(column).displayLabel = printed->arabic;
  };
  // Columns shown on both sheets, such as BILLSERIAL, are named twice with the same result. The
  // display boxes are left out, as nobody types into them.
  for (const InputSpec& row : kInputs) name(row.field);
  for (const LookupSpec& row : kLookups) name(row.field);
}

/// The picture is drawn when its page is first painted: start-up shows the login dialog without it.
QLabel* makePicture(QWidget& sheet, QImage (*draw)(), const QRect& area, const char* name) {
  // The drawing function itself is handed over, not an image, so nothing is drawn at this point.
  auto* picture = new platform::ui::DeferredPicture(draw, &sheet);
  picture->setObjectName(QString::fromLatin1(name));
  picture->setGeometry(area);
  // AlignAbsolute keeps the picture at the left in a right-to-left window, where Qt would
  // otherwise mirror AlignLeft. The controls are placed by fixed coordinates over the printed
  // form, so a mirrored picture would no longer match them.
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute);
  return picture;
}

}  // namespace

// The widgets also have Qt parents, which may delete them first. A QPointer turns null when its
// widget goes, and deleting null does nothing. This also covers the strip: it stands in the list
// before its boxes and takes them along, and their entries are null by the time the loop reaches
// them.
CertificateSheets::~CertificateSheets() {
  for (const QPointer<QWidget>& widget : built_) delete widget.data();
}

// Turns the tables above into widgets, stores each in its member and binds the boxes to the one
// record in data. The record's columns must be declared already, which the constructor of
// CertificateData does. The order matters: pictures, then the strip, then what lies on them,
// because Qt stacks later siblings higher.
void CertificateSheets::buildSheets(QWidget& arabicSheet, QWidget& englishSheet, CertificateData& data) {
  // The pictures first: every later control lies above them.
  Image1 = makePicture(arabicSheet, &assets::arabicCertificate, kArabicPictureArea, "Image1");
  Image2 = makePicture(englishSheet, &assets::englishCertificate, kEnglishPictureArea, "Image2");
  // The pictures do not pass through place, which is defined further down, so they are registered
  // here by hand, and so is the strip.
  built_.emplace_back(Image1);
  built_.emplace_back(Image2);

  auto* strip = new QFrame(&arabicSheet);
  strip->setObjectName(QStringLiteral("Panel2"));
  strip->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Without its own background the strip would let the sheet behind it show through.
  strip->setAutoFillBackground(true);
  strip->setGeometry(kStrip);
  Panel2 = strip;
  built_.emplace_back(strip);

  // Returns Panel2 for the strip, so it can be used only after that member has been set above.
  const auto parentOf = [&](On on) -> QWidget* {
    switch (on) {
      case On::Strip:
        return Panel2;
      case On::Arabic:
        return &arabicSheet;
      case On::English:
        return &englishSheet;
    }
    // Not reached for the three values of On; it gives the function a result on every path.
    return nullptr;
  };
  // Each control made from a table must pass through here: it gets its object name and its entry
  // in built_, through which the destructor deletes it.
  const auto place = [&](QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    built_.emplace_back(widget);
  };

  // The strip holds the Arabic sheet's first tab place: its controls come before the sheet's own.
  std::vector<TabPlace> arabicOrder;
  std::vector<TabPlace> englishOrder;
  // Strip and Arabic rows go into one list, so that chainTabOrder can put the strip's boxes in
  // front; English rows stay apart.
  const auto tabOrder = [&](On on) -> std::vector<TabPlace>& {
    return on == On::English ? englishOrder : arabicOrder;
  };
  for (const InputSpec& row : kInputs) {
    auto* box = new platform::ui::InputBox(parentOf(row.on));
    place(box, row.name);
    box->setGeometry(row.left, row.top, row.width, kBoxHeight);
    // All boxes share DataSource1. A column shown in two places, such as LOCALINPUTSRATIO on both
    // sheets, therefore comes from the same record, and setting this source read-only, as
    // showDecision does for a locked certificate, concerns them all.
    box->bind(&data.DataSource1, QString::fromLatin1(row.field));
    if (row.readOnly) {
      box->setReadOnly(true);
      // Tab passes the box by, while a click can still put the focus in it, for instance to select
      // its text.
      box->setFocusPolicy(Qt::ClickFocus);
    }
    // Reads as this->*(row.box): the row names the member, and this object supplies it.
    this->*row.box = box;
    tabOrder(row.on).push_back({row.on, row.tab, box});
  }
  for (const LookupSpec& row : kLookups) {
    auto* box = new platform::ui::LookupBox(parentOf(row.on));
    place(box, row.name);
    box->setGeometry(row.left, row.top, row.width, kBoxHeight);
    box->bind(&data.DataSource1, QString::fromLatin1(row.field));
    // The list's key column, needed twice: to choose the key mode and to set up the list.
    const QString key = QString::fromLatin1(row.key);
    // Item keys are whole numbers written as text; the record stores them as integers.
    if (key == QStringLiteral("ProductID"))
      box->setKeyMode(platform::ui::LookupBox::KeyMode::IntegerFromText);
    // Takes the address of the data source inside data, so data has to stay in place while the
    // boxes use it.
    box->setList(&(data.*row.list), key);
    box->setDirection(directionOf(row.direction));
    if (row.readOnly) {
      box->setReadOnly(true);
      box->setFocusPolicy(Qt::ClickFocus);
    }
    this->*row.box = box;
    tabOrder(row.on).push_back({row.on, row.tab, box});
  }
  // Chained only now, after both loops, because inputs and lookups alternate: on the Arabic sheet
  // place 17 is the input DBEdit3, 18 the lookup DBLookupComboBox4 and 19 the input DBEdit1. The
  // lists are moved from and not used again.
  chainTabOrder(std::move(arabicOrder));
  chainTabOrder(std::move(englishOrder));
  // Only the labels of the record's fields change here; the boxes themselves are not touched.
  nameBoxesAsPrinted(data.ClientDataSet1);

  for (const DisplaySpec& row : kDisplays) {
    auto* box = new platform::ui::DisplayBox(parentOf(row.on));
    place(box, row.name);
    box->setGeometry(row.left, row.top, row.width, row.height);
    // Inherit rows pass no value here and so follow the window's direction.
    box->setDirection(directionOf(row.direction));
    box->setAlignment(row.alignment);
    box->bind(&data.DataSource1, QString::fromLatin1(row.field));
    // The issued number is longer than the box the form has for it, and must be read whole.
    box->setShrinkToFit(std::string_view(row.field) == contract::chamberColumns::kIssuedNumber);
    this->*row.box = box;
  }
  for (const LabelSpec& row : kLabels) {
    auto* label = new QLabel(QString::fromUtf16(row.caption), parentOf(row.on));
    place(label, row.name);
    // Works on a copy of the label's own palette, so the other colours stay as they were.
    // WindowText is the role in which a QLabel draws its text.
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, kLabelColour);
    label->setPalette(red);
    if (row.leftToRightRight) {
      // Needed for an English caption in a right-to-left window: its direction is set explicitly,
      // and AlignAbsolute keeps "right" from being mirrored.
      label->setLayoutDirection(Qt::LeftToRight);
      label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    }
    label->move(row.left, row.top);
    // Comes after the text and the alignment are set, since the size is taken from the caption;
    // the position given by move stays.
    label->adjustSize();
    this->*row.label = label;
  }
  for (const ButtonSpec& row : kButtons) {
    auto* button = new QToolButton(parentOf(row.on));
    place(button, row.name);
    button->setText(QString::fromUtf16(row.caption));
    button->setGeometry(row.left, row.top, row.width, kButtonHeight);
    // A click leaves the focus in the box the user was in, and Tab never stops at a button.
    button->setFocusPolicy(Qt::NoFocus);
    this->*row.button = button;
  }
  for (const BevelSpec& row : kBevels) {
    auto* bevel = new QFrame(parentOf(row.on));
    place(bevel, row.name);
    // A sunken horizontal line; the frame draws nothing else, so two pixels of height are enough.
    bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    bevel->setGeometry(row.left, row.top, row.width, kBevelHeight);
    this->*row.bevel = bevel;
  }
}

// Joins the record, its rules and the sheets, and then connects the buttons. PageControl1,
// ArabicSheet and EnglishSheet must exist before the call.
void TfrmMain::createCertificateParts() {
  // The sheets are laid out on pages 665 pixels high; the style's taller tabs would cut their last rows.
  PageControl1->tabBar()->setStyleSheet(
      QStringLiteral("QTabBar::tab { height: %1px; padding: 0 8px; }").arg(kTabHeight));
  // Gives the 18 lists and the record their provider; nothing is opened here.
  data_.linkProviders(DSProviderConnection1);
  // The editing rules are attached before any box is bound to the record, so no edit through a box
  // can miss them.
  hookUpRules();
  // Must come before the handler table below, which copies the button pointers that this call
  // fills in.
  sheets_.buildSheets(*ArabicSheet, *EnglishSheet, data_);

  using platform::ui::Application;
  using Handler = void (TfrmMain::*)();
  // Pairs a button with the method its click runs.
  struct ButtonHandler {
    QToolButton* button;
    Handler handler;
  };
  // Matching buttons of the two sheets share one handler: X on the second goods line is
  // SpeedButton5 on the Arabic sheet and SpeedButton11 on the English one, and both run
  // SpeedButton5Click. SpeedButton3 stands alone, as kButtons has no English counterpart for it.
  const ButtonHandler handlers[] = {
      {sheets_.SpeedButton1, &TfrmMain::SpeedButton1Click},
      {sheets_.SpeedButton8, &TfrmMain::SpeedButton1Click},
      {sheets_.SpeedButton2, &TfrmMain::SpeedButton2Click},
      {sheets_.SpeedButton9, &TfrmMain::SpeedButton2Click},
      {sheets_.SpeedButton3, &TfrmMain::SpeedButton3Click},
      {sheets_.SpeedButton4, &TfrmMain::SpeedButton4Click},
      {sheets_.SpeedButton10, &TfrmMain::SpeedButton4Click},
      {sheets_.SpeedButton5, &TfrmMain::SpeedButton5Click},
      {sheets_.SpeedButton11, &TfrmMain::SpeedButton5Click},
      {sheets_.SpeedButton6, &TfrmMain::SpeedButton6Click},
      {sheets_.SpeedButton12, &TfrmMain::SpeedButton6Click},
      {sheets_.SpeedButton7, &TfrmMain::SpeedButton7Click},
      {sheets_.SpeedButton13, &TfrmMain::SpeedButton7Click},
  };
  // The handler is copied into the lambda, because h refers to the local array, which is gone by
  // the time a button is clicked.
  for (const ButtonHandler& h : handlers)
    connect(h.button, &QToolButton::clicked, this,
            Application::guarded([this, handler = h.handler] { (this->*handler)(); }));
}
