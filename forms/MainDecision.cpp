// SPDX-License-Identifier: MIT
// The chamber's decision on the open certificate: its state and reason in the status area, a certificate
// the company may no longer change shown read-only, and a new certificate started as a copy of a stored one.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/CertificateRules.h"
#include "forms/MainU.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bidi.h"
#include "platform/ui/TabRowStatus.h"
#include "server/ContractFields.h"

namespace {

using platform::data::DataSet;
using platform::data::DataSetState;
using platform::ui::Application;
namespace chamber = contract::chamberColumns;

const QString kCompanyStatus = QStringLiteral("الشركة: ");
const QString kNobodyStatus = QStringLiteral("لم يسجل أحد الدخول");
const QString kStateCaption = QStringLiteral("الحالة: ");
/// The state of a certificate the chamber has not got: new, or sent without an answer.
const QString kNotSentState = QStringLiteral("لم ترسل");
const QString kLanguageCaption = QStringLiteral("لغة الشهادة: ");
const QString kArabicLanguage = QStringLiteral("العربية");
const QString kEnglishLanguage = QStringLiteral("الانجليزية");
const QString kSendFailureCaption = QStringLiteral("سبب عدم الإرسال: ");
const QString kReasonCaption = QStringLiteral("سبب الغرفة: ");
const QString kSeparator = QStringLiteral("  |  ");
const QString kLockedStart = QStringLiteral("لا يمكن تعديل هذه الشهادة أو حذفها لأن حالتها في الغرفة \"");
const QString kLockedEnd = QStringLiteral("\".");
const QString kOtherLanguage =
    QStringLiteral("لا يمكن نسخ هذه الشهادة: هي شهادة بلغة أخرى غير لغة الشهادات التي اخترتها عند الدخول");

/// The number of a certificate the server has not stored yet.
constexpr std::int32_t kNewKey = 0;

/// A STATUS as the clerk reads it: its word, its number when it names no state, nothing when empty.
QString stateName(const platform::data::Field& status) {
  if (status.isNull()) return {};
  return QString::fromStdString(contract::stateName(status.asInteger(), contract::Language::Arabic));
}

}  // namespace

bool TfrmMain::certificateAtChamber() const {
  const DataSet& record = data_.ClientDataSet1;
  return record.isActive() && !record.isEmpty() && record.state() != DataSetState::Insert &&
         record.field(std::string(contract::kKeyColumn)).asInteger() != kNewKey;
}

contract::Language TfrmMain::certificateLanguage() const {
  const DataSet& record = data_.ClientDataSet1;
  if (!record.isActive() || record.isEmpty() || record.field("CERTLANG").isNull())
    return static_cast<contract::Language>(UserLang);
  return contract::formLanguage(record.field("CERTLANG").asInteger());
}

bool TfrmMain::certificateLocked() const {
  if (!certificateAtChamber()) return false;
  const platform::data::Field& status = data_.ClientDataSet1.field(chamber::kState);
  // A state this client does not know is the server's to judge: it refuses what it does not allow.
  return !status.isNull() && contract::isKnownState(status.asInteger()) &&
         !contract::companyMayChange(status.asInteger());
}

void TfrmMain::showDecision() {
  data_.DataSource1.setReadOnly(certificateLocked());
  showSession();
}

QStringList TfrmMain::statusParts() const {
  QStringList parts{UserOrgID == contract::kNobody || sessionEnded_
                        ? kNobodyStatus
                        : kCompanyStatus + platform::ui::isolate(UserComName)};
  const DataSet& record = data_.ClientDataSet1;
  if (!record.isActive() || record.isEmpty()) return parts;
  const bool atChamber = certificateAtChamber();
  const QString state = atChamber ? stateName(record.field(chamber::kState)) : kNotSentState;
  if (!state.isEmpty()) parts << kStateCaption + platform::ui::isolate(state);
  if (certificateLanguage() != static_cast<contract::Language>(UserLang))
    parts << kLanguageCaption +
                 (certificateLanguage() == contract::Language::Arabic ? kArabicLanguage : kEnglishLanguage);
  if (!sendFailure_.isEmpty()) parts << kSendFailureCaption + sendFailure_;
  const QString reason =
      atChamber ? QString::fromStdString(record.field(chamber::kReason).asText()).simplified() : QString();
  if (!reason.isEmpty()) parts << kReasonCaption + platform::ui::isolate(reason);
  return parts;
}

void TfrmMain::showSession() {
  // The area shows what fits and cuts the rest with an ellipsis; the tooltip and a click show it whole.
  const QString text = statusParts().join(kSeparator);
  StatusArea->setWholeText(text);
  StatusArea->setToolTip(text);
}

void TfrmMain::StatusAreaClick() {
  Application::instance().showMessage(statusParts().join(u'\n'));
}

bool TfrmMain::refuseLocked() {
  if (!certificateLocked()) return false;
  QString message = kLockedStart + stateName(data_.ClientDataSet1.field(chamber::kState)) + kLockedEnd;
  const QString reason = QString::fromStdString(data_.ClientDataSet1.field(chamber::kReason).asText());
  if (!reason.trimmed().isEmpty()) message += u'\n' + kReasonCaption + reason;
  Application::instance().showMessage(message);
  return true;
}

void TfrmMain::readCertificate(DataSet& copy, int karvenId) {
  contract::addFields(copy, contract::certificateColumns());
  contract::addFields(copy, contract::certificateChamberColumns());
  copy.setProvider(&DSProviderConnection1, contract::providers::kCertificate);
  copy.setParam(contract::providers::kParamCOMID, UserOrgID);
  copy.setParam(contract::providers::kParamKARVENID, karvenId);
  copy.open();
}

void TfrmMain::CopyAsNew(int karvenId) {
  // The chosen certificate is read aside, so that a refusal leaves the open one as it was.
  DataSet chosen("CopySource");
  readCertificate(chosen, karvenId);
  if (chosen.isEmpty()) return;
  const auto copy = rules::copyAsNew(columnsOf(chosen), static_cast<contract::Language>(UserLang));
  if (!copy) {
    Application::instance().showMessage(kOtherLanguage);
    return;
  }
  Button1Click();
  // Every value as stored, without the rules that picking an item or an importer runs: a name or an
  // address the clerk edited afterwards stays as edited.
  std::vector<std::function<void(platform::data::Field&)>> changeRules;
  for (int i = 0; i < data_.ClientDataSet1.fieldCount(); ++i)
    changeRules.push_back(std::exchange(data_.ClientDataSet1.fieldAt(i).onChange, {}));
  writeColumns(data_.ClientDataSet1, *copy);
  for (int i = 0; i < data_.ClientDataSet1.fieldCount(); ++i)
    data_.ClientDataSet1.fieldAt(i).onChange = std::move(changeRules[static_cast<std::size_t>(i)]);
}
