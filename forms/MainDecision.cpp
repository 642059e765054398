// SPDX-License-Identifier: MIT
// The chamber's decision on the open certificate: its state and reason in the status area, a certificate
// the company may no longer change shown read-only, and a new certificate started as a copy of a stored one.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>

#include "forms/MainU.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bidi.h"
#include "server/ContractFields.h"

namespace {

using platform::data::DataSet;
using platform::data::DataSetState;
using platform::ui::Application;
namespace chamber = contract::chamberColumns;

const QString kCompanyStatus = QStringLiteral("الشركة: ");
const QString kNobodyStatus = QStringLiteral("لم يسجل أحد الدخول");
const QString kStateCaption = QStringLiteral("الحالة: ");
const QString kReasonCaption = QStringLiteral("سبب الغرفة: ");
const QString kSeparator = QStringLiteral("  |  ");
const QString kLockedStart = QStringLiteral("لا يمكن تعديل هذه الشهادة أو حذفها لأن حالتها في الغرفة \"");
const QString kLockedEnd = QStringLiteral("\".");
const QString kOtherLanguage =
    QStringLiteral("لا يمكن نسخ هذه الشهادة: هي شهادة بلغة أخرى غير لغة الشهادات التي اخترتها عند الدخول");

constexpr qsizetype kLongestShownReason = 40;

/// The columns a copy does not take over: its key, owner and time of entry, the chamber's side, and the
/// dates, which a new certificate starts with as today.
const std::vector<std::string>& notCopied() {
  static const std::vector<std::string> columns{std::string(contract::kKeyColumn),
                                                std::string(contract::kCompanyColumn),
                                                "INSERTDATE",
                                                chamber::kState,
                                                chamber::kIssuedNumber,
                                                "CERTIFICATEDATE",
                                                "BILLDATE",
                                                "TRANSPORTATIONDATE"};
  return columns;
}

bool hasStoredRecord(const DataSet& record) {
  return record.isActive() && !record.isEmpty() && record.state() != DataSetState::Insert;
}

}  // namespace

bool TfrmMain::certificateLocked() const {
  if (!hasStoredRecord(data_.ClientDataSet1)) return false;
  const platform::data::Field& status = data_.ClientDataSet1.field(chamber::kState);
  return !status.isNull() && !contract::companyMayChange(status.asInteger());
}

void TfrmMain::showDecision() {
  data_.DataSource1.setReadOnly(certificateLocked());
  showSession();
}

void TfrmMain::showSession() {
  QString text = UserOrgID == contract::kNobody || sessionEnded_
                     ? kNobodyStatus
                     : kCompanyStatus + platform::ui::isolate(UserComName);
  if (hasStoredRecord(data_.ClientDataSet1)) {
    const auto word = contract::stateWord(data_.ClientDataSet1.field(chamber::kState).asInteger(),
                                          contract::Language::Arabic);
    if (!word.empty())
      text +=
          kSeparator + kStateCaption + QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    const QString reason =
        QString::fromStdString(data_.ClientDataSet1.field(chamber::kReason).asText()).simplified();
    if (!reason.isEmpty()) {
      // A long reason is cut in the tab row; the whole of it is in the tooltip and in the send's message.
      const QString shown =
          reason.size() > kLongestShownReason ? reason.left(kLongestShownReason) + QChar(0x2026) : reason;
      StatusArea->setText(text + kSeparator + kReasonCaption + platform::ui::isolate(shown));
      StatusArea->setToolTip(text + kSeparator + kReasonCaption + platform::ui::isolate(reason));
      return;
    }
  }
  StatusArea->setText(text);
  StatusArea->setToolTip(text);
}

bool TfrmMain::refuseLocked() {
  if (!certificateLocked()) return false;
  const auto word = contract::stateWord(data_.ClientDataSet1.field(chamber::kState).asInteger(),
                                        contract::Language::Arabic);
  QString message =
      kLockedStart + QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())) + kLockedEnd;
  const QString reason = QString::fromStdString(data_.ClientDataSet1.field(chamber::kReason).asText());
  if (!reason.trimmed().isEmpty()) message += u'\n' + kReasonCaption + reason;
  Application::instance().showMessage(message);
  return true;
}

void TfrmMain::CopyAsNew(int karvenId) {
  // The chosen certificate is read aside, so that a refusal leaves the open one as it was.
  DataSet chosen("CopySource");
  contract::addFields(chosen, contract::certificateColumns());
  chosen.setProvider(&DSProviderConnection1, contract::providers::kCertificate);
  chosen.setParam(contract::providers::kParamCOMID, UserOrgID);
  chosen.setParam(contract::providers::kParamKARVENID, karvenId);
  chosen.open();
  if (chosen.isEmpty()) return;
  const std::int32_t form = contract::isArabic(UserLang) ? contract::kArabicForm : contract::kEnglishForm;
  if (chosen.field("CERTLANG").asInteger() != form) {
    Application::instance().showMessage(kOtherLanguage);
    return;
  }
  Button1Click();
  // Every value as stored, without the rules that picking an item or an importer runs: a name or an
  // address the clerk edited afterwards stays as edited.
  std::vector<std::function<void(platform::data::Field&)>> rules;
  for (int i = 0; i < data_.ClientDataSet1.fieldCount(); ++i)
    rules.push_back(std::exchange(data_.ClientDataSet1.fieldAt(i).onChange, {}));
  for (const contract::Field& column : contract::certificateColumns()) {
    if (std::find(notCopied().begin(), notCopied().end(), column.name) != notCopied().end()) continue;
    data_.ClientDataSet1.field(column.name).setValue(chosen.field(column.name).value());
  }
  for (int i = 0; i < data_.ClientDataSet1.fieldCount(); ++i)
    data_.ClientDataSet1.fieldAt(i).onChange = std::move(rules[static_cast<std::size_t>(i)]);
}
