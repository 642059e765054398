// SPDX-License-Identifier: MIT
// The commands of the main window's top panel: a new certificate, the previous certificates, sending the
// certificate to the chamber and deleting it.
#include <memory>
#include <string>

#include "forms/CertificateRules.h"
#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/SavedU.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "server/Contract.h"

namespace {

using platform::data::DataSet;
using platform::data::DataSetState;
using platform::ui::Answer;
using platform::ui::Application;

const QString kNotLoggedIn = QStringLiteral("لم يتم تسجيل الدخول !!");
const QString kSendQuestion = QStringLiteral("هل تريد بالتأكيد نقل الشهادة للغرفة التجارية !");
const QString kSendCaption = QStringLiteral("نقل الشهادة");
const QString kNotSent = QStringLiteral("لم يتم نقل الشهادة !!!");
const QString kRefused = QStringLiteral("رفض خادم الغرفة التجارية الشهادة");
const QString kDeleteQuestion = QStringLiteral("هل تريد بالتأكيد حذف الشهادة ؟");
const QString kDeleteCaption = QStringLiteral("حذف الشهادة");
const QString kNotDeleted = QStringLiteral("لم يتم حذف الشهادة");

using contract::kNobody;
// KARVENID of no stored certificate: the record opens without a row.
constexpr int kNoCertificate = -1;
// The provider answered that it refused none of the changes.
constexpr int kNoneRefused = 0;
// An apply of one certificate: a single refusal rolls back the whole apply.
constexpr int kMaxErrors = 0;

namespace providers = contract::providers;

using rules::Check;

// The message of each check before a send.
const QString kNoProducer = QStringLiteral("يجب اختار المنتج !");
const QString kNoImporter = QStringLiteral("يجب اختيار المتسورد !");
const QString kNoTransportDate = QStringLiteral("يجب ادخال تاريخ النقل !");
const QString kNoCertificateDate = QStringLiteral("يجب ادخال تاريخ الشهادة ! ");
const QString kNoInvoiceNumber = QStringLiteral("يجب ادخال رقم الفاتورة ! ");
const QString kNoLocalInputs = QStringLiteral("يجب تحديد نسبة المدخلات المحلية ! ");
const QString kNoItem = QStringLiteral("يجب اختيار صنف واحد على الاقل");
// The checks of a goods line: the start of the message, then the line's ordinal and kLineMessageEnd.
const QString kNoLineName = QStringLiteral("يجب ادخال اسم الصنف ");
const QString kNoLineQuantity = QStringLiteral("يجب ادخال كمية الصنف ");
const QString kNoLinePackages = QStringLiteral("يجب ادخال عدد الصنف ");
const QString kNoLineAmount = QStringLiteral("يجب ادخال مبلغ الصنف ");
const QString kLineMessageEnd = QStringLiteral(" ! ");

/// What the clerk reads of the check a certificate failed.
QString gapMessage(const rules::Gap& gap) {
  const auto onLine = [&](const QString& start) {
    return start + QString::fromStdString(std::string(contract::arabicOrdinal(gap.line))) + kLineMessageEnd;
  };
  switch (gap.check) {
    case Check::Producer:
      return kNoProducer;
    case Check::Importer:
      return kNoImporter;
    case Check::TransportDate:
      return kNoTransportDate;
    case Check::CertificateDate:
      return kNoCertificateDate;
    case Check::InvoiceNumber:
      return kNoInvoiceNumber;
    case Check::LocalInputs:
      return kNoLocalInputs;
    case Check::AnyItem:
      return kNoItem;
    case Check::LineName:
      return onLine(kNoLineName);
    case Check::LineQuantity:
      return onLine(kNoLineQuantity);
    case Check::LinePackages:
      return onLine(kNoLinePackages);
    case Check::LineAmount:
      return onLine(kNoLineAmount);
  }
  return {};
}

/// Shows the login message and ends the command silently when nobody is logged in.
void requireLogin(const TfrmMain& main) {
  if (main.UserOrgID != kNobody) return;
  Application::instance().showMessage(kNotLoggedIn);
  Application::abort();
}

/// Closes the certificate record, dropping unsent work, and opens it on certificate `karvenId`.
void reopenRecord(TfrmMain& main, int karvenId) {
  CertificateData& data = main.data();
  data.ClientDataSet1.close();
  data.ClientDataSet1.setParam(providers::kParamKARVENID, karvenId);
  data.ClientDataSet1.setParam(providers::kParamCOMID, main.UserOrgID);
  data.openRecord();
}

}  // namespace

