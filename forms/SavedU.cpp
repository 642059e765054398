// SPDX-License-Identifier: MIT
#include "forms/SavedU.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QShowEvent>

#include "assets/Pictures.h"
#include "platform/ui/Bidi.h"
#include "platform/ui/FormStyle.h"

// Builds the dialog that confirms a sent certificate. All of its content is made once in the
// constructor: a raised panel holds the logo, two lines about the chamber, the notice and one
// button, each at a fixed pixel rectangle. Label fonts are shrunk there until the text fits, so
// nothing is measured again when the window is shown. Showing it gives the button the focus, and
// clicking the button closes the dialog. The global pointer below is only cleared here, by the
// destructor of the dialog it points to.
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
// The message takes the room between the telephone number and the button: with the fonts at hand its
// three lines and one more fit there (the form's first 4, 221, 307, 43 holds under two lines of them).
constexpr QRect kLabel3{4, 183, 307, 108};
constexpr int kMinFontPixels = 10;
// Starts at 293, just under the notice, whose room ends at 183 + 108 = 291; a taller notice would
// run into the button.
constexpr QRect kButton1{125, 293, 75, 25};

// Sets the size in pixels, which fitText relies on: a font sized in points reports a pixel size of
// -1 and its loop would not run.
QFont arial(int pixels) {
  QFont font = platform::ui::formFont();
  font.setFamilies({kLabelFont, QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans")});
  font.setPixelSize(pixels);
  return font;
}

/// The label's font at its size, set smaller until its text fits: one line its width, a wrapped text its
/// height with one line more to spare for another font.
void fitText(QLabel& label) {
  // If no size fits, the label ends up with kMinFontPixels, the last size tried, and its text may
  // be cut off.
  QFont font = label.font();
  const QRect room = label.contentsRect();
  for (int pixels = font.pixelSize(); pixels >= kMinFontPixels; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const bool fits =
        label.wordWrap()
            ? metrics.boundingRect(QRect(0, 0, room.width(), 0), Qt::TextWordWrap, label.text()).height() +
                      metrics.lineSpacing() <=
                  room.height()
            : metrics.horizontalAdvance(label.text()) <= room.width();
    if (fits) break;
  }
  label.setFont(font);
}

QLabel* makeLabel(QWidget& parent, const char* name, const QString& text, const QRect& geometry,
                  int fontPixels) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QString::fromLatin1(name));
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
  // Another dialog may have taken the global pointer since, so it is cleared only while it still
  // names this one.
  if (frmSaved == this) frmSaved = nullptr;
}

void TfrmSaved::createComponents() {
  setObjectName(QStringLiteral("frmSaved"));
  setWindowTitle(kCaption);
  platform::ui::setUpForm(*this, kClientSize);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(kPanel1);
  Panel1 = panel;

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(kImage1);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QPixmap::fromImage(assets::chamberLogo()));
  Label1 = makeLabel(*Panel1, "Label1", kChamberName, kLabel1, kTitleFontPixels);
  // Without isolation, the digits after Arabic letters would be laid out right to left around the
  // hyphen, showing 2671234-09.
  Label2 = makeLabel(*Panel1, "Label2", kTelephonePrefix + platform::ui::isolate(kTelephoneNumber), kLabel2,
                     kTitleFontPixels);
  Label3 = makeLabel(*Panel1, "Label3", kNotice, kLabel3, kNoticeFontPixels);
  // Must come before fitText, which measures a wrapped label by height and any other by width.
  Label3->setWordWrap(true);
  for (QLabel* label : {Label1, Label2, Label3}) fitText(*label);
  Button1 = new QPushButton(kOkCaption, Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kButton1);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmSaved::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimized window,
  // and must not move the focus.
  if (!event->spontaneous()) FormShow();
}

void TfrmSaved::FormShow() {
  Button1->setFocus();
}

void TfrmSaved::Button1Click() {
  close();
}
