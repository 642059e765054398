// SPDX-License-Identifier: MIT
#include "forms/FindU.h"

#include <QColor>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QTimer>

#include "platform/ui/EnterAsTab.h"
#include "platform/ui/FormStyle.h"
#include "server/ContractFields.h"
#include "server/ServerContract.h"

TfrmFind* frmFind = nullptr;

namespace {

const QString kCaption = QStringLiteral("البحث");
const QString kOkCaption = QStringLiteral("موافق");
const QString kCancelCaption = QStringLiteral("الغاء الامر");
const QString kCopyCaption = QStringLiteral("نسخ كشهادة جديدة");
const QString kReasonCaption = QStringLiteral("سبب الغرفة: ");

constexpr QSize kClientSize{540, 381};
constexpr QSize kMinimumSize{519, 205};
constexpr QRect kOKBtn{12, 14, 75, 25};
constexpr QRect kCancelBtn{12, 47, 75, 25};
constexpr QRect kFindGrid{8, 78, 521, 295};
// Beside the OK button, in the space above the grid.
constexpr QRect kCopyBtn{95, 14, 120, 25};
// The picked row's reason, whole and wrapped, in the rest of the space above the grid; it widens with the
// dialog.
constexpr QRect kReasonArea{223, 4, 309, 70};
constexpr int kReasonRightMargin = kClientSize.width() - kReasonArea.left() - kReasonArea.width();
// The grid is anchored to all four sides: it keeps these distances to the right and bottom edges.
constexpr int kGridRightMargin = kClientSize.width() - kFindGrid.left() - kFindGrid.width();
constexpr int kGridBottomMargin = kClientSize.height() - kFindGrid.top() - kFindGrid.height();

constexpr int kCertificateDateWidth = 118;
constexpr int kBillSerialWidth = 183;
constexpr int kBillDateWidth = 98;
// The chamber's side, after the list's columns of the certificate.
constexpr int kStateWidth = 100;
constexpr int kIssuedNumberWidth = 130;
constexpr int kReasonWidth = 240;
/// A certificate returned for correction waits for the clerk: its row stands out in this colour.
constexpr QColor kWarning{0xb3, 0x3c, 0x00};

/// An integer value, 0 for any other.
int intOf(const platform::data::Value& value) {
  const auto* i = std::get_if<std::int32_t>(&value);
  return i ? *i : 0;
}

QPushButton* makeButton(QWidget& parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, &parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  // Enter is the dialog's own key (OK); Qt's default-button handling stays out of it.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TfrmFind::TfrmFind(platform::data::Provider& providers, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  CertList.setProvider(&providers, server::providers::kCertList);
  createCertList();
  createComponents();
}

TfrmFind::~TfrmFind() {
  // The grid and the source are children or members: unbind before the dataset goes.
  CertListPR.setDataSet(nullptr);
  if (frmFind == this) frmFind = nullptr;
}

void TfrmFind::createCertList() {
  // The rows of CertListPR as the contract lays them out, each field titled with its printed Arabic name.
  const auto& fields = contract::findProvider(server::providers::kCertList)->fields;
  contract::addFields(CertList, fields);
  for (const contract::Field& f : fields) CertList.field(f.name).displayLabel = std::string(f.arabic);
  platform::data::Field& key = CertList.field(std::string(contract::kKeyColumn));
  key.inKey = true;
  key.required = true;
  CertListPR.setDataSet(&CertList);
}

void TfrmFind::createComponents() {
  setObjectName(QStringLiteral("frmFind"));
  setWindowTitle(kCaption);
  setLayoutDirection(Qt::RightToLeft);
  setFont(platform::ui::formFont());
  resize(kClientSize);
  setMinimumSize(kMinimumSize);
  setSizeGripEnabled(true);
  new platform::ui::KeyPreview(*this, [this](QWidget& focused, const QKeyEvent& key) {
    return FormKeyDown(key) || FormKeyPress(focused, key);
  });

  // Created in tab order.
  OKBtn = makeButton(*this, "OKBtn", kOkCaption, kOKBtn);
  CancelBtn = makeButton(*this, "CancelBtn", kCancelCaption, kCancelBtn);
  FindGrid = new platform::ui::DataGrid(this);
  FindGrid->setObjectName(QStringLiteral("FindGrid"));
  FindGrid->setGeometry(kFindGrid);
  FindGrid->setDataSource(&CertListPR);
  FindGrid->setColumns({{QStringLiteral("CERTIFICATEDATE"), kCertificateDateWidth, {}},
                        {QStringLiteral("BILLSERIAL"), kBillSerialWidth, {}},
                        {QStringLiteral("BILLDATE"), kBillDateWidth, {}},
                        {QString::fromUtf8(contract::chamberColumns::kState),
                         kStateWidth,
                         {},
                         [](const platform::data::Value& status) {
                           if (platform::data::isNull(status)) return QString();
                           return QString::fromStdString(
                               contract::stateName(intOf(status), contract::Language::Arabic));
                         }},
                        {QString::fromUtf8(contract::chamberColumns::kIssuedNumber), kIssuedNumberWidth, {}},
                        {QString::fromUtf8(contract::chamberColumns::kReason), kReasonWidth, {}}});
  FindGrid->setRowStyler([this](int row) -> std::optional<platform::ui::DataGrid::RowStyle> {
    const platform::data::Field& status = CertList.field(contract::chamberColumns::kState);
    if (intOf(CertList.valueAt(row, status.index())) !=
        contract::stored(contract::CertificateState::Returned))
      return std::nullopt;
    return platform::ui::DataGrid::RowStyle{true, kWarning};
  });

  CopyBtn = makeButton(*this, "CopyBtn", kCopyCaption, kCopyBtn);

  ReasonArea = new QScrollArea(this);
  ReasonArea->setObjectName(QStringLiteral("ReasonArea"));
  ReasonArea->setGeometry(kReasonArea);
  ReasonArea->setFrameShape(QFrame::NoFrame);
  ReasonArea->setWidgetResizable(true);
  ReasonArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ReasonArea->setFocusPolicy(Qt::NoFocus);
  ReasonLabel = new QLabel;
  ReasonLabel->setObjectName(QStringLiteral("ReasonLabel"));
  ReasonLabel->setWordWrap(true);
  ReasonLabel->setAlignment(Qt::AlignRight | Qt::AlignTop | Qt::AlignAbsolute);
  ReasonLabel->setTextFormat(Qt::PlainText);
  ReasonArea->setWidget(ReasonLabel);
  ReasonArea->viewport()->setAutoFillBackground(false);
  ReasonLabel->setAutoFillBackground(false);
  connect(&CertListPR, &platform::ui::DataSource::recordChanged, this, [this] { showReason(); });
  connect(&CertListPR, &platform::ui::DataSource::dataSetChanged, this, [this] { showReason(); });
  connect(&CertListPR, &platform::ui::DataSource::stateChanged, this, [this] { showReason(); });

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CopyBtn, &QPushButton::clicked, this, [this] { done(kCopyAsNew); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(FindGrid, &platform::ui::DataGrid::gridDoubleClicked, this, [this] { FindGridDblClick(); });
}

void TfrmFind::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  FormShow();
}

void TfrmFind::FormShow() {
  try {
    CertList.setParam(server::providers::kParamOrgID, UserOrgID);
    CertList.open();
  } catch (...) {
    showError_ = std::current_exception();
    // The modal run has not started its loop yet: end it as soon as it has.
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  }
  FindGrid->setFocus();
}

void TfrmFind::rethrowShowError() const {
  if (showError_) std::rethrow_exception(showError_);
}

// The window sees keys before its controls do.
bool TfrmFind::FormKeyDown(const QKeyEvent& key) {
  if (key.key() != Qt::Key_Escape) return false;
  reject();
  return true;
}

// Enter ends the dialog with OK, from the grid above all; on a focused button it presses that button.
bool TfrmFind::FormKeyPress(QWidget& focused, const QKeyEvent& key) {
  if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
  if (auto* button = qobject_cast<QPushButton*>(&focused)) {
    button->click();
    return true;
  }
  accept();
  return true;
}

void TfrmFind::FindGridDblClick() {
  accept();
}

void TfrmFind::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FindGrid->setGeometry(kFindGrid.left(), kFindGrid.top(), width() - kFindGrid.left() - kGridRightMargin,
                        height() - kFindGrid.top() - kGridBottomMargin);
  ReasonArea->setGeometry(kReasonArea.left(), kReasonArea.top(),
                          width() - kReasonArea.left() - kReasonRightMargin, kReasonArea.height());
}

void TfrmFind::showReason() {
  QString reason;
  if (CertList.isActive() && !CertList.isEmpty())
    reason = QString::fromStdString(CertList.field(contract::chamberColumns::kReason).asText()).trimmed();
  ReasonLabel->setText(reason.isEmpty() ? QString() : kReasonCaption + reason);
}
