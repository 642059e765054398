// SPDX-License-Identifier: MIT
#include "forms/SavedU.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QShowEvent>

#include "assets/Pictures.h"
#include "platform/ui/FormStyle.h"

TfrmSaved* frmSaved = nullptr;

namespace {

const QString kCaption = QStringLiteral("نقل الشهادة");
const QString kChamberName = QStringLiteral("غرفة تجارة وصناعة محافظة تافرين");
const QString kTelephonePrefix = QStringLiteral("هاتف : ");
// The chamber's switchboard.
const QString kTelephoneNumber = QStringLiteral("09-2671234");
const QString kNotice = QStringLiteral(
    "تم إرسال شهادة المنشأ إلى الغرفة التجارية بإمكانك متابعتها في الغرفة من حيث التواقيع والاختام.");
const QString kOkCaption = QStringLiteral("موافق");
const QString kLabelFont = QStringLiteral("Arial");

constexpr QSize kClientSize{331, 343};
constexpr int kTitleFontPixels = 21;
constexpr int kNoticeFontPixels = 16;

// Panel1 on the form; the others in Panel1.
constexpr QRect kPanel1{8, 8, 315, 327};
constexpr QRect kImage1{84, -7, 128, 128};
constexpr QRect kLabel1{6, 127, 295, 24};
constexpr QRect kLabel2{77, 157, 175, 24};
constexpr QRect kLabel3{4, 221, 307, 43};
constexpr QRect kButton1{125, 293, 75, 25};

QFont arial(int pixels) {
  QFont font = platform::ui::formFont();
  font.setFamilies({kLabelFont, QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans")});
  font.setPixelSize(pixels);
  return font;
}

QLabel* makeLabel(QWidget& parent, const QString& text, const QRect& geometry, int fontPixels) {
  auto* label = new QLabel(text, &parent);
  label->setGeometry(geometry);
  label->setFont(arial(fontPixels));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

TfrmSaved::TfrmSaved(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  createComponents();
}

TfrmSaved::~TfrmSaved() {
  if (frmSaved == this) frmSaved = nullptr;
}

void TfrmSaved::createComponents() {
  setObjectName(QStringLiteral("frmSaved"));
  setWindowTitle(kCaption);
  platform::ui::setUpForm(*this, kClientSize);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(kPanel1);
  Panel1 = panel;

  Image1 = new QLabel(Panel1);
  Image1->setGeometry(kImage1);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QPixmap::fromImage(assets::chamberLogo()));
  Label1 = makeLabel(*Panel1, kChamberName, kLabel1, kTitleFontPixels);
  Label2 = makeLabel(*Panel1, kTelephonePrefix + kTelephoneNumber, kLabel2, kTitleFontPixels);
  Label3 = makeLabel(*Panel1, kNotice, kLabel3, kNoticeFontPixels);
  Label3->setWordWrap(true);
  Button1 = new QPushButton(kOkCaption, Panel1);
  Button1->setGeometry(kButton1);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmSaved::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmSaved::FormShow() {
  Button1->setFocus();
}

void TfrmSaved::Button1Click() {
  close();
}