void TfrmMain::openSheetLists(contract::Language language) {
  const bool arabic = language == contract::Language::Arabic;
  for (DataSet* list : {arabic ? &data_.TransPR : &data_.TransPRE, arabic ? &data_.Unit2PR : &data_.Unit2PRE,
                        arabic ? &data_.Unit3PR : &data_.Unit3PRE, arabic ? &data_.UnitPR : &data_.UnitPRE,
                        arabic ? &data_.CurPR : &data_.CurPRE})
    list->open();
  for (DataSet* list : data_.companyLists(language)) {
    list->setParam(providers::kParamOrgID, UserOrgID);
    list->open();
  }
}

void TfrmMain::openFormLists(contract::Language language) {
  // The record's looked-up fields open the English producers whatever the session's language, with no
  // organisation in an Arabic session: such a list holds no rows.
  for (DataSet* list : data_.companyLists(language))
    if (list->isActive() && list->param(providers::kParamOrgID) != UserOrgID) list->close();
  openSheetLists(language);
}

void TfrmMain::Button1Click() {
  requireLogin(*this);
  openSheetLists(static_cast<contract::Language>(UserLang));
  sendFailure_.clear();
  reopenRecord(*this, kNoCertificate);
  data_.ClientDataSet1.insert();
  if (contract::isArabic(UserLang)) {
    sheets_.DBEdit5->setFocus();
    return;
  }
  sheets_.DBLookupComboBox28->setFocus();
}

void TfrmMain::Button2Click() {
  Application& application = Application::instance();
  if (UserOrgID == kNobody) {
    // The language of the session stays; the one chosen here only picks the company name's language.
    TfrmLogin login(*SQLConnection1, this);
    frmLogin = &login;
    application.runModal(login);
    UserOrgID = login.UserOrgID;
    UserComName = login.UserComName;
    showSession();
  }
  requireLogin(*this);

  const auto find = std::make_unique<TfrmFind>(DSProviderConnection1, this);
  frmFind = find.get();
  find->UserOrgID = UserOrgID;
  const int result = application.runModal(*find);
  find->rethrowShowError();
  if (result == TfrmFind::kCopyAsNew) {
    CopyAsNew(find->CertList.field("KARVENID").asInteger());
    return;
  }
  if (result != QDialog::Accepted) return;

  openSheetLists(static_cast<contract::Language>(UserLang));
  sendFailure_.clear();
  // The row the user picked; an empty list reads 0.
  reopenRecord(*this, find->CertList.field("KARVENID").asInteger());
}

void TfrmMain::Button3Click() {
  // The command's button takes no focus, so the box being typed in writes its text first, as leaving it
  // would; a text it cannot convert is an error of its own, shown before the command starts.
  data_.DataSource1.updateRecord();
  if (UserOrgID == kNobody) return;
  Application& application = Application::instance();
  try {
    if (!data_.ClientDataSet1.isActive() || data_.ClientDataSet1.isEmpty()) return;
    if (refuseLocked()) return;
    if (const auto gap = rules::firstGap(columnsOf(data_.ClientDataSet1))) {
      application.showMessage(gapMessage(*gap));
      return;
    }
    if (application.askQuestion(this, kSendQuestion, kSendCaption) != Answer::Yes) return;
    if (data_.ClientDataSet1.state() == DataSetState::Edit ||
        data_.ClientDataSet1.state() == DataSetState::Insert)
      data_.ClientDataSet1.post();
    data_.ClientDataSet1.edit();
    data_.ClientDataSet1.field("OPERATIONTOTALAMOUNT")
        .setValue(data_.ClientDataSet1.field("CertTotal").asNumber());
    data_.ClientDataSet1.post();
    if (data_.ClientDataSet1.applyUpdates(kMaxErrors) != kNoneRefused) {
      notSent(kRefused);
      return;
    }
    sendFailure_.clear();
    data_.ClientDataSet1.close();
    // Server-method calls hold no prepared state on the connection, so there is nothing to release.
    DSProviderConnection1.close();
    TfrmSaved saved(this);
    frmSaved = &saved;
    application.runModal(saved);
  } catch (const std::exception& error) {
    notSent(failureReason(error));
  } catch (...) {
    notSent({});
  }
}

void TfrmMain::notSent(const QString& why) {
  // The status area tells why before the message says that the certificate did not go.
  sendFailure_ = why;
  showSession();
  Application::instance().showMessage(kNotSent);
}

void TfrmMain::Button5Click() {
  if (UserOrgID == kNobody) return;
  Application& application = Application::instance();
  try {
    if (!data_.ClientDataSet1.isActive() || data_.ClientDataSet1.isEmpty()) return;
    if (refuseLocked()) return;
    if (application.askQuestion(this, kDeleteQuestion, kDeleteCaption) != Answer::Yes) return;
    // A certificate never sent is dropped and leaves nothing to apply; a stored one is deleted at once.
    data_.ClientDataSet1.deleteRecord();
    if (data_.ClientDataSet1.applyUpdates(kMaxErrors) != kNoneRefused) application.showMessage(kNotDeleted);
  } catch (...) {
    application.showMessage(kNotDeleted);
  }
}
