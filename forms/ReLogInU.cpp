// SPDX-License-Identifier: MIT
#include "forms/ReLogInU.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRect>

#include "platform/ui/Application.h"
#include "platform/ui/Bidi.h"
#include "platform/ui/Blanks.h"
#include "platform/ui/EnterAsTab.h"
#include "platform/ui/FormStyle.h"

namespace {

using platform::ui::Application;

// Shows a dialog that asks for the password again after a session has ended. The constructor
// builds the controls at fixed positions, and showing the dialog puts the focus in the password
// field. Button1Click sends the password through SqlServerMethod1: success sets renewed_ and
// accepts the dialog, while a refusal goes through refuse, which shows the reason and leaves the
// dialog open for another try. Cancelling rejects the dialog.
const QString kGroupCaption = QStringLiteral("انتهت الجلسة");
const QString kWhy = QStringLiteral(
    "انتهت جلسة العمل لدى الغرفة التجارية. أدخل كلمة المرور لمتابعة العمل، وتبقى البيانات التي أدخلتها كما "
    "هي.");
const QString kCompanyCaption = QStringLiteral("المنشأة: ");
const QString kPasswordLabel = QStringLiteral("كلمة المرور ");
const QString kLogInCaption = QStringLiteral("دخول");
const QString kCancelCaption = QStringLiteral("الغاء الامر");
const QString kWrongPassword = QStringLiteral("كلمة المرور غير صحيحة");
const QString kTooMany = QStringLiteral("محاولات خاطئة كثيرة: حاول مرة أخرى بعد قليل");
const QString kGone = QStringLiteral("لا يمكن متابعة هذه الجلسة: أغلق البرنامج وافتحه من جديد ثم سجل الدخول");

// The password field shows every character as an asterisk.
const QString kPasswordStyle = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");
const QColor kRefusalColour{0xC0, 0x00, 0x00};

// Leaves 12 pixels on either side of the group box: 12 + 396 = 408, and 420 - 408 = 12.
constexpr QSize kClientSize{420, 226};
// ReLogIn's answer when the password opened a new session.
constexpr int kRenewed = 1;
constexpr int kTooManyRequests = 429;
// Texts of the right-to-left dialog are drawn from the right edge of their boxes.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;

// Positions: the group box in the dialog, the controls in the group box (left, top, width, height).
constexpr QRect kGroupBox1{12, 7, 396, 210};
constexpr QRect kLabel1{16, 30, 364, 42};
constexpr QRect kLabel2{16, 80, 364, 21};
// Sits to the right of its field, as the dialog reads from right to left: Edit1 ends at 160 + 130
// = 290, six pixels before this label. Its right edge, 296 + 84 = 380, is also that of the other
// labels.
constexpr QRect kLabel3{296, 112, 84, 21};
constexpr QRect kEdit1{160, 112, 130, 21};
constexpr QRect kLabel4{16, 142, 364, 21};
constexpr QRect kButton1{230, 174, 75, 25};
constexpr QRect kButton2{130, 174, 75, 25};

// The label is a child of `parent`, which deletes it; callers keep a plain pointer. The alignment
// set here is a default that a caller may replace afterwards.
QLabel* makeLabel(QWidget& parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(kRight);
  return label;
}

QPushButton* makeButton(QWidget& parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, &parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

}  // namespace

// The window flags ask for a title bar only, so it offers no close button.
TfrmReLogin::TfrmReLogin(platform::remote::Connection& connection, const QString& companyName, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      SqlServerMethod1(connection) {
  createComponents(companyName);
}

TfrmReLogin::~TfrmReLogin() = default;

void TfrmReLogin::createComponents(const QString& companyName) {
  setObjectName(QStringLiteral("frmReLogin"));
  setWindowTitle(Application::instance().title());
  platform::ui::setUpForm(*this, kClientSize);
  new platform::ui::KeyPreview(
      *this, [this](QWidget& focused, const QKeyEvent& key) { return FormKeyPress(focused, key); });

  GroupBox1 = new QGroupBox(kGroupCaption, this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(kGroupBox1);
  Label1 = makeLabel(*GroupBox1, "Label1", kWhy, kLabel1);
  Label1->setWordWrap(true);
  // Replaces the vertical centring from makeLabel, so that the wrapped text starts at the top of
  // its box.
  Label1->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
  Label2 = makeLabel(*GroupBox1, "Label2", kCompanyCaption + platform::ui::isolate(companyName), kLabel2);
  // Created in tab order: the password, log in, cancel.
  Label3 = makeLabel(*GroupBox1, "Label3", kPasswordLabel, kLabel3);
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(kEdit1);
  Edit1->setEchoMode(QLineEdit::Password);
  Edit1->setStyleSheet(kPasswordStyle);
  // Starts empty and keeps its place, so a refusal only has to set the text and no control moves.
  Label4 = makeLabel(*GroupBox1, "Label4", QString(), kLabel4);
  QPalette red = Label4->palette();
  red.setColor(QPalette::WindowText, kRefusalColour);
  Label4->setPalette(red);
  Button1 = makeButton(*GroupBox1, "Button1", kLogInCaption, kButton1);
  Button2 = makeButton(*GroupBox1, "Button2", kCancelCaption, kButton2);

  connect(Button1, &QPushButton::clicked, this, Application::guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Application::guarded([this] { Button2Click(); }));
}

// Runs at each showing, so the focus returns to the password field even if the dialog is shown
// again.
void TfrmReLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmReLogin::FormShow() {
  Edit1->setFocus();
}

bool TfrmReLogin::FormKeyPress(QWidget& focused, const QKeyEvent& key) {
  return platform::ui::enterAsTab(*this, focused, key);
}

// A blank password is ignored without a message or a call to the server; any other is sent as
// typed, without trimming.
void TfrmReLogin::Button1Click() {
  const QString password = Edit1->text();
  if (platform::ui::isBlank(password)) return;
  try {
    // Any answer other than kRenewed counts as a wrong password; failures of the call itself
    // arrive as exceptions.
    if (SqlServerMethod1.ReLogIn(password.toStdString()) != kRenewed) return refuse(kWrongPassword);
  } catch (const platform::remote::RemoteError& e) {
    // The two known cases get their own Arabic texts, and other remote errors show the message
    // they carry. Exceptions of other types are not caught here and leave through the guarded
    // click handler.
    if (e.status() == kTooManyRequests) return refuse(kTooMany);
    if (e.sessionEnded()) return refuse(kGone);
    return refuse(QString::fromStdString(e.what()));
  }
  // Set before accept, so the flag already holds when the dialog reports its result.
  renewed_ = true;
  accept();
}

// Leaves renewed_ untouched, so cancelling does not count as a renewal.
void TfrmReLogin::Button2Click() {
  reject();
}

// Does not close the dialog. The rejected password is cleared so that the next one is typed from
// the start, and the reason stays visible until another refusal replaces it.
void TfrmReLogin::refuse(const QString& why) {
  Label4->setText(why);
  Edit1->clear();
  Edit1->setFocus();
}
